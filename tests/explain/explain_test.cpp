// tidra-explain end to end: the real binary in fresh temporary directories,
// against golden reports checked by hand, crafted seasons that take each
// branch of the rules, and the limits of the real tidra binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using e2e::contains;
using e2e::linked_outputs;
using e2e::sandbox;
using e2e::set_up_linked_output;

const std::string explain_binary = TIDRA_EXPLAIN_BINARY;
const std::string golden_dir = TIDRA_EXPLAIN_GOLDEN_DIR;

e2e::run_result run_explain(const sandbox& box, const std::vector<std::string>& args) {
  e2e::run_options options;
  options.binary = explain_binary;
  auto r = box.run(args, options);
  EXPECT_FALSE(r.timed_out);
  return r;
}

// The numbers of the two files of normal-season, by input, in the schema's
// order; written without comments.
struct season_numbers {
  std::vector<std::pair<std::string, std::string>> inputs = e2e::example_inputs("normal-season");
  std::string after_survey;  // lines after the last survey input
  season_numbers& set(const std::string& name, const std::string& value) {
    for (auto& [n, v] : inputs)
      if (n == name) v = value;
    return *this;
  }
  void write(const sandbox& box) const {
    std::string c, s;
    for (std::size_t i = 0; i < inputs.size(); ++i)
      (i < tidra::constraint_count ? c : s) += inputs[i].second + "\n";
    box.write(e2e::constraints_file, c);
    box.write(e2e::survey_file, s + after_survey);
  }
};

// The line of the report that ends a limit: "  = <label> <value>, decided by <stage>".
std::string decision_line(const std::string& report, const std::string& label) {
  for (const auto& line : e2e::lines_of(report))
    if (line.rfind("  = " + label + " ", 0) == 0) return line;
  return "(no line for " + label + ")";
}

std::string decided_by(const std::string& report, const std::string& label) {
  const std::string line = decision_line(report, label);
  const auto at = line.find(", decided by ");
  return at == std::string::npos ? line : line.substr(at + 13);
}

// The golden reports were checked by hand. A change that alters them (a
// new input is listed under "Inputs, as read") rewrites them from the
// program's own output with TIDRA_UPDATE_GOLDEN=1 (tools/update-goldens);
// the change is then read in `git diff` before it is committed.
TEST(Explain, TheReportsOfTheTwoExamplesAreTheGoldenOnesAndNoFileIsWritten) {
  const char* update = std::getenv("TIDRA_UPDATE_GOLDEN");
  for (const char* season : {"normal-season", "low-biomass-season"}) {
    sandbox box;
    box.copy_example(season);
    const auto r = run_explain(box, {});
    EXPECT_EQ(r.status, 0) << season << r.err;
    EXPECT_EQ(r.err, "");
    const std::string golden = golden_dir + "/" + season + ".txt";
    if (update && std::string(update) == "1" && r.status == 0) {
      std::ofstream(golden, std::ios::binary | std::ios::trunc) << r.out;
      std::cout << "rewrote " << golden << "\n";
    }
    EXPECT_EQ(r.out, e2e::read_file(golden)) << season;
    EXPECT_EQ(box.files(), (std::vector<std::string>{e2e::constraints_file, e2e::survey_file})) << season;
  }
}

TEST(Explain, TheDirectoryComesFromTheArgumentOrFromWdAndOWritesOnlyTheReport) {
  sandbox box;
  box.copy_example("normal-season", "season");
  const auto positional = run_explain(box, {"season"});
  const auto wd = run_explain(box, {"-wd", "season"});
  ASSERT_EQ(positional.status, 0) << positional.err;
  EXPECT_EQ(wd.out, positional.out);
  EXPECT_TRUE(contains(positional.out, "the limits of the season in season, and why"));
  const auto to_file = run_explain(box, {"season", "-o", "report.txt"});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(box.read("report.txt"), positional.out);
  EXPECT_EQ(box.files(), (std::vector<std::string>{"report.txt", "season/", "season/TIDRA_Constraints.dat",
                                                   "season/TIDRA_Survey.dat"}));
}

// Crafted seasons, each a change to normal-season (or to low-biomass-season,
// Bobs_s 300 and Bobs_a 250), and the stage that decides a limit, worked out
// by hand from the rules.
struct branch_case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> changes;
  const char* label;
  const char* stage;
  const char* shows;  // a phrase the report must hold
};

