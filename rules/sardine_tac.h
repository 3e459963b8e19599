// The sardine TAC: a share of last year's survey biomass, within bounds, not
// cut by more than the maximum reduction (eased in by biomass between EC_s
// and Bstar), and scaled down quadratically, then halved, when the stock is
// below its exceptional-circumstances threshold EC_s.
// Part of the procedure core (rules/procedure_core.h); its test is
// tests/rules/sardine_tac_test.cpp.
#pragma once

#include "outputs/trace.h"
#include "rules/stages.h"

namespace tidra::core {

template <class P, class S, class T>
void sardine_tac(S& m, rule_steps& steps, T& trace, decisions& d) {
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
        require_divisor(m, span, "Bstar - EC_s", "the sardine maximum-reduction blend");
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
    require_divisor(m, static_cast<double>(m.EC_s), "EC_s", "the sardine exceptional-circumstances rule");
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

}  // namespace tidra::core
