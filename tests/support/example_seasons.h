// The seasons of examples/normal-season and examples/low-biomass-season in
// memory, for the tests that evaluate them without reading the files (the
// end-to-end tests read the files themselves).
#pragma once

#include "tidra/procedure.h"

namespace example_seasons {

// TIDRA_Constraints.dat of both examples.
inline tidra::constraints constraints() {
  return {.min_s = 90,
          .max_s = 500,
          .min_a = 150,
          .max_a = 450,
          .tier_s = 300,
          .tier_a = 350,
          .maxred_s = 0.2,
          .maxred_a = 0.25,
          .maxinc1_a = 100,
          .maxinc2_a = 60,
          .EC_s = 400,
          .EC_a = 300,
          .Bstar = 1200,
          .beta = 0.12,
          .alpha = 0.9,
          .alpha_ad = 1.1,
          .delta = 0.8,
          .q = 220,
          .p = 0.6,
          .TAB_rh = 5,
          .TAB_ads = 10,
          .Bavg_a = 1800,
          .NRecavg_a = 250,
          .avgwc_a0 = 1.5,
          .avgw_a = {4, 12}};
}

// TIDRA_Survey.dat of examples/normal-season.
inline tidra::survey normal_survey() {
  return {.current_y = 26,
          .Bobs_s = 1500,
          .Bobs_a = 2100,
          .NRecobs_a = 320,
          .NRecobs_s = 20,
          .C_a0 = 15,
          .t = 1.5,
          .TAC_s_lastyear = 280,
          .TAC_a_lastyear = 400,
          .C_a1 = 5,
          .r_sur = 0.12,
          .r_com = 0.18};
}

// TIDRA_Survey.dat of examples/low-biomass-season: both stocks below their
// exceptional-circumstances thresholds.
inline tidra::survey low_biomass_survey() {
  tidra::survey s = normal_survey();
  s.Bobs_s = 300;
  s.Bobs_a = 250;
  return s;
}

}  // namespace example_seasons