const std::vector<std::pair<std::string, std::string>> low_biomass = {{"Bobs_s", "300"}, {"Bobs_a", "250"}};

std::vector<std::pair<std::string, std::string>> with(
    std::vector<std::pair<std::string, std::string>> base,
    const std::vector<std::pair<std::string, std::string>>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST(Explain, EachBranchOfTheRulesIsNamedAsTheStageThatDecidedTheLimit) {
  const branch_case cases[] = {
      // Sardine TAC. 2500 x 0.12 = 300, above the floor 0.8 x 280 = 224.
      {"sardine formula", {{"Bobs_s", "2500"}}, "Sardine TAC", "the formula value", "is not below 224"},
      // 500 x 0.12 = 60 < min_s 90; last year's 100 gives the floor 80.
      {"sardine lower bound",
       {{"Bobs_s", "500"}, {"TAC_s_lastyear", "100"}},
       "Sardine TAC",
       "the lower bound",
       "60 is below min_s 90: raised to min_s"},
      {"sardine upper bound",
       {{"Bobs_s", "5000"}},
       "Sardine TAC",
       "the upper bound",
       "600 is above max_s 500: cut to max_s"},
      {"sardine reduction from last year",
       {},
       "Sardine TAC",
       "the maximum reduction",
       "Bobs_s 1500 is above Bstar 1200: raised to the floor"},
      // Last year's 400 is above tier_s 300: the floor is 0.8 x 300 = 240 > 180.
      {"sardine reduction from the tier",
       {{"TAC_s_lastyear", "400"}},
       "Sardine TAC",
       "the maximum reduction",
       "last year's TAC 400 is above tier_s 300, so the floor is 0.8 × 300 = 240"},
      // 800 x 0.12 = 96 < 224, Bobs_s between EC_s 400 and Bstar 1200.
      {"sardine reduction blended",
       {{"Bobs_s", "800"}},
       "Sardine TAC",
       "the maximum reduction",
       "the floor is blended in by biomass: it gets the weight (Bobs_s - EC_s) / (Bstar - EC_s) = 0.5"},
      {"sardine exceptional circumstances, full top-up", low_biomass, "Sardine TAC", "the sardine top-up",
       "lam = 1.2, as NRecobs_s 20 is above Crit_Rec 17.38"},
      {"sardine exceptional circumstances, partial top-up", with(low_biomass, {{"NRecobs_s", "10"}}),
       "Sardine TAC", "the sardine top-up", "lam = 1.2 / Crit_Rec 17.38 × NRecobs_s 10"},
      // Initial anchovy TAC. 5000: ((5000 x 0.4) / 1800 + 0.6) x 158.4 = 271.04, above 262.5.
      {"initial formula", {{"Bobs_a", "5000"}}, "Initial anchovy TAC", "the formula value", "= 271.04"},
      // 1000: 130.24 < 150; last year's 150 gives the floor 112.5.
      {"initial lower bound",
       {{"Bobs_a", "1000"}, {"TAC_a_lastyear", "150"}},
       "Initial anchovy TAC",
       "the lower bound",
       "130.24 is below min_a 150"},
      {"initial upper bound",
       {{"Bobs_a", "20000"}},
       "Initial anchovy TAC",
       "the upper bound",
       "is above max_a 450"},
      {"initial reduction from last year",
       {{"TAC_a_lastyear", "300"}},
       "Initial anchovy TAC",
       "the maximum reduction",
       "last year's TAC 300 is at or below tier_a 350, so the floor is 0.75 × 300 = 225"},
      {"initial reduction from the tier",
       {},
       "Initial anchovy TAC",
       "the maximum reduction",
       "last year's TAC 400 is above tier_a 350, so the floor is 0.75 × 350 = 262.5"},
      {"initial reduction band",
       {{"Bobs_a", "350"}},
       "Initial anchovy TAC",
       "the reduction band",
       "Bobs_a 350 lies between EC_a 300 and EC_a + Delta 400"},
      {"initial exceptional circumstances", low_biomass, "Initial anchovy TAC",
       "the exceptional circumstances", "the ratio Bobs_a / EC_a = 0.833333"},
      // 60 / 300 = 0.2, below a quarter.
      {"initial exceptional circumstances, nothing left",
       {{"Bobs_a", "60"}},
       "Initial anchovy TAC",
       "the exceptional circumstances",
       "= 0.2, below 0.25, so the TAC is 0"},
      // Revised anchovy TAC. The cap 262.5 + 200 leaves the formula 368.724.
      {"revised formula",
       {{"maxinc1_a", "200"}},
       "Revised anchovy TAC",
       "the formula value",
       "is not above the initial TAC + maxinc1_a 462.5"},
      {"revised lower bound",
       {{"min_a", "400"}},
       "Revised anchovy TAC",
       "the lower bound",
       "368.724 is below min_a 400"},
      // NRecobs_a 50: the formula 143.5 goes to min_a 150, then to the initial TAC.
      {"revised floor of the initial TAC",
       {{"NRecobs_a", "50"}},
       "Revised anchovy TAC",
       "the floor of the initial TAC",
       "150 is below the initial TAC 262.5: raised to it"},
      {"revised upper bound",
       {{"max_a", "300"}},
       "Revised anchovy TAC",
       "the upper bound",
       "368.724 is above max_a 300"},
      // alpha 0.5: the formula 159.6 is below the floor 262.5; the initial TAC is
      // 90.7407 and the cap 90.7407 + 300.
      {"revised maximum reduction", with(low_biomass, {{"alpha", "0.5"}, {"maxinc1_a", "300"}}),
       "Revised anchovy TAC", "the maximum reduction", "the TAC 159.624 is below 262.5: raised to the floor"},
      {"revised maximum increase",
       {},
       "Revised anchovy TAC",
       "the maximum increase",
       "368.724 is above the initial TAC + maxinc1_a 362.5"},
      // NRecobs_a 100: Bproj_a about 322, in the band above EC_a.
      {"revised blending band", with(low_biomass, {{"NRecobs_a", "100"}, {"maxinc1_a", "300"}}),
       "Revised anchovy TAC", "the blending band", "lies between EC_a 300 and EC_a + Delta 400"},
      // Bobs_a 60: the initial TAC is 0 and the projection about 91, below EC_a.
      {"revised exceptional circumstances",
       {{"Bobs_a", "60"}, {"NRecobs_a", "100"}},
       "Revised anchovy TAC",
       "the exceptional circumstances",
       "is below EC_a 300: NRec_star = "},
      // NRecobs_a 20: the projection 269 is below EC_a; the scaled TAC is below the initial 90.7407.
      {"revised final floor", with(low_biomass, {{"NRecobs_a", "20"}}), "Revised anchovy TAC",
       "the final floor", "is below the initial TAC 90.7407: raised to it"},
      // Final anchovy TAC.
      {"final formula", with(low_biomass, {{"maxinc2_a", "200"}}), "Final anchovy TAC", "the formula value",
       "Bproj_a 549.813 is below B1 900"},
      {"final floor of the revised TAC", with(low_biomass, {{"alpha_ad", "0.5"}}), "Final anchovy TAC",
       "the floor of the revised TAC", "159.624 is below the revised TAC 190.741: raised to it"},
      {"final upper bound", with(low_biomass, {{"max_a", "300"}, {"maxinc2_a", "200"}}), "Final anchovy TAC",
       "the upper bound", "351.173 is above max_a 300"},
      {"final maximum increase", low_biomass, "Final anchovy TAC", "the maximum increase",
       "351.173 is above the revised TAC + maxinc2_a 250.741"},
      // Bobs_a 600, alpha_ad 1: Bproj_a about 1003, between B1 900 and B2 1400.
      {"final increase band widened",
       {{"Bobs_a", "600"}, {"alpha_ad", "1"}},
       "Final anchovy TAC",
       "the increase band",
       "lies between B1 900 and B2 1400, so the allowed increase grows from D = "},
      {"final increase band in full",
       {},
       "Final anchovy TAC",
       "the increase band",
       "Bproj_a 2631.81 is above B2 1400"},
      // alpha_ad 1.45: the formula 462.9 leaves few recruits, Bproj_a about 353.
      {"final blending band", with(low_biomass, {{"max_a", "500"}, {"alpha_ad", "1.45"}}),
       "Final anchovy TAC", "the blending band",
       "Bproj_a 352.562 lies between EC_a 300 and EC_a + Delta 400"},
      {"final exceptional circumstances",
       {{"Bobs_a", "60"}, {"NRecobs_a", "100"}, {"maxinc2_a", "200"}},
       "Final anchovy TAC",
       "the exceptional circumstances",
       "is below EC_a 300: NRec_star = "},
      // Bycatch allowances. Bobs_s 3000: gamma 0.192 is above r_y 0.15.
      {"revised TAB from gamma",
       {{"Bobs_s", "3000"}},
       "Revised sardine TAB",
       "the revised TAB formula, with lambda = gamma",
       "is above r_y 0.15: lambda = gamma"},
      {"revised TAB from r_y",
       {},
       "Revised sardine TAB",
       "the revised TAB formula, with lambda = r_y",
       "gamma 0.12227 is not above r_y 0.15: lambda = r_y"},
      // X = 0.15 x 60 = 9 is above TAB_ads 5.
      {"final TAB capped",
       {{"TAB_ads", "5"}},
       "Final sardine TAB",
       "the cap TAB_ads on the increment",
       "TAB_ads 5 is below X 9: the increment is capped at TAB_ads"},
      {"final TAB not capped",
       {},
       "Final sardine TAB",
       "the increment lambda × (TAC3_a - TAC2_a)",
       "TAB_ads 10 is not below X 9: the increment is X"},
      // Numbers that print alike in six digits are written in full.
      {"a comparison finer than six digits",
       {{"min_s", "180.0001"}},
       "Sardine TAC",
       "the maximum reduction",
       "180 is below min_s 180.0001 (they differ beyond six significant digits): raised to min_s"},
  };
  for (const auto& c : cases) {
    sandbox box;
    season_numbers numbers;
    for (const auto& [name, value] : c.changes) numbers.set(name, value);
    numbers.write(box);
    const auto r = run_explain(box, {});
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(decided_by(r.out, c.label), c.stage) << c.what << "\n" << decision_line(r.out, c.label);
    EXPECT_TRUE(contains(r.out, c.shows)) << c.what << ": no \"" << c.shows << "\" in\n" << r.out;
  }
}

// The nine values of a "TAC.out" text.
std::vector<std::string> tac_values(const std::string& text) {
  std::vector<std::string> v;
  for (const auto& line : e2e::lines_of(text)) v.push_back(line.substr(line.rfind(' ') + 1));
  return v;
}

std::string six_digits(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Runs tidra and tidra-explain --json on the same directory; the explained
// limits must be those of "TAC.out", in the text and in the JSON.
void expect_same_limits(const season_numbers& numbers, const std::string& what) {
  sandbox box;
  numbers.write(box);
  const auto tidra = box.run({"-nohess"});
  const std::string tac_out = box.exists("TAC.out") ? box.read("TAC.out") : "";
  sandbox again;
  numbers.write(again);
  const auto text = run_explain(again, {});
  const auto json = run_explain(again, {"--json"});
  if (tidra.status != 0) {
    // A season tidra cannot evaluate is not explained either, with the same message.
    EXPECT_EQ(text.status, 1) << what;
    EXPECT_EQ(json.status, 1) << what;
    EXPECT_TRUE(contains(tidra.err, text.err))
        << what << "\ntidra: " << tidra.err << "\nexplain: " << text.err;
    return;
  }
  ASSERT_EQ(text.status, 0) << what << text.err;
  ASSERT_EQ(json.status, 0) << what << json.err;
  const std::string marker = "The limits, as TAC.out gives them\n";
  ASSERT_TRUE(contains(text.out, marker));
  EXPECT_EQ(text.out.substr(text.out.find(marker) + marker.size()), tac_out) << what;

  const auto doc = nlohmann::json::parse(json.out);
  const std::vector<std::string> expected = tac_values(tac_out);
  const char* names[] = {"TAC_s", "TAC1_a", "TAC2_a", "TAC3_a", "TAC_add_a",
                         "TAB1",  "TAB2",   "TAB3",   "TAB_add"};
  std::map<std::string, double> explained;
  for (const auto& l : doc["limits"]) explained[l["name"].get<std::string>()] = l["value"].get<double>();
  ASSERT_EQ(expected.size(), 9u) << what << tac_out;
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(six_digits(doc["tac_out"][names[i]].get<double>()), expected[i]) << what << " " << names[i];
    // The value after a limit's last stage is the limit itself, to the last bit.
    EXPECT_EQ(explained.at(names[i]), doc["tac_out"][names[i]].get<double>()) << what << " " << names[i];
  }
  for (const auto& l : doc["limits"])
    EXPECT_EQ(l["stages"].back()["value"].get<double>(), l["value"].get<double>()) << what << l["name"];
}

TEST(Explain, TheExplainedLimitsAreThoseOfTidraForTheExamplesAndForGeneratedSeasons) {
  expect_same_limits(season_numbers{}, "normal-season");
  expect_same_limits(season_numbers{}.set("Bobs_s", "300").set("Bobs_a", "250"), "low-biomass-season");
  // Seasons drawn around the examples, across the thresholds of every rule.
  std::mt19937_64 rng(20261222);
  const auto draw = [&](double lo, double hi) {
    std::ostringstream s;
    s.precision(6);
    s << std::uniform_real_distribution<double>(lo, hi)(rng);
    return s.str();
  };
  for (int i = 0; i < 40; ++i) {
    season_numbers n;
    n.set("Bobs_s", draw(0, 3000))
        .set("Bobs_a", draw(0, 3000))
        .set("NRecobs_a", draw(0, 600))
        .set("NRecobs_s", draw(0, 40))
        .set("TAC_s_lastyear", draw(50, 500))
        .set("TAC_a_lastyear", draw(100, 500))
        .set("C_a0", draw(0, 40))
        .set("r_sur", draw(0, 0.3))
        .set("r_com", draw(0, 0.3))
        .set("maxinc2_a", draw(0, 200))
        .set("TAB_ads", draw(0, 20))
        .set("alpha_ad", draw(0.5, 1.5));
    expect_same_limits(n, "generated season " + std::to_string(i));
  }
}

TEST(Explain, JsonCarriesTheSameContentAsTheText) {
  sandbox box;
  box.copy_example("low-biomass-season");
  const auto text = run_explain(box, {});
  const auto json = run_explain(box, {"--json"});
  ASSERT_EQ(json.status, 0);
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["explained"], true);
  ASSERT_EQ(doc["inputs"].size(), tidra::inputs.size());
  const auto& nrecobs_a = doc["inputs"][tidra::constraint_count + 3];  // after current_y, Bobs_s, Bobs_a
  EXPECT_EQ(nrecobs_a["name"], "NRecobs_a");
  EXPECT_EQ(nrecobs_a["value"], 320.0);
  EXPECT_EQ(nrecobs_a["file"], "TIDRA_Survey.dat");
  EXPECT_EQ(nrecobs_a["line"], 9);
  ASSERT_EQ(doc["limits"].size(), 9u);
  for (const auto& l : doc["limits"]) {
    // Every stage and decision of the JSON stands in the text, word for word.
    const std::string label = l["label"];
    EXPECT_EQ(decided_by(text.out, label), l["decided_by"].get<std::string>()) << label;
    for (const auto& s : l["stages"]) EXPECT_TRUE(contains(text.out, s["why"].get<std::string>())) << label;
  }
  // Full precision: the initial TAC is 150 × ((250/300 - 0.25) / 0.75)², not its six digits.
  const double initial = doc["tac_out"]["TAC1_a"];
  EXPECT_NEAR(initial, 150.0 * (7.0 / 9.0) * (7.0 / 9.0), 1e-12);
  EXPECT_NE(six_digits(initial), std::to_string(initial));
  // The season's shared quantities as numbers: the logistic bycatch ratio
  // of Bobs_s 300, the mean of r_sur 0.12 and r_com 0.18, the band width.
  const auto& values = doc["season_values"];
  EXPECT_EQ(values["y"], 26);
  EXPECT_EQ(values["gamma"].get<double>(), 0.1 / (std::exp((300.0 - 2000) * -0.0025) + 1) + 0.1);
  EXPECT_EQ(values["r_y"].get<double>(), (0.12 + 0.18) * 0.5);
  EXPECT_EQ(values["Delta"], 100.0);
  EXPECT_EQ(values["EC_a + Delta"], 400.0);
  EXPECT_EQ(doc["biomass"][3]["name"], "Bproj_a (final rule)");
  EXPECT_EQ(doc["biomass"][3]["thresholds"]["B1"], 900.0);
  EXPECT_EQ(doc["biomass"][3]["thresholds"]["EC_a + Delta"], 400.0);
}

