// The sardine TAC: a share of last year's survey biomass, within bounds, not
// cut by more than the maximum reduction (eased in by biomass between EC_s
// and Bstar), and scaled down quadratically, then halved, when the stock is
// below its exceptional-circumstances threshold EC_s.
#include "rules/divisor.h"
#include "rules/exceptional_scaling.h"
#include "rules/model.h"

namespace tidra {

void model_parameters::sardine_tac_rule() {
  const double biomass = Bobs_s[y - 1];

  auto& record = steps_->sardine_tac;
  const kit::dvariable& tac = TAC_s[y];     // for the record only
  const double last_year = TAC_s_lastyear;  // TAC_s[y - 1], as the report pass placed it
  TAC_s[y] = biomass * beta;
  record.bounds.formula = kit::value(tac);
  record.bounds.raised_to_min = tac < min_s;
  if (record.bounds.raised_to_min) TAC_s[y] = min_s;
  record.bounds.after_min = record.bounds.after_floor = kit::value(tac);
  record.bounds.capped_at_max = tac > max_s;
  if (record.bounds.capped_at_max) TAC_s[y] = max_s;  // after the lower bound: the upper bound wins
  TAC_before_s = TAC_s[y];
  record.bounds.bounded = kit::value(TAC_before_s);

  // Maximum reduction: from last year's TAC when that was at or below the
  // tier, from the tier otherwise.
  record.reduction.from_tier = last_year > tier_s;
  record.reduction.branch = reduction_branch::not_needed;
  record.reduction.weight = 0;
  if (!record.reduction.from_tier) record.reduction.floor = (1.0 - maxred_s) * last_year;
  if (TAC_s[y - 1] <= tier_s && TAC_s[y] < (1.0 - maxred_s) * TAC_s[y - 1]) {
    if (biomass > Bstar) {
      TAC_s[y] = (1.0 - maxred_s) * TAC_s[y - 1];
      record.reduction.branch = reduction_branch::floored;
    } else if (biomass >= EC_s) {
      // Between EC_s and Bstar the floor is blended in by biomass.
      require_divisor(Bstar - EC_s, "Bstar - EC_s", "the sardine maximum-reduction blend");
      TAC_s[y] = ((biomass - EC_s) / (Bstar - EC_s)) * (1.0 - maxred_s) * TAC_s[y - 1] +
                 ((Bstar - biomass) / (Bstar - EC_s)) * TAC_s[y];
      record.reduction.branch = reduction_branch::blended;
      record.reduction.weight = (biomass - EC_s) / (Bstar - EC_s);
    } else {
      record.reduction.branch = reduction_branch::exceptional;
    }
  }
  if (TAC_s[y - 1] > tier_s) {
    record.reduction.floor = kit::value((1.0 - maxred_s) * tier_s);
    if (TAC_s[y] < (1.0 - maxred_s) * tier_s) {
      TAC_s[y] = (1.0 - maxred_s) * tier_s;
      record.reduction.branch = reduction_branch::floored;
    }
  }
  TAC_after_s = TAC_s[y];
  record.reduction.after = kit::value(TAC_after_s);

  Delta = 100.0;
  DeclareEC_s = 0.0;

  record.ec = {};
  if (biomass < EC_s) {
    DeclareEC_s = 1.0;
    trace("Sardine Exceptional Circumstances");
    require_divisor(static_cast<double>(EC_s), "EC_s", "the sardine exceptional-circumstances rule");
    // Scaled from the bounded TAC, before the reduction limit.
    TAC_s[y] = exceptional_scaling(TAC_before_s, biomass / EC_s);
    TAC_EC_s = TAC_s[y];
    TAC_s[y] = 0.5 * TAC_EC_s;
    record.ec.applied = true;
    record.ec.ratio = biomass / EC_s;
    record.ec.after = kit::value(TAC_EC_s);
  }
  record.after_rule = record.final_value = kit::value(tac);
}

}  // namespace tidra
