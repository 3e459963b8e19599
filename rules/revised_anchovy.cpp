// The revised anchovy TAC and TAB, from this year's recruit survey: the
// sardine top-up under sardine exceptional circumstances, the
// back-calculated recruitment, the formula TAC with its limits, the biomass
// projection and what it implies, and the revised bycatch allowance. The
// revised TAC never ends below the initial TAC.
#include "rules/model.h"

namespace tidra {

void model_parameters::revised_anchovy_rule() {
  // Sardine top-up: grows with the sardine recruitment up to Crit_Rec.
  if (DeclareEC_s == 1.0) {
    if (NRecobs_s[y] > Crit_Rec)
      lam = 1.2;
    else
      lam = (1.2 / Crit_Rec) * NRecobs_s[y];
    TAC_s[y] = TAC_s[y] + (lam * 0.5) * TAC_EC_s;
  }

  NRec_bc_a[y - 1] = back_calculate(NRecobs_a[y]);

  check_anchovy_divisors("the revised anchovy TAC");
  TAC2_a[y] = (alpha * q) * anchovy_index(NRec_bc_a[y - 1]);
  bounds_and_floor(TAC2_a[y], TAC1_a[y]);
  TAC2_before_a = TAC2_a[y];

  // Maximum reduction against last year's TAC.
  if (TAC2_a[y - 1] <= tier_a && TAC2_a[y] < (1.0 - maxred_a) * TAC2_a[y - 1])
    TAC2_a[y] = (1.0 - maxred_a) * TAC2_a[y - 1];
  if (TAC2_a[y - 1] > tier_a && TAC2_a[y] < (1.0 - maxred_a) * tier_a) TAC2_a[y] = (1.0 - maxred_a) * tier_a;
  // Maximum increase over the initial TAC.
  if (TAC2_a[y] > TAC1_a[y] + maxinc1_a) TAC2_a[y] = TAC1_a[y] + maxinc1_a;
  TAC2_after_a = TAC2_a[y];

  project_biomass(TAC2_before_a);
  blending_band(TAC2_a[y], TAC2_before_a, TAC2_after_a);
  anchovy_exceptional_circumstances(TAC2_a[y], TAC2_before_a, "the revised anchovy TAC");
  if (TAC2_a[y] < TAC1_a[y]) TAC2_a[y] = TAC1_a[y];

  choose_bycatch_ratio();
  TAB2 = (lambda * TAC1_a[y] + r_y * (TAC2_a[y] - TAC1_a[y])) + TAB_rh;
}

}  // namespace tidra
