// The procedure core's policies and the stages its rules share: the bounds,
// the caps and floors, the anchovy index, the back-calculation, the biomass
// projection, the blending band and the anchovy exceptional circumstances.
// Each stage applies and, under the `with_record` policy, records in one
// step.
//
// Every stage is written once for the season's value types (rules/season.h):
// a quantity the rules compute is an `S::variable` (kit::dvariable for one
// season, kit::lanes for a block of them), an input an `S::data` (double, or
// kit::data_lanes), a decision an `S::mask` (bool, or kit::lane_mask). A
// branch that sets a quantity is a choice, `tac = select(low, lo, tac)`:
// for one season the plain choice, for a block each lane's own. A stage
// that sets its quantities only where it applies (every one of them a
// choice on that decision) is skipped where it applies to no season,
// `if (any(applies))`: for one season when it does not apply, for a block
// when it applies in none of its lanes; what it would have chosen is then
// what is kept anyway. A block's
// record is each lane's (rules/season.h's lane_record); trace lines belong
// to the one season alone (a block runs without a trace).
#pragma once

#include <string>
#include <type_traits>

#include "kit/lanes_exp.h"
#include "kit/variables.h"
#include "outputs/trace.h"
#include "rules/divisor.h"
#include "rules/exceptional_scaling.h"
#include "tidra/format.h"
#include "tidra/values.h"

