#include "curve/table.h"

#include <charconv>

#include "outputs/csv_cells.h"

namespace curve {

std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string curve_csv(const std::string& input, const std::vector<step>& steps) {
  std::string out = input + ",TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add,error\n";
  for (const step& st : steps) {
    out += shortest(st.x);
    const tidra::tac_limits& l = st.limits;
    for (const double v :
         {l.TAC_s, l.TAC1_a, l.TAC2_a, l.TAC3_a, l.TAC_add_a, l.TAB1, l.TAB2, l.TAB3, l.TAB_add}) {
      out += ',';
      if (st.ok) out += shortest(v);
    }
    out += ',';
    if (!st.ok) tidra::append_cell(out, st.cause);
    out += '\n';
  }
  return out;
}

}  // namespace curve
