/*
 * Turns evaluated steps into CSV text; header and rows both walk tidra::limit_fields, so a limit's
 * name and its values share a column.
 */
#include "curve/table.h"

#include <charconv>

#include "tidra/format.h"

namespace curve {

std::string shortest(double v) {
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
  // the conversion always fits.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

// The columns after the swept inputs: the nine limits, then the cause of a
// step that failed.
std::string limit_columns() {
  std::string names;
  for (const auto& f : tidra::limit_fields) names.append(f.name).append(",");
  return names + "error\n";
}

void append_limits(std::string& out, const step& st) {
  for (const auto& f : tidra::limit_fields) {
    out += ',';
    // The comma is written even for a failed step, whose limit cells stay empty, so its cause
    // still lands under "error".
    if (st.ok) out += shortest(st.limits.*f.value);
  }
  out += ',';
  if (!st.ok) tidra::append_cell(out, st.cause);
  out += '\n';
}

}  // namespace

std::string curve_csv(const std::string& input, const std::vector<step>& steps) {
  std::string out = input + "," + limit_columns();
  for (const step& st : steps) {
    if (st.refined) continue;
    out += shortest(st.x);
    append_limits(out, st);
  }
  return out;
}

std::string grid_csv(const grid_sweep& g) {
  std::string out = g.x + "," + g.y + "," + limit_columns();
  for (int j = 0; j <= g.y_range.steps; ++j)
    for (int i = 0; i <= g.x_range.steps; ++i) {
      const step& st = g.at(i, j);
      // A step stores only its x, so y is recomputed from the row index j.
      out += shortest(st.x) + "," + shortest(sweep_point(g.y_range, j));
      append_limits(out, st);
    }
  return out;
}

}  // namespace curve
