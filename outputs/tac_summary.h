// The TAC summary: the nine limits of the season as labelled lines of
// "TAC.out".
#pragma once

#include <array>
#include <iosfwd>
#include <string>

namespace tidra {

struct tac_limits {
  double TAC_s = 0;      // sardine TAC
  double TAC1_a = 0;     // initial anchovy TAC
  double TAC2_a = 0;     // revised anchovy TAC
  double TAC3_a = 0;     // final anchovy TAC
  double TAC_add_a = 0;  // additional-season anchovy TAC: final minus revised
  double TAB1 = 0;       // initial sardine bycatch allowance
  double TAB2 = 0;       // revised sardine bycatch allowance
  double TAB3 = 0;       // final sardine bycatch allowance
  double TAB_add = 0;    // additional-season sardine TAB: final minus revised

  std::array<double, 9> values() const {
    return {TAC_s, TAC1_a, TAC2_a, TAC3_a, TAC_add_a, TAB1, TAB2, TAB3, TAB_add};
  }
};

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
