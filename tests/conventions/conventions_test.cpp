// The conventions users expect of every program: `--version` prints
// "NAME X.Y.Z" with the build's one version and touches no file, and the
// three tools share one table of exit statuses: 0 when everything was
// evaluated, 1 when the run failed or the command line was wrong, 2 when some
// rows or steps failed and the rest were written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using e2e::contains;
using e2e::sandbox;

const std::string batch_binary = TIDRA_BATCH_BINARY;
const std::string explain_binary = TIDRA_EXPLAIN_BINARY;
const std::string curve_binary = TIDRA_CURVE_BINARY;
const std::string version = TIDRA_PROJECT_VERSION;

e2e::run_result run(const sandbox& box, const std::string& binary, const std::vector<std::string>& args) {
  e2e::run_options options;
  options.binary = binary;
  auto r = box.run(args, options);
  EXPECT_FALSE(r.timed_out);
  return r;
}

TEST(Conventions, EveryProgramPrintsItsNameAndTheBuildsVersionAndNothingElse) {
  const struct {
    std::string binary, name;
    std::vector<std::string> args;
  } cases[] = {
      {e2e::tidra_binary, "tidra", {"--version"}},
      // Before the kit reads its options or the data files.
      {e2e::tidra_binary, "tidra", {"-nohess", "--version"}},
      {batch_binary, "tidra-batch", {"--version"}},
      {explain_binary, "tidra-explain", {"--version"}},
      {curve_binary, "tidra-curve", {"--version"}},
      // Also where the tool's required arguments are missing.
      {curve_binary, "tidra-curve", {"Bobs_a", "--version"}},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.copy_example();
    const auto r = run(box, c.binary, c.args);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.name + " " + version + "\n");
    EXPECT_EQ(r.err, "") << c.name;
    // No TAC.out, no file of the kit, no CSV or chart.
    EXPECT_EQ(box.files(), (std::vector<std::string>{e2e::constraints_file, e2e::survey_file})) << c.name;
  }
  // Three numbers, as CMake's project VERSION gives them.
  int dots = 0;
  for (char ch : version) dots += ch == '.';
  EXPECT_EQ(dots, 2) << version;
}

// --version and --help onto a full disk: the text never reached its reader,
// so the run failed and says so, as when any other output cannot be written.
TEST(Conventions, AVersionOrHelpThatCannotBeWrittenIsAFailedRun) {
  const std::vector<std::pair<std::string, std::string>> programs = {{e2e::tidra_binary, "tidra"},
                                                                     {batch_binary, "tidra-batch"},
                                                                     {explain_binary, "tidra-explain"},
                                                                     {curve_binary, "tidra-curve"}};
  for (const auto& [binary, name] : programs) {
    for (const std::string option : {"--version", name == "tidra" ? "-help" : "--help"}) {
      SCOPED_TRACE(name + " " + option);
      sandbox box;
      box.copy_example();
      const auto r = run(box, "/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", binary, option});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "Error writing standard output: No space left on device\n");
      EXPECT_EQ(box.files(), (std::vector<std::string>{e2e::constraints_file, e2e::survey_file}));
    }
  }
}

