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

}  // namespace tidra::core
