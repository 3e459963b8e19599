// The normal season of examples/, in memory, for the benchmarks.
#pragma once

#include "tidra/procedure.h"

namespace bench {

// Here tier_s, 300, lies between min_s and max_s, 90 and 500, and tier_a, 350, between 150 and
// 450.
inline tidra::constraints example_constraints() {
  tidra::constraints k;
  k.min_s = 90, k.max_s = 500, k.min_a = 150, k.max_a = 450, k.tier_s = 300, k.tier_a = 350;
  k.maxred_s = 0.2, k.maxred_a = 0.25, k.maxinc1_a = 100, k.maxinc2_a = 60, k.EC_s = 400, k.EC_a = 300;
  k.Bstar = 1200, k.beta = 0.12, k.alpha = 0.9, k.alpha_ad = 1.1, k.delta = 0.8, k.q = 220, k.p = 0.6;
  k.TAB_rh = 5, k.TAB_ads = 10, k.Bavg_a = 1800, k.NRecavg_a = 250, k.avgwc_a0 = 1.5;
  // Indices count from zero here, while the batch's column names count from one.
  k.avgw_a[0] = 4, k.avgw_a[1] = 12;
  return k;
}

// Both parameters are doubles, so swapped arguments would still compile: Bobs_s comes first.
inline tidra::survey example_survey(double Bobs_s = 1500, double Bobs_a = 2100) {
  tidra::survey s;
  s.current_y = 26, s.Bobs_s = Bobs_s, s.Bobs_a = Bobs_a, s.NRecobs_a = 320, s.NRecobs_s = 20, s.C_a0 = 15;
  s.t = 1.5, s.TAC_s_lastyear = 280, s.TAC_a_lastyear = 400, s.C_a1 = 5, s.r_sur = 0.12, s.r_com = 0.18;
  return s;
}

}  // namespace bench