// A named output that meets the file-size limit part way: the run fails and
// the file is left empty, so that no half report or half CSV passes for a
// whole one (as TAC.out is emptied).
TEST(Conventions, ANamedOutputThatCannotBeWrittenWholeIsLeftEmpty) {
  const struct {
    std::string what;
    std::string binary;
    std::vector<std::string> args;
    std::string file;
    std::string err;
  } cases[] = {
      {"tidra-explain -o",
       explain_binary,
       {".", "--html", "-o", "r.html"},
       "r.html",
       "Error: cannot write the report to r.html: File too large\n"},
      {"tidra-curve --csv",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "1000", "--csv", "c.csv"},
       "c.csv",
       "Error: cannot write c.csv: File too large\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sandbox box;
    box.copy_example();
    box.write(c.file, "a report of a run before\n");
    std::vector<std::string> args = {"-c", "ulimit -f 1; exec \"$0\" \"$@\"", c.binary};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run(box, "/bin/sh", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(box.read(c.file), "");
  }
}

// The constraints of normal-season with Bstar equal to EC_s (400): a sweep
// of Bobs_s that meets 400 cannot evaluate the blend there.
const char* blend_divides_by_zero =
    "90\n500\n150\n450\n300\n350\n0.2\n0.25\n100\n60\n400\n300\n400\n0.12\n0.9\n1.1\n0.8\n220\n0.6\n5\n10\n"
    "1800\n250\n1.5\n4\n12\n";

// And with Bavg_a 0, which the initial anchovy TAC divides by.
const char* bavg_a_zero =
    "90\n500\n150\n450\n300\n350\n0.2\n0.25\n100\n60\n400\n300\n1200\n0.12\n0.9\n1.1\n0.8\n220\n0.6\n5\n10\n"
    "0\n250\n1.5\n4\n12\n";

const char* survey_header =
    "sim,current_y,Bobs_s,Bobs_a,NRecobs_a,NRecobs_s,C_a0,t,TAC_s_lastyear,TAC_a_lastyear,C_a1,r_sur,r_com";

// An output that meets the file-size limit, or a pipe whose reader has gone,
// is an output that cannot be written: status 1 and a message, as tidra
// gives, never a death by signal without a word.
TEST(Conventions, AnOutputBeyondTheFileSizeLimitOrIntoAClosedPipeIsAFailedRun) {
  const struct {
    std::string what;
    std::string binary;
    std::vector<std::string> args;
    std::string message;  // the run's message, after "Error...: " and before the reason
  } cases[] = {
      {"tidra-batch",
       batch_binary,
       {"--stages", e2e::constraints_file, "seasons.csv"},
       "Error writing the output: "},
      {"tidra-explain, text",
       explain_binary,
       {"."},
       "Error: the report could not be written to standard output"},
      {"tidra-curve, the CSV",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "1000", "--csv", "-"},
       "Error: cannot write the standard output"},
  };
  const struct {
    std::string what;
    std::string shell;  // runs "$0" "$@" with its standard output so
    std::string reason;
  } outputs[] = {
      {"file-size limit", "ulimit -f 1; exec \"$0\" \"$@\" > out.txt", "File too large"},
      // The reader ends at once; the program starts writing after it.
      {"closed pipe", "set -o pipefail; { sleep 0.5; \"$0\" \"$@\"; } | true", "Broken pipe"},
  };
  std::string seasons = std::string(survey_header) + "\n";
  for (int i = 0; i < 200; ++i)
    seasons += std::to_string(i) + ",26,1500,2100,320,20,15,1.5,280,400,5,0.12,0.18\n";
  for (const auto& c : cases) {
    for (const auto& o : outputs) {
      SCOPED_TRACE(c.what + ", " + o.what);
      sandbox box;
      box.copy_example();
      box.write("seasons.csv", seasons);
      std::vector<std::string> args = {"-c", o.shell, c.binary};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const auto r = run(box, "/bin/bash", args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The batch tool names the reason; the others say what failed.
      EXPECT_EQ(r.err, c.message + (c.binary == batch_binary ? o.reason : "") + "\n");
    }
  }
}

TEST(Conventions, TheThreeToolsShareOneTableOfExitStatuses) {
  const std::string season = "26,1500,2100,320,20,15,1.5,280,400,5,0.12,0.18";
  const struct {
    std::string what;
    std::string binary;
    std::vector<std::string> args;
    int status;
    std::string err_part;  // a part of the error stream ("" for none at all)
  } cases[] = {
      {"batch: every row evaluated", batch_binary, {"TIDRA_Constraints.dat", "good.csv"}, 0, ""},
      {"batch: one row failed, the others written",
       batch_binary,
       {"TIDRA_Constraints.dat", "mixed.csv"},
       2,
       ""},
      {"batch: unknown option",
       batch_binary,
       {"--nonsense", "TIDRA_Constraints.dat", "good.csv"},
       1,
       "--nonsense"},
      {"batch: no constraints file", batch_binary, {"missing.dat", "good.csv"}, 1, "missing.dat"},
      {"batch: no survey file", batch_binary, {"TIDRA_Constraints.dat", "missing.csv"}, 1, "missing.csv"},
      {"curve: every step evaluated",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "4000", "--steps", "40", "--csv", "c.csv", "--svg", "c.svg"},
       0,
       ""},
      {"curve: some steps failed, both files written",
       curve_binary,
       {"Bobs_s", "--from", "0", "--to", "800", "--steps", "8", "-d", "blend", "--csv", "c.csv", "--svg",
        "c.svg"},
       2,
       "steps could not be evaluated"},
      {"curve: unknown option",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "1", "--nonsense"},
       1,
       "--nonsense"},
      {"curve: --from above --to",
       curve_binary,
       {"Bobs_a", "--from", "2", "--to", "1"},
       1,
       "--from must be below --to"},
      {"curve: no input files",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "1", "-d", "empty"},
       1,
       "TIDRA_Constraints.dat"},
      {"explain: the season explained", explain_binary, {}, 0, ""},
      {"explain: unknown option", explain_binary, {"--nonsense"}, 1, "--nonsense"},
      {"explain: -wd without its directory", explain_binary, {"-wd"}, 1, ""},
      {"explain: two working directories", explain_binary, {"a", "-wd", "b"}, 1, "two working directories"},
      {"explain: no input files", explain_binary, {"empty"}, 1, "TIDRA_Constraints.dat"},
      {"explain: the season cannot be evaluated",
       explain_binary,
       {"zero", "--json"},
       1,
       "Bavg_a, which is 0"},
  };
  for (const auto& c : cases) {
    sandbox box;
    box.copy_example();
    box.write("good.csv", std::string(survey_header) + "\n1," + season + "\n2," + season + "\n");
    // Row 2 divides by Bavg_a, which its own column sets to 0.
    box.write("mixed.csv", std::string(survey_header) + ",Bavg_a\n1," + season + ",1800\n2," + season +
                               ",0\n3," + season + ",1800\n");
    box.copy_example("normal-season", "blend");
    box.write("blend/TIDRA_Constraints.dat", blend_divides_by_zero);
    box.write("empty/.keep", "");
    box.copy_example("normal-season", "zero");
    box.write("zero/TIDRA_Constraints.dat", bavg_a_zero);
    const auto r = run(box, c.binary, c.args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << c.what;
    }
    if (!c.err_part.empty()) {
      EXPECT_TRUE(contains(r.err, c.err_part)) << c.what << "\n" << r.err;
    }
    if (c.what == "batch: one row failed, the others written") {
      const auto lines = e2e::lines_of(r.out);
      ASSERT_EQ(lines.size(), 4u) << r.out;
      EXPECT_TRUE(contains(lines[2], "Bavg_a")) << lines[2];
      EXPECT_TRUE(e2e::ends_with(lines[1], ",")) << lines[1];
      EXPECT_TRUE(e2e::ends_with(lines[3], ",")) << lines[3];
    }
    if (c.status == 2 && c.binary == curve_binary) {
      EXPECT_TRUE(box.exists("c.csv"));
      EXPECT_TRUE(box.exists("c.svg"));
    }
  }
}

}  // namespace
