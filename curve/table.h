// The curve as a CSV: the swept value and the nine limits per step, named as
// tidra-batch names them, numbers in the shortest form that reads back to
// the same double, and the cause in the error cell of a step the procedure
// could not evaluate.
#pragma once

#include <string>
#include <vector>

#include "curve/sweep.h"

namespace curve {

std::string curve_csv(const std::string& input, const std::vector<step>& steps);

// The shortest decimal form that reads back to `v` (std::to_chars).
std::string shortest(double v);

}  // namespace curve
