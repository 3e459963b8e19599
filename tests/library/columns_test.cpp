// The classification of column names through the public header: the inputs
// by name, the near misses refused, and the keys real tables use passed.
#include "tidra/columns.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tidra/values.h"

namespace {

// The text comes back through the second argument, which starts out empty here, so an empty result
// means the name was accepted. The role and index that classify_column returns are dropped.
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

// A name one edit from two inputs has no single input to suggest: min_x becomes min_s or min_a by
// changing one character. Short names pass even beside a single input, as bets does beside beta
// and tt beside t.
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

TEST(Columns, BlanksAroundANameAndRsSpellingOfAnInputNameTheInput) {
  // R's make.names() repairs "avgw_a[1]" and "avgw_a[2]" in read.csv() and
  // data.frame(), and no other input's name; a spreadsheet leaves blanks.
  const struct {
    const char* name;
    tidra::column_role role;
    std::size_t index;
  } cases[] = {
      {"avgw_a.1.", tidra::column_role::constraint, 24},
      {"avgw_a.2.", tidra::column_role::constraint, 25},
      {"beta ", tidra::column_role::constraint, 13},
      {" \tBobs_s\t ", tidra::column_role::survey_input, 1},
      {" avgw_a.1. ", tidra::column_role::constraint, 24},
  };
  ASSERT_EQ(std::string(tidra::constraint_inputs[24].name), "avgw_a[1]");
  ASSERT_EQ(std::string(tidra::constraint_inputs[13].name), "beta");
  for (const auto& c : cases) {
    std::string refusal = "not cleared";
    const auto k = tidra::classify_column(c.name, refusal);
    EXPECT_EQ(k.role, c.role) << c.name;
    EXPECT_EQ(k.index, c.index) << c.name;
    EXPECT_EQ(refusal, "") << c.name;
  }
  // Every other input's name is one R keeps: its repaired spelling, a dot
  // for each character other than a letter, a digit, '.' and '_', names
  // nothing but itself.
  for (const auto& f : tidra::inputs) {
    std::string repaired = f.name;
    for (char& ch : repaired)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '_') ch = '.';
    if (repaired == f.name) continue;
    EXPECT_TRUE(repaired == "avgw_a.1." || repaired == "avgw_a.2.") << f.name;
  }
  // Near R's spelling, or differing from it in case: refused naming it,
  // and the input it spells; near both spellings of one input, that input.
  EXPECT_EQ(refusal_of("AVGW_A.1."),
            "has a column AVGW_A.1., which differs from avgw_a.1. (R's spelling of the input avgw_a[1]) only "
            "in case; name it avgw_a.1., or give the key another name");
  EXPECT_EQ(refusal_of("avgw_a.2"),
            "has a column avgw_a.2, which is one character away from avgw_a.2. (R's spelling of the input "
            "avgw_a[2]); name it avgw_a.2., or give the key a name further from the inputs' names");
  EXPECT_EQ(refusal_of("avgw_a.1]"),
            "has a column avgw_a.1], which is one character away from the input avgw_a[1]; name it "
            "avgw_a[1], or give the key a name further from the inputs' names");
  EXPECT_EQ(
      refusal_of("Beta "),
      "has a column Beta, which differs from the input beta only in case; name it beta, or give the key "
      "another name");
  // As "avgw_a[3]", "avgw_a.3." is near both elements: a key.
  EXPECT_EQ(refusal_of("avgw_a.3."), "");
}

// make.names() puts an "X" only before a name that does not start with a
// letter (or a dot and no digit), which no input does: "Xp" or "Xt" is a
// key of the caller's, never R's spelling of the constraint p or the input t.
TEST(Columns, AnXBeforeAnInputsNameIsNotRsSpellingOfIt) {
  for (const auto& f : tidra::inputs) {
    const std::string name = std::string("X") + f.name;
    std::string refusal;
    const tidra::column_class c = tidra::classify_column(name, refusal);
    const tidra::column_class own = tidra::classify_column(f.name, refusal);
    EXPECT_FALSE(c.role == own.role && c.index == own.index) << name;
  }
}

TEST(Columns, AnInputGivenTwiceHoweverSpeltIsRefusedWithBothSpellings) {
  std::vector<std::string> names;
  for (const auto& f : tidra::survey_inputs) names.emplace_back(f.name);
  const std::vector<std::string> outputs = {"TAC_s", "error"};
  const struct {
    std::vector<std::string> added;
    const char* refusal;
  } cases[] = {
      {{"avgw_a[1]", "avgw_a.1."},
       "names the input avgw_a[1] twice, as \"avgw_a[1]\" and as \"avgw_a.1.\" (columns 13 and 14)"},
      {{"beta", "sim", "beta "},
       "names the input beta twice, as \"beta\" and as \"beta \" (columns 13 and 15)"},
      {{"Bobs_s "}, "names the input Bobs_s twice, as \"Bobs_s\" and as \"Bobs_s \" (columns 2 and 13)"},
      {{"sim", " sim"}, "names the column sim twice, as \"sim\" and as \" sim\" (columns 13 and 14)"},
      {{"avgw_a.2.", "avgw_a.2."}, "names the column avgw_a.2. twice (columns 13 and 14)"},
      {{" TAC_s"}, "has a column TAC_s, which is a column of the output; rename it"},
  };
  for (const auto& c : cases) {
    auto table = names;
    table.insert(table.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(tidra::classify_columns(table, outputs).refusal, c.refusal) << c.added.back();
  }
  // Each spelling alone: the input, and the constraint overrides.
  for (const char* name : {"avgw_a[1]", "avgw_a.1.", "avgw_a[1] "}) {
    auto table = names;
    table.emplace_back(name);
    const auto l = tidra::classify_columns(table, outputs);
    EXPECT_EQ(l.refusal, "") << name;
    EXPECT_TRUE(l.overrides) << name;
    EXPECT_EQ(l.columns.back().role, tidra::column_role::constraint) << name;
    EXPECT_EQ(l.columns.back().index, 24u) << name;
  }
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

TEST(Columns, TheColumnsOfAResultAreKnownNamesNotNearMisses) {
  // A row of a result holds the limits, the stage values and the flags
  // beside the inputs: TAB_add is the limit, one character from the
  // constraint TAB_ads, and is never advised to become it.
  std::vector<std::string> outputs;
  for (const auto& f : tidra::limit_fields) outputs.emplace_back(f.name);
  outputs.emplace_back(tidra::stage_y_name);
  for (const auto& f : tidra::stage_fields) outputs.emplace_back(f.name);
  for (const auto& f : tidra::flag_fields) outputs.emplace_back(f.name);
  outputs.emplace_back("error");
  std::string refusal;
  for (const auto& name : outputs) {
    EXPECT_EQ(tidra::classify_column(name, refusal).role, tidra::column_role::key) << name;
    EXPECT_EQ(refusal, "") << name;
  }
  // Its near misses are still refused, and in a table whose result adds it
  // the limit is refused as a key named like a column of the output.
  EXPECT_EQ(refusal_of("TAB_adds"),
            "has a column TAB_adds, which is one character away from the input TAB_ads; name it TAB_ads, or "
            "give the key a name further from the inputs' names");
  std::vector<std::string> names;
  for (const auto& f : tidra::survey_inputs) names.emplace_back(f.name);
  names.emplace_back("TAB_add");
  EXPECT_EQ(tidra::classify_columns(names, {}).refusal, "");
  EXPECT_EQ(tidra::classify_columns(names, {"TAB_add", "error"}).refusal,
            "has a column TAB_add, which is a column of the output; rename it");
}

}  // namespace
