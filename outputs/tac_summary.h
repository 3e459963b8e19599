// The TAC summary: the nine limits of the season as labelled lines of
// "TAC.out".
#pragma once

#include <array>
#include <iosfwd>
#include <string>

#include "tidra/values.h"

namespace tidra {

// The nine values in the order of the lines.
inline std::array<double, 9> limit_values(const tac_limits& l) {
  return {l.TAC_s, l.TAC1_a, l.TAC2_a, l.TAC3_a, l.TAC_add_a, l.TAB1, l.TAB2, l.TAB3, l.TAB_add};
}

// The labels of the nine lines, in their order.
extern const std::array<const char*, 9> tac_labels;

// Ends the run (kit::run_stop) if any limit is infinite or not a number,
// naming the limit: a limit is exact or it is not written at all.
void check_limits(const tac_limits& limits);

// The nine lines as text, each ending in a newline.
std::string format_tac_summary(const tac_limits& limits);

// Checks the limits, then writes the nine lines to `out`, each flushed.
// A failed write ends the run with a message naming `file_name`.
void write_tac_summary(std::ostream& out, const tac_limits& limits, const std::string& file_name);

}  // namespace tidra