namespace tidra::core {

using kit::any;
using kit::select;
using kit::value;

// The fixed quantities (Crit_Rec, Delta, the ends of the increase band, the
// natural mortality) are tidra::critical_recruitment, band_width,
// increase_band_start and _end, and natural_mortality (tidra/schema.h).

// The survival of anchovy over 5.5, 5 and 7 months at its natural
// mortality, and its inverse over 5.5 months: fixed numbers, computed when
// the program is compiled by the exponential every season uses.
inline constexpr double survival_5_5_months = kit::guarded_exp(-natural_mortality * 5.5 / 12.0);
inline constexpr double survival_5_months = kit::guarded_exp(-natural_mortality * 5.0 / 12.0);
inline constexpr double survival_7_months = kit::guarded_exp(-natural_mortality * 7.0 / 12.0);
inline constexpr double inverse_survival_5_5_months = kit::guarded_exp(natural_mortality * 5.5 / 12.0);

struct with_record {
  static constexpr bool on = true;
};
struct limits_only {
  static constexpr bool on = false;
};

// A field of the record, set only when the record is wanted: a season's
// field as it is, a block's lane by lane (rules/season.h's record_lanes).
template <class T, class V>
inline void record_value(T& field, const V& v) {
  field = v;
}
template <class T, class V>
inline void record_value_where(bool applies, T& field, const V& v) {
  if (applies) field = v;
}
template <class P, class T, class V>
inline void note(T& field, const V& v) {
  if constexpr (P::on) record_value(field, v);
}
// The same where a stage applied: the record of a branch.
template <class P, class B, class T, class V>
inline void note_if(const B& applies, T& field, const V& v) {
  if constexpr (P::on) record_value_where(applies, field, v);
}

// The trace of a block of seasons: none. A season's lines are the scalar
// pass's.
struct no_trace {};

inline std::string trace_text(const char* words) {
  return words;
}
inline std::string trace_text(const kit::dvariable& x) {
  return format_number(value(x));
}
// A trace line of words and quantities, formatted only when the lines are
// wanted.
template <class T, class... A>
void trace_line(T& trace, const A&... parts) {
  if constexpr (!std::is_same_v<T, no_trace>)
    if (trace.wants_lines()) trace.line((std::string() + ... + trace_text(parts)));
}
// The same where a stage applied.
template <class T, class B, class... A>
void trace_line_if(T& trace, const B& applies, const A&... parts) {
  if constexpr (!std::is_same_v<T, no_trace>)
    if (applies) trace_line(trace, parts...);
}

// The lower bound, then the upper bound, which prevails over it.
template <class P, class Q, class D, class B>
void bound(Q& tac, const D& lo, const D& hi, B& r) {
  note<P>(r.formula, value(tac));
  const auto low = tac < lo;
  tac = select(low, Q(lo), tac);
  note<P>(r.raised_to_min, low);
  note<P>(r.after_min, value(tac));
  note<P>(r.after_floor, value(tac));
  const auto high = tac > hi;
  tac = select(high, Q(hi), tac);
  note<P>(r.capped_at_max, high);
  note<P>(r.bounded, value(tac));
}

// The lower bound, the earlier TAC as a floor, then the upper bound, which
// prevails over the floor.
template <class P, class Q, class D, class B>
void bound_with_floor(Q& tac, const D& lo, const Q& floor, const D& hi, B& r) {
  note<P>(r.formula, value(tac));
  const auto low = tac < lo;
  tac = select(low, Q(lo), tac);
  note<P>(r.raised_to_min, low);
  note<P>(r.after_min, value(tac));
  const auto floored = tac < floor;
  tac = select(floored, floor, tac);
  note<P>(r.raised_to_floor, floored);
  note<P>(r.after_floor, value(tac));
  const auto high = tac > hi;
  tac = select(high, Q(hi), tac);
  note<P>(r.capped_at_max, high);
  note<P>(r.bounded, value(tac));
}

// The TAC never above `cap`; true where it was capped.
template <class Q>
auto cap(Q& tac, const std::type_identity_t<Q>& cap_value) {
  const auto capped = tac > cap_value;
  tac = select(capped, cap_value, tac);
  return capped;
}

// The TAC never below `floor`; true where it was lifted.
template <class Q>
auto lift(Q& tac, const std::type_identity_t<Q>& floor) {
  const auto lifted = tac < floor;
  tac = select(lifted, floor, tac);
  return lifted;
}

// E: carries a number of recruits back over half of the interval of
// t + 6 months, at the anchovy's natural mortality. Computed once a season
// (the season's E), where the back-calculation and both exceptional
// circumstances read it.
template <class S>
auto recruit_factor(const S& m) {
  return kit::guarded_exp((m.t[m.y] + 6.0) * 0.5 * natural_mortality / 12.0);
}

// bc(x): recruits at survey time carried back over the whole interval, with
// the catch of recruits added half-way.
template <class S, class Q>
Q back_calculate(const S& m, const Q& x) {
  return (x * m.E + m.C_a0[m.y]) * m.E;
}

// I(N): relative recruitment and relative biomass, weighted by p.
template <class S, class Q>
Q anchovy_index(const S& m, const Q& N) {
  return (m.p * N) / m.NRecavg_a + m.Bobs_a[m.y - 1] * (1.0 - m.p) / m.Bavg_a;
}

// The divisors the formula TAC and the projection always use.
template <class S>
void check_anchovy_divisors(const S& m, const char* rule) {
  require_divisor(m, m.NRecavg_a, "NRecavg_a", "the anchovy index of", rule);
  require_divisor(m, m.Bavg_a, "Bavg_a", "the anchovy index of", rule);
  require_divisor(m, m.avgwc_a0, "avgwc_a0", "the biomass projection of", rule);
  require_divisor(m, m.avgw_a[1], "avgw_a[1]", "the biomass projection of", rule);
}

// The biomass the stock would have after the catch that `tac_before`
// allows: the recruits left (never below 0) plus the older fish.
template <class P, class S, class B>
void project_biomass(S& m, const typename S::variable& tac_before, B& r) {
  using Q = typename S::variable;
  const auto y = m.y;
  m.Bproj0_a = 0.0;
  m.Bproj_a = 0.0;
  m.NRec_star = 0.0;
  m.Bproj0_a =
      (m.NRecobs_a[y] - ((tac_before / m.avgwc_a0 - m.C_a1) - m.C_a0[y])) * survival_5_5_months * m.avgw_a[1];
  note<P>(r.recruits_unclipped, value(m.Bproj0_a));
  const auto clipped = m.Bproj0_a < 0.0;
  m.Bproj0_a = select(clipped, Q(0.0), m.Bproj0_a);
  note<P>(r.clipped, clipped);
  m.Bproj_a = m.Bproj0_a + m.avgw_a[2] * (survival_7_months *
                                          ((m.Bobs_a[y - 1] * survival_5_months) / m.avgw_a[1] - m.C_a1));
  note<P>(r.recruits, value(m.Bproj0_a));
  note<P>(r.biomass, value(m.Bproj_a));
}

// Between EC_a and EC_a + Delta the TAC moves linearly, by projected
// biomass, from the TAC before the limits to the TAC after them.
template <class P, class S, class B>
void blending_band(S& m, typename S::variable& tac, const typename S::variable& before,
                   const typename S::variable& after, B& r) {
  using Q = typename S::variable;
  const auto applies = m.Bproj_a < m.EC_a + m.Delta && m.Bproj_a > m.EC_a;
  note<P>(r.applied, applies);
  if (any(applies)) {
    const Q w = (m.Bproj_a - m.EC_a) / m.Delta;
    tac = select(applies, (1.0 - w) * before + w * after, tac);
    note_if<P>(applies, r.weight, value(w));
  }
  note<P>(r.after, value(tac));
}

// Below EC_a: the TAC is scaled by the square of how far the anchovy index
// stands above a quarter of the index at which the projection would just
// reach EC_a. True where it applied.
template <class P, class S, class B>
auto anchovy_exceptional_circumstances(S& m, typename S::variable& tac, const typename S::variable& before,
                                       const char* rule, B& r) {
  using Q = typename S::variable;
  const auto applies = m.Bproj_a < m.EC_a;
  if (any(applies)) {
    const auto y = m.y;
    Q star = ((m.EC_a - (m.Bproj_a - m.Bproj0_a)) * inverse_survival_5_5_months) / m.avgw_a[1];
    star = (before / m.avgwc_a0 - m.C_a1 - m.C_a0[y]) + star;
    star = star * m.E;
    star = star + m.C_a0[y];
    star = star * m.E;
    m.NRec_star = select(applies, star, m.NRec_star);
    const Q index_star = anchovy_index(m, m.NRec_star);
    require_divisor_where(m, applies, index_star,
                          "the anchovy index at the threshold recruitment I(NRec_star)",
                          "the anchovy exceptional-circumstances rule of", rule);
    const Q index = anchovy_index(m, m.NRec_bc_a[y - 1]);
    const Q ratio = index / index_star;
    tac = select(applies, exceptional_scaling(before, ratio), tac);
    note_if<P>(applies, r.applied, true);
    note_if<P>(applies, r.NRec_star, value(m.NRec_star));
    note_if<P>(applies, r.index, value(index));
    note_if<P>(applies, r.index_star, value(index_star));
    note_if<P>(applies, r.ratio, value(ratio));
  }
  note<P>(r.after, value(tac));
  return applies;
}

// The larger of the two bycatch ratios as lambda; true where it is gamma.
template <class S>
auto choose_bycatch_ratio(S& m) {
  const auto from_gamma = m.gamma > m.r_y;
  m.lambda = select(from_gamma, m.gamma, m.r_y);
  return from_gamma;
}

}  // namespace tidra::core