// A directory's name is bytes: where they are not UTF-8 the JSON holds
// U+FFFD in their place, and stays a valid document, also when it reports
// an error.
TEST(Explain, JsonIsValidForADirectoryWhoseNameIsNotUtf8) {
  sandbox box;
  const std::string name = "season-\xff\xfe";
  box.copy_example("normal-season", name);
  const auto good = run_explain(box, {"--json", name});
  ASSERT_EQ(good.status, 0) << good.err;
  const auto doc = nlohmann::json::parse(good.out);
  EXPECT_EQ(doc["directory"], "season-\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(doc["explained"], true);

  box.write(name + "/" + e2e::survey_file, "26\nx\n");
  const auto bad = run_explain(box, {"--json", name});
  EXPECT_EQ(bad.status, 1);
  const auto failed = nlohmann::json::parse(bad.out);
  EXPECT_EQ(failed["explained"], false);
  EXPECT_EQ(failed["inputs"].size(), tidra::constraint_count + 1);  // and current_y
}

TEST(Explain, AnInputThatCannotBeReadEndsWithTidrasMessageAfterTheInputsRead) {
  sandbox box;
  season_numbers n;
  n.set("r_sur", "x");
  n.write(box);
  const auto r = run_explain(box, {});
  EXPECT_EQ(r.status, 1);
  const std::string message = "Error: TIDRA_Survey.dat line 11: cannot read " +
                              e2e::input_of(e2e::survey_file, 11, "r_sur") +
                              ": the field \"x\" is not a "
                              "number\n";
  EXPECT_EQ(r.err, message);
  // The inputs before it are shown, and nothing is explained.
  EXPECT_TRUE(contains(r.out, "  C_a1            5           TIDRA_Survey.dat:10\n"));
  EXPECT_FALSE(contains(r.out, "r_sur "));
  EXPECT_TRUE(e2e::ends_with(r.out, "The inputs could not be read, so no limit is explained:\n  " + message));
  EXPECT_EQ(box.files(), (std::vector<std::string>{e2e::constraints_file, e2e::survey_file}));

  const auto json = run_explain(box, {"--json"});
  EXPECT_EQ(json.status, 1);
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["explained"], false);
  EXPECT_EQ(doc["inputs"].size(), tidra::inputs.size() - 2);  // all before r_sur
  EXPECT_EQ(doc["error"]["message"], message);

  sandbox empty;
  const auto missing = run_explain(empty, {});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error trying to open data input file TIDRA_Constraints.dat\n");
}

