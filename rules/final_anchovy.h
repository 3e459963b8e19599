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

#include "outputs/trace.h"
#include "rules/stages.h"
#include "tidra/format.h"

namespace tidra::core {

template <class P, class S, class T>
void final_anchovy(S& m, rule_steps& steps, T& trace, decisions& d) {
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

}  // namespace tidra::core
