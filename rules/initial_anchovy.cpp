// The initial anchovy TAC and TAB: from last year's anchovy survey biomass,
// within bounds, not cut by more than the maximum reduction, with the
// reduction limit eased in across the band EC_a .. EC_a + Delta, and scaled
// down quadratically below EC_a. The bycatch allowance follows from it.
#include "rules/divisor.h"
#include "rules/exceptional_scaling.h"
#include "rules/model.h"

namespace tidra {

void model_parameters::initial_anchovy_rule() {
  const double biomass = Bobs_a[y - 1];

  require_divisor(static_cast<double>(Bavg_a), "Bavg_a", "the initial anchovy TAC");
  TAC1_a[y] = ((biomass * (1.0 - p)) / Bavg_a + p) * ((alpha * delta) * q);
  if (TAC1_a[y] < min_a) TAC1_a[y] = min_a;
  if (TAC1_a[y] > max_a) TAC1_a[y] = max_a;
  TAC1_before_a = TAC1_a[y];

  // Last year's anchovy TAC is the revised TAC of last year.
  if (TAC2_a[y - 1] <= tier_a) {
    if (TAC1_a[y] < (1.0 - maxred_a) * TAC2_a[y - 1]) TAC1_a[y] = (1.0 - maxred_a) * TAC2_a[y - 1];
  } else {
    if (TAC1_a[y] < (1.0 - maxred_a) * tier_a) TAC1_a[y] = (1.0 - maxred_a) * tier_a;
  }
  TAC1_after_a = TAC1_a[y];

  // Just above EC_a the reduction limit has no effect; from EC_a + Delta on
  // it applies in full.
  if (biomass < EC_a + Delta && biomass > EC_a) {
    TAC1_a[y] = (1.0 - (biomass - EC_a) / Delta) * TAC1_before_a + ((biomass - EC_a) / Delta) * TAC1_after_a;
  }

  if (biomass < EC_a) {
    trace("Anchovy Exceptional Circumstances");
    require_divisor(static_cast<double>(EC_a), "EC_a", "the initial anchovy exceptional-circumstances rule");
    TAC1_a[y] = exceptional_scaling(TAC1_before_a, biomass / EC_a);
  }

  TAB1 = gamma * TAC1_a[y] + TAB_rh;
}

}  // namespace tidra
