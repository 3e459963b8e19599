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
       "Error writing r.html: File too large\n"},
      {"tidra-curve --csv",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "1000", "--csv", "c.csv"},
       "c.csv",
       "Error writing c.csv: File too large\n"},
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

// The constraints of normal-season with one input changed, one number a
// line in the schema's order.
std::string normal_constraints_with(const std::string& name, const std::string& value) {
  std::string text;
  for (const auto& [n, v] : e2e::example_inputs("normal-season"))
    if (tidra::find_input(n) && tidra::find_input(n)->kind == tidra::input_kind::control_parameter)
      text += (n == name ? value : v) + "\n";
  return text;
}

// Bstar equal to EC_s (400): a sweep of Bobs_s that meets 400 cannot
// evaluate the blend there.
std::string blend_divides_by_zero() {
  return normal_constraints_with("Bstar", "400");
}

// And with Bavg_a 0, which the initial anchovy TAC divides by.
std::string bavg_a_zero() {
  return normal_constraints_with("Bavg_a", "0");
}

const char* survey_header =
    "sim,current_y,Bobs_s,Bobs_a,NRecobs_a,NRecobs_s,C_a0,t,TAC_s_lastyear,TAC_a_lastyear,C_a1,r_sur,r_com";

// An output that meets the file-size limit, a full device, or a pipe whose
// reader has gone, is an output that cannot be written: status 1 and a
// message naming the output and the system's reason in the words tidra
// uses, never a death by signal without a word, nor a message without the
// reason.
TEST(Conventions, AnOutputThatCannotBeWrittenIsAFailedRunNamingTheOutputAndTheReason) {
  const struct {
    std::string what;
    std::string binary;
    std::vector<std::string> args;
  } cases[] = {
      {"tidra-batch", batch_binary, {"--stages", e2e::constraints_file, "seasons.csv"}},
      {"tidra-explain, text", explain_binary, {"."}},
      {"tidra-explain, --html", explain_binary, {".", "--html"}},
      {"tidra-explain, --json", explain_binary, {".", "--json"}},
      {"tidra-curve, the CSV", curve_binary, {"Bobs_a", "--from", "0", "--to", "1000", "--csv", "-"}},
      {"tidra-curve, the chart",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "1000", "--csv", "/dev/null", "--svg", "-"}},
  };
  const struct {
    std::string what;
    std::string shell;  // runs "$0" "$@" with its standard output so
    std::string reason;
  } outputs[] = {
      {"file-size limit", "ulimit -f 1; exec \"$0\" \"$@\" > out.txt", "File too large"},
      {"full device", "exec \"$0\" \"$@\" > /dev/full", "No space left on device"},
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
      EXPECT_EQ(r.err, "Error writing standard output: " + o.reason + "\n");
    }
  }
  // A named output of the tools: a full device, or a file beyond the limit.
  const struct {
    std::string what;
    std::string binary;
    std::vector<std::string> args;
    std::string output;
  } named[] = {
      {"tidra-explain -o", explain_binary, {".", "-o"}, "r.txt"},
      {"tidra-explain --html -o", explain_binary, {".", "--html", "-o"}, "r.html"},
      {"tidra-curve --csv", curve_binary, {"Bobs_a", "--from", "0", "--to", "1000", "--csv"}, "c.csv"},
      {"tidra-curve --svg",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "1000", "--csv", "/dev/null", "--svg"},
       "c.svg"},
  };
  for (const auto& c : named) {
    for (const bool device : {true, false}) {
      SCOPED_TRACE(c.what + (device ? ", a full device" : ", the file-size limit"));
      sandbox box;
      box.copy_example();
      const std::string path = device ? "/dev/full" : c.output;
      std::vector<std::string> args = {
          "-c", device ? "exec \"$0\" \"$@\"" : "ulimit -f 1; exec \"$0\" \"$@\"", c.binary};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back(path);
      const auto r = run(box, "/bin/bash", args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error writing " + path + ": " +
                           (device ? "No space left on device" : "File too large") + "\n");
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
    box.write("blend/TIDRA_Constraints.dat", blend_divides_by_zero());
    box.write("empty/.keep", "");
    box.copy_example("normal-season", "zero");
    box.write("zero/TIDRA_Constraints.dat", bavg_a_zero());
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

namespace {

// Every program names the working directory the same ways: a positional DIR,
// tidra's -wd DIR and --wd DIR (and the spellings a tool had before); the
// same season gives the same output whichever is used.
TEST(Conventions, EveryToolTakesTheWorkingDirectoryAsDirOrWd) {
  sandbox box;
  box.copy_example("normal-season", "season");
  box.write("seasons.csv", e2e::read_file(std::string(TIDRA_EXAMPLES_DIR) + "/seasons.csv"));
  const std::vector<std::string> curve = {"Bobs_a", "--from", "0", "--to",  "900",      "--steps",
                                          "3",      "--csv",  "-", "--svg", "/dev/null"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const struct {
    std::string binary;
    std::vector<std::vector<std::string>> spellings;  // each gives the output of the first
  } tools[] = {
      {explain_binary, {{"season"}, {"-wd", "season"}, {"--wd", "season"}}},
      {curve_binary,
       {with(curve, {"season"}), with(curve, {"-wd", "season"}), with(curve, {"--wd", "season"}),
        with(curve, {"-d", "season"}), with(curve, {"--directory", "season"})}},
      {batch_binary,
       {{"season/TIDRA_Constraints.dat", "seasons.csv"},
        {"season", "seasons.csv"},
        {"-wd", "season", "seasons.csv"},
        {"--wd", "season", "seasons.csv"}}},
  };
  for (const auto& t : tools) {
    const auto first = run(box, t.binary, t.spellings.front());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out, "");
    for (const auto& args : t.spellings) {
      const auto r = run(box, t.binary, args);
      EXPECT_EQ(r.status, 0) << args[0] << " " << r.err;
      EXPECT_EQ(r.out, first.out) << t.binary << " " << args[0];
    }
  }
  // tidra takes the same three (its limits go to TAC.out in the current directory).
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-nohess", "-wd", "season"},
                                               {"-nohess", "--wd", "season"},
                                               {"-nohess", "season"}}) {
    box.remove("TAC.out");
    const auto r = run(box, e2e::tidra_binary, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(box.read("TAC.out"), e2e::season_limits()) << args[1];
  }
}

// One wording for an argument a tool does not take, and for two different
// working directories.
TEST(Conventions, EveryToolRefusesAnExtraArgumentInOneWording) {
  sandbox box;
  box.copy_example("normal-season", "season");
  const struct {
    std::string binary;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {explain_binary,
       {"season", "x"},
       "Error: the argument \"x\" was not expected; tidra-explain takes one working directory: DIR, -wd DIR "
       "or "
       "--wd DIR\n"},
      {explain_binary,
       {"season", "x", "y"},
       "Error: the arguments \"x\" and \"y\" were not expected; tidra-explain takes one working directory: "
       "DIR, "
       "-wd DIR or --wd DIR\n"},
      {curve_binary,
       {"Bobs_a", "season", "x", "--from", "0", "--to", "1"},
       "Error: the argument \"x\" was not expected; tidra-curve takes one input to sweep and one working "
       "directory: INPUT [DIR], -d DIR, -wd DIR or --wd DIR\n"},
      {batch_binary,
       {"season", "a.csv", "x"},
       "Error: the argument \"x\" was not expected; tidra-batch takes the constraints (a file, DIR, -wd DIR "
       "or "
       "--wd DIR) and one survey CSV\n"},
      {batch_binary,
       {"-wd", "season", "a.csv", "x"},
       "Error: the argument \"x\" was not expected; tidra-batch takes the constraints (a file, DIR, -wd DIR "
       "or "
       "--wd DIR) and one survey CSV\n"},
      {explain_binary,
       {"season", "--wd", "other"},
       "Error: two working directories given: season (DIR) and other (--wd)\n"},
      {curve_binary,
       {"Bobs_a", "season", "-d", "other", "--from", "0", "--to", "1"},
       "Error: two working directories given: season (DIR) and other (-d)\n"},
      // A file where the working directory should be says what it is.
      {explain_binary,
       {"season/TIDRA_Survey.dat"},
       "Error: the working directory season/TIDRA_Survey.dat is a file, not a directory\n"},
      {curve_binary,
       {"Bobs_a", "season/TIDRA_Survey.dat", "--from", "0", "--to", "1", "--csv", "-"},
       "Error: the working directory season/TIDRA_Survey.dat is a file, not a directory\n"},
      {explain_binary, {"nowhere"}, "Error: the working directory nowhere does not exist\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(box, c.binary, c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // tidra-explain's report shows what could be read, on standard output.
    if (c.binary != explain_binary) {
      EXPECT_EQ(r.out, "") << c.args[0];
    }
    EXPECT_TRUE(e2e::ends_with(r.err, c.err)) << r.err;
  }
}

// tidra-curve: an empty number is refused by name, not taken as 0; a span
// too small for its steps is refused, not written with repeated rows.
TEST(Conventions, CurveRefusesAnEmptyNumberAndASpanItCannotStep) {
  sandbox box;
  box.copy_example();
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"Bobs_a", "--from", "", "--to", "5"}, "--from: an empty value is not a number\n"},
      {{"Bobs_a", "--from", "0", "--to", ""}, "--to: an empty value is not a number\n"},
      {{"Bobs_a", "--from", "0", "--to", "5", "--steps", ""}, "--steps: an empty value is not a number\n"},
      {{"Bobs_a", "--from", "0", "--to", "5", "--by", "NRecobs_a", "--by-from", "", "--by-to", "5"},
       "--by-from: an empty value is not a number\n"},
      {{"Bobs_a", "--from", "0", "--to", "5", "--by", "NRecobs_a", "--by-from", "0", "--by-to", "5",
        "--by-steps", ""},
       "--by-steps: an empty value is not a number\n"},
      {{"Bobs_a", "--from", "0", "--to", "5e-324", "--steps", "1000"},
       "Error: from 0 to 5e-324 the 1001 points of --steps 1000 cannot all be told apart as doubles; take "
       "fewer "
       "steps or a wider span\n"},
      {{"Bobs_a", "--from", "0", "--to", "5", "--by", "NRecobs_a", "--by-from", "1", "--by-to",
        "1.0000000000000002", "--by-steps", "2"},
       "Error: from 1 to 1.0000000000000002 the 3 points of --by-steps 2 cannot all be told apart as "
       "doubles; "
       "take fewer steps or a wider span\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(box, curve_binary, c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_TRUE(e2e::contains(r.err, c.err)) << r.err;
    EXPECT_EQ(box.files(), (std::vector<std::string>{e2e::constraints_file, e2e::survey_file}));
  }
  // A span with just enough doubles is stepped: N + 1 rows, each its own.
  const auto r =
      run(box, curve_binary,
          {"Bobs_a", "--from", "0", "--to", "1e-323", "--steps", "2", "--csv", "-", "--svg", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2e::lines_of(r.out).size(), 4u) << r.out;
}

// tidra-batch --serve answers every line, a blank one too, with one line.
TEST(Conventions, BatchServeAnswersABlankLine) {
  sandbox box;
  box.copy_example();
  const std::string csv = e2e::read_file(std::string(TIDRA_EXAMPLES_DIR) + "/seasons.csv");
  const auto lines = e2e::lines_of(csv);
  box.write("a.csv", lines[0] + "\n" + lines[1] + "\n\n" + lines[2] + "\r\n\r\n");
  const auto r = run(box, batch_binary, {"--serve", e2e::constraints_file, "a.csv"});
  EXPECT_EQ(r.status, 2) << r.err;
  const auto out = e2e::lines_of(r.out);
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out[2], ",,,,,,,,,,,row 2 is a blank line where a season of 14 fields was expected");
  EXPECT_EQ(out[4], ",,,,,,,,,,,row 4 is a blank line where a season of 14 fields was expected");
  // A file's blank lines are skipped, as before.
  const auto b = run(box, batch_binary, {e2e::constraints_file, "a.csv"});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(e2e::lines_of(b.out).size(), 3u);
}

}  // namespace
