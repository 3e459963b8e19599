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

  auto& record = steps_->initial_anchovy;
  const kit::dvariable& tac = TAC1_a[y];    // for the record only
  const double last_year = TAC_a_lastyear;  // TAC2_a[y - 1], as the report pass placed it

  require_divisor(static_cast<double>(Bavg_a), "Bavg_a", "the initial anchovy TAC");
  TAC1_a[y] = ((biomass * (1.0 - p)) / Bavg_a + p) * ((alpha * delta) * q);
  record.bounds.formula = kit::value(tac);
  record.bounds.raised_to_min = tac < min_a;
  if (record.bounds.raised_to_min) TAC1_a[y] = min_a;
  record.bounds.after_min = record.bounds.after_floor = kit::value(tac);
  record.bounds.capped_at_max = tac > max_a;
  if (record.bounds.capped_at_max) TAC1_a[y] = max_a;
  TAC1_before_a = TAC1_a[y];
  record.bounds.bounded = kit::value(TAC1_before_a);

  // Last year's anchovy TAC is the revised TAC of last year.
  record.reduction.from_tier = !(last_year <= tier_a);
  record.reduction.branch = reduction_branch::not_needed;
  if (TAC2_a[y - 1] <= tier_a) {
    record.reduction.floor = (1.0 - maxred_a) * last_year;
    if (TAC1_a[y] < (1.0 - maxred_a) * TAC2_a[y - 1]) {
      TAC1_a[y] = (1.0 - maxred_a) * TAC2_a[y - 1];
      record.reduction.branch = reduction_branch::floored;
    }
  } else {
    record.reduction.floor = (1.0 - maxred_a) * tier_a;
    if (TAC1_a[y] < (1.0 - maxred_a) * tier_a) {
      TAC1_a[y] = (1.0 - maxred_a) * tier_a;
      record.reduction.branch = reduction_branch::floored;
    }
  }
  TAC1_after_a = TAC1_a[y];
  record.reduction.after = kit::value(TAC1_after_a);

  // Just above EC_a the reduction limit has no effect; from EC_a + Delta on
  // it applies in full.
  steps_->Delta = kit::value(Delta);
  steps_->EC_a_plus_Delta = kit::value(EC_a + Delta);
  record.band = {};
  if (biomass < EC_a + Delta && biomass > EC_a) {
    TAC1_a[y] = (1.0 - (biomass - EC_a) / Delta) * TAC1_before_a + ((biomass - EC_a) / Delta) * TAC1_after_a;
    record.band.applied = true;
    record.band.weight = kit::value((biomass - EC_a) / Delta);
  }
  record.band.after = kit::value(tac);

  record.ec = {};
  if (biomass < EC_a) {
    trace("Anchovy Exceptional Circumstances");
    require_divisor(static_cast<double>(EC_a), "EC_a", "the initial anchovy exceptional-circumstances rule");
    TAC1_a[y] = exceptional_scaling(TAC1_before_a, biomass / EC_a);
    record.ec.applied = true;
    record.ec.ratio = biomass / EC_a;
  }
  record.ec.after = record.final_value = kit::value(tac);

  TAB1 = gamma * TAC1_a[y] + TAB_rh;
  record.TAB = kit::value(TAB1);
}

}  // namespace tidra
