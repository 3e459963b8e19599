#include "inputs/model_data.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "inputs/season_files.h"
#include "kit/run_stop.h"

namespace tidra {
void refuse_year(double year, const char* what) {
  std::ostringstream v;
  v << year;
  throw kit::domain_stop("current_y", "the year index",
                         std::string("Error: ") + what + " " + v.str() +
                             " lies outside the range of years the program can index\n");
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

namespace {

// The data part's objects in the order of the tables of inputs: the
// constraints' numbers (avgw_a, the last two, is a vector), then the
// survey's, each a number or a series of its row's year.
constexpr kit::data_number model_data::*constraint_numbers[] = {
    &model_data::min_s,     &model_data::max_s,     &model_data::min_a,     &model_data::max_a,
    &model_data::tier_s,    &model_data::tier_a,    &model_data::maxred_s,  &model_data::maxred_a,
    &model_data::maxinc1_a, &model_data::maxinc2_a, &model_data::EC_s,      &model_data::EC_a,
    &model_data::Bstar,     &model_data::beta,      &model_data::alpha,     &model_data::alpha_ad,
    &model_data::delta,     &model_data::q,         &model_data::p,         &model_data::TAB_rh,
    &model_data::TAB_ads,   &model_data::Bavg_a,    &model_data::NRecavg_a, &model_data::avgwc_a0};
static_assert(std::size(constraint_numbers) + 2 == std::size(constraint_inputs));

// A survey input is a number or a series, at the index of its row's year.
struct survey_object {
  kit::data_number model_data::*number;
  kit::data_vector model_data::*series;
};
constexpr survey_object survey_objects[] = {{&model_data::current_y, nullptr},
                                            {nullptr, &model_data::Bobs_s},
                                            {nullptr, &model_data::Bobs_a},
                                            {nullptr, &model_data::NRecobs_a},
                                            {nullptr, &model_data::NRecobs_s},
                                            {nullptr, &model_data::C_a0},
                                            {nullptr, &model_data::t},
                                            {&model_data::TAC_s_lastyear, nullptr},
                                            {&model_data::TAC_a_lastyear, nullptr},
                                            {&model_data::C_a1, nullptr},
                                            {&model_data::r_sur, nullptr},
                                            {&model_data::r_com, nullptr}};
static_assert(std::size(survey_objects) == std::size(survey_inputs));

}  // namespace

void model_data::allocate_inputs(const constraints& k, const survey& s) {
  for (std::size_t i = 0; i < std::size(constraint_numbers); ++i)
    (this->*constraint_numbers[i]).allocate(0.0, constraint_inputs[i].name);
  avgw_a.allocate(1, 2, "avgw_a");
  for (std::size_t i = 0; i < std::size(survey_objects); ++i) {
    const survey_object& o = survey_objects[i];
    if (o.number)
      (this->*o.number).allocate(0.0, survey_inputs[i].name);
    else
      (this->*o.series).allocate(0, 0, survey_inputs[i].name);
  }
  assign(k, s);
}

void model_data::assign(const constraints& k, const survey& s) {
  // The indices first: a year outside their range changes nothing.
  const int c = year_index(s.current_y, "current_y");
  const int c1 = year_index(s.current_y - 1.0, "current_y - 1");
  c_ = c;
  c1_ = c1;
  for (std::size_t i = 0; i < std::size(constraint_numbers); ++i)
    (this->*constraint_numbers[i]).set(constraint_inputs[i].of(k));
  avgw_a[1] = k.avgw_a[0];
  avgw_a[2] = k.avgw_a[1];
  for (std::size_t i = 0; i < std::size(survey_objects); ++i) {
    const survey_object& o = survey_objects[i];
    const double value = survey_inputs[i].of(s);
    if (o.number) {
      (this->*o.number).set(value);
      continue;
    }
    const int year = survey_inputs[i].year == input_year::last_year ? c1_ : c_;
    kit::data_vector& v = this->*o.series;
    v.rebase(year, year);
    v[year] = value;
  }
}

}  // namespace tidra
