#include "inputs/model_data.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "inputs/season_files.h"
#include "kit/run_stop.h"

namespace tidra {
int year_index(double year, const char* what) {
  // Indices y - 1 and y must both be ints.
  if (!(year > std::numeric_limits<int>::min() + 2.0 && year < std::numeric_limits<int>::max() - 1.0)) {
    std::ostringstream v;
    v << year;
    throw kit::domain_stop("current_y", "the year index",
                           std::string("Error: ") + what + " " + v.str() +
                               " lies outside the range of years the program can index\n");
  }
  return static_cast<int>(std::trunc(year));
}

tac_out_file::tac_out_file(int argc, const char* const* argv) {
  if (!kit::ad_comm::usage_requested(argc, argv)) limits_file.open(tac_file);
}

model_data::model_data(kit::ad_comm& comm, std::ostream& tac_out) : tac_(&tac_out) {
  constraints k;
  survey s;
  read_constraints(comm, constraints_file, k);
  read_survey(comm, survey_file, s);
  allocate_inputs(k, s);
}

model_data::model_data(const constraints& k, const survey& s, std::ostream& tac_out) : tac_(&tac_out) {
  tac_name_ = "the limits stream";
  allocate_inputs(k, s);
}

void model_data::allocate_inputs(const constraints& k, const survey& s) {
  kit::data_number* numbers[] = {&min_s,          &max_s,          &min_a,     &max_a,     &tier_s,
                                 &tier_a,         &maxred_s,       &maxred_a,  &maxinc1_a, &maxinc2_a,
                                 &EC_s,           &EC_a,           &Bstar,     &beta,      &alpha,
                                 &alpha_ad,       &delta,          &q,         &p,         &TAB_rh,
                                 &TAB_ads,        &Bavg_a,         &NRecavg_a, &avgwc_a0,  &current_y,
                                 &TAC_s_lastyear, &TAC_a_lastyear, &C_a1,      &r_sur,     &r_com};
  const char* number_names[] = {"min_s",          "max_s",          "min_a",     "max_a",     "tier_s",
                                "tier_a",         "maxred_s",       "maxred_a",  "maxinc1_a", "maxinc2_a",
                                "EC_s",           "EC_a",           "Bstar",     "beta",      "alpha",
                                "alpha_ad",       "delta",          "q",         "p",         "TAB_rh",
                                "TAB_ads",        "Bavg_a",         "NRecavg_a", "avgwc_a0",  "current_y",
                                "TAC_s_lastyear", "TAC_a_lastyear", "C_a1",      "r_sur",     "r_com"};
  for (std::size_t i = 0; i < std::size(numbers); ++i) numbers[i]->allocate(0.0, number_names[i]);
  avgw_a.allocate(1, 2, "avgw_a");
  kit::data_vector* series[] = {&Bobs_s, &Bobs_a, &NRecobs_a, &NRecobs_s, &C_a0, &t};
  const char* series_names[] = {"Bobs_s", "Bobs_a", "NRecobs_a", "NRecobs_s", "C_a0", "t"};
  for (std::size_t i = 0; i < std::size(series); ++i) series[i]->allocate(0, 0, series_names[i]);
  assign(k, s);
}

void model_data::assign(const constraints& k, const survey& s) {
  // The indices first: a year outside their range changes nothing.
  const int c = year_index(s.current_y, "current_y");
  const int c1 = year_index(s.current_y - 1.0, "current_y - 1");
  c_ = c;
  c1_ = c1;
  min_s.set(k.min_s);
  max_s.set(k.max_s);
  min_a.set(k.min_a);
  max_a.set(k.max_a);
  tier_s.set(k.tier_s);
  tier_a.set(k.tier_a);
  maxred_s.set(k.maxred_s);
  maxred_a.set(k.maxred_a);
  maxinc1_a.set(k.maxinc1_a);
  maxinc2_a.set(k.maxinc2_a);
  EC_s.set(k.EC_s);
  EC_a.set(k.EC_a);
  Bstar.set(k.Bstar);
  beta.set(k.beta);
  alpha.set(k.alpha);
  alpha_ad.set(k.alpha_ad);
  delta.set(k.delta);
  q.set(k.q);
  p.set(k.p);
  TAB_rh.set(k.TAB_rh);
  TAB_ads.set(k.TAB_ads);
  Bavg_a.set(k.Bavg_a);
  NRecavg_a.set(k.NRecavg_a);
  avgwc_a0.set(k.avgwc_a0);
  avgw_a[1] = k.avgw_a[0];
  avgw_a[2] = k.avgw_a[1];

  current_y.set(s.current_y);
  const struct {
    kit::data_vector& v;
    int at;
    double value;
  } series[] = {{Bobs_s, c1_, s.Bobs_s},      {Bobs_a, c1_, s.Bobs_a}, {NRecobs_a, c_, s.NRecobs_a},
                {NRecobs_s, c_, s.NRecobs_s}, {C_a0, c_, s.C_a0},      {t, c_, s.t}};
  for (const auto& e : series) {
    e.v.rebase(e.at, e.at);
    e.v[e.at] = e.value;
  }
  TAC_s_lastyear.set(s.TAC_s_lastyear);
  TAC_a_lastyear.set(s.TAC_a_lastyear);
  C_a1.set(s.C_a1);
  r_sur.set(s.r_sur);
  r_com.set(s.r_com);
}

}  // namespace tidra