TEST(Explain, AWarningOfTheReaderIsShownWithItsInput) {
  sandbox box;
  season_numbers n;
  n.set("maxred_a", "0%");
  n.after_survey = "0.5\n";  // a number after the last input
  n.write(box);
  const auto r = run_explain(box, {});
  EXPECT_EQ(r.status, 0);
  const std::string warning =
      "Warning: TIDRA_Constraints.dat line 8: " + e2e::input_of(e2e::constraints_file, 8, "maxred_a") +
      ": the field \"0%\" reads as 0; the "
      "characters \"%\" after the number are ignored";
  const std::string left =
      "Warning: TIDRA_Survey.dat line 13: 1 number is left after the last input (r_com), the first \"0.5\"; "
      "it "
      "is not read";
  EXPECT_EQ(r.err, warning + "\n" + left + "\n");
  EXPECT_TRUE(
      contains(r.out, "  maxred_a        0           TIDRA_Constraints.dat:8\n    " + warning + "\n"));
  EXPECT_TRUE(contains(r.out, "  r_com           0.18        TIDRA_Survey.dat:12\n    " + left + "\n"));
  // With no reduction allowed, the floor is last year's tier itself.
  EXPECT_TRUE(contains(r.out, "so the floor is 1 × 350 = 350"));
  const auto json = run_explain(box, {"--json"});
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["inputs"][tidra::inputs.size() - 1]["warnings"], nlohmann::json::array({left}));
}

