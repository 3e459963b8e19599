// The names of the procedure's inputs in the order of the two files, and
// access to a field of the inputs by its name.
#include "inputs/procedure_inputs.h"

namespace tidra {

const std::vector<std::string>& constraint_names() {
  static const std::vector<std::string> names = {
      "min_s",    "max_s",     "min_a",     "max_a",     "tier_s",   "tier_a", "maxred_s",
      "maxred_a", "maxinc1_a", "maxinc2_a", "EC_s",      "EC_a",     "Bstar",  "beta",
      "alpha",    "alpha_ad",  "delta",     "q",         "p",        "TAB_rh", "TAB_ads",
      "Bavg_a",   "NRecavg_a", "avgwc_a0",  "avgw_a[1]", "avgw_a[2]"};
  return names;
}

const std::vector<std::string>& survey_names() {
  static const std::vector<std::string> names = {"current_y",      "Bobs_s", "Bobs_a", "NRecobs_a",
                                                 "NRecobs_s",      "C_a0",   "t",      "TAC_s_lastyear",
                                                 "TAC_a_lastyear", "C_a1",   "r_sur",  "r_com"};
  return names;
}

double* constraint_field(constraints& c, const std::string& name) {
  double* fields[] = {&c.min_s,     &c.max_s,    &c.min_a,     &c.max_a,     &c.tier_s,    &c.tier_a,
                      &c.maxred_s,  &c.maxred_a, &c.maxinc1_a, &c.maxinc2_a, &c.EC_s,      &c.EC_a,
                      &c.Bstar,     &c.beta,     &c.alpha,     &c.alpha_ad,  &c.delta,     &c.q,
                      &c.p,         &c.TAB_rh,   &c.TAB_ads,   &c.Bavg_a,    &c.NRecavg_a, &c.avgwc_a0,
                      &c.avgw_a[0], &c.avgw_a[1]};
  const auto& names = constraint_names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return fields[i];
  return nullptr;
}

double* survey_field(survey& s, const std::string& name) {
  double* fields[] = {&s.current_y,      &s.Bobs_s, &s.Bobs_a, &s.NRecobs_a,
                      &s.NRecobs_s,      &s.C_a0,   &s.t,      &s.TAC_s_lastyear,
                      &s.TAC_a_lastyear, &s.C_a1,   &s.r_sur,  &s.r_com};
  const auto& names = survey_names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return fields[i];
  return nullptr;
}

}  // namespace tidra
