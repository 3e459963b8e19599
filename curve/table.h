// The curve as a CSV: the swept value and the nine limits per step, named as
// tidra-batch names them, numbers in the shortest form that reads back to
// the same double, and the cause in the error cell of a step the procedure
// could not evaluate. The points the refinement adds for the chart are not
// rows: the CSV holds the grid.
#pragma once

#include <string>
#include <vector>

#include "curve/sweep.h"

namespace curve {

std::string curve_csv(const std::string& input, const std::vector<step>& steps);

// The sweep of two inputs: one row per point of the grid, the first input
// then the second, then the nine limits and the error cell; rows go through
// the first input at each value of the second in turn.
std::string grid_csv(const grid_sweep& grid);

// The shortest decimal form that reads back to `v` (std::to_chars).
std::string shortest(double v);

}  // namespace curve
