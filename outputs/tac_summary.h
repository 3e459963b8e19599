// The TAC summary: the nine limits of the season as labelled lines of
// "TAC.out".
#pragma once

#include <array>
#include <iosfwd>
#include <string>

#include "tidra/format.h"
#include "tidra/values.h"

namespace tidra {

// The nine values in the order of the lines (limit_fields).
inline std::array<double, std::size(limit_fields)> limit_values(const tac_limits& l) {
  std::array<double, std::size(limit_fields)> v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = l.*limit_fields[i].value;
  return v;
}

// Ends the run (kit::run_stop) if any limit is infinite or not a number,
// naming the limit: a limit is exact or it is not written at all.
void check_limits(const tac_limits& limits);

// Checks the limits, then writes the nine lines to `out`, each flushed.
// A failed write ends the run with a message naming `file_name`.
void write_tac_summary(std::ostream& out, const tac_limits& limits, const std::string& file_name);

}  // namespace tidra
