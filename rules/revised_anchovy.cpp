// The revised anchovy TAC and TAB, from this year's recruit survey: the
// sardine top-up under sardine exceptional circumstances, the
// back-calculated recruitment, the formula TAC with its limits, the biomass
// projection and what it implies, and the revised bycatch allowance. The
// revised TAC never ends below the initial TAC.
#include "rules/model.h"

namespace tidra {

void model_parameters::revised_anchovy_rule() {
  // Sardine top-up: grows with the sardine recruitment up to Crit_Rec.
  steps_->sardine_tac.topped_up = steps_->sardine_tac.full_top_up = false;
  steps_->sardine_tac.lam = steps_->sardine_tac.top_up = 0;
  if (DeclareEC_s == 1.0) {
    steps_->sardine_tac.full_top_up = NRecobs_s[y] > Crit_Rec;
    if (steps_->sardine_tac.full_top_up)
      lam = 1.2;
    else
      lam = (1.2 / Crit_Rec) * NRecobs_s[y];
    TAC_s[y] = TAC_s[y] + (lam * 0.5) * TAC_EC_s;
    steps_->sardine_tac.topped_up = true;
    steps_->sardine_tac.lam = kit::value(lam);
    steps_->sardine_tac.top_up = kit::value((lam * 0.5) * TAC_EC_s);
    steps_->sardine_tac.final_value = kit::value(TAC_s[y]);
  }
  auto& record = steps_->revised_anchovy;
  const kit::dvariable& tac = TAC2_a[y];    // for the record only
  const double last_year = TAC_a_lastyear;  // TAC2_a[y - 1], as the report pass placed it

  NRec_bc_a[y - 1] = back_calculate(NRecobs_a[y]);
  record.NRec_bc = kit::value(NRec_bc_a[y - 1]);

  check_anchovy_divisors("the revised anchovy TAC");
  const kit::dvariable index = anchovy_index(NRec_bc_a[y - 1]);
  record.index = kit::value(index);
  TAC2_a[y] = (alpha * q) * index;
  bounds_and_floor(TAC2_a[y], TAC1_a[y], record.bounds);
  TAC2_before_a = TAC2_a[y];

  // Maximum reduction against last year's TAC.
  record.reduction.from_tier = last_year > tier_a;
  record.reduction.branch = reduction_branch::not_needed;
  record.reduction.floor =
      record.reduction.from_tier ? (1.0 - maxred_a) * tier_a : (1.0 - maxred_a) * last_year;
  if (TAC2_a[y - 1] <= tier_a && TAC2_a[y] < (1.0 - maxred_a) * TAC2_a[y - 1]) {
    TAC2_a[y] = (1.0 - maxred_a) * TAC2_a[y - 1];
    record.reduction.branch = reduction_branch::floored;
  }
  if (TAC2_a[y - 1] > tier_a && TAC2_a[y] < (1.0 - maxred_a) * tier_a) {
    TAC2_a[y] = (1.0 - maxred_a) * tier_a;
    record.reduction.branch = reduction_branch::floored;
  }
  record.reduction.after = kit::value(tac);
  // Maximum increase over the initial TAC.
  record.increase_capped = TAC2_a[y] > TAC1_a[y] + maxinc1_a;
  if (record.increase_capped) TAC2_a[y] = TAC1_a[y] + maxinc1_a;
  TAC2_after_a = TAC2_a[y];
  record.after_increase = kit::value(TAC2_after_a);

  project_biomass(TAC2_before_a, record.projection);
  blending_band(TAC2_a[y], TAC2_before_a, TAC2_after_a, record.band);
  anchovy_exceptional_circumstances(TAC2_a[y], TAC2_before_a, "the revised anchovy TAC", record.ec);
  record.floored = TAC2_a[y] < TAC1_a[y];
  if (record.floored) TAC2_a[y] = TAC1_a[y];
  record.final_value = kit::value(tac);

  record.lambda_from_gamma = choose_bycatch_ratio();
  record.lambda = kit::value(lambda);
  TAB2 = (lambda * TAC1_a[y] + r_y * (TAC2_a[y] - TAC1_a[y])) + TAB_rh;
  record.TAB = kit::value(TAB2);
}

}  // namespace tidra
