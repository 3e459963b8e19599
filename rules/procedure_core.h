// The procedure core: the report pass's order and the four harvest-control
// rules, written once.
//
// Every rule is a template over the season it works on, `S`: the program's
// model (the kit's named variables in their registry, the data part read
// from the two files) or the library's plain season (the same names as
// plain values). Both hold the same inputs and computed quantities under the
// same names; every computation on a quantity is in the kit's arithmetic
// (kit::dvariable: a division with a computed quantity on either side is
// a × (1/b)), so both give the same bits.
//
// The record of the rules' path is a policy, `P`: `with_record` writes the
// path into a tidra::rule_steps as each stage is applied, `limits_only`
// writes nothing and compiles the record away. A stage applies and records
// in one step: the value recorded is the value the rule goes on with, and
// no branch is taken through a record field. The record starts empty at
// each pass, so a stage that does not apply leaves its fields at 0.
#pragma once

#include <string_view>

#include "kit/variables.h"
#include "outputs/number_format.h"
#include "outputs/trace.h"
#include "rules/divisor.h"
#include "rules/exceptional_scaling.h"
#include "tidra/procedure.h"

namespace tidra::core {

using Q = kit::dvariable;
using kit::value;

// The fixed quantities (Crit_Rec, Delta, the ends of the increase band) are
// tidra::critical_recruitment, band_width, increase_band_start and _end.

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

// ----- stages ------------------------------------------------------------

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
  require_divisor(m.NRecavg_a, "NRecavg_a", "the anchovy index of", rule);
  require_divisor(m.Bavg_a, "Bavg_a", "the anchovy index of", rule);
  require_divisor(m.avgwc_a0, "avgwc_a0", "the biomass projection of", rule);
  require_divisor(m.avgw_a[1], "avgw_a[1]", "the biomass projection of", rule);
}

