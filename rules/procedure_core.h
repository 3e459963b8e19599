// The procedure core: the report pass's order and the four harvest-control
// rules, written once.
//
// Every rule works on the season, `S`: the inputs and the computed
// quantities of rules/season.h, which the program's model holds (its
// quantities registered with the kit by name) and the library builds for
// each evaluation, or a block of seasons in lanes (lane_season), which the
// library's evaluation of columns builds. Every computation on a quantity
// is in the kit's arithmetic (kit::dvariable, or kit::lanes lane by lane: a
// division with a computed quantity on either side is a × (1/b)), and a
// branch is a choice (rules/stages.h), so that each lane of a block has the
// bits of its season evaluated alone.
//
// The record of the rules' path is a policy, `P`: `with_record` writes the
// path into the season's record, `S::record` (a tidra::rule_steps, or for a
// block the same fields lane by lane), as each stage is applied, `limits_only`
// writes nothing and compiles the record away. A stage applies and records
// in one step: the value recorded is the value the rule goes on with, and
// no branch is taken through a record field. The record starts empty at
// each pass, so a stage that does not apply leaves its fields at 0.
#pragma once

#include <type_traits>

#include "outputs/trace.h"
#include "rules/final_anchovy.h"
#include "rules/initial_anchovy.h"
#include "rules/revised_anchovy.h"
#include "rules/sardine_tac.h"
#include "rules/season.h"
#include "rules/stages.h"

namespace tidra::core {

// The procedure, in its order: last year's TACs placed, the year index, the
// bycatch ratios and the four rules. Every pass starts afresh. The trace is
// a line_sink, `T` its type as far as the caller knows it (a null_sink's
// lines are never formatted, and nothing is asked at run time), or
// no_trace for a block of seasons.
template <class P, class S, class T>
typename S::decisions apply_rules(S& m, typename S::record& steps, T& trace) {
  if constexpr (P::on) steps = {};
  typename S::decisions d;
  const auto last = m.c1();  // trunc(current_y - 1), from the double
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
  const auto y = m.y;

  // The bycatch ratio of juvenile sardine: a logistic curve in last year's
  // sardine biomass, 0.15 at 2000 and between 0.1 and 0.2.
  const auto x = (m.Bobs_s[y - 1] - 2000.0) * (-0.0025);
  const auto e = kit::guarded_exp(x);
  m.gamma = 0.1 / (e + 1.0) + 0.1;
  note<P>(steps.y, y);
  note<P>(steps.gamma, value(m.gamma));
  // The season's other exponential: E, which carries recruits back.
  m.E = recruit_factor(m);

  sardine_tac<P>(m, steps, trace, d);
  initial_anchovy<P>(m, steps, trace, d);
  // The second bycatch ratio, the mean of the survey's and the fishery's.
  m.r_y = (m.r_sur + m.r_com) * 0.5;
  note<P>(steps.r_y, value(m.r_y));
  revised_anchovy<P>(m, steps, d);
  final_anchovy<P>(m, steps, trace, d);
  return d;
}

// The nine limits of the current year, as the summary writes them: each to
// `put` with its field of tidra::tac_limits (a limit_tag), so that one
// season's fill a tac_limits and a block's its columns.
template <double tac_limits::*F>
using limit_tag = std::integral_constant<double tac_limits::*, F>;
template <class S, class Y, class Put>
void each_limit(const S& m, const Y& yr, Put&& put) {
  put(limit_tag<&tac_limits::TAC_s>{}, value(m.TAC_s[yr]));
  put(limit_tag<&tac_limits::TAC1_a>{}, value(m.TAC1_a[yr]));
  put(limit_tag<&tac_limits::TAC2_a>{}, value(m.TAC2_a[yr]));
  put(limit_tag<&tac_limits::TAC3_a>{}, value(m.TAC3_a[yr]));
  put(limit_tag<&tac_limits::TAC_add_a>{}, value(m.TAC3_a[yr] - m.TAC2_a[yr]));
  put(limit_tag<&tac_limits::TAB1>{}, value(m.TAB1));
  put(limit_tag<&tac_limits::TAB2>{}, value(m.TAB2));
  put(limit_tag<&tac_limits::TAB3>{}, value(m.TAB3));
  put(limit_tag<&tac_limits::TAB_add>{}, value(m.TAB3 - m.TAB2));
}
template <class S>
tac_limits limits(const S& m, int yr) {
  tac_limits l;
  each_limit(m, yr, [&l](auto field, double v) { l.*(decltype(field)::value) = v; });
  return l;
}

}  // namespace tidra::core
