// The inputs of the management procedure as plain values, for a model built
// in memory (tests, batch tools) rather than from the two data files.
#pragma once

namespace tidra {

// The procedure's control parameters, in the order of "TIDRA_Constraints.dat".
struct constraints {
  double min_s = 0, max_s = 0, min_a = 0, max_a = 0;
  double tier_s = 0, tier_a = 0, maxred_s = 0, maxred_a = 0;
  double maxinc1_a = 0, maxinc2_a = 0;
  double EC_s = 0, EC_a = 0, Bstar = 0;
  double beta = 0, alpha = 0, alpha_ad = 0, delta = 0, q = 0, p = 0;
  double TAB_rh = 0, TAB_ads = 0;
  double Bavg_a = 0, NRecavg_a = 0, avgwc_a0 = 0;
  double avgw_a[2] = {0, 0};  // elements 1 and 2
};

// The season's survey data and last year's limits, in the order of
// "TIDRA_Survey.dat". The six survey series hold one value each: Bobs_s and
// Bobs_a for last year, the others for the current year.
struct survey {
  double current_y = 0;
  double Bobs_s = 0, Bobs_a = 0, NRecobs_a = 0, NRecobs_s = 0, C_a0 = 0, t = 0;
  double TAC_s_lastyear = 0, TAC_a_lastyear = 0, C_a1 = 0, r_sur = 0, r_com = 0;
};

}  // namespace tidra