// The biomass the stock would have after the catch that `tac_before`
// allows: the recruits left (never below 0) plus the older fish.
template <class P, class S>
void project_biomass(S& m, const Q& tac_before, projection_steps& r) {
  const int y = m.y;
  m.Bproj0_a = 0.0;
  m.Bproj_a = 0.0;
  m.NRec_star = 0.0;
  m.Bproj0_a = (m.NRecobs_a[y] - ((tac_before / m.avgwc_a0 - m.C_a1) - m.C_a0[y])) *
               kit::guarded_exp(-0.9 * 5.5 / 12.0) * m.avgw_a[1];
  note<P>(r.recruits_unclipped, value(m.Bproj0_a));
  const bool clipped = m.Bproj0_a < 0.0;
  if (clipped) m.Bproj0_a = 0.0;
  note<P>(r.clipped, clipped);
  m.Bproj_a =
      m.Bproj0_a +
      m.avgw_a[2] * (kit::guarded_exp(-0.9 * 7.0 / 12.0) *
                     ((m.Bobs_a[y - 1] * kit::guarded_exp(-0.9 * 5.0 / 12.0)) / m.avgw_a[1] - m.C_a1));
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
  m.NRec_star = ((m.EC_a - (m.Bproj_a - m.Bproj0_a)) * kit::guarded_exp(0.9 * 5.5 / 12.0)) / m.avgw_a[1];
  m.NRec_star = (before / m.avgwc_a0 - m.C_a1 - m.C_a0[y]) + m.NRec_star;
  m.NRec_star = m.NRec_star * E;
  m.NRec_star = m.NRec_star + m.C_a0[y];
  m.NRec_star = m.NRec_star * E;
  const Q index_star = anchovy_index(m, m.NRec_star);
  require_divisor(index_star, "the anchovy index at the threshold recruitment I(NRec_star)",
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

// ----- the rules ---------------------------------------------------------

// The sardine TAC: a share of last year's survey biomass, within bounds, not
// cut by more than the maximum reduction (eased in by biomass between EC_s
// and Bstar), and scaled down quadratically, then halved, when the stock is
// below its exceptional-circumstances threshold EC_s.
template <class P, class S>
void sardine_tac(S& m, rule_steps& steps, line_sink& trace, decisions& d) {
  const int y = m.y;
  const double biomass = m.Bobs_s[y - 1];
  auto& r = steps.sardine_tac;
  Q& tac = m.TAC_s[y];
  const Q& last_year = m.TAC_s[y - 1];  // TAC_s_lastyear, as the report pass placed it

  tac = biomass * m.beta;
  bound<P>(tac, m.min_s, m.max_s, r.bounds);
  m.TAC_before_s = tac;

  // Maximum reduction: from last year's TAC when that was at or below the
  // tier, from the tier otherwise.
  const bool at_or_below_tier = last_year <= m.tier_s;
  const bool above_tier = last_year > m.tier_s;
  note<P>(r.reduction.from_tier, above_tier);
  if (at_or_below_tier) {
    const Q floor = (1.0 - m.maxred_s) * last_year;
    note<P>(r.reduction.floor, value(floor));
    if (tac < floor) {
      if (biomass > m.Bstar) {
        tac = floor;
        note<P>(r.reduction.branch, reduction_branch::floored);
      } else if (biomass >= m.EC_s) {
        // Between EC_s and Bstar the floor is blended in by biomass.
        const double span = m.Bstar - m.EC_s;
        require_divisor(span, "Bstar - EC_s", "the sardine maximum-reduction blend");
        const double w = (biomass - m.EC_s) / span;
        tac = w * (1.0 - m.maxred_s) * last_year + ((m.Bstar - biomass) / span) * tac;
        note<P>(r.reduction.branch, reduction_branch::blended);
        note<P>(r.reduction.weight, w);
      } else {
        note<P>(r.reduction.branch, reduction_branch::exceptional);
      }
    }
  }
  if (above_tier) {
    const Q floor = (1.0 - m.maxred_s) * m.tier_s;
    note<P>(r.reduction.floor, value(floor));
    if (lift(tac, floor)) note<P>(r.reduction.branch, reduction_branch::floored);
  }
  m.TAC_after_s = tac;
  note<P>(r.reduction.after, value(tac));

  m.Delta = band_width;
  m.DeclareEC_s = 0.0;

  d.ec.sardine = biomass < m.EC_s;
  if (d.ec.sardine) {
    m.DeclareEC_s = 1.0;
    if (trace.wants_lines()) trace.line("Sardine Exceptional Circumstances");
    require_divisor(static_cast<double>(m.EC_s), "EC_s", "the sardine exceptional-circumstances rule");
    // Scaled from the bounded TAC, before the reduction limit.
    const double ratio = biomass / m.EC_s;
    tac = exceptional_scaling(m.TAC_before_s, ratio);
    m.TAC_EC_s = tac;
    tac = 0.5 * m.TAC_EC_s;
    note<P>(r.ec.applied, true);
    note<P>(r.ec.ratio, ratio);
    note<P>(r.ec.after, value(m.TAC_EC_s));
  }
  note<P>(r.after_rule, value(tac));
  note<P>(r.final_value, value(tac));
}

// The initial anchovy TAC and TAB: from last year's anchovy survey biomass,
// within bounds, not cut by more than the maximum reduction, with the
// reduction limit eased in across the band EC_a .. EC_a + Delta, and scaled
// down quadratically below EC_a. The bycatch allowance follows from it.
template <class P, class S>
void initial_anchovy(S& m, rule_steps& steps, line_sink& trace, decisions& d) {
  const int y = m.y;
  const double biomass = m.Bobs_a[y - 1];
  auto& r = steps.initial_anchovy;
  Q& tac = m.TAC1_a[y];
  const Q& last_year = m.TAC2_a[y - 1];  // last year's revised TAC, TAC_a_lastyear

  require_divisor(static_cast<double>(m.Bavg_a), "Bavg_a", "the initial anchovy TAC");
  tac = ((biomass * (1.0 - m.p)) / m.Bavg_a + m.p) * ((m.alpha * m.delta) * m.q);
  bound<P>(tac, m.min_a, m.max_a, r.bounds);
  m.TAC1_before_a = tac;

  const bool from_tier = !(last_year <= m.tier_a);
  note<P>(r.reduction.from_tier, from_tier);
  const Q floor = from_tier ? (1.0 - m.maxred_a) * Q(m.tier_a) : (1.0 - m.maxred_a) * last_year;
  note<P>(r.reduction.floor, value(floor));
  if (lift(tac, floor)) note<P>(r.reduction.branch, reduction_branch::floored);
  m.TAC1_after_a = tac;
  note<P>(r.reduction.after, value(tac));

  // Just above EC_a the reduction limit has no effect; from EC_a + Delta on
  // it applies in full.
  const Q top = m.EC_a + m.Delta;
  note<P>(steps.Delta, value(m.Delta));
  note<P>(steps.EC_a_plus_Delta, value(top));
  const bool in_band = biomass < top && biomass > m.EC_a;
  note<P>(r.band.applied, in_band);
  if (in_band) {
    const Q w = (biomass - m.EC_a) / m.Delta;
    tac = (1.0 - w) * m.TAC1_before_a + w * m.TAC1_after_a;
    note<P>(r.band.weight, value(w));
  }
  note<P>(r.band.after, value(tac));

  d.ec.anchovy_initial = biomass < m.EC_a;
  if (d.ec.anchovy_initial) {
    if (trace.wants_lines()) trace.line("Anchovy Exceptional Circumstances");
    require_divisor(static_cast<double>(m.EC_a), "EC_a",
                    "the initial anchovy exceptional-circumstances rule");
    const double ratio = biomass / m.EC_a;
    tac = exceptional_scaling(m.TAC1_before_a, ratio);
    note<P>(r.ec.applied, true);
    note<P>(r.ec.ratio, ratio);
  }
  note<P>(r.ec.after, value(tac));
  note<P>(r.final_value, value(tac));

  m.TAB1 = m.gamma * tac + m.TAB_rh;
  note<P>(r.TAB, value(m.TAB1));
}

// The revised anchovy TAC and TAB, from this year's recruit survey: the
// sardine top-up under sardine exceptional circumstances, the
// back-calculated recruitment, the formula TAC with its limits, the biomass
// projection and what it implies, and the revised bycatch allowance. The
// revised TAC never ends below the initial TAC.
template <class P, class S>
void revised_anchovy(S& m, rule_steps& steps, decisions& d) {
  const int y = m.y;
  // Sardine top-up: grows with the sardine recruitment up to Crit_Rec.
  auto& sardine = steps.sardine_tac;
  if (m.DeclareEC_s == 1.0) {
    const bool full = m.NRecobs_s[y] > m.Crit_Rec;
    if (full)
      m.lam = 1.2;
    else
      m.lam = (1.2 / m.Crit_Rec) * m.NRecobs_s[y];
    const Q top_up = (m.lam * 0.5) * m.TAC_EC_s;
    m.TAC_s[y] = m.TAC_s[y] + top_up;
    note<P>(sardine.topped_up, true);
    note<P>(sardine.full_top_up, full);
    note<P>(sardine.lam, value(m.lam));
    note<P>(sardine.top_up, value(top_up));
    note<P>(sardine.final_value, value(m.TAC_s[y]));
  }

  auto& r = steps.revised_anchovy;
  Q& tac = m.TAC2_a[y];
  const Q last_year = m.TAC2_a[y - 1];  // TAC_a_lastyear, as the report pass placed it

  m.NRec_bc_a[y - 1] = back_calculate(m, Q(m.NRecobs_a[y]));
  note<P>(r.NRec_bc, value(m.NRec_bc_a[y - 1]));

  check_anchovy_divisors(m, "the revised anchovy TAC");
  const Q index = anchovy_index(m, m.NRec_bc_a[y - 1]);
  note<P>(r.index, value(index));
  tac = (m.alpha * m.q) * index;
  bound_with_floor<P>(tac, m.min_a, m.TAC1_a[y], m.max_a, r.bounds);
  m.TAC2_before_a = tac;

  // Maximum reduction against last year's TAC.
  const bool at_or_below_tier = last_year <= m.tier_a;
  const bool above_tier = last_year > m.tier_a;
  note<P>(r.reduction.from_tier, above_tier);
  const Q floor = above_tier ? (1.0 - m.maxred_a) * Q(m.tier_a) : (1.0 - m.maxred_a) * last_year;
  note<P>(r.reduction.floor, value(floor));
  if ((at_or_below_tier || above_tier) && lift(tac, floor))
    note<P>(r.reduction.branch, reduction_branch::floored);
  note<P>(r.reduction.after, value(tac));
  // Maximum increase over the initial TAC.
  note<P>(r.increase_capped, cap(tac, m.TAC1_a[y] + m.maxinc1_a));
  m.TAC2_after_a = tac;
  note<P>(r.after_increase, value(tac));

  project_biomass<P>(m, m.TAC2_before_a, r.projection);
  blending_band<P>(m, tac, m.TAC2_before_a, m.TAC2_after_a, r.band);
  d.ec.anchovy_revised =
      anchovy_exceptional_circumstances<P>(m, tac, m.TAC2_before_a, "the revised anchovy TAC", r.ec);
  note<P>(r.floored, lift(tac, m.TAC1_a[y]));
  note<P>(r.final_value, value(tac));

  note<P>(r.lambda_from_gamma, choose_bycatch_ratio(m));
  note<P>(r.lambda, value(m.lambda));
  m.TAB2 = (m.lambda * m.TAC1_a[y] + m.r_y * (tac - m.TAC1_a[y])) + m.TAB_rh;
  note<P>(r.TAB, value(m.TAB2));
}

// The final anchovy TAC and TAB, for the additional season: the formula TAC
// with alpha_ad, the revised TAC as a floor, the maximum increase over the
// revised TAC, widened towards the full maxinc2_a when the projected biomass
// lies above B1 (in full from B2), the blending band and exceptional
// circumstances as for the revised TAC, and the bycatch increment capped by
// TAB_ads. The final TAC never ends below the revised TAC, so the
// additional-season TAC is never negative.
template <class P, class S>
void final_anchovy(S& m, rule_steps& steps, line_sink& trace, decisions& d) {
  const int y = m.y;
  const bool tracing = trace.wants_lines();
  check_anchovy_divisors(m, "the final anchovy TAC");
  auto& r = steps.final_anchovy;
  Q& tac = m.TAC3_a[y];
  const Q& revised = m.TAC2_a[y];
  const Q index = anchovy_index(m, m.NRec_bc_a[y - 1]);
  note<P>(r.index, value(index));
  tac = (m.alpha_ad * m.q) * index;
  bound_with_floor<P>(tac, m.min_a, revised, m.max_a, r.bounds);
  m.TAC3_before_a = tac;
  if (tracing) trace.line("final TAC before: " + format_number(value(m.TAC3_before_a)));

  note<P>(r.increase_capped, cap(tac, revised + m.maxinc2_a));
  note<P>(r.after_increase, value(tac));
  if (tracing) trace.line("final TAC after max inc: " + format_number(value(tac)));

  project_biomass<P>(m, m.TAC3_before_a, r.projection);
  if (tracing)
    trace.line("Bproj: " + format_number(value(m.Bproj0_a)) + " " + format_number(value(m.Bproj_a)));

  // Increase band: the allowed increase grows linearly from what the limit
  // left (D) at B1 towards maxinc2_a at B2.
  m.B2 = (m.EC_a + m.Delta) + increase_band_end;
  m.B1 = (m.EC_a + m.Delta) + increase_band_start;
  note<P>(r.B1, value(m.B1));
  note<P>(r.B2, value(m.B2));
  if (m.Bproj_a > m.B1 && m.Bproj_a < m.B2) {
    const Q D = tac - revised;
    tac = (revised + ((m.maxinc2_a - D) / (m.B2 - m.B1)) * (m.Bproj_a - m.B1)) + D;
    note<P>(r.increase_band, 1);
    note<P>(r.D, value(D));
  }
  if (tracing)
    trace.line(format_number(value(m.B1)) + " " + format_number(value(m.Bproj_a)) + " " +
               format_number(value(m.B2)));
  if (m.Bproj_a >= m.B2) {
    tac = revised + m.maxinc2_a;
    note<P>(r.increase_band, 2);
  }
  m.TAC3_after_a = tac;
  note<P>(r.after_increase_band, value(tac));
  if (tracing) trace.line("final TAC after: " + format_number(value(m.TAC3_after_a)));

  blending_band<P>(m, tac, m.TAC3_before_a, m.TAC3_after_a, r.band);
  d.ec.anchovy_final =
      anchovy_exceptional_circumstances<P>(m, tac, m.TAC3_before_a, "the final anchovy TAC", r.ec);
  note<P>(r.floored, lift(tac, revised));
  note<P>(r.final_value, value(tac));

  note<P>(r.lambda_from_gamma, choose_bycatch_ratio(m));
  note<P>(r.lambda, value(m.lambda));
  // The bycatch increment of the additional season, capped by TAB_ads.
  const Q X = m.lambda * (tac - revised);
  note<P>(r.X, value(X));
  const bool capped = m.TAB_ads < X;
  if (capped)
    m.temp = m.TAB_ads;
  else
    m.temp = X;
  note<P>(r.capped_by_TAB_ads, capped);
  m.TAB3 = m.TAB2 + m.temp;
  note<P>(r.increment, value(m.temp));
  note<P>(r.TAB, value(m.TAB3));
}

// ----- the report pass ---------------------------------------------------

// The procedure, in its order: last year's TACs placed, the year index, the
// bycatch ratios and the four rules. Every pass starts afresh.
template <class P, class S>
decisions apply_rules(S& m, rule_steps& steps, line_sink& trace) {
  if constexpr (P::on) steps = {};
  decisions d;
  const int last = m.c1();  // trunc(current_y - 1), from the double
  m.TAC_s = 0.0;
  m.TAC_s[last] = m.TAC_s_lastyear;
  m.TAC1_a = 0.0;
  m.TAC2_a = 0.0;
  m.TAC2_a[last] = m.TAC_a_lastyear;
  m.TAC3_a = 0.0;
  m.TAB1 = 0.0;
  m.TAB2 = 0.0;
  m.TAB3 = 0.0;
  m.y = m.c();
  const int y = m.y;

  // The bycatch ratio of juvenile sardine: a logistic curve in last year's
  // sardine biomass, 0.15 at 2000 and between 0.1 and 0.2.
  const double x = (m.Bobs_s[y - 1] - 2000.0) * (-0.0025);
  const double e = kit::guarded_exp(x);
  m.gamma = 0.1 / (e + 1.0) + 0.1;
  note<P>(steps.y, y);
  note<P>(steps.gamma, value(m.gamma));

  sardine_tac<P>(m, steps, trace, d);
  initial_anchovy<P>(m, steps, trace, d);
  // The second bycatch ratio, the mean of the survey's and the fishery's.
  m.r_y = (m.r_sur + m.r_com) * 0.5;
  note<P>(steps.r_y, value(m.r_y));
  revised_anchovy<P>(m, steps, d);
  final_anchovy<P>(m, steps, trace, d);
  return d;
}

// The nine limits of the current year, as the summary writes them.
template <class S>
tac_limits limits(const S& m, int yr) {
  tac_limits l;
  l.TAC_s = value(m.TAC_s[yr]);
  l.TAC1_a = value(m.TAC1_a[yr]);
  l.TAC2_a = value(m.TAC2_a[yr]);
  l.TAC3_a = value(m.TAC3_a[yr]);
  l.TAC_add_a = value(m.TAC3_a[yr] - m.TAC2_a[yr]);
  l.TAB1 = value(m.TAB1);
  l.TAB2 = value(m.TAB2);
  l.TAB3 = value(m.TAB3);
  l.TAB_add = value(m.TAB3 - m.TAB2);
  return l;
}

}  // namespace tidra::core
