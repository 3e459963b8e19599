// The sardine TAC: a share of last year's survey biomass, within bounds, not
// cut by more than the maximum reduction (eased in by biomass between EC_s
// and Bstar), and scaled down quadratically, then halved, when the stock is
// below its exceptional-circumstances threshold EC_s.
// Part of the procedure core (rules/procedure_core.h); its test is
// tests/rules/sardine_tac_test.cpp.
#pragma once

#include "rules/stages.h"

namespace tidra::core {

template <class P, class S, class T, class R>
void sardine_tac(S& m, typename S::record& steps, T& trace, R& d) {
  using Q = typename S::variable;
  const auto y = m.y;
  const auto biomass = m.Bobs_s[y - 1];
  auto& r = steps.sardine_tac;
  Q& tac = m.TAC_s[y];
  const Q& last_year = m.TAC_s[y - 1];  // TAC_s_lastyear, as the report pass placed it

  tac = biomass * m.beta;
  bound<P>(tac, m.min_s, m.max_s, r.bounds);
  m.TAC_before_s = tac;

  // Maximum reduction: from last year's TAC when that was at or below the
  // tier, from the tier otherwise.
  const auto at_or_below_tier = last_year <= m.tier_s;
  const auto above_tier = last_year > m.tier_s;
  note<P>(r.reduction.from_tier, above_tier);
  const Q floor = (1.0 - m.maxred_s) * last_year;
  note_if<P>(at_or_below_tier, r.reduction.floor, value(floor));
  const auto below_floor = at_or_below_tier && tac < floor;
  const auto floored = below_floor && biomass > m.Bstar;
  // Between EC_s and Bstar the floor is blended in by biomass.
  const auto blended = below_floor && !(biomass > m.Bstar) && biomass >= m.EC_s;
  // Floored and blended exclude each other (biomass above Bstar, or not).
  if (any(blended)) {
    const auto span = m.Bstar - m.EC_s;
    require_divisor_where(m, blended, span, "Bstar - EC_s", "the sardine maximum-reduction blend");
    const auto w = (biomass - m.EC_s) / span;
    tac = select(blended, w * (1.0 - m.maxred_s) * last_year + ((m.Bstar - biomass) / span) * tac, tac);
    note_if<P>(blended, r.reduction.branch, reduction_branch::blended);
    note_if<P>(blended, r.reduction.weight, w);
  }
  tac = select(floored, floor, tac);
  note_if<P>(floored, r.reduction.branch, reduction_branch::floored);
  note_if<P>(below_floor && !floored && !blended, r.reduction.branch, reduction_branch::exceptional);

  const Q tier_floor = (1.0 - m.maxred_s) * m.tier_s;
  note_if<P>(above_tier, r.reduction.floor, value(tier_floor));
  const auto lifted = above_tier && tac < tier_floor;
  tac = select(lifted, tier_floor, tac);
  note_if<P>(lifted, r.reduction.branch, reduction_branch::floored);
  m.TAC_after_s = tac;
  note<P>(r.reduction.after, value(tac));

  m.Delta = band_width;
  m.DeclareEC_s = 0.0;

  const auto ec = biomass < m.EC_s;
  d.ec.sardine = ec;
  m.DeclareEC_s = select(ec, Q(1.0), m.DeclareEC_s);
  trace_line_if(trace, ec, "Sardine Exceptional Circumstances");
  if (any(ec)) {
    require_divisor_where(m, ec, m.EC_s, "EC_s", "the sardine exceptional-circumstances rule");
    // Scaled from the bounded TAC, before the reduction limit.
    const auto ratio = biomass / m.EC_s;
    m.TAC_EC_s = select(ec, exceptional_scaling(m.TAC_before_s, ratio), m.TAC_EC_s);
    const Q ec_tac = 0.5 * m.TAC_EC_s;
    tac = select(ec, ec_tac, tac);
    note_if<P>(ec, r.ec.applied, true);
    note_if<P>(ec, r.ec.ratio, ratio);
    note_if<P>(ec, r.ec.after, value(m.TAC_EC_s));
  }
  note<P>(r.after_rule, value(tac));
  note<P>(r.final_value, value(tac));
}

}  // namespace tidra::core
