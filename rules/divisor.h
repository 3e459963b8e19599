// A divisor of the procedure that is zero or not a finite number: the inputs
// lie outside the procedure's domain, and the run stops before any limit is
// written. A divisor that overflowed would make its quotient 0 and pass for
// a limit.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <string_view>

#include "kit/run_stop.h"
#include "kit/variables.h"

namespace tidra {

[[noreturn, gnu::cold, gnu::noinline]] inline void refuse_divisor(double divisor, std::string_view what,
                                                                  std::string_view step,
                                                                  std::string_view rule) {
  std::string full(step);
  if (!rule.empty()) full.append(" ").append(rule);
  std::string which = "0";
  if (divisor != 0.0) {
    std::ostringstream v;
    v << divisor;
    which = "not a finite number (" + v.str() + ")";
  }
  throw kit::domain_stop(std::string(what), full,
                         "Error: " + full + " divides by " + std::string(what) + ", which is " + which +
                             "; no limit can be computed from these inputs\n");
}

// `step` names the step that divides (with `rule`, if given, after it: "the
// anchovy index of" + " " + "the revised anchovy TAC"). The names are only
// put together when the divisor is refused, so the check costs nothing else.
inline void require_divisor(double divisor, const char* what, const char* step, const char* rule = "") {
  if (divisor != 0.0 && std::isfinite(divisor)) [[likely]]
    return;
  refuse_divisor(divisor, what, step, rule);
}
inline void require_divisor(const kit::dvariable& divisor, const char* what, const char* step,
                            const char* rule = "") {
  require_divisor(kit::value(divisor), what, step, rule);
}

}  // namespace tidra