TEST(Explain, ASeasonTheProcedureCannotEvaluateNamesTheInputAndTheStep) {
  sandbox box;
  season_numbers n;
  n.set("NRecavg_a", "0");
  n.write(box);
  const auto r = run_explain(box, {});
  EXPECT_EQ(r.status, 1);
  const std::string message =
      "Error: the anchovy index of the revised anchovy TAC divides by NRecavg_a, which is 0; no limit can be "
      "computed from these inputs\n";
  EXPECT_EQ(r.err, message);
  EXPECT_TRUE(contains(r.out, "  NRecavg_a       0           TIDRA_Constraints.dat:23\n"));
  EXPECT_TRUE(e2e::ends_with(r.out,
                             "The procedure cannot evaluate this season (NRecavg_a, in the anchovy index of "
                             "the revised anchovy TAC), so no limit is explained:\n  " +
                                 message));
  EXPECT_EQ(box.files(), (std::vector<std::string>{e2e::constraints_file, e2e::survey_file}));

  // A current year between 0 and 1 has no last year to index: said in the
  // year's terms (tidra itself stops on the kit's index message).
  sandbox year;
  season_numbers{}.set("current_y", "0.5").write(year);
  const auto y = run_explain(year, {});
  EXPECT_EQ(y.status, 1);
  const std::string bound =
      "Error: current_y 0.5 cannot index the years: this year's index, trunc(current_y) = 0, and last "
      "year's, "
      "trunc(current_y - 1) = 0, must be one apart; give current_y as a whole number, normally 1 or more\n";
  EXPECT_EQ(y.err, bound);
  EXPECT_TRUE(
      e2e::ends_with(y.out,
                     "The procedure cannot evaluate this season (current_y, in the year index), so no "
                     "limit is explained:\n  " +
                         bound));
}

