// The whole procedure through the real binary: "TAC.out", the trace on
// standard output and the exit status, exactly. The expected outputs of the
// crafted seasons come from the independent reference implementation in
// tests/reference, run on the same inputs; those of the two examples were
// also worked out by hand and stand here as text.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using e2e::sandbox;

using inputs = std::map<std::string, std::string>;

// The normal season of examples/, as its files write the values.
inputs normal_season() {
  const auto season = e2e::example_inputs("normal-season");
  return {season.begin(), season.end()};
}

// The season's two files, the inputs in the schema's order.
void write_season(const sandbox& box, const inputs& in) {
  std::string c = "# constraints\n", s = "# survey\n";
  for (const auto& n : e2e::input_names(e2e::constraints_file)) c += "# " + n + "\n" + in.at(n) + "\n";
  for (const auto& n : e2e::input_names(e2e::survey_file)) s += "# " + n + "\n" + in.at(n) + "\n";
  box.write(e2e::constraints_file, c);
  box.write(e2e::survey_file, s);
}

std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  ::pclose(pipe);
  return out;
}

struct expected {
  std::string tac_out;
  std::string trace;
};

// What the reference implementation makes of the inputs.
expected reference(const sandbox& box, const inputs& in) {
  std::string kv;
  for (const auto& [k, v] : in) kv += k + "=" + v + "\n";
  box.write("reference.txt", kv);
  const std::string out = run_command("'" TIDRA_REFERENCE_PYTHON "' '" TIDRA_REFERENCE_SCRIPT "' '" +
                                      box.path("reference.txt").string() + "'");
  box.remove("reference.txt");
  const auto tac = out.find("-- TAC.out\n");
  const auto trace = out.find("-- trace\n");
  if (tac == std::string::npos || trace == std::string::npos) {
    ADD_FAILURE() << "the reference gave no result:\n" << out;
    return {};
  }
  return {out.substr(tac + 11, trace - tac - 11), out.substr(trace + 9)};
}

// Standard output without the kit's minimizer report: the rules' trace.
std::string trace_of(const std::string& out) {
  static const char* report[] = {"Initial statistics:",
                                 "Intermediate statistics:",
                                 "final statistics:",
                                 "Function value",
                                 "Exit code",
                                 "Parameters:",
                                 "Gradient:"};
  std::string trace;
  for (const auto& line : e2e::lines_of(out)) {
    bool skip = line.empty();
    for (const char* r : report) skip = skip || line.rfind(r, 0) == 0;
    if (!skip) trace += line + "\n";
  }
  return trace;
}

