// The rules' season: each input held where the kit's data objects hold it
// (the survey series at their year's index, avgw_a at 1 and 2), the
// computed quantities at 0 over the two years, and the program's model
// registering them with the kit by their names in the order of the model's
// declaration.
#include "rules/season.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rules/model.h"
#include "support/example_seasons.h"
#include "support/test_support.h"

namespace tidra {
namespace {

using test_support::stop_message;

// Inputs whose values all differ, so that any mix-up shows.
constraints some_constraints() {
  constraints k = example_seasons::constraints();
  k.avgw_a[0] = 4.5;
  k.avgw_a[1] = 12.75;
  return k;
}
survey some_survey(double current_y) {
  return {.current_y = current_y,
          .Bobs_s = 1501,
          .Bobs_a = 2102,
          .NRecobs_a = 323,
          .NRecobs_s = 24,
          .C_a0 = 15.5,
          .t = 1.6,
          .TAC_s_lastyear = 287,
          .TAC_a_lastyear = 408,
          .C_a1 = 9,
          .r_sur = 0.125,
          .r_com = 0.1875};
}

TEST(Season, HoldsEachSurveySeriesAtItsYearsIndex) {
  struct year_case {
    double current_y;
    int c, c1;
  };
  const year_case cases[] = {
      {26, 26, 25},  {25.9, 25, 24},  // truncation after the subtraction: trunc(24.9)
      {0.5, 0, 0},                    // trunc(-0.5) is 0
      {-0.5, 0, -1}, {2147483645, 2147483645, 2147483644},
  };
  for (const auto& y : cases) {
    SCOPED_TRACE(y.current_y);
    const constraints k = some_constraints();
    const survey s = some_survey(y.current_y);
    const core::season m(k, s, on_refused_divisor::stop);
    EXPECT_EQ(m.c(), y.c);
    EXPECT_EQ(m.c1(), y.c1);
    EXPECT_EQ(m.current_y, s.current_y);
    // Last year's survey biomasses at last year's index, this year's
    // recruit surveys, catch and time term at this year's.
    EXPECT_EQ(m.Bobs_s[y.c1], 1501);
    EXPECT_EQ(m.Bobs_a[y.c1], 2102);
    EXPECT_EQ(m.NRecobs_a[y.c], 323);
    EXPECT_EQ(m.NRecobs_s[y.c], 24);
    EXPECT_EQ(m.C_a0[y.c], 15.5);
    EXPECT_EQ(m.t[y.c], 1.6);
    EXPECT_EQ(m.TAC_s_lastyear, 287);
    EXPECT_EQ(m.TAC_a_lastyear, 408);
    EXPECT_EQ(m.C_a1, 9);
    EXPECT_EQ(m.r_sur, 0.125);
    EXPECT_EQ(m.r_com, 0.1875);
    EXPECT_EQ(m.min_s, k.min_s);
    EXPECT_EQ(m.maxinc2_a, k.maxinc2_a);
    EXPECT_EQ(m.avgwc_a0, k.avgwc_a0);
    EXPECT_EQ(m.avgw_a[1], 4.5);
    EXPECT_EQ(m.avgw_a[2], 12.75);
  }
}

TEST(Season, AnIndexOutsideAnInputsBoundsStopsWithTheKitsMessage) {
  const core::season m(some_constraints(), some_survey(26), on_refused_divisor::stop);
  EXPECT_EQ(
      stop_message([&] { (void)m.Bobs_s[26]; }),
      "array bound exceeded -- index too high in dvector::operator() index value is 26 indexmax() is 25\n");
  EXPECT_EQ(
      stop_message([&] { (void)m.NRecobs_a[25]; }),
      "array bound exceeded -- index too low in dvector::operator[] index value is 25 indexmin() is 26\n");
  EXPECT_EQ(
      stop_message([&] { (void)m.avgw_a[0]; }),
      "array bound exceeded -- index too low in dvector::operator[] index value is 0 indexmin() is 1\n");
  EXPECT_EQ(
      stop_message([&] { (void)m.avgw_a[3]; }),
      "array bound exceeded -- index too high in dvector::operator() index value is 3 indexmax() is 2\n");
  EXPECT_EQ(stop_message([&] { (void)m.TAC_s[24]; }),
            "array bound exceeded -- index too low in prevariable::operator[]");
  EXPECT_EQ(stop_message([&] { (void)m.TAC3_a[27]; }),
            "array bound exceeded -- index too high in prevariable::operator[]");
}

TEST(Season, EveryComputedQuantityStartsAtZeroOverTheTwoYears) {
  core::season m(some_constraints(), some_survey(25.9), on_refused_divisor::stop);
  for (const auto& q : core::computed_fields) {
    SCOPED_TRACE(q.name);
    if (q.scalar) {
      EXPECT_EQ(kit::value(m.*q.scalar), 0.0);
      continue;
    }
    const core::year_values& v = m.*q.vector;
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(kit::value(v[24]), 0.0);
    EXPECT_EQ(kit::value(v[25]), 0.0);
  }
  m.preliminary_calculations();
  EXPECT_EQ(kit::value(m.Crit_Rec), 17.38);
}

TEST(Season, ACurrentYearOutsideTheIndexRangeEndsTheRun) {
  EXPECT_EQ(
      stop_message([] { core::season(some_constraints(), some_survey(1e300), on_refused_divisor::stop); }),
      "Error: current_y 1e+300 lies outside the range of years the program can index\n");
}

// The model's quantities as the procedure declares them, and the
// order in which the kit gets them: scalars, then vectors, each in the
// order of declaration, then the objective and the parameter.
TEST(Season, TheModelRegistersItsQuantitiesWithTheKitByName) {
  std::ostringstream tac;
  null_sink trace;
  model_parameters model(some_constraints(), some_survey(26), tac, trace);
  const std::vector<std::string> scalars = {"gamma",
                                            "TAC_before_s",
                                            "TAC_after_s",
                                            "TAC_EC_s",
                                            "DeclareEC_s",
                                            "Delta",
                                            "TAC1_before_a",
                                            "TAC1_after_a",
                                            "TAC2_before_a",
                                            "TAC2_after_a",
                                            "TAC3_before_a",
                                            "TAC3_after_a",
                                            "B1",
                                            "B2",
                                            "TAB1",
                                            "TAB2",
                                            "TAB3",
                                            "r_y",
                                            "lambda",
                                            "Bproj_a",
                                            "Bproj0_a",
                                            "NRec_star",
                                            "Crit_Rec",
                                            "lam",
                                            "temp",
                                            "f",
                                            "f1"};
  const std::vector<std::string> vectors = {"NRec_bc_a", "TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"};
  EXPECT_EQ(model.variables().scalar_names(), scalars);
  EXPECT_EQ(model.variables().vector_names(), vectors);
  // The kit saves and restores the season's own values: what it zeroes and
  // puts back is the season's.
  model.preliminary_calculations();
  std::vector<double> saved;
  model.variables().save(saved);
  model.variables().zero_all();
  EXPECT_EQ(kit::value(model.season().Crit_Rec), 0.0);
  model.variables().restore(saved);
  EXPECT_EQ(kit::value(model.season().Crit_Rec), 17.38);
}

TEST(Season, ARefusedDivisorStopsTheProgramsSeasonAndIsRecordedByTheLibrarys) {
  constraints k = some_constraints();
  k.Bavg_a = 0;
  const survey s = some_survey(26);
  const core::season stops(k, s, on_refused_divisor::stop);
  EXPECT_EQ(
      stop_message([&] { require_divisor(stops, stops.Bavg_a, "Bavg_a", "the initial anchovy TAC"); }),
      "Error: the initial anchovy TAC divides by Bavg_a, which is 0; no limit can be computed from these "
      "inputs\n");
  const core::season records(k, s, on_refused_divisor::record);
  require_divisor(records, records.Bavg_a, "Bavg_a", "the initial anchovy TAC");
  require_divisor(records, 0.0, "NRecavg_a", "the revised anchovy TAC");
  ASSERT_NE(records.refused.what, nullptr);
  EXPECT_STREQ(records.refused.what, "Bavg_a");  // the first refusal is kept
}

}  // namespace
}  // namespace tidra
