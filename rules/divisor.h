// A divisor of the procedure that is zero or not a finite number: the inputs
// lie outside the procedure's domain, and the run stops before any limit is
// written (the library's evaluation reports it as the season's failure). A divisor that overflowed would make
// its quotient 0 and pass for a limit.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <string_view>

#include "kit/lanes.h"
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

// What a season does with a divisor the rules refuse: stop at once, or
// record it and go on.
enum class on_refused_divisor { stop, record };

// A divisor of the rules on the season `m`, checked. The program's season
// stops at once (the stop ends the run). The library's season keeps the
// refusal instead (on_refused_divisor::record, in its member `refused`): it
// records the first and goes on, the rest of the pass divides by it
// harmlessly in plain doubles, its limits are thrown away, and the season's
// failure is told without unwinding the pass, which costs a failed season
// many times an evaluated one. The names are only put together when the
// divisor is refused, so the check costs nothing else.
template <class S>
inline void require_divisor(const S& m, double divisor, const char* what, const char* step,
                            const char* rule = "") {
  if (divisor != 0.0 && std::isfinite(divisor)) [[likely]]
    return;
  if (m.on_refusal == on_refused_divisor::record) {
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

// A divisor that the rules divide by only where a stage applies: checked
// there alone, as its branch would check it.
template <class S, class V>
inline void require_divisor_where(const S& m, bool applies, const V& divisor, const char* what,
                                  const char* step, const char* rule = "") {
  if (applies) require_divisor(m, divisor, what, step, rule);
}

// The divisors of a block of seasons (rules/season.h's lane_season): the
// lanes that refuse one are marked in `refused`, and their seasons are told
// by the scalar pass, which names the divisor and the step.
template <class S, int W, class I>
inline void require_divisor(const S& m, const kit::data_lanes<W, I>& divisor, const char*, const char*,
                            const char* = "") {
  m.refused |= !kit::usable_divisor(divisor);
}
template <class S, int W, class I>
inline void require_divisor(const S& m, const kit::lanes<W, I>& divisor, const char*, const char*,
                            const char* = "") {
  m.refused |= !kit::usable_divisor(divisor);
}
template <class S, int W, class I, class V>
inline void require_divisor_where(const S& m, const kit::lane_mask<W, I>& applies, const V& divisor,
                                  const char*, const char*, const char* = "") {
  m.refused |= applies && !kit::usable_divisor(divisor);
}

}  // namespace tidra
