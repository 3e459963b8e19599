// tidra-curve through the real binary in fresh temporary directories: the
// files it writes and the ones it leaves alone, its limits against the
// real tidra's "TAC.out" at the season's own value, a step that cannot be
// evaluated, and every refusal with its message and exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/sweep_names.h"
#include "tidra/format.h"
#include "tidra/schema.h"

namespace {

using e2e::linked_outputs;
using e2e::sandbox;
using e2e::set_up_linked_output;

const std::string curve_binary = TIDRA_CURVE_BINARY;

e2e::run_result run_curve(const sandbox& box, const std::vector<std::string>& args,
                          const std::string& cwd = "") {
  e2e::run_options options;
  options.binary = curve_binary;
  options.cwd = cwd;
  auto r = box.run(args, options);
  EXPECT_FALSE(r.timed_out);
  return r;
}

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (const char ch : line) {
    if (ch == ',') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += ch;
    }
  }
  cells.push_back(cell);
  return cells;
}

// The nine limits of a CSV row as "TAC.out" writes them.
std::string as_tac_out(const std::string& row) {
  const auto cells = cells_of(row);
  std::string out;
  for (std::size_t k = 0; k < 9; ++k)
    out += e2e::limit_labels[k] + tidra::format_number(std::stod(cells[k + 1])) + "\n";
  return out;
}

struct sweep_case {
  std::string season, input, from, to, steps, own;  // `own`: the season's value, a point of the sweep
};

