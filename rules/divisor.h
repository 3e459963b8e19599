// A divisor of the procedure that is zero: the inputs lie outside the
// procedure's domain, and the run stops before any limit is written.
#pragma once

#include <string>
#include <string_view>

#include "kit/run_stop.h"
#include "kit/variables.h"

namespace tidra {

// `step` names the step that divides (with `rule`, if given, after it: "the
// anchovy index of" + " " + "the revised anchovy TAC"). The names are only
// put together when the divisor is zero, so the check costs nothing else.
inline void require_divisor(double divisor, std::string_view what, std::string_view step,
                            std::string_view rule = {}) {
  if (divisor != 0.0) return;
  std::string full(step);
  if (!rule.empty()) full.append(" ").append(rule);
  throw kit::domain_stop(std::string(what), full,
                         "Error: " + full + " divides by " + std::string(what) +
                             ", which is 0; no limit can be computed from these inputs\n");
}
inline void require_divisor(const kit::dvariable& divisor, std::string_view what, std::string_view step,
                            std::string_view rule = {}) {
  require_divisor(kit::value(divisor), what, step, rule);
}

}  // namespace tidra
