// The final anchovy TAC and TAB, for the additional season: the formula TAC
// with alpha_ad, the revised TAC as a floor, the maximum increase over the
// revised TAC, widened towards the full maxinc2_a when the projected biomass
// lies above B1 (in full from B2), the blending band and exceptional
// circumstances as for the revised TAC, and the bycatch increment capped by
// TAB_ads. The final TAC never ends below the revised TAC, so the
// additional-season TAC is never negative.
// Part of the procedure core (rules/procedure_core.h); its test is
// tests/rules/final_anchovy_test.cpp.
#pragma once

#include "rules/stages.h"

namespace tidra::core {

template <class P, class S, class T, class R>
void final_anchovy(S& m, typename S::record& steps, T& trace, R& d) {
  using Q = typename S::variable;
  const auto y = m.y;
  check_anchovy_divisors(m, "the final anchovy TAC");
  auto& r = steps.final_anchovy;
  Q& tac = m.TAC3_a[y];
  const Q& revised = m.TAC2_a[y];
  const Q index = anchovy_index(m, m.NRec_bc_a[y - 1]);
  note<P>(r.index, value(index));
  tac = (m.alpha_ad * m.q) * index;
  bound_with_floor<P>(tac, m.min_a, revised, m.max_a, r.bounds);
  m.TAC3_before_a = tac;
  trace_line(trace, "final TAC before: ", m.TAC3_before_a);

  // Maximum increase over the revised TAC.
  const Q increase_cap = revised + m.maxinc2_a;
  note<P>(r.increase_cap, value(increase_cap));
  note<P>(r.increase_capped, cap(tac, increase_cap));
  note<P>(r.after_increase, value(tac));
  trace_line(trace, "final TAC after max inc: ", tac);

  project_biomass<P>(m, m.TAC3_before_a, r.projection);
  trace_line(trace, "Bproj: ", m.Bproj0_a, " ", m.Bproj_a);

  // Increase band: the allowed increase grows linearly from what the limit
  // left (D) at B1 towards maxinc2_a at B2.
  m.B2 = (m.EC_a + m.Delta) + increase_band_end;
  m.B1 = (m.EC_a + m.Delta) + increase_band_start;
  note<P>(r.B1, value(m.B1));
  note<P>(r.B2, value(m.B2));
  const auto in_increase_band = m.Bproj_a > m.B1 && m.Bproj_a < m.B2;
  if (any(in_increase_band)) {
    const Q D = tac - revised;
    tac = select(in_increase_band, (revised + ((m.maxinc2_a - D) / (m.B2 - m.B1)) * (m.Bproj_a - m.B1)) + D,
                 tac);
    note_if<P>(in_increase_band, r.increase_band, 1);
    note_if<P>(in_increase_band, r.D, value(D));
  }
  trace_line(trace, m.B1, " ", m.Bproj_a, " ", m.B2);
  const auto above_increase_band = m.Bproj_a >= m.B2;
  tac = select(above_increase_band, revised + m.maxinc2_a, tac);
  note_if<P>(above_increase_band, r.increase_band, 2);
  m.TAC3_after_a = tac;
  note<P>(r.after_increase_band, value(tac));
  trace_line(trace, "final TAC after: ", m.TAC3_after_a);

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
  const auto capped = m.TAB_ads < X;
  m.temp = select(capped, Q(m.TAB_ads), X);
  note<P>(r.capped_by_TAB_ads, capped);
  m.TAB3 = m.TAB2 + m.temp;
  note<P>(r.increment, value(m.temp));
  note<P>(r.TAB, value(m.TAB3));
}

}  // namespace tidra::core
