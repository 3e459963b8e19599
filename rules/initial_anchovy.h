// The initial anchovy TAC and TAB: from last year's anchovy survey biomass,
// within bounds, not cut by more than the maximum reduction, with the
// reduction limit eased in across the band EC_a .. EC_a + Delta, and scaled
// down quadratically below EC_a. The bycatch allowance follows from it.
// Part of the procedure core (rules/procedure_core.h); its test is
// tests/rules/initial_anchovy_test.cpp.
#pragma once

#include "rules/stages.h"

namespace tidra::core {

template <class P, class S, class T, class R>
void initial_anchovy(S& m, typename S::record& steps, T& trace, R& d) {
  using Q = typename S::variable;
  const auto y = m.y;
  const auto biomass = m.Bobs_a[y - 1];
  auto& r = steps.initial_anchovy;
  Q& tac = m.TAC1_a[y];
  const Q& last_year = m.TAC2_a[y - 1];  // last year's revised TAC, TAC_a_lastyear

  require_divisor(m, m.Bavg_a, "Bavg_a", "the initial anchovy TAC");
  tac = ((biomass * (1.0 - m.p)) / m.Bavg_a + m.p) * ((m.alpha * m.delta) * m.q);
  bound<P>(tac, m.min_a, m.max_a, r.bounds);
  m.TAC1_before_a = tac;

  const auto from_tier = !(last_year <= m.tier_a);
  note<P>(r.reduction.from_tier, from_tier);
  const Q floor = select(from_tier, (1.0 - m.maxred_a) * Q(m.tier_a), (1.0 - m.maxred_a) * last_year);
  note<P>(r.reduction.floor, value(floor));
  note_if<P>(lift(tac, floor), r.reduction.branch, reduction_branch::floored);
  m.TAC1_after_a = tac;
  note<P>(r.reduction.after, value(tac));

  // Just above EC_a the reduction limit has no effect; from EC_a + Delta on
  // it applies in full.
  const Q top = m.EC_a + m.Delta;
  note<P>(steps.Delta, value(m.Delta));
  note<P>(steps.EC_a_plus_Delta, value(top));
  const auto in_band = biomass < top && biomass > m.EC_a;
  note<P>(r.band.applied, in_band);
  if (any(in_band)) {
    const Q w = (biomass - m.EC_a) / m.Delta;
    tac = select(in_band, (1.0 - w) * m.TAC1_before_a + w * m.TAC1_after_a, tac);
    note_if<P>(in_band, r.band.weight, value(w));
  }
  note<P>(r.band.after, value(tac));

  const auto ec = biomass < m.EC_a;
  d.ec.anchovy_initial = ec;
  trace_line_if(trace, ec, "Anchovy Exceptional Circumstances");
  if (any(ec)) {
    require_divisor_where(m, ec, m.EC_a, "EC_a", "the initial anchovy exceptional-circumstances rule");
    const auto ratio = biomass / m.EC_a;
    tac = select(ec, exceptional_scaling(m.TAC1_before_a, ratio), tac);
    note_if<P>(ec, r.ec.applied, true);
    note_if<P>(ec, r.ec.ratio, ratio);
  }
  note<P>(r.ec.after, value(tac));
  note<P>(r.final_value, value(tac));

  m.TAB1 = m.gamma * tac + m.TAB_rh;
  note<P>(r.TAB, value(m.TAB1));
}

}  // namespace tidra::core
