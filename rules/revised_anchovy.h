// The revised anchovy TAC and TAB, from this year's recruit survey: the
// sardine top-up under sardine exceptional circumstances, the
// back-calculated recruitment, the formula TAC with its limits, the biomass
// projection and what it implies, and the revised bycatch allowance. The
// revised TAC never ends below the initial TAC.
// Part of the procedure core (rules/procedure_core.h); its test is
// tests/rules/revised_anchovy_test.cpp.
#pragma once

#include "rules/stages.h"

namespace tidra::core {

template <class P, class S, class R>
void revised_anchovy(S& m, typename S::record& steps, R& d) {
  using Q = typename S::variable;
  const auto y = m.y;
  // Sardine top-up: grows with the sardine recruitment up to Crit_Rec.
  auto& sardine = steps.sardine_tac;
  const auto topped_up = m.DeclareEC_s == 1.0;
  if (any(topped_up)) {
    const auto full = m.NRecobs_s[y] > m.Crit_Rec;
    m.lam = select(topped_up, select(full, Q(1.2), (1.2 / m.Crit_Rec) * m.NRecobs_s[y]), m.lam);
    const Q top_up = (m.lam * 0.5) * m.TAC_EC_s;
    m.TAC_s[y] = select(topped_up, m.TAC_s[y] + top_up, m.TAC_s[y]);
    note_if<P>(topped_up, sardine.topped_up, true);
    note_if<P>(topped_up, sardine.full_top_up, full);
    note_if<P>(topped_up, sardine.lam, value(m.lam));
    note_if<P>(topped_up, sardine.top_up, value(top_up));
    note_if<P>(topped_up, sardine.final_value, value(m.TAC_s[y]));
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
  const auto at_or_below_tier = last_year <= m.tier_a;
  const auto above_tier = last_year > m.tier_a;
  note<P>(r.reduction.from_tier, above_tier);
  const Q floor = select(above_tier, (1.0 - m.maxred_a) * Q(m.tier_a), (1.0 - m.maxred_a) * last_year);
  note<P>(r.reduction.floor, value(floor));
  const auto lifted = (at_or_below_tier || above_tier) && tac < floor;
  tac = select(lifted, floor, tac);
  note_if<P>(lifted, r.reduction.branch, reduction_branch::floored);
  note<P>(r.reduction.after, value(tac));
  // Maximum increase over the initial TAC.
  const Q increase_cap = m.TAC1_a[y] + m.maxinc1_a;
  note<P>(r.increase_cap, value(increase_cap));
  note<P>(r.increase_capped, cap(tac, increase_cap));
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

}  // namespace tidra::core
