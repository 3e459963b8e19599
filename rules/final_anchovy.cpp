// The final anchovy TAC and TAB, for the additional season: the formula TAC
// with alpha_ad, the revised TAC as a floor, the maximum increase over the
// revised TAC, widened towards the full maxinc2_a when the projected biomass
// lies above B1 (in full from B2), the blending band and exceptional
// circumstances as for the revised TAC, and the bycatch increment capped by
// TAB_ads. The final TAC never ends below the revised TAC, so the
// additional-season TAC is never negative.
#include "outputs/number_format.h"
#include "rules/model.h"

namespace tidra {

void model_parameters::final_anchovy_rule() {
  const bool tracing = trace_->wants_lines();
  check_anchovy_divisors("the final anchovy TAC");
  auto& record = steps_->final_anchovy;
  const kit::dvariable& tac = TAC3_a[y];  // for the record only
  const kit::dvariable index = anchovy_index(NRec_bc_a[y - 1]);
  record.index = kit::value(index);
  TAC3_a[y] = (alpha_ad * q) * index;
  bounds_and_floor(TAC3_a[y], TAC2_a[y], record.bounds);
  TAC3_before_a = TAC3_a[y];
  if (tracing) trace("final TAC before: " + format_number(kit::value(TAC3_before_a)));

  record.increase_capped = TAC3_a[y] > TAC2_a[y] + maxinc2_a;
  if (record.increase_capped) TAC3_a[y] = TAC2_a[y] + maxinc2_a;
  record.after_increase = kit::value(tac);
  if (tracing) trace("final TAC after max inc: " + format_number(kit::value(TAC3_a[y])));

  project_biomass(TAC3_before_a, record.projection);
  if (tracing)
    trace("Bproj: " + format_number(kit::value(Bproj0_a)) + " " + format_number(kit::value(Bproj_a)));

  // Increase band: the allowed increase grows linearly from what the limit
  // left (D) at B1 towards maxinc2_a at B2.
  B2 = (EC_a + Delta) + 1000.0;
  B1 = (EC_a + Delta) + 500.0;
  record.increase_band = 0;
  record.D = 0;
  if (Bproj_a > B1 && Bproj_a < B2) {
    const kit::dvariable D = TAC3_a[y] - TAC2_a[y];
    TAC3_a[y] = (TAC2_a[y] + ((maxinc2_a - D) / (B2 - B1)) * (Bproj_a - B1)) + D;
    record.increase_band = 1;
    record.D = kit::value(D);
  }
  if (tracing)
    trace(format_number(kit::value(B1)) + " " + format_number(kit::value(Bproj_a)) + " " +
          format_number(kit::value(B2)));
  if (Bproj_a >= B2) {
    TAC3_a[y] = TAC2_a[y] + maxinc2_a;
    record.increase_band = 2;
  }
  TAC3_after_a = TAC3_a[y];
  record.after_increase_band = kit::value(TAC3_after_a);
  if (tracing) trace("final TAC after: " + format_number(kit::value(TAC3_after_a)));

  blending_band(TAC3_a[y], TAC3_before_a, TAC3_after_a, record.band);
  anchovy_exceptional_circumstances(TAC3_a[y], TAC3_before_a, "the final anchovy TAC", record.ec);
  record.floored = TAC3_a[y] < TAC2_a[y];
  if (record.floored) TAC3_a[y] = TAC2_a[y];
  record.final_value = kit::value(tac);

  record.lambda_from_gamma = choose_bycatch_ratio();
  record.lambda = kit::value(lambda);
  // The bycatch increment of the additional season, capped by TAB_ads.
  const kit::dvariable X = lambda * (TAC3_a[y] - TAC2_a[y]);
  record.X = kit::value(X);
  record.capped_by_TAB_ads = TAB_ads < X;
  if (record.capped_by_TAB_ads)
    temp = TAB_ads;
  else
    temp = lambda * (TAC3_a[y] - TAC2_a[y]);
  TAB3 = TAB2 + temp;
  record.increment = kit::value(temp);
  record.TAB = kit::value(TAB3);
}

}  // namespace tidra
