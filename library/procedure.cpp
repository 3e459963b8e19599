// The procedure as a library call: the procedure core on the rules' season
// (rules/season.h), with every stop turned into an error value. No kit shell
// (command state, run driver, registry of named variables) is built.
#include "tidra/procedure.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "inputs/model_data.h"
#include "kit/run_stop.h"
#include "kit/variables.h"
#include "outputs/tac_summary.h"
#include "outputs/trace.h"
#include "rules/procedure_core.h"
#include "stages_of.h"

namespace tidra {

namespace {

// Last year's survey is read at the index before this year's: a year whose
// two indices are not one apart (current_y between 0 and 1) has no last year
// to read. Whether the year is such a one (a year outside the range of the
// indices is refused by year_index itself).
bool years_not_one_apart(double year) {
  constexpr double lo = std::numeric_limits<int>::min() + 3.0, hi = std::numeric_limits<int>::max() - 1.0;
  if (!(year > lo && year < hi)) return false;
  return std::trunc(year - 1.0) != std::trunc(year) - 1.0;
}

// The error of such a year, in the year's terms (the program, on the kit's
// vectors, stops at the index as the kit does).
[[gnu::cold, gnu::noinline]] error year_pair_error(double year) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), year).ptr;
  return {"Error: current_y " + std::string(text.data(), end) +
              " cannot index the years: this year's index, trunc(current_y) = " +
              std::to_string(static_cast<int>(std::trunc(year))) +
              ", and last year's, trunc(current_y - 1) = " +
              std::to_string(static_cast<int>(std::trunc(year - 1.0))) +
              ", must be one apart; give current_y as a whole number, normally 1 or more\n",
          "current_y", "the year index"};
}

// Whether any input of `x` may be NaN or infinite: |d| <= the largest double
// fails for those alone, tested two doubles at a time (the compiler's
// vectors, so that the test costs a few instructions for all the inputs).
// first_non_finite decides, input by input, when this finds any.
template <class T>
bool any_non_finite(const T& x) {
  using pair = double __attribute__((vector_size(16)));
  using mask = long long __attribute__((vector_size(16)));
  constexpr std::size_t n = sizeof(T) / sizeof(double);
  // The doubles in pairs, an odd one last paired with 0.
  std::array<double, n + n % 2> all{};
  std::memcpy(all.data(), &x, sizeof(T));
  const auto v = std::bit_cast<std::array<pair, all.size() / 2>>(all);
  const pair largest = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  const mask magnitude = {0x7fffffffffffffff, 0x7fffffffffffffff};
  mask finite = {-1, -1};
  for (const pair& d : v) finite &= reinterpret_cast<pair>(reinterpret_cast<mask>(d) & magnitude) <= largest;
  return (finite[0] & finite[1]) != -1;
}
// (The structs are their inputs and nothing else: tidra/schema.h checks it.)

// The first input that is not a finite number, and its value; nullptr when
// every input is finite. The name is looked for only when the test over all
// the inputs fails.
const char* first_non_finite(const constraints& c, const survey& s, double& value) {
  if (!(any_non_finite(c) || any_non_finite(s))) [[likely]]
    return nullptr;
  for (const auto& f : constraint_inputs)
    if (!std::isfinite(f.of(c))) return value = f.of(c), f.name;
  for (const auto& f : survey_inputs)
    if (!std::isfinite(f.of(s))) return value = f.of(s), f.name;
  return nullptr;
}

[[gnu::cold, gnu::noinline]] error non_finite_error(const char* name, double value) {
  // As a stream writes a double: "nan", "-nan", "inf", "-inf".
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%g", value);
  return {std::string("Error: input ") + name + " is not a finite number (" + text.data() +
              "); no limit can be computed from these inputs\n",
          name, "the inputs"};
}
// The nine limits, each a finite number, or the stop that names the first
// that is not. The sum only spares the full check (check_limits, which
// decides) when every limit is finite.
void require_finite(const tac_limits& l) {
  const double sum = l.TAC_s * 0.0 + l.TAC1_a * 0.0 + l.TAC2_a * 0.0 + l.TAC3_a * 0.0 + l.TAC_add_a * 0.0 +
                     l.TAB1 * 0.0 + l.TAB2 * 0.0 + l.TAB3 * 0.0 + l.TAB_add * 0.0;
  // 0 exactly when all nine are finite; NaN when any is not.
  if (sum != 0.0) [[unlikely]]
    check_limits(l);
}

}  // namespace

stage_values stages_of(const rule_steps& r) {
  stage_values st;
  const auto& sardine = r.sardine_tac;
  const auto& initial = r.initial_anchovy;
  const auto& revised = r.revised_anchovy;
  const auto& final_rule = r.final_anchovy;
  st.y = r.y;
  st.gamma = r.gamma;
  st.r_y = r.r_y;
  st.TAC_before_s = sardine.bounds.bounded;
  st.TAC_after_s = sardine.reduction.after;
  st.TAC_EC_s = sardine.ec.after;
  st.TAC1_before_a = initial.bounds.bounded;
  st.TAC1_after_a = initial.reduction.after;
  st.lam = sardine.lam;
  st.NRec_bc_a = revised.NRec_bc;
  st.TAC2_before_a = revised.bounds.bounded;
  st.TAC2_after_a = revised.after_increase;
  st.Bproj0_a_revised = revised.projection.recruits;
  st.Bproj_a_revised = revised.projection.biomass;
  st.NRec_star_revised = revised.ec.NRec_star;
  st.lambda_revised = revised.lambda;
  st.TAC3_before_a = final_rule.bounds.bounded;
  st.TAC3_after_a = final_rule.after_increase_band;
  st.B1 = final_rule.B1;
  st.B2 = final_rule.B2;
  st.Bproj0_a = final_rule.projection.recruits;
  st.Bproj_a = final_rule.projection.biomass;
  st.NRec_star = final_rule.ec.NRec_star;
  st.lambda = final_rule.lambda;
  st.temp = final_rule.increment;
  return st;
}

