// The file of saved parameter draws that -mceval walks through: a 32-bit
// count of parameters, then one double per parameter for each draw.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kit::detail {

// The draws of `path`; nullopt if the file cannot be opened. Ends the run
// (run_stop) naming the file if it is malformed.
std::optional<std::vector<std::vector<double>>> read_psv(const std::string& path);

}  // namespace kit::detail