TEST(Explain, AReportThroughALinkToTacOutOrAnInputIsRefused) {
  for (const auto& c : linked_outputs) {
    SCOPED_TRACE(c.what);
    sandbox box;
    const std::string dir = set_up_linked_output(box, c);
    const auto before = box.files();
    const std::string target = c.target != nullptr ? box.read(c.target) : "";
    const auto r = run_explain(box, {dir, "-o", "r.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: the report r.txt " + std::string(c.conflict) + "; choose another name\n");
    EXPECT_EQ(box.files(), before);
    if (c.target != nullptr) {
      EXPECT_EQ(box.read(c.target), target);
    }
  }
}

TEST(Explain, ABadCommandLineOrAnUnwritableReportFails) {
  sandbox box;
  box.copy_example();
  EXPECT_EQ(run_explain(box, {"--nonsense"}).status, 1);
  EXPECT_EQ(run_explain(box, {"-wd"}).status, 1);
  const auto two = run_explain(box, {"a", "-wd", "b"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "Error: two working directories given: a (DIR) and b (-wd)\n");
  const auto unwritable = run_explain(box, {"-o", "no/such/dir/report.txt"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err, "Error: cannot create no/such/dir/report.txt: No such file or directory\n");
  // A report never takes the place of an input file or of tidra's limits,
  // also under another spelling of the path; the inputs stay as they were.
  const std::string constraints_before = box.read(e2e::constraints_file);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"-o", "TIDRA_Constraints.dat"},
       "Error: the report TIDRA_Constraints.dat would replace the input file TIDRA_Constraints.dat; choose "
       "another "
       "name\n"},
      {{".", "-o", "./TIDRA_Survey.dat"},
       "Error: the report ./TIDRA_Survey.dat would replace the input file TIDRA_Survey.dat; choose another "
       "name\n"},
      {{"-o", "TAC.out"},
       "Error: the report TAC.out would take the name of tidra's limits, TAC.out; choose another name\n"},
      // An empty name is no name: the report does not go to standard output instead.
      {{"-o", ""}, "Error: the report needs a file name\n"},
  };
  for (const auto& r : refused) {
    const auto run = run_explain(box, r.args);
    EXPECT_EQ(run.status, 1) << r.err;
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(box.read(e2e::constraints_file), constraints_before);
  EXPECT_FALSE(std::filesystem::exists(box.path("TAC.out")));

  const auto help = run_explain(box, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "Exit status: 0 when the season was explained"));
}

}  // namespace