TEST(CurveEndToEnd, WritesTheCsvAndChartAndAgreesWithTidraAtTheSeasonsValue) {
  for (const sweep_case& sc :
       std::vector<sweep_case>{{"normal-season", "Bobs_a", "0", "4000", "400", "2100"},
                               {"low-biomass-season", "Bobs_s", "0", "3000", "300", "300"},
                               {"low-biomass-season", "NRecobs_a", "0", "640", "64", "320"}}) {
    SCOPED_TRACE(sc.season + " " + sc.input);
    sandbox box;
    box.copy_example(sc.season, "season");
    const auto r =
        run_curve(box, {sc.input, "--from", sc.from, "--to", sc.to, "--steps", sc.steps, "-d", "season"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string csv_name = "curve-" + sc.input + ".csv", svg_name = "curve-" + sc.input + ".svg";
    EXPECT_EQ(box.files(),
              (std::vector<std::string>{csv_name, svg_name, "season/", "season/TIDRA_Constraints.dat",
                                        "season/TIDRA_Survey.dat"}));
    for (const char* f : {e2e::constraints_file, e2e::survey_file})
      EXPECT_EQ(box.read(std::string("season/") + f), e2e::read_file(e2e::examples_dir / sc.season / f));
    const auto rows = e2e::lines_of(box.read(csv_name));
    ASSERT_EQ(rows.size(), std::stoul(sc.steps) + 2);
    EXPECT_EQ(rows.front(), sc.input + ",TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add,error");
    EXPECT_EQ(cells_of(rows[1])[0], sc.from);
    EXPECT_EQ(cells_of(rows.back())[0], sc.to);
    const std::string own_row = *std::find_if(
        rows.begin(), rows.end(), [&](const std::string& row) { return cells_of(row)[0] == sc.own; });
    EXPECT_EQ(cells_of(own_row).back(), "");

    // The real tidra in the season's directory.
    e2e::run_options in_season;
    in_season.cwd = "season";
    const auto t = box.run({"-nohess"}, in_season);
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(as_tac_out(own_row), box.read("season/TAC.out"));
    EXPECT_TRUE(e2e::contains(box.read(svg_name), "<title>Sardine and anchovy TACs against "));
  }
}

TEST(CurveEndToEnd, TheCurrentDirectoryByDefaultAndTheCsvOnStandardOutput) {
  sandbox box;
  box.copy_example();
  const auto r = run_curve(box, {"t", "--from", "0", "--to", "3", "--steps", "3", "--csv", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto rows = e2e::lines_of(r.out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(cells_of(rows[2])[0], "1");
  EXPECT_EQ(box.files(),
            (std::vector<std::string>{"TIDRA_Constraints.dat", "TIDRA_Survey.dat", "curve-t.svg"}));
  // The chart names no directory unless asked to, and then the current
  // directory by its whole path.
  EXPECT_FALSE(e2e::contains(box.read("curve-t.svg"), box.root().string()));
  const auto shown = run_curve(box, {"t", "--from", "0", "--to", "3", "--steps", "3", "--show-directory"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(e2e::contains(box.read("curve-t.svg"), "working directory " + box.root().string() + ";"));
}

TEST(CurveEndToEnd, AControlParameterSweepAndAHeatMapWriteTheirCsvs) {
  sandbox box;
  box.copy_example();
  auto r = run_curve(box, {"maxinc1_a", "--from", "0", "--to", "200", "--steps", "4", "--csv", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  auto rows = e2e::lines_of(r.out);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "maxinc1_a,TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add,error");
  // The season's own maxinc1_a is 100: its row is TAC.out's.
  e2e::run_options tidra_run;
  ASSERT_EQ(box.run({"-nohess"}, tidra_run).status, 0);
  EXPECT_EQ(cells_of(rows[3])[0], "100");
  EXPECT_EQ(as_tac_out(rows[3]), box.read("TAC.out"));
  box.remove("TAC.out");

  r = run_curve(box,
                {"Bobs_a", "--from", "2000", "--to", "2200", "--steps", "2", "--by", "NRecobs_a", "--by-from",
                 "300", "--by-to", "340", "--by-steps", "2", "--csv", "-", "--svg", "h.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  rows = e2e::lines_of(r.out);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0], "Bobs_a,NRecobs_a,TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add,error");
  // Rows through Bobs_a at each NRecobs_a; the season (2100, 320) is the middle one.
  std::vector<std::string> points;
  for (std::size_t k = 1; k < rows.size(); ++k)
    points.push_back(cells_of(rows[k])[0] + " " + cells_of(rows[k])[1]);
  EXPECT_EQ(points, (std::vector<std::string>{"2000 300", "2100 300", "2200 300", "2000 320", "2100 320",
                                              "2200 320", "2000 340", "2100 340", "2200 340"}));
  ASSERT_EQ(box.run({"-nohess"}, tidra_run).status, 0);
  EXPECT_EQ(as_tac_out(rows[5].substr(rows[5].find(',') + 1)), box.read("TAC.out"));
  EXPECT_TRUE(e2e::contains(box.read("h.svg"),
                            "<title>Final anchovy TAC over last year&apos;s anchovy survey biomass and this "
                            "year&apos;s anchovy recruitment</title>"));
}

// A range whose span times the step count overflows: (to - from) × i was
// infinite for i = 2, and the limits came from an infinite biomass. Every
// point is finite and within the range, the chart has no "inf" in it.
TEST(CurveEndToEnd, ARangeNearTheLargestDoubleGivesOnlyFinitePointsWithinIt) {
  sandbox box;
  box.copy_example();
  for (const std::vector<std::string>& range :
       {std::vector<std::string>{"0", "1e308", "3"}, std::vector<std::string>{"-1e308", "7e307", "7"}}) {
    SCOPED_TRACE(range[1]);
    const auto r = run_curve(box, {"Bobs_a", "--from", range[0], "--to", range[1], "--steps", range[2],
                                   "--csv", "-", "--svg", "chart.svg"});
    EXPECT_LE(r.status, 2) << r.err;
    const auto rows = e2e::lines_of(r.out);
    ASSERT_EQ(rows.size(), std::stoul(range[2]) + 2);
    const double from = std::stod(range[0]), to = std::stod(range[1]);
    double before = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const double x = std::stod(cells_of(rows[i])[0]);
      EXPECT_TRUE(std::isfinite(x)) << rows[i];
      EXPECT_GE(x, from);
      EXPECT_LE(x, to);
      EXPECT_GT(x, before);
      before = x;
    }
    EXPECT_EQ(std::stod(cells_of(rows[1])[0]), from);
    EXPECT_EQ(std::stod(cells_of(rows.back())[0]), to);
    const std::string svg = box.read("chart.svg");
    EXPECT_FALSE(e2e::contains(svg, "inf")) << "an infinite coordinate";
    EXPECT_FALSE(e2e::contains(svg, "nan"));
  }
}

TEST(CurveEndToEnd, AStepWithAZeroDivisorIsAnErrorCellAndExitStatus2) {
  sandbox box;
  box.copy_example("normal-season", "season");
  // Bstar set equal to EC_s (400).
  std::string constraints = box.read("season/TIDRA_Constraints.dat");
  const std::string bstar =
      "# Bstar: sardine biomass above which the reduction limit applies in full\n1200\n";
  ASSERT_TRUE(e2e::contains(constraints, bstar));
  constraints.replace(constraints.find(bstar), bstar.size(),
                      "# Bstar: sardine biomass above which the reduction limit applies in full\n400\n");
  box.write("season/TIDRA_Constraints.dat", constraints);
  const auto r = run_curve(box, {"Bobs_s", "--from", "0", "--to", "3000", "--steps", "300", "-d", "season"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "Warning: 1 of 301 steps could not be evaluated (first Bobs_s = 400: the sardine maximum-reduction "
      "blend divides by Bstar - EC_s, which is 0); their rows in the CSV name the cause and the chart has "
      "gaps there\n");
  const auto rows = e2e::lines_of(box.read("curve-Bobs_s.csv"));
  ASSERT_EQ(rows.size(), 302u);
  EXPECT_EQ(rows[41],
            "400,,,,,,,,,,\"the sardine maximum-reduction blend divides by Bstar - EC_s, which is 0\"");
  EXPECT_EQ(cells_of(rows[40]).back(), "");
  EXPECT_TRUE(e2e::contains(box.read("curve-Bobs_s.svg"), "<g id=\"failed-steps\""));
}

TEST(CurveEndToEnd, AWarningOfTheReaderGoesToStandardError) {
  sandbox box;
  box.copy_example();
  std::string survey = box.read(e2e::survey_file);
  survey.replace(survey.find("\n0.12\n"), 6, "\n0.12t\n");  // r_sur with a character after it
  box.write(e2e::survey_file, survey);
  const auto r = run_curve(box, {"r_com", "--from", "0", "--to", "1", "--steps", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.err,
      "Warning: TIDRA_Survey.dat line 23: input 11 of 12 (r_sur): the field \"0.12t\" reads as 0.12; the "
      "characters \"t\" after the number are ignored\n");
}

struct refusal_case {
  std::vector<std::string> args;
  std::string err;
};

TEST(CurveEndToEnd, RefusalsNameTheirCauseWriteNothingAndExit1) {
  const std::string names = sweep_names() + "\n";
  const std::string limits = "TAC_s, TAC1_a, TAC2_a, TAC3_a, TAC_add_a, TAB1, TAB2, TAB3, TAB_add";
  const std::vector<std::string> heat = {"Bobs_a", "--from", "0", "--to", "1", "--by", "NRecobs_a"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = heat;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::vector<refusal_case> cases = {
      {{"Bobs_x", "--from", "0", "--to", "1"}, "Error: \"Bobs_x\" is not an input of the procedure" + names},
      {{"current_y", "--from", "0", "--to", "1"},
       "Error: current_y is the year: it fixes the year's index and no limit follows it" + names},
      {{"avgw_a", "--from", "0", "--to", "1"}, "Error: \"avgw_a\" is not an input of the procedure" + names},
      {{"Bobs_a", "--from", "5", "--to", "1"}, "Error: --from must be below --to\n"},
      {{"Bobs_a", "--from", "1", "--to", "1"}, "Error: --from must be below --to\n"},
      {{"Bobs_a", "--from", "nan", "--to", "1"}, "Error: --from and --to must be finite numbers\n"},
      {{"Bobs_a", "--from", "-1e308", "--to", "1e308"},
       "Error: the span from --from to --to is too large for a double\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--steps", "0"},
       "--steps: 0 is not a decimal whole number from 1 to 1000000\nRun with --help for more information.\n"},
      {{"Bobs_a", "--to", "1"}, "--from is required\nRun with --help for more information.\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--csv", "TIDRA_Survey.dat"},
       "Error: the CSV TIDRA_Survey.dat would replace the input file TIDRA_Survey.dat; choose another "
       "name\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--svg", "./sub/../TIDRA_Constraints.dat"},
       "Error: the chart ./sub/../TIDRA_Constraints.dat would replace the input file TIDRA_Constraints.dat; "
       "choose another name\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--csv", "TAC.out"},
       "Error: the CSV TAC.out would take the name of tidra's limits, TAC.out; choose another name\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--csv", "a.txt", "--svg", "a.txt"},
       "Error: the CSV and the chart would be the same file a.txt\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--csv", "-", "--svg", "-"},
       "Error: the CSV and the chart cannot both go to the standard output\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--limits", "TAC_s,TAC4_a"},
       "Error: \"TAC4_a\" is not a limit; --limits takes names among " + limits + "\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--limits", "TAB1,TAB2,TAB1"},
       "Error: --limits names TAB1 twice\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--width", "100"},
       "--width: 100 is not a decimal whole number from 640 to 20000\nRun with --help for more "
       "information.\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--height", "abc"},
       "--height: abc is not a decimal whole number from 400 to 20000\nRun with --help for more "
       "information.\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--by-from", "0"},
       "Error: --by-from, --by-to and --by-steps need --by\n"},
      {with({"--by-from", "0"}), "Error: --by needs --by-from and --by-to\n"},
      {with({"--by-from", "5", "--by-to", "5"}), "Error: --by-from must be below --by-to\n"},
      {with({"--by-from", "0", "--by-to", "inf"}), "Error: --by-from and --by-to must be finite numbers\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--by", "Bobs_a", "--by-from", "0", "--by-to", "1"},
       "Error: --by must name another input than Bobs_a\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--by", "current_y", "--by-from", "0", "--by-to", "1"},
       "Error: current_y is the year: it fixes the year's index and no limit follows it" + names},
      {with({"--by-from", "0", "--by-to", "1", "--limits", "TAC1_a,TAC2_a"}),
       "Error: a heat map (--by) shows one limit; --limits names 2\n"},
      {with({"--by-from", "0", "--by-to", "1", "--steps", "1000", "--by-steps", "1000"}),
       "Error: a heat map of 1001 by 1001 points is too large; at most 250000 points\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "-d", "missing"},
       "Error: the working directory missing does not exist\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--csv", "no/such/dir/c.csv"},
       "Error: cannot create no/such/dir/c.csv: No such file or directory\n"},
      // An empty name is no name, not the default one.
      {{"Bobs_a", "--from", "0", "--to", "1", "--csv", ""}, "Error: the CSV needs a file name\n"},
      {{"Bobs_a", "--from", "0", "--to", "1", "--svg", ""}, "Error: the chart needs a file name\n"},
  };
  for (const refusal_case& rc : cases) {
    std::string line;
    for (const auto& a : rc.args) line += a + " ";
    SCOPED_TRACE(line);
    sandbox box;
    box.copy_example();
    box.write("sub/.keep", "");
    const auto r = run_curve(box, rc.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, rc.err);
    EXPECT_EQ(box.files(),
              (std::vector<std::string>{"TIDRA_Constraints.dat", "TIDRA_Survey.dat", "sub/", "sub/.keep"}));
    EXPECT_EQ(box.read(e2e::survey_file),
              e2e::read_file(e2e::examples_dir / "normal-season" / e2e::survey_file));
  }
}