struct evaluator::state {
  memory_sink lines;
  null_sink no_lines;
  rule_steps unrecorded;  // never written: the limits-only pass records nothing
};

namespace {

// One pass of the rules on the season of c and s, under the record policy
// P, with the trace lines to `sink` (a null_sink: none formatted); the
// limits into `limits`, the flags into `d`. A divisor the rules refuse ends
// the pass with false and the refusal in `refused`, without unwinding; any
// other season the rules cannot evaluate throws the stop that says why.
// Flattened, so that the rules compile as one stretch of code, and kept out
// of the callers that catch: it holds nothing to clean up, so a stop
// unwinds through it without a search of its long table of call sites.
template <class P, class Sink>
[[gnu::flatten, gnu::noinline]] bool pass(const constraints& c, const survey& s, rule_steps& steps,
                                          Sink& sink, tac_limits& limits, core::decisions& d,
                                          refused_divisor& refused) {
  // On the stack: a season holds no storage of its own, and the compiler
  // can keep what it needs of it in registers. It records a refused
  // divisor and goes on, rather than unwinding.
  core::season season(c, s, on_refused_divisor::record);
  season.preliminary_calculations();
  d = core::apply_rules<P>(season, steps, sink);
  if (season.refused.what) [[unlikely]] {
    refused = season.refused;
    return false;
  }
  limits = core::limits(season, season.c());
  require_finite(limits);
  return true;
}

// The error of a refused divisor: the message and the names of the stop the
// program makes of it.
[[gnu::cold, gnu::noinline]] error divisor_error(const refused_divisor& r) {
  const std::string step = divisor_step(r.step, r.rule);
  return {divisor_message(r.divisor, r.what, step), r.what, step};
}

}  // namespace

namespace {

// The error of a stop: the rules' own (a divisor, a limit, the year), or the
// kit's (an index outside a vector's range). Caught by type where it is
// thrown, not rethrown to be told apart: a failed season costs one unwinding.
error error_of(const kit::domain_stop& stop) {
  return {stop.message(), stop.subject(), stop.step()};
}
error error_of(const kit::run_stop& stop) {
  return {stop.message(), "", ""};
}
error out_of_memory() {
  return {"Error: out of memory\n", "", ""};
}

}  // namespace

evaluator::evaluator() : state_(std::make_unique<state>()) {}
evaluator::~evaluator() = default;
evaluator::evaluator(evaluator&&) noexcept = default;
evaluator& evaluator::operator=(evaluator&&) noexcept = default;

evaluation evaluator::evaluate(const constraints& c, const survey& s, const evaluation_options& options) {
  evaluation ev;
  double bad = 0;
  if (const char* name = first_non_finite(c, s, bad)) [[unlikely]] {
    ev.failure = non_finite_error(name, bad);
    return ev;
  }
  if (years_not_one_apart(s.current_y)) [[unlikely]] {
    ev.failure = year_pair_error(s.current_y);
    return ev;
  }
  state& st = *state_;
  st.lines.lines.clear();
  line_sink& sink = options.trace ? static_cast<line_sink&>(st.lines) : st.no_lines;
  try {
    core::decisions d;
    refused_divisor refused;
    const bool passed = options.steps
                            ? pass<core::with_record>(c, s, ev.value.steps, sink, ev.value.limits, d, refused)
                            : pass<core::limits_only>(c, s, st.unrecorded, sink, ev.value.limits, d, refused);
    if (!passed) [[unlikely]] {
      ev = evaluation{};
      ev.failure = divisor_error(refused);
      return ev;
    }
    if (options.steps) ev.value.stages = stages_of(ev.value.steps);
    ev.value.ec = d.ec;
    if (options.trace) ev.value.trace = std::move(st.lines.lines);
    ev.ok = true;
  } catch (const kit::domain_stop& stop) {
    ev = evaluation{};
    ev.failure = error_of(stop);
  } catch (const kit::run_stop& stop) {
    ev = evaluation{};
    ev.failure = error_of(stop);
  } catch (const std::bad_alloc&) {
    ev = evaluation{};
    ev.failure = out_of_memory();
  }
  return ev;
}

limits_evaluation evaluator::limits(const constraints& c, const survey& s) {
  double bad = 0;
  if (const char* name = first_non_finite(c, s, bad)) [[unlikely]]
    return {false, {}, {}, non_finite_error(name, bad)};
  if (years_not_one_apart(s.current_y)) [[unlikely]]
    return {false, {}, {}, year_pair_error(s.current_y)};
  state& st = *state_;
  try {
    limits_evaluation ev;
    core::decisions d;
    refused_divisor refused;
    if (!pass<core::limits_only>(c, s, st.unrecorded, st.no_lines, ev.limits, d, refused)) [[unlikely]]
      return {false, {}, {}, divisor_error(refused)};
    ev.ec = d.ec;
    ev.ok = true;
    return ev;
  } catch (const kit::domain_stop& stop) {
    return {false, {}, {}, error_of(stop)};
  } catch (const kit::run_stop& stop) {
    return {false, {}, {}, error_of(stop)};
  } catch (const std::bad_alloc&) {
    return {false, {}, {}, out_of_memory()};
  }
}

evaluation evaluate(const constraints& c, const survey& s, const evaluation_options& options) {
  evaluator e;
  return e.evaluate(c, s, options);
}

limits_evaluation evaluate_limits(const constraints& c, const survey& s) {
  evaluator e;
  return e.limits(c, s);
}

}  // namespace tidra
