// Steps that the revised and the final anchovy rules share: the anchovy
// index, the back-calculation of recruitment, the bounds with the earlier
// TAC as a floor, the biomass projection, the blending band above EC_a and
// the anchovy exceptional-circumstances rule.
#include "rules/divisor.h"
#include "rules/exceptional_scaling.h"
#include "rules/model.h"

namespace tidra {

// E: carries a number of recruits back over half of the interval of
// t + 6 months, at a natural mortality of 0.9 a year.
double model_parameters::recruit_factor() const {
  return kit::guarded_exp((t[y] + 6.0) * 0.5 * 0.9 / 12.0);
}

// bc(x): recruits at survey time carried back over the whole interval, with
// the catch of recruits added half-way.
kit::dvariable model_parameters::back_calculate(const kit::dvariable& x) const {
  const double E = recruit_factor();
  return (x * E + C_a0[y]) * E;
}

// I(N): relative recruitment and relative biomass, weighted by p.
kit::dvariable model_parameters::anchovy_index(const kit::dvariable& N) const {
  return (p * N) / NRecavg_a + Bobs_a[y - 1] * (1.0 - p) / Bavg_a;
}

// The divisors the formula TAC and the projection always use.
void model_parameters::check_anchovy_divisors(const char* rule) const {
  require_divisor(NRecavg_a, "NRecavg_a", "the anchovy index of", rule);
  require_divisor(Bavg_a, "Bavg_a", "the anchovy index of", rule);
  require_divisor(avgwc_a0, "avgwc_a0", "the biomass projection of", rule);
  require_divisor(avgw_a[1], "avgw_a[1]", "the biomass projection of", rule);
}

// Lower bound, the earlier TAC as a floor, then the upper bound, which
// prevails over the floor.
void model_parameters::bounds_and_floor(kit::dvariable& tac, const kit::dvariable& floor,
                                        bounds_steps& record) {
  record.formula = kit::value(tac);
  record.raised_to_min = tac < min_a;
  if (record.raised_to_min) tac = min_a;
  record.after_min = kit::value(tac);
  record.raised_to_floor = tac < floor;
  if (record.raised_to_floor) tac = floor;
  record.after_floor = kit::value(tac);
  record.capped_at_max = tac > max_a;
  if (record.capped_at_max) tac = max_a;
  record.bounded = kit::value(tac);
}

// The biomass the stock would have after the catch that `tac_before`
// allows: the recruits left (never below 0) plus the older fish.
void model_parameters::project_biomass(const kit::dvariable& tac_before, projection_steps& record) {
  Bproj0_a = 0.0;
  Bproj_a = 0.0;
  NRec_star = 0.0;
  Bproj0_a = (NRecobs_a[y] - ((tac_before / avgwc_a0 - C_a1) - C_a0[y])) *
             kit::guarded_exp(-0.9 * 5.5 / 12.0) * avgw_a[1];
  record.recruits_unclipped = kit::value(Bproj0_a);
  record.clipped = Bproj0_a < 0.0;
  if (record.clipped) Bproj0_a = 0.0;
  Bproj_a =
      Bproj0_a + avgw_a[2] * (kit::guarded_exp(-0.9 * 7.0 / 12.0) *
                              ((Bobs_a[y - 1] * kit::guarded_exp(-0.9 * 5.0 / 12.0)) / avgw_a[1] - C_a1));
  record.recruits = kit::value(Bproj0_a);
  record.biomass = kit::value(Bproj_a);
}

// Between EC_a and EC_a + Delta the TAC moves linearly, by projected
// biomass, from the TAC before the limits to the TAC after them.
void model_parameters::blending_band(kit::dvariable& tac, const kit::dvariable& before,
                                     const kit::dvariable& after, band_steps& record) {
  record = {};
  if (Bproj_a < EC_a + Delta && Bproj_a > EC_a) {
    const kit::dvariable w = (Bproj_a - EC_a) / Delta;
    tac = (1.0 - w) * before + w * after;
    record.applied = true;
    record.weight = kit::value(w);
  }
  record.after = kit::value(tac);
}

// Below EC_a: the TAC is scaled by the square of how far the anchovy index
// stands above a quarter of the index at which the projection would just
// reach EC_a.
void model_parameters::anchovy_exceptional_circumstances(kit::dvariable& tac, const kit::dvariable& before,
                                                         const char* rule, exceptional_steps& record) {
  record = {};
  if (!(Bproj_a < EC_a)) {
    record.after = kit::value(tac);
    return;
  }
  const double E = recruit_factor();
  NRec_star = ((EC_a - (Bproj_a - Bproj0_a)) * kit::guarded_exp(0.9 * 5.5 / 12.0)) / avgw_a[1];
  NRec_star = (before / avgwc_a0 - C_a1 - C_a0[y]) + NRec_star;
  NRec_star = NRec_star * E;
  NRec_star = NRec_star + C_a0[y];
  NRec_star = NRec_star * E;
  const kit::dvariable index_star = anchovy_index(NRec_star);
  require_divisor(index_star, "the anchovy index at the threshold recruitment I(NRec_star)",
                  "the anchovy exceptional-circumstances rule of", rule);
  const kit::dvariable index = anchovy_index(NRec_bc_a[y - 1]);
  const kit::dvariable ratio = index / index_star;
  tac = exceptional_scaling(before, ratio);
  record.applied = true;
  record.NRec_star = kit::value(NRec_star);
  record.index = kit::value(index);
  record.index_star = kit::value(index_star);
  record.ratio = kit::value(ratio);
  record.after = kit::value(tac);
}

// The larger of the two bycatch ratios; true when it is gamma.
bool model_parameters::choose_bycatch_ratio() {
  const bool from_gamma = gamma > r_y;
  if (from_gamma)
    lambda = gamma;
  else
    lambda = r_y;
  return from_gamma;
}

}  // namespace tidra
