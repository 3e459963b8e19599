// A divisor of the procedure that is zero or not a finite number: the inputs
// lie outside the procedure's domain, and the run stops before any limit is
// written (the library's evaluation reports it as the season's failure). A divisor that overflowed would make
// its quotient 0 and pass for a limit.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <string_view>

#include "kit/run_stop.h"
#include "kit/variables.h"

namespace tidra {

// A refused divisor, as a model that goes on past it keeps it (see
// require_divisor): the first one refused.
struct refused_divisor {
  double divisor = 0;
  const char* what = nullptr;  // nullptr: none refused
  const char* step = "";
  const char* rule = "";
};

// The step named in a refusal: `step` with `rule`, if given, after it ("the
// anchovy index of" + " " + "the revised anchovy TAC").
inline std::string divisor_step(std::string_view step, std::string_view rule) {
  std::string full(step);
  if (!rule.empty()) full.append(" ").append(rule);
  return full;
}

[[gnu::cold, gnu::noinline]] inline std::string divisor_message(double divisor, std::string_view what,
                                                                const std::string& step) {
  std::string which = "0";
  if (divisor != 0.0) {
    std::ostringstream v;
    v << divisor;
    which = "not a finite number (" + v.str() + ")";
  }
  return "Error: " + step + " divides by " + std::string(what) + ", which is " + which +
         "; no limit can be computed from these inputs\n";
}

[[noreturn, gnu::cold, gnu::noinline]] inline void refuse_divisor(double divisor, std::string_view what,
                                                                  std::string_view step,
                                                                  std::string_view rule) {
  const std::string full = divisor_step(step, rule);
  throw kit::domain_stop(std::string(what), full, divisor_message(divisor, what, full));
}

// A divisor of the rules on the model `m`, checked. The program's model
// stops at once (the stop ends the run). A model that keeps the refusal
// instead (a member `refused`, a refused_divisor: the library's season of
// plain values) records the first and goes on: the rest of the pass divides
// by it harmlessly in plain doubles, its limits are thrown away, and the
// season's failure is told without unwinding the pass, which costs a failed
// season many times an evaluated one. The names are only put together when
// the divisor is refused, so the check costs nothing else.
template <class S>
inline void require_divisor(const S& m, double divisor, const char* what, const char* step,
                            const char* rule = "") {
  if (divisor != 0.0 && std::isfinite(divisor)) [[likely]]
    return;
  if constexpr (requires { m.refused = refused_divisor{}; }) {
    if (!m.refused.what) m.refused = {divisor, what, step, rule};
  } else {
    refuse_divisor(divisor, what, step, rule);
  }
}
template <class S>
inline void require_divisor(const S& m, const kit::dvariable& divisor, const char* what, const char* step,
                            const char* rule = "") {
  require_divisor(m, kit::value(divisor), what, step, rule);
}

}  // namespace tidra
