// The procedure core's policies and the stages its rules share: the bounds,
// the caps and floors, the anchovy index, the back-calculation, the biomass
// projection, the blending band and the anchovy exceptional circumstances.
// Each stage applies and, under the `with_record` policy, records in one
// step.
#pragma once

#include "kit/variables.h"
#include "rules/divisor.h"
#include "rules/exceptional_scaling.h"
#include "tidra/values.h"

namespace tidra::core {

using Q = kit::dvariable;
using kit::value;

// The fixed quantities (Crit_Rec, Delta, the ends of the increase band) are
// tidra::critical_recruitment, band_width, increase_band_start and _end.

// The survival of anchovy over 5.5, 5 and 7 months at a natural mortality
// of 0.9 a year, and its inverse over 5.5 months: fixed numbers, computed
// when the program is compiled by the exponential every season uses.
inline constexpr double survival_5_5_months = kit::guarded_exp(-0.9 * 5.5 / 12.0);
inline constexpr double survival_5_months = kit::guarded_exp(-0.9 * 5.0 / 12.0);
inline constexpr double survival_7_months = kit::guarded_exp(-0.9 * 7.0 / 12.0);
inline constexpr double inverse_survival_5_5_months = kit::guarded_exp(0.9 * 5.5 / 12.0);

struct with_record {
  static constexpr bool on = true;
};
struct limits_only {
  static constexpr bool on = false;
};

// A field of the record, set only when the record is wanted.
template <class P, class T, class V>
inline void note(T& field, const V& v) {
  if constexpr (P::on) field = v;
}

// What the rules decided, recorded or not: the exceptional circumstances.
struct decisions {
  exceptional_circumstances ec;
};

// The lower bound, then the upper bound, which prevails over it.
template <class P>
void bound(Q& tac, double lo, double hi, bounds_steps& r) {
  note<P>(r.formula, value(tac));
  const bool low = tac < lo;
  if (low) tac = lo;
  note<P>(r.raised_to_min, low);
  note<P>(r.after_min, value(tac));
  note<P>(r.after_floor, value(tac));
  const bool high = tac > hi;
  if (high) tac = hi;
  note<P>(r.capped_at_max, high);
  note<P>(r.bounded, value(tac));
}

// The lower bound, the earlier TAC as a floor, then the upper bound, which
// prevails over the floor.
template <class P>
void bound_with_floor(Q& tac, double lo, const Q& floor, double hi, bounds_steps& r) {
  note<P>(r.formula, value(tac));
  const bool low = tac < lo;
  if (low) tac = lo;
  note<P>(r.raised_to_min, low);
  note<P>(r.after_min, value(tac));
  const bool floored = tac < floor;
  if (floored) tac = floor;
  note<P>(r.raised_to_floor, floored);
  note<P>(r.after_floor, value(tac));
  const bool high = tac > hi;
  if (high) tac = hi;
  note<P>(r.capped_at_max, high);
  note<P>(r.bounded, value(tac));
}

// The TAC never above `cap`; true when it was capped.
inline bool cap(Q& tac, const Q& cap_value) {
  const bool capped = tac > cap_value;
  if (capped) tac = cap_value;
  return capped;
}

// The TAC never below `floor`; true when it was lifted.
inline bool lift(Q& tac, const Q& floor) {
  const bool lifted = tac < floor;
  if (lifted) tac = floor;
  return lifted;
}

// E: carries a number of recruits back over half of the interval of
// t + 6 months, at a natural mortality of 0.9 a year.
template <class S>
double recruit_factor(const S& m) {
  return kit::guarded_exp((m.t[m.y] + 6.0) * 0.5 * 0.9 / 12.0);
}

// bc(x): recruits at survey time carried back over the whole interval, with
// the catch of recruits added half-way.
template <class S>
Q back_calculate(const S& m, const Q& x) {
  const double E = recruit_factor(m);
  return (x * E + m.C_a0[m.y]) * E;
}

// I(N): relative recruitment and relative biomass, weighted by p.
template <class S>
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
template <class P, class S>
void project_biomass(S& m, const Q& tac_before, projection_steps& r) {
  const int y = m.y;
  m.Bproj0_a = 0.0;
  m.Bproj_a = 0.0;
  m.NRec_star = 0.0;
  m.Bproj0_a =
      (m.NRecobs_a[y] - ((tac_before / m.avgwc_a0 - m.C_a1) - m.C_a0[y])) * survival_5_5_months * m.avgw_a[1];
  note<P>(r.recruits_unclipped, value(m.Bproj0_a));
  const bool clipped = m.Bproj0_a < 0.0;
  if (clipped) m.Bproj0_a = 0.0;
  note<P>(r.clipped, clipped);
  m.Bproj_a = m.Bproj0_a + m.avgw_a[2] * (survival_7_months *
                                          ((m.Bobs_a[y - 1] * survival_5_months) / m.avgw_a[1] - m.C_a1));
  note<P>(r.recruits, value(m.Bproj0_a));
  note<P>(r.biomass, value(m.Bproj_a));
}

// Between EC_a and EC_a + Delta the TAC moves linearly, by projected
// biomass, from the TAC before the limits to the TAC after them.
template <class P, class S>
void blending_band(S& m, Q& tac, const Q& before, const Q& after, band_steps& r) {
  const bool applies = m.Bproj_a < m.EC_a + m.Delta && m.Bproj_a > m.EC_a;
  note<P>(r.applied, applies);
  if (applies) {
    const Q w = (m.Bproj_a - m.EC_a) / m.Delta;
    tac = (1.0 - w) * before + w * after;
    note<P>(r.weight, value(w));
  }
  note<P>(r.after, value(tac));
}

// Below EC_a: the TAC is scaled by the square of how far the anchovy index
// stands above a quarter of the index at which the projection would just
// reach EC_a. True when it applied.
template <class P, class S>
bool anchovy_exceptional_circumstances(S& m, Q& tac, const Q& before, const char* rule,
                                       exceptional_steps& r) {
  if (!(m.Bproj_a < m.EC_a)) {
    note<P>(r.after, value(tac));
    return false;
  }
  const int y = m.y;
  const double E = recruit_factor(m);
  m.NRec_star = ((m.EC_a - (m.Bproj_a - m.Bproj0_a)) * inverse_survival_5_5_months) / m.avgw_a[1];
  m.NRec_star = (before / m.avgwc_a0 - m.C_a1 - m.C_a0[y]) + m.NRec_star;
  m.NRec_star = m.NRec_star * E;
  m.NRec_star = m.NRec_star + m.C_a0[y];
  m.NRec_star = m.NRec_star * E;
  const Q index_star = anchovy_index(m, m.NRec_star);
  require_divisor(m, index_star, "the anchovy index at the threshold recruitment I(NRec_star)",
                  "the anchovy exceptional-circumstances rule of", rule);
  const Q index = anchovy_index(m, m.NRec_bc_a[y - 1]);
  const Q ratio = index / index_star;
  tac = exceptional_scaling(before, ratio);
  note<P>(r.applied, true);
  note<P>(r.NRec_star, value(m.NRec_star));
  note<P>(r.index, value(index));
  note<P>(r.index_star, value(index_star));
  note<P>(r.ratio, value(ratio));
  note<P>(r.after, value(tac));
  return true;
}

// The larger of the two bycatch ratios as lambda; true when it is gamma.
template <class S>
bool choose_bycatch_ratio(S& m) {
  const bool from_gamma = m.gamma > m.r_y;
  if (from_gamma)
    m.lambda = m.gamma;
  else
    m.lambda = m.r_y;
  return from_gamma;
}

}  // namespace tidra::core
