// The classification of column names through the public header: the inputs
// by name, the near misses refused, and the keys real tables use passed.
#include "tidra/columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tidra/values.h"

namespace {

std::string refusal_of(const std::string& name) {
  std::string refusal;
  tidra::classify_column(name, refusal);
  return refusal;
}

TEST(Columns, EveryInputIsItselfAndNothingElse) {
  std::string refusal;
  for (std::size_t i = 0; i < std::size(tidra::survey_inputs); ++i) {
    const auto c = tidra::classify_column(tidra::survey_inputs[i].name, refusal);
    EXPECT_EQ(c.role, tidra::column_role::survey_input);
    EXPECT_EQ(c.index, i);
    EXPECT_EQ(refusal, "");
  }
  for (std::size_t i = 0; i < std::size(tidra::constraint_inputs); ++i) {
    const auto c = tidra::classify_column(tidra::constraint_inputs[i].name, refusal);
    EXPECT_EQ(c.role, tidra::column_role::constraint);
    EXPECT_EQ(c.index, i);
    EXPECT_EQ(refusal, "");
  }
}

TEST(Columns, NamesMeantAsAnInputAreRefusedNamingIt) {
  const struct {
    const char* name;
    const char* refusal;
  } cases[] = {
      {"BETA",
       "has a column BETA, which differs from the input beta only in case; name it beta, or give the key "
       "another name"},
      {"T",
       "has a column T, which differs from the input t only in case; name it t, or give the key another "
       "name"},
      {"AvgW_A",
       "has a column AvgW_A without the index of its element: the constraints are avgw_a[1] (recruits) "
       "and avgw_a[2] (older anchovy)"},
      // One character added, dropped, changed, or two swapped; in any case.
      {"Bobs_aa",
       "has a column Bobs_aa, which is one character away from the input Bobs_a; name it Bobs_a, or "
       "give the key a name further from the inputs' names"},
      {"NRecavg_",
       "has a column NRecavg_, which is one character away from the input NRecavg_a; name it "
       "NRecavg_a, or give the key a name further from the inputs' names"},
      {"oBbs_a",  // the first two swapped
       "has a column oBbs_a, which is one character away from the input Bobs_a; name it Bobs_a, or "
       "give the key a name further from the inputs' names"},
      {"TAC_s_lastyaer",
       "has a column TAC_s_lastyaer, which is one character away from the input "
       "TAC_s_lastyear; name it TAC_s_lastyear, or give the key a name further from the inputs' "
       "names"},
      {"current-y",
       "has a column current-y, which is one character away from the input current_y; name it "
       "current_y, or give the key a name further from the inputs' names"},
      {"BAVGA",
       "has a column BAVGA, which is one character away from the input Bavg_a; name it Bavg_a, or give "
       "the key a name further from the inputs' names"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of(c.name), c.refusal) << c.name;
}

TEST(Columns, NamesNearTwoInputsOrShortNamesAreKeys) {
  // One edit from two inputs (min_s and min_a, avgw_a[1] and avgw_a[2],
  // NRecobs_a and NRecobs_s, maxinc1_a and maxinc2_a; C_a0 and C_a1 are too
  // short), and the keys of real tables of seasons: none is refused.
  for (const char* key :
       {"min_x",   "avgw_a[3]", "NRecobs_",    "maxinc3_a",  "C_a2",    "x",        "id",        "sim",
        "yr",      "year",      "iter",        "run",        "seed",    "scenario", "om",        "mp",
        "area",    "stock",     "rep",         "replicate",  "draw",    "model",    "label",     "period",
        "season",  "month",     "fleet",       "trial",      "tuning",  "sim_id",   "year_idx",  "weight",
        "biomass", "recruits",  "catch",       "sigma",      "rho",     "cv",       "obs_error", "age",
        "gamma",   "lambda",    "Bobs_s_true", "TAC_s_true", "Bproj_a", "NRec",     "tac",       "TAC",
        "tab",     "B0",        "Bmsy",        "F",          "M",       "h",        "R0",        "steepness",
        "index",   "survey",    "sardine",     "anchovy",    "meta",    "bets",     "alp",       "q2",
        "pp",      "tt",        "EC",          "ECs",        "case",    "block",    "chain"})
    EXPECT_EQ(refusal_of(key), "") << key;
}

// A column without a name (a header's ",," or a trailing comma) is a key,
// as any name of no input is: it stands for no input, and a table whose
// current_y has lost its name has no current_y.
TEST(Columns, AColumnWithoutANameIsAKey) {
  std::string refusal = "not cleared";
  const tidra::column_class c = tidra::classify_column("", refusal);
  EXPECT_EQ(c.role, tidra::column_role::key);
  EXPECT_EQ(refusal, "");
  std::vector<std::string> names;
  for (const auto& f : tidra::survey_inputs) names.emplace_back(f.name);
  ASSERT_EQ(names[0], "current_y");
  names[0] = "";
  const tidra::column_layout l = tidra::classify_columns(names, {});
  EXPECT_EQ(l.refusal, "has no column current_y; it must name all 12 survey inputs");
}

TEST(Columns, ATableIsCheckedAsAWholeInTheOrderOfItsNames) {
  std::vector<std::string> survey;
  for (const auto& f : tidra::survey_inputs) survey.emplace_back(f.name);
  const std::vector<std::string> outputs = {"TAC_s", "error"};
  auto names = survey;
  names.insert(names.begin(), "sim");
  names.push_back("beta");
  auto l = tidra::classify_columns(names, outputs);
  EXPECT_EQ(l.refusal, "");
  ASSERT_EQ(l.columns.size(), names.size());
  EXPECT_EQ(l.columns[0].role, tidra::column_role::key);
  EXPECT_EQ(l.columns[3].role, tidra::column_role::survey_input);
  EXPECT_EQ(l.columns[3].index, 2u);  // Bobs_a
  EXPECT_EQ(l.columns.back().role, tidra::column_role::constraint);
  EXPECT_TRUE(l.overrides);

  names.push_back("sim");
  EXPECT_EQ(tidra::classify_columns(names, outputs, 0).refusal,
            "names the column sim twice (columns 0 and 14)");
  names.back() = "error";
  EXPECT_EQ(tidra::classify_columns(names, outputs).refusal,
            "has a column error, which is a column of the output; rename it");
  names.back() = "Beta";
  EXPECT_EQ(tidra::classify_columns(names, outputs).refusal.substr(0, 52),
            "has a column Beta, which differs from the input beta");
  names.pop_back();
  names.erase(names.begin() + 1);  // current_y
  EXPECT_EQ(tidra::classify_columns(names, outputs).refusal,
            "has no column current_y; it must name all 12 survey inputs");
  EXPECT_EQ(tidra::classify_columns(names, outputs, 1, false).refusal, "");
}

}  // namespace