TEST(Procedure, NormalSeasonAsWorkedOutByHand) {
  sandbox box;
  box.copy_example("normal-season");
  const auto r = box.run({"-nohess"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Sardine: 0.12 x 1500 = 180, under the floor 0.8 x 280 = 224 with the
  // biomass above Bstar. Initial anchovy: 168.96 from the formula, under the
  // floor 0.75 x 350 = 262.5 (last year's 400 is above the tier).
  EXPECT_EQ(
      box.read("TAC.out"),
      "Sardine TAC: 224\nInitial anchovy TAC: 262.5\nRevised anchovy TAC: 362.5\nFinal anchovy TAC: 422.5\n"
      "Additional season anchovy TAC: 60\nInitial sardine TAB: 37.0959\nRevised sardine TAB: 59.375\n"
      "Final sardine TAB: 68.375\nAdditional season sardine TAB: 9\n");
  EXPECT_EQ(
      trace_of(r.out),
      "final TAC before: 450\nfinal TAC after max inc: 422.5\nBproj: 105.919 2631.81\n900 2631.81 1400\n"
      "final TAC after: 422.5\n");
  const auto ref = reference(box, normal_season());
  EXPECT_EQ(box.read("TAC.out"), ref.tac_out);
  EXPECT_EQ(trace_of(r.out), ref.trace);
  // The objective is the constant 0 over the dummy parameter: the kit's
  // report shows it, and a zero gradient, at every statistics line.
  int reported = 0;
  for (const auto& line : e2e::lines_of(r.out)) {
    if (line.rfind("Function value", 0) != 0) continue;
    ++reported;
    EXPECT_EQ(line, "Function value 0; maximum gradient component mag 0");
  }
  EXPECT_GT(reported, 0);
}

TEST(Procedure, LowBiomassSeasonTracesBothExceptionalCircumstancesSardineFirst) {
  sandbox box;
  box.copy_example("low-biomass-season");
  const auto r = box.run({"-nohess"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.read("TAC.out"),
            "Sardine TAC: 44\nInitial anchovy TAC: 90.7407\nRevised anchovy TAC: 190.741\nFinal anchovy TAC: "
            "250.741\nAdditional season anchovy TAC: 60\nInitial sardine TAB: 14.2017\nRevised sardine TAB: "
            "33.6111\nFinal sardine TAB: 42.6111\nAdditional season sardine TAB: 9\n");
  EXPECT_EQ(
      trace_of(r.out),
      "Sardine Exceptional Circumstances\nAnchovy Exceptional Circumstances\nfinal TAC before: 351.173\n"
      "final TAC after max inc: 250.741\nBproj: 280.379 549.813\n900 549.813 1400\nfinal TAC after: "
      "250.741\n");
  auto in = normal_season();
  in["Bobs_s"] = "300";
  in["Bobs_a"] = "250";
  const auto ref = reference(box, in);
  EXPECT_EQ(box.read("TAC.out"), ref.tac_out);
  EXPECT_EQ(trace_of(r.out), ref.trace);
}

struct crafted {
  const char* name;
  inputs changes;
  const char* shows;  // a piece of "TAC.out" the case is there for
  // The branch the case is there for, as the record of the rules' path
  // shows it in tidra-explain's report: a piece of the limit's section.
  const char* section = nullptr;  // its heading, e.g. "Sardine TAC (TAC_s)"
  const char* path = nullptr;
};

// The section of tidra-explain's report that opens with `heading`, up to
// the blank line after it.
std::string report_section(const std::string& report, const std::string& heading) {
  const auto at = report.find("\n" + heading + "\n");
  if (at == std::string::npos) return {};
  const auto end = report.find("\n\n", at + 1);
  return report.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

class CraftedSeason : public ::testing::TestWithParam<crafted> {};

TEST_P(CraftedSeason, MatchesTheReferenceExactly) {
  const auto& c = GetParam();
  auto in = normal_season();
  for (const auto& [k, v] : c.changes) in[k] = v;
  sandbox box;
  write_season(box, in);
  const auto r = box.run({"-nohess"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto ref = reference(box, in);
  EXPECT_EQ(box.read("TAC.out"), ref.tac_out);
  EXPECT_EQ(trace_of(r.out), ref.trace);
  EXPECT_NE(box.read("TAC.out").find(c.shows), std::string::npos) << box.read("TAC.out");
  if (!c.section) return;
  e2e::run_options explain;
  explain.binary = TIDRA_EXPLAIN_TOOL;
  const auto report = box.run({"."}, explain);
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string section = report_section(report.out, c.section);
  ASSERT_FALSE(section.empty()) << report.out;
  EXPECT_NE(section.find(c.path), std::string::npos) << section;
}

INSTANTIATE_TEST_SUITE_P(
    NumberFormat, CraftedSeason,
    ::testing::Values(
        crafted{"million", {{"min_s", "1234567"}, {"max_s", "1234567"}}, "Sardine TAC: 1.23457e+06\n"},
        crafted{
            "two_and_a_half_million", {{"min_s", "2500000"}, {"max_s", "2500000"}}, "Sardine TAC: 2.5e+06\n"},
        crafted{"tiny",
                {{"min_s", "0.00001"}, {"max_s", "0.00001"}, {"TAC_s_lastyear", "0"}},
                "Sardine TAC: 1e-05\n"},
        crafted{"zero", {{"min_s", "0"}, {"max_s", "0"}, {"TAC_s_lastyear", "0"}}, "Sardine TAC: 0\n"},
        crafted{"negative_zero",
                {{"min_s", "-0"}, {"max_s", "-0"}, {"TAC_s_lastyear", "0"}},
                "Sardine TAC: -0\n"},
        crafted{"negative", {{"TAB_rh", "-50"}}, "Initial sardine TAB: -17.9041\n"}),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Branches, CraftedSeason,
    ::testing::Values(
        crafted{"sardine_blend",
                {{"Bobs_s", "800"}},
                "Sardine TAC: ",
                "Sardine TAC (TAC_s)",
                "Bobs_s 800 lies from EC_s 400 to Bstar 1200, so the floor is blended in by biomass"},
        crafted{"initial_band",
                {{"Bobs_a", "350"}},
                "Initial anchovy TAC: ",
                "Initial anchovy TAC (TAC1_a)",
                "reduction band: 206.25, applies: Bobs_a 350 lies between EC_a 300 and EC_a + Delta 400"},
        crafted{"sardine_topup_below_crit",
                {{"Bobs_s", "300"}, {"NRecobs_s", "10"}},
                "Sardine TAC: ",
                "Sardine TAC (TAC_s)",
                "applies: under sardine exceptional circumstances the revised anchovy rule adds"},
        crafted{"anchovy_projection_below_ec",
                {{"Bobs_a", "150"}, {"NRecobs_a", "132"}},
                "Revised",
                "Revised anchovy TAC (TAC2_a)",
                "decided by the exceptional circumstances"},
        crafted{"increase_band",
                {{"Bobs_a", "700"}, {"NRecobs_a", "200"}},
                "Final anchovy TAC: ",
                "Final anchovy TAC (TAC3_a)",
                "lies between B1 900 and B2 1400"},
        crafted{"fractional_year",
                {{"current_y", "26.75"}},
                "Sardine TAC: 224\n",
                "The season",
                "current_y 26.75: this year's index 26, last year's 25"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Procedure, EachEstimationPhaseWritesOneBlockAndItsReportFile) {
  sandbox box;
  box.copy_example("normal-season");
  const auto r = box.run({"-maxph", "3", "-nohess"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto ref = reference(box, normal_season());
  EXPECT_EQ(box.read("TAC.out"), ref.tac_out + ref.tac_out + ref.tac_out);
  EXPECT_EQ(trace_of(r.out), ref.trace + ref.trace + ref.trace);
  for (const char* f : {"tidra.r01", "tidra.r02", "tidra.rep"}) {
    EXPECT_TRUE(box.exists(f)) << f;
    EXPECT_EQ(box.read(f), "") << f;
  }
}

struct stop_case {
  const char* name;
  inputs changes;
  std::string message;  // the whole error stream after the kit's first line
};

class StoppedSeason : public ::testing::TestWithParam<stop_case> {};

// Inputs the procedure cannot divide by, or so far outside its domain that
// a limit overflows: the run stops with a message, exit status 1, and
// nothing in "TAC.out".
TEST_P(StoppedSeason, StopsWithAMessageAndNoLimit) {
  const auto& c = GetParam();
  auto in = normal_season();
  for (const auto& [k, v] : c.changes) in[k] = v;
  sandbox box;
  write_season(box, in);
  const auto r = box.run({"-nohess"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("Error trying to open data input file tidra.dat\n") + c.message);
  EXPECT_EQ(box.read("TAC.out"), "");
  EXPECT_TRUE(e2e::temporary_files_left(box).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Divisors, StoppedSeason,
    ::testing::Values(
        stop_case{"zero_Bavg_a",
                  {{"Bavg_a", "0"}},
                  "Error: the initial anchovy TAC divides by Bavg_a, which is 0; no limit can be computed "
                  "from these "
                  "inputs\n"},
        stop_case{
            "zero_EC_s_under_exceptional_circumstances",
            {{"EC_s", "0"}, {"Bobs_s", "-10"}},
            "Error: the sardine exceptional-circumstances rule divides by EC_s, which is 0; no limit can be "
            "computed from these inputs\n"},
        stop_case{
            "zero_span_in_the_sardine_blend",
            {{"Bstar", "400"}, {"Bobs_s", "400"}},
            "Error: the sardine maximum-reduction blend divides by Bstar - EC_s, which is 0; no limit can be "
            "computed from these inputs\n"},
        stop_case{"overflowed_span_in_the_sardine_blend",
                  {{"EC_s", "-1e308"}, {"Bstar", "1e308"}},
                  "Error: the sardine maximum-reduction blend divides by Bstar - EC_s, which is not a finite "
                  "number "
                  "(inf); no limit can be computed from these inputs\n"},
        stop_case{
            "overflowed_anchovy_index_at_the_threshold",
            {{"EC_a", "1.7e308"}},
            "Error: the anchovy exceptional-circumstances rule of the revised anchovy TAC divides by the "
            "anchovy index at the threshold recruitment I(NRec_star), which is not a finite number (inf); "
            "no limit can be computed from these inputs\n"},
        // Not a finite number: refused by the reader, as the library refuses it.
        stop_case{"nan_input",
                  {{"max_s", "nan"}},
                  "Error: TIDRA_Constraints.dat line 5: cannot read " +
                      e2e::input_of(e2e::constraints_file, 2, "max_s") +
                      ": the field \"nan\" is "
                      "not a number\n"},
        stop_case{"infinite_input",
                  {{"Bobs_a", "-inf"}},
                  "Error: TIDRA_Survey.dat line 7: cannot read " +
                      e2e::input_of(e2e::survey_file, 3, "Bobs_a[25]") +
                      ": the field "
                      "\"-inf\" is not "
                      "a number\n"},
        stop_case{"infinite_final_tac",
                  {{"Bobs_a", "1e308"}, {"q", "1e308"}, {"max_a", "1e308"}, {"maxinc2_a", "1e308"}},
                  "Error: the Final anchovy TAC is not a finite number (inf); the inputs lie outside the "
                  "procedure's domain, and no limit is written\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Procedure, AZeroDivisorThatNoStepUsesIsAllowed) {
  // EC_s is a divisor only under sardine exceptional circumstances.
  auto in = normal_season();
  in["EC_s"] = "0";
  sandbox box;
  write_season(box, in);
  const auto r = box.run({"-nohess"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.read("TAC.out"), reference(box, in).tac_out);
}

}  // namespace
