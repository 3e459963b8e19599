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

  TAC_s[y] = biomass * beta;
  if (TAC_s[y] < min_s) TAC_s[y] = min_s;
  if (TAC_s[y] > max_s) TAC_s[y] = max_s;  // after the lower bound: the upper bound wins
  TAC_before_s = TAC_s[y];

  // Maximum reduction: from last year's TAC when that was at or below the
  // tier, from the tier otherwise.
  if (TAC_s[y - 1] <= tier_s && TAC_s[y] < (1.0 - maxred_s) * TAC_s[y - 1]) {
    if (biomass > Bstar) {
      TAC_s[y] = (1.0 - maxred_s) * TAC_s[y - 1];
    } else if (biomass >= EC_s) {
      // Between EC_s and Bstar the floor is blended in by biomass.
      require_divisor(Bstar - EC_s, "Bstar - EC_s", "the sardine maximum-reduction blend");
      TAC_s[y] = ((biomass - EC_s) / (Bstar - EC_s)) * (1.0 - maxred_s) * TAC_s[y - 1] +
                 ((Bstar - biomass) / (Bstar - EC_s)) * TAC_s[y];
    }
  }
  if (TAC_s[y - 1] > tier_s) {
    if (TAC_s[y] < (1.0 - maxred_s) * tier_s) TAC_s[y] = (1.0 - maxred_s) * tier_s;
  }
  TAC_after_s = TAC_s[y];

  Delta = 100.0;
  DeclareEC_s = 0.0;

  if (biomass < EC_s) {
    DeclareEC_s = 1.0;
    trace("Sardine Exceptional Circumstances");
    require_divisor(static_cast<double>(EC_s), "EC_s", "the sardine exceptional-circumstances rule");
    // Scaled from the bounded TAC, before the reduction limit.
    TAC_s[y] = exceptional_scaling(TAC_before_s, biomass / EC_s);
    TAC_EC_s = TAC_s[y];
    TAC_s[y] = 0.5 * TAC_EC_s;
  }
}

}  // namespace tidra