TEST(CurveEndToEnd, AnOutputThroughALinkToTacOutOrAnInputIsRefused) {
  for (const auto& c : linked_outputs) {
    for (const std::string option : {"--csv", "--svg"}) {
      SCOPED_TRACE(std::string(c.what) + " " + option);
      sandbox box;
      const std::string dir = set_up_linked_output(box, c);
      const auto before = box.files();
      const std::string target = c.target != nullptr ? box.read(c.target) : "";
      const auto r = run_curve(box, {"Bobs_a", "--from", "0", "--to", "1", "-d", dir, option, "r.txt",
                                     option == "--csv" ? "--svg" : "--csv", "other"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: the " + std::string(option == "--csv" ? "CSV" : "chart") + " r.txt " +
                           c.conflict + "; choose another name\n");
      EXPECT_EQ(box.files(), before);
      if (c.target != nullptr) {
        EXPECT_EQ(box.read(c.target), target);
      }
    }
  }
}

TEST(CurveEndToEnd, AMissingInputFileEndsTheRunWithTidrasMessage) {
  sandbox box;
  box.copy_example();
  box.remove(e2e::survey_file);
  const auto r = run_curve(box, {"Bobs_a", "--from", "0", "--to", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error trying to open data input file TIDRA_Survey.dat\n");
  EXPECT_EQ(box.files(), (std::vector<std::string>{"TIDRA_Constraints.dat"}));
}

}  // namespace

namespace {

TEST(CurveEndToEnd, TheChartsInDocsAreTheOnesTheToolMakesNow) {
  // The commands of docs/running.md, run from the top of the source tree.
  const std::vector<std::vector<std::string>> commands = {
      {"Bobs_a", "--from", "0", "--to", "1000", "--steps", "200", "-d", "examples/normal-season", "--units",
       "thousand t", "--svg", "docs/curve-Bobs_a.svg"},
      {"maxinc1_a", "--from", "0", "--to", "300", "--steps", "150", "-d", "examples/normal-season", "--units",
       "thousand t", "--svg", "docs/curve-maxinc1_a.svg"},
      {"Bobs_a",
       "--from",
       "0",
       "--to",
       "2500",
       "--steps",
       "50",
       "--by",
       "NRecobs_a",
       "--by-from",
       "0",
       "--by-to",
       "800",
       "--by-steps",
       "40",
       "-d",
       "examples/normal-season",
       "--units",
       "thousand t",
       "--svg",
       "docs/curve-Bobs_a-by-NRecobs_a.svg"},
  };
  for (const auto& command : commands) {
    const std::string chart = command.back();
    SCOPED_TRACE(chart);
    sandbox box;
    box.copy_example("normal-season", "examples/normal-season");
    box.write("docs/.keep", "");
    const auto r = run_curve(box, command);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(box.read(chart), e2e::read_file(e2e::examples_dir.parent_path() / chart))
        << chart << " is out of date: make it again with the command of docs/running.md";
  }
}

}  // namespace
