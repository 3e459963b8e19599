// The program as a user runs it: the command line, the files a run reads
// and leaves, its messages and exit codes; and the kit's run driver through
// its test model.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::run_options;
using e2e::run_result;
using strings = std::vector<std::string>;

using e2e::contains;
using e2e::ends_with;

// The text is compared character for character with the end of standard error, so its spelling and
// spacing have to stay exactly as the program prints them.
const char* const zero_hessian =
    " Hessian is 0 in row 1\n"
    " This means that the derivative if proabably identically 0  for this parameter\n";
// The plain run must print this message and still exit with 0: the absence of tidra.dat does not
// stop a run.
const char* const default_datafile_error = "Error trying to open data input file tidra.dat\n";
const char* const invalid_input_option = "Invalid input data command line option -- ignored\n";

using e2e::limit_labels;

// `blocks` blocks of the nine limits, each a label and a number.
void expect_limit_blocks(const std::string& tac, std::size_t blocks) {
  // The ASSERT lines below leave just this helper when they fail; the calling test carries on with
  // its next statement.
  const auto lines = e2e::lines_of(tac);
  // The count is checked first, so a surplus or missing line is reported with the whole text and
  // not as a wrong label further down. Three blocks, for example, need exactly 27 lines.
  ASSERT_EQ(lines.size(), 9 * blocks) << tac;
  ASSERT_TRUE(ends_with(tac, "\n")) << tac;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The labels repeat with period nine: the tenth line, i = 9, is compared with label 0 again
    // and starts the second block.
    const std::string& label = limit_labels[i % 9];
    ASSERT_EQ(lines[i].compare(0, label.size(), label), 0) << "line " << i + 1 << ": " << lines[i];
    const std::string number = lines[i].substr(label.size());
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    // The number has to fill the rest of the line. The test for an empty string is needed because
    // strtod then stops at once on the terminating zero, which would otherwise pass as a fully
    // read number; isfinite turns away "inf" and "nan", which strtod accepts.
    EXPECT_TRUE(!number.empty() && *end == '\0' && std::isfinite(v)) << "line " << i + 1 << ": " << lines[i];
  }
}

std::string repeated(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

// TAC.out of a run without options on the normal season.
const std::string& plain_limits() {
  // The function-local static makes the reference run happen once per test process, on first use.
  // When the lambda throws, the static stays uninitialised and the next caller tries the run
  // again.
  static const std::string limits = [] {
    // A sandbox of its own keeps the reference run apart from the files of the test that asks for
    // it.
    e2e::sandbox box;
    box.copy_example();
    const auto r = box.run({});
    if (r.status != 0) throw std::runtime_error("the plain run failed: " + r.err);
    return box.read("TAC.out");
  }();
  return limits;
}

// Replaces the one line of `file` that reads `old_line` with `new_line`, or
// removes it when there is none.
void replace_line(const e2e::sandbox& box, const std::string& file, const std::string& old_line,
                  const std::optional<std::string>& new_line) {
  // The new content is gathered in memory and written back at the very end, so a failed match
  // leaves the file as it was. The replacement may hold line breaks itself: "2100\n2100" turns one
  // line into two.
  std::string text;
  int found = 0;
  for (const auto& line : e2e::lines_of(box.read(file))) {
    if (line == old_line) {
      // The match is counted before the removal branch skips the line, so a removed line counts as
      // found too.
      ++found;
      if (!new_line) continue;
      text += *new_line + "\n";
    } else {
      text += line + "\n";
    }
  }
  // Exactly one match is required. With none the test would run on unchanged input, and with two
  // it would change an input it did not mean to; both end in an exception that gives the count.
  if (found != 1)
    throw std::runtime_error(file + " has " + std::to_string(found) + " lines \"" + old_line + "\"");
  box.write(file, text);
}

// The value below the line "# <name>:" of a parameter file.
std::optional<double> par_value(const std::string& par, const std::string& name) {
  const auto lines = e2e::lines_of(par);
  // The bound i + 1 < size keeps lines[i + 1] in range, so a name on the last line counts as not
  // found, and it does not wrap round when the file is empty.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != "# " + name + ":") continue;
    char* end = nullptr;
    const double v = std::strtod(lines[i + 1].c_str(), &end);
    // strtod leaves end at the start when it converts nothing, which tells an unreadable value
    // from a real 0. Text after a number is tolerated here, and the first matching name decides.
    if (end == lines[i + 1].c_str()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::string joined(const strings& items) {
  std::string s;
  // The separator depends on what has been gathered so far, so no space is put in front of the
  // first item.
  for (const auto& i : items) s += (s.empty() ? "" : " ") + i;
  return s;
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own sandbox.
// The derived classes below add a parameter or the test model and share this box and run().
class run_frame : public ::testing::Test {
 protected:
  // Runs and checks that none of the kit's temporary files is left behind.
  run_result run(const strings& args, const run_options& options = {}) {
    // The checks in this function are EXPECT ones because an ASSERT returns without a value and
    // cannot be used in a function that returns a result. The caller therefore gets the result
    // even after a failed check.
    auto r = box.run(args, options);
    EXPECT_FALSE(r.timed_out) << joined(args);
    // The options go along because a test can send the temporary files to other directories
    // through ADTMP and ADTMP1 in options.env.
    const auto left = e2e::temporary_files_left(box, options);
    EXPECT_TRUE(left.empty()) << "after " << joined(args) << ": " << joined(left);
    return r;
  }

  e2e::sandbox box;
};

// --- The plain run and the estimation options ---

TEST_F(run_frame, PlainRunWritesTheLimitsAndTheKitFiles) {
  box.copy_example();
  const auto r = run({});
  ASSERT_EQ(r.status, 0) << r.err;
  // The complete list is compared, order included, so one additional file left in the directory
  // fails the test just as a missing one does.
  EXPECT_EQ(box.files(), (strings{"TAC.out", "TIDRA_Constraints.dat", "TIDRA_Survey.dat", "admodel.dep",
                                  "admodel.hes", "tidra.bar", "tidra.log", "tidra.par", "tidra.rep"}));
  expect_limit_blocks(box.read("TAC.out"), 1);
  EXPECT_EQ(box.read("tidra.rep"), "");
  EXPECT_EQ(box.read("tidra.log"), "");
  EXPECT_TRUE(contains(r.out, "Estimating row 1 out of 1 for hessian")) << r.out;
  // The Hessian message must be the last thing on standard error, whereas the message about the
  // data file may stand anywhere in it.
  EXPECT_TRUE(ends_with(r.err, zero_hessian)) << r.err;
  EXPECT_TRUE(contains(r.err, default_datafile_error)) << r.err;
}

class estimation_only : public run_frame, public ::testing::WithParamInterface<const char*> {};

TEST_P(estimation_only, GivesTheSameLimitsWithoutTheHessianStep) {
  box.copy_example();
  const auto r = run({GetParam()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The limits are compared as text with those of the run without options, so a difference in a
  // single printed digit counts.
  EXPECT_EQ(box.read("TAC.out"), plain_limits());
  EXPECT_FALSE(box.exists("admodel.hes"));
  EXPECT_FALSE(box.exists("admodel.dep"));
  EXPECT_TRUE(box.exists("tidra.par"));
  EXPECT_FALSE(contains(r.err, "Hessian is 0")) << r.err;
  EXPECT_FALSE(contains(r.out, "for hessian")) << r.out;
}

// GoogleTest allows letters, digits and underscores in the name of a test, so the leading dash is
// cut off: "-nohess" becomes "nohess".
INSTANTIATE_TEST_SUITE_P(Options, estimation_only, ::testing::Values("-nohess", "-est"),
                         [](const auto& tp) { return std::string(tp.param).substr(1); });

TEST_F(run_frame, NoestLeavesTheLimitsEmptyAndWritesNoReport) {
  box.copy_example();
  const auto r = run({"-noest"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The existence check comes first so that the comparison below speaks of a file that was created
  // and left empty.
  ASSERT_TRUE(box.exists("TAC.out"));
  EXPECT_EQ(box.read("TAC.out"), "");
  EXPECT_FALSE(box.exists("tidra.rep"));
  EXPECT_FALSE(box.exists("tidra.par"));
  EXPECT_FALSE(box.exists("admodel.hes"));
}

// --- The usage text and the program name ---

class usage_text : public run_frame, public ::testing::WithParamInterface<const char*> {};

TEST_P(usage_text, IsPrintedAndNothingIsCreated) {
  box.copy_example();
  box.write("TAC.out", "Sardine TAC: 1\n");  // an earlier run's, left as it is
  const auto before = box.files();
  const auto r = run({GetParam()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.files(), before);
  EXPECT_EQ(box.read("TAC.out"), "Sardine TAC: 1\n");

  const auto lines = e2e::lines_of(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0].rfind("kelp ", 0), 0u) << lines[0];
  EXPECT_TRUE(lines[0].size() > 5 && lines[0][5] >= '0' && lines[0][5] <= '9') << "no version: " << lines[0];
  EXPECT_EQ(lines[1], " USAGE--tidra options");
  EXPECT_EQ(lines[2], " where an option consists of -option_tag followed by arguments if necessary");
  for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(" -", 0), 0u) << lines[i];

  const struct {
    const char* option;
    const char* text;
  } rows[] = {{"-nohess", "don't do hessian or delta method for std dev"},
              {"-ainp NAME", "change default ascii input parameter file name to NAME"},
              {"-maxph N", "increase the maximum phase number to N"},
              {"-mceval", "Go throught the saved mcmc values from a previous mcsave"},
              {"-? or -help", "this message"},
              // The program's own, after the kit's.
              {"-wd DIR, --wd DIR or DIR", "read the input files from DIR and write the kit's files there"},
              {"--version", "the program's name and version"}};
  for (const auto& row : rows) {
    bool found = false;
    for (const auto& line : lines) found = found || (contains(line, row.option) && contains(line, row.text));
    EXPECT_TRUE(found) << "no usage line for " << row.option << "\n" << r.out;
  }
}

// A question mark is not allowed in a test name, so the character after the dash picks a word for
// it.
INSTANTIATE_TEST_SUITE_P(Options, usage_text, ::testing::Values("-help", "-?"), [](const auto& tp) {
  return std::string(tp.param[1] == '?' ? "question" : "help");
});

TEST_F(run_frame, ProgramNameComesFromTheFirstArgument) {
  box.copy_example();
  fs::create_directories(box.path("runs"));
  // The link has a directory and an extension, and the checks below expect both to be dropped from
  // the program name: runs/tac.final gives tac.rep, not tac.final.rep, and the files land in the
  // working directory, not in runs. TAC.out keeps its name whatever the program is called.
  fs::create_symlink(e2e::tidra_binary, box.path("runs/tac.final"));
  run_options as_tac;
  as_tac.binary = box.path("runs/tac.final").string();

  const auto r = run({}, as_tac);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"tac.rep", "tac.par", "tac.log", "TAC.out"}) EXPECT_TRUE(box.exists(name)) << name;
  for (const char* name : {"tidra.rep", "tidra.par", "tidra.log"}) EXPECT_FALSE(box.exists(name)) << name;
  EXPECT_EQ(box.read("TAC.out"), plain_limits());

  const auto help = run({"-help"}, as_tac);
  EXPECT_EQ(help.status, 0);
  const auto lines = e2e::lines_of(help.out);
  ASSERT_GE(lines.size(), 2u) << help.out;
  EXPECT_EQ(lines[1], " USAGE--tac options");
}

// --- The working directory and the data-file options ---

class working_directory : public run_frame, public ::testing::WithParamInterface<const char*> {};

TEST_P(working_directory, ReadsAndWritesTheKitFilesThereAndTheLimitsHere) {
  // The example is put in the subdirectory alone, so the run can succeed only if it reads its
  // inputs there.
  box.copy_example("normal-season", "sub");
  const auto r = run({"-wd", GetParam()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Here: the limits only.
  strings here;
  // Entries of the subdirectory are listed with a slash in their path and are left out. The
  // directory itself is listed as "sub/" and needs the second condition to stay in.
  for (const auto& f : box.files())
    if (f.find('/') == std::string::npos || f == "sub/") here.push_back(f);
  EXPECT_EQ(here, (strings{"TAC.out", "sub/"}));
  EXPECT_EQ(box.read("TAC.out"), plain_limits());
  for (const char* name : {"sub/tidra.rep", "sub/tidra.par", "sub/tidra.log", "sub/admodel.hes"})
    EXPECT_TRUE(box.exists(name)) << name;
  // An accepted directory must not set off the message that a -wd without a usable value gives.
  EXPECT_FALSE(contains(r.err, invalid_input_option)) << r.err;
}

// For "sub" index 3 is the terminating zero of the string, so the character can be read for both
// spellings.
INSTANTIATE_TEST_SUITE_P(Spellings, working_directory, ::testing::Values("sub", "sub/"),
                         [](const auto& tp) { return std::string(tp.param[3] == '/' ? "slash" : "plain"); });

// The tools' spellings of the working directory, --wd DIR, --wd=DIR and one
// DIR alone, are tidra's -wd DIR: the limits of DIR's season, though the
// current directory holds another season; the same trace, and the kit's
// files in DIR. The kit's options keep their values ("-ind X", "-maxph 2"):
// none is taken for a DIR.
TEST_F(run_frame, TheToolsSpellingsOfTheWorkingDirectoryAreThoseOfWd) {
  box.copy_example();  // the normal season here, the low-biomass one in "low"
  box.copy_example("low-biomass-season", "low");
  const std::string low_limits = e2e::season_limits("low-biomass-season");
  ASSERT_NE(low_limits, e2e::season_limits());
  const struct {
    strings options;     // around the working directory
    std::size_t blocks;  // of limits in TAC.out
  } runs[] = {
      {{"-nohess"}, 1},
      {{"-nohess", "-ind", "no-such.dat", "-maxph", "2", "-phase", "1", "-mcmc", "5"}, 2},
  };
  const strings spellings[] = {{"--wd", "low"}, {"--wd=low"}, {"low"}, {"low/"}, {"-wd", "low", "low"}};
  for (const auto& c : runs) {
    strings with_wd = c.options;
    with_wd.insert(with_wd.end(), {"-wd", "low"});
    const auto expected = run(with_wd);
    ASSERT_EQ(expected.status, 0) << expected.err;
    const std::string limits = box.read("TAC.out");
    EXPECT_EQ(limits, repeated(low_limits, static_cast<int>(c.blocks)));
    for (const auto& spelling : spellings) {
      for (const bool before : {true, false}) {
        strings args = before ? spelling : c.options;
        args.insert(args.end(), before ? c.options.begin() : spelling.begin(),
                    before ? c.options.end() : spelling.end());
        SCOPED_TRACE(joined(args));
        box.remove("TAC.out");
        box.remove("low/tidra.rep");
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, expected.err);
        EXPECT_EQ(box.read("TAC.out"), limits);
        EXPECT_TRUE(box.exists("low/tidra.rep"));
        EXPECT_FALSE(box.exists("tidra.rep"));
      }
    }
  }
}

// A DIR that is not a directory is refused before the run touches any file:
// the TAC.out of an earlier run is left as it was, and none is made where
// there was none. So is the same argument after an option the kit does not
// know (it takes no value). Two directories are refused alike.
TEST_F(run_frame, APositionalThatIsNoDirectoryIsRefusedAndNothingIsWritten) {
  box.copy_example();
  box.copy_example("low-biomass-season", "low");
  const struct {
    strings args;
    std::string err;
  } cases[] = {
      {{"-nohess", "nohess"}, "Error: the working directory nohess does not exist\n"},
      {{"-nohess", "--maxph", "2"}, "Error: the working directory 2 does not exist\n"},
      {{"-nohess", "TIDRA_Survey.dat"},
       "Error: the working directory TIDRA_Survey.dat is a file, not a directory\n"},
      {{"-nohess", "low/TIDRA_Survey.dat/x"},
       "Error: the working directory low/TIDRA_Survey.dat/x does not exist\n"},
      {{"-nohess", "-wd", "low", "nowhere"},
       "Error: two working directories given: nowhere (DIR) and low (-wd)\n"},
      {{"-nohess", "low", "."}, "Error: two working directories given: low (DIR) and . (DIR)\n"},
      {{"-nohess", "-wd", ".", "--wd", "low"},
       "Error: two working directories given: . (-wd) and low (--wd)\n"},
  };
  for (const bool earlier : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(joined(c.args) + (earlier ? " (TAC.out of a run before)" : ""));
      if (earlier)
        box.write("TAC.out", "Sardine TAC: 1\n");
      else
        box.remove("TAC.out");
      const auto before = box.files();
      const auto r = run(c.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(box.files(), before);
      if (earlier) {
        EXPECT_EQ(box.read("TAC.out"), "Sardine TAC: 1\n");
      }
    }
  }
}

struct ignored_option_case {
  const char* name;
  strings args;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be shown as the raw bytes of the object.
void PrintTo(const ignored_option_case& c, std::ostream* os) {
  *os << c.name;
}

class ignored_input_option : public run_frame, public ::testing::WithParamInterface<ignored_option_case> {};

// A -wd or -ind at the end of the command line has no value, and in "-wd -nohess" the next word is
// an option and is not taken as a directory. In these cases the run must stay in the current
// directory and give the plain limits.
TEST_P(ignored_input_option, IsReportedAndTheRunGoesOnHere) {
  box.copy_example();
  const auto r = run(GetParam().args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, invalid_input_option)) << r.err;
  EXPECT_EQ(box.read("TAC.out"), plain_limits());
  EXPECT_TRUE(box.exists("tidra.rep"));
  EXPECT_TRUE(box.exists("tidra.par"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ignored_input_option,
                         ::testing::Values(ignored_option_case{"wd_last", {"-wd"}},
                                           ignored_option_case{"wd_before_option", {"-wd", "-nohess"}},
                                           ignored_option_case{"two_dash_wd_last", {"--wd"}},
                                           ignored_option_case{"two_dash_wd_before_option",
                                                               {"--wd", "-nohess"}},
                                           ignored_option_case{"two_dash_wd_empty", {"--wd="}},
                                           ignored_option_case{"ind_last", {"-ind"}}),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct missing_par_case {
  const char* name;
  strings args;
  const char* message;
};
void PrintTo(const missing_par_case& c, std::ostream* os) {
  *os << c.name;
}

// A start value of the ascii parameter file that cannot be read is named
// with its line, and no limit is left.
class unreadable_parameter_input : public run_frame,
                                   public ::testing::WithParamInterface<missing_par_case> {};

TEST_P(unreadable_parameter_input, StopsTheRunNamingTheLine) {
  box.copy_example();
  box.write("abc.pin", "# start values\nabc\n");
  box.write("short.pin", "# start values\n\n");
  // A number of 9000 digits goes past the limit of 8000 characters that the message states.
  box.write("long.pin", "# start values\n" + std::string(9000, '1') + "\n");
  const auto r = run(GetParam().args);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.err, GetParam().message)) << r.err;
  // The run may stop before or after TAC.out is created, so a missing file and an empty one are
  // both accepted.
  EXPECT_EQ(box.exists("TAC.out") ? box.read("TAC.out") : "", "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, unreadable_parameter_input,
    ::testing::Values(
        missing_par_case{"not_a_number",
                         {"-ainp", "abc.pin"},
                         "Error reading ascii input par file abc.pin line 2: value 1 of 1 is not a "
                         "number: \"abc\"\n"},
        missing_par_case{"value_missing",
                         {"-ainp", "short.pin"},
                         "Error reading ascii input par file short.pin line 2: value 1 of 1 is "
                         "missing\n"},
        missing_par_case{"value_too_long",
                         {"-ainp", "long.pin"},
                         "Error reading ascii input par file long.pin line 2: value 1 of 1 is longer "
                         "than 8000 characters\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Option values that cannot be used ---

struct bad_value_case {
  const char* name;
  strings args;
  const char* message;
};
void PrintTo(const bad_value_case& c, std::ostream* os) {
  *os << c.name;
}

class bad_option_value : public run_frame, public ::testing::WithParamInterface<bad_value_case> {};

// A value that cannot be used must not stop the run or change its result: the exit code stays 0
// and the limits equal the plain ones.
TEST_P(bad_option_value, IsReportedAndIgnored) {
  box.copy_example();
  const auto r = run(GetParam().args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The added line break makes the message end its line, so further text after "ignored" would
  // fail the test.
  EXPECT_TRUE(contains(r.err, std::string(GetParam().message) + "\n")) << r.err;
  EXPECT_EQ(box.read("TAC.out"), plain_limits());
}

// The expected texts differ in small ways, such as one or two spaces before the dashes and whether
// they open with "Usage", and have to match as they stand. "12abc" shows that a number with
// trailing letters is refused as a whole and not read as 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, bad_option_value,
    ::testing::Values(
        bad_value_case{
            "maxfn_letters", {"-maxfn", "abc"}, "Usage -maxfn option needs positive integer  -- ignored"},
        bad_value_case{
            "maxfn_zero", {"-maxfn", "0"}, "Usage -maxfn option needs positive integer  -- ignored"},
        bad_value_case{
            "maxfn_trailing", {"-maxfn", "12abc"}, "Usage -maxfn option needs positive integer  -- ignored"},
        bad_value_case{"maxfn_last", {"-maxfn"}, "Usage -maxfn option needs positive integer  -- ignored"},
        bad_value_case{"ams_negative", {"-ams", "-5"}, "-ams option needs positive integer -- ignored"},
        bad_value_case{"cbs_letter", {"-cbs", "x"}, "-cbs option needs positive integer -- ignored"},
        bad_value_case{"gbs_zero", {"-gbs", "0"}, "-gbs option needs positive integer -- ignored"},
        bad_value_case{
            "crit_letters", {"-crit", "abc"}, "Usage -crit option needs positive number  -- ignored"},
        bad_value_case{"crit_zero", {"-crit", "0"}, "Usage -crit option needs positive number  -- ignored"},
        bad_value_case{"iprint_negative",
                       {"-iprint", "-1"},
                       "Usage -iprint option needs non-negative integer  -- ignored"},
        bad_value_case{"lmn_zero", {"-lmn", "0"}, "Usage -lmn option needs positive integer  -- ignored"},
        bad_value_case{
            "maxph_zero", {"-maxph", "0"}, "Usage -maxph option needs positive integer  -- ignored"},
        bad_value_case{"phase_letters", {"-phase", "x"}, "Usage -phase option needs integer  -- ignored"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Phases ---

TEST_F(run_frame, MaximumPhaseGivesOneReportPassPerPhase) {
  box.copy_example();
  const auto r = run({"-maxph", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Passes before the last one number their files, r01 and r02, while the last pass uses the plain
  // extension. That is why three phases leave no r03.
  for (const char* name : {"tidra.r01", "tidra.r02", "tidra.rep", "tidra.p01", "tidra.p02", "tidra.par",
                           "tidra.b01", "tidra.b02", "tidra.bar"})
    EXPECT_TRUE(box.exists(name)) << name;
  EXPECT_FALSE(box.exists("tidra.r03"));
  expect_limit_blocks(box.read("TAC.out"), 3);
  // A pass adds its block to TAC.out and does not replace the earlier ones. The three blocks are
  // identical here, so the file is the plain one three times over, 27 lines.
  EXPECT_EQ(box.read("TAC.out"), repeated(plain_limits(), 3));
}

TEST_F(run_frame, StartPhaseSkipsTheEarlierPasses) {
  box.copy_example();
  const auto r = run({"-phase", "2", "-maxph", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Set current phase to 2\n")) << r.out;
  for (const char* name : {"tidra.r02", "tidra.rep", "tidra.p02", "tidra.par"})
    EXPECT_TRUE(box.exists(name)) << name;
  for (const char* name : {"tidra.r01", "tidra.p01", "tidra.b01"}) EXPECT_FALSE(box.exists(name)) << name;
  // Starting at phase 2 of 3 leaves passes 2 and 3, hence two blocks.
  EXPECT_EQ(box.read("TAC.out"), repeated(plain_limits(), 2));
}

// --- The input files ---

class missing_input_file : public run_frame, public ::testing::WithParamInterface<const char*> {};

TEST_P(missing_input_file, StopsTheRunWithAnEmptyLimitsFile) {
  box.copy_example();
  box.remove(GetParam());
  const auto r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, std::string("Error trying to open data input file ") + GetParam() + "\n"))
      << r.err;
  // TAC.out must exist although an input is missing, so an empty limits file is the mark of a run
  // that stopped.
  ASSERT_TRUE(box.exists("TAC.out"));
  EXPECT_EQ(box.read("TAC.out"), "");
}

INSTANTIATE_TEST_SUITE_P(Files, missing_input_file,
                         ::testing::Values(e2e::constraints_file, e2e::survey_file), [](const auto& tp) {
                           // "TIDRA_" is six characters long. In TIDRA_Survey.dat the dot is at
                           // index 12, so substr(6, 6) gives "Survey"; the dot itself could not be
                           // part of a test name.
                           const std::string name = tp.param;
                           return name.substr(6, name.find('.') - 6);
                         });

// A case is one change to the example input together with the exit code and message it must lead
// to. The text in `line` has to occur exactly once in the file, or replace_line throws.
struct input_problem_case {
  const char* name;
  const char* file;
  const char* line;                  // the line of the example replaced
  std::optional<std::string> field;  // its new text; none: the line is removed
  int status;
  std::string message;
};
void PrintTo(const input_problem_case& c, std::ostream* os) {
  *os << c.name;
}

class input_problem : public run_frame, public ::testing::WithParamInterface<input_problem_case> {};

TEST_P(input_problem, NamesTheInputAndItsFile) {
  const auto& c = GetParam();
  box.copy_example();
  replace_line(box, c.file, c.line, c.field);
  // The Hessian step plays no part in reading the inputs, and without it standard error is free of
  // the Hessian message.
  const auto r = run({"-nohess"});
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  ASSERT_TRUE(box.exists("TAC.out"));
  // Status 0 marks the cases that give just a warning. Their limits are checked for form and not
  // for value, because a change such as a doubled number shifts the inputs that follow it.
  if (c.status == 0)
    expect_limit_blocks(box.read("TAC.out"), 1);
  else
    EXPECT_EQ(box.read("TAC.out"), "");
}

// Doubling 2100 moves the later numbers on by one input, so the old last value, 0.18, is left over
// and named in the warning. In "42 x 43" the count of leftovers is 2, as the x is not a number. A
// comma followed by a digit is an error, so "1,500" is refused and not read as 1 or 1500, while
// "0.25," has no digit after the comma and gives a warning and the value 0.25.
INSTANTIATE_TEST_SUITE_P(
    Cases, input_problem,
    ::testing::Values(
        input_problem_case{"survey_ends_early", e2e::survey_file, "0.18", std::nullopt, 1,
                           "Error: TIDRA_Survey.dat line 24: cannot read " +
                               e2e::input_of(e2e::survey_file, 12, "r_com") + ": the file ends before it\n"},
        input_problem_case{"not_a_number", e2e::constraints_file, "0.25", "abc", 1,
                           "Error: TIDRA_Constraints.dat line 17: cannot read " +
                               e2e::input_of(e2e::constraints_file, 8, "maxred_a") +
                               ": the field "
                               "\"abc\" is "
                               "not a number\n"},
        input_problem_case{"vector_element_not_a_number", e2e::constraints_file, "12", "abc", 1,
                           "Error: TIDRA_Constraints.dat line 52: cannot read " +
                               e2e::input_of(e2e::constraints_file, 26, "avgw_a[2]") +
                               ": the field \"abc\" "
                               "is not a number\n"},
        input_problem_case{"too_large", e2e::constraints_file, "0.25", "1e999", 1,
                           "Error: TIDRA_Constraints.dat line 17: cannot read " +
                               e2e::input_of(e2e::constraints_file, 8, "maxred_a") +
                               ": the number "
                               "\"1e999\" "
                               "is too large for a double\n"},
        input_problem_case{"decimal_comma", e2e::constraints_file, "0.25", "0,25", 1,
                           "Error: TIDRA_Constraints.dat line 17: cannot read " +
                               e2e::input_of(e2e::constraints_file, 8, "maxred_a") +
                               ": the field "
                               "\"0,25\" has a decimal comma; write the number with a decimal point\n"},
        input_problem_case{"decimal_comma_in_the_survey", e2e::survey_file, "0.12", "0,12", 1,
                           "Error: TIDRA_Survey.dat line 23: cannot read " +
                               e2e::input_of(e2e::survey_file, 11, "r_sur") +
                               ": the field \"0,12\" "
                               "has a decimal comma; write the number with a decimal point\n"},
        input_problem_case{"thousands_separator", e2e::survey_file, "1500", "1,500", 1,
                           "Error: TIDRA_Survey.dat line 5: cannot read " +
                               e2e::input_of(e2e::survey_file, 2, "Bobs_s[25]") +
                               ": the field "
                               "\"1,500\" has a decimal comma; write the number with a decimal point\n"},
        input_problem_case{
            "trailing_characters", e2e::constraints_file, "0.25", "0.25t", 0,
            "Warning: TIDRA_Constraints.dat line 17: " + e2e::input_of(e2e::constraints_file, 8, "maxred_a") +
                ": the field \"0.25t\" reads "
                "as 0.25; the characters \"t\" after the number are ignored\n"},
        input_problem_case{
            "comma_without_a_digit", e2e::constraints_file, "0.25", "0.25,", 0,
            "Warning: TIDRA_Constraints.dat line 17: " + e2e::input_of(e2e::constraints_file, 8, "maxred_a") +
                ": the field \"0.25,\" reads "
                "as 0.25; the characters \",\" after the number are ignored\n"},
        input_problem_case{
            "year_outside_the_index_range", e2e::survey_file, "26", "1e300", 1,
            "Error: TIDRA_Survey.dat line 3: current_y 1e+300 lies outside the range of years the program "
            "can index\n"},
        input_problem_case{
            "number_doubled", e2e::survey_file, "2100", "2100\n2100", 0,
            "Warning: TIDRA_Survey.dat line 26: 1 number is left after the last input (r_com), the "
            "first \"0.18\"; it is not read\n"},
        input_problem_case{
            "numbers_after_the_last_input", e2e::survey_file, "0.18", "0.18\n# check\n42 x 43", 0,
            "Warning: TIDRA_Survey.dat line 27: 2 numbers are left after the last input (r_com), the "
            "first \"42\"; they are not read\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(run_frame, CommentGluedToANumberIsReadSilently) {
  box.copy_example();
  replace_line(box, e2e::constraints_file, "5", "12.5");  // TAB_rh
  ASSERT_EQ(run({"-nohess"}).status, 0);
  const std::string plain_field = box.read("TAC.out");
  // This guards the comparison at the end: if the input had no effect on the limits, equal files
  // would not show that 12.5 was read correctly.
  ASSERT_NE(plain_field, plain_limits()) << "TAB_rh does not show in the limits";

  // The line to replace is the one written above, not the one of the example. A reader that took
  // the glued text for trailing characters would warn here, as it does for "0.25t".
  replace_line(box, e2e::constraints_file, "12.5", "12.5#min");
  const auto r = run({"-nohess"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "Warning")) << r.err;
  EXPECT_EQ(box.read("TAC.out"), plain_field);
}

TEST_F(run_frame, LimitsFileThatCannotBeCreatedStopsTheRun) {
  box.copy_example();
  // A directory of that name cannot be opened for writing, which makes the creation fail with
  // EISDIR without any change to permissions.
  fs::create_directory(box.path("TAC.out"));
  const auto r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "TAC.out")) << r.err;
  EXPECT_TRUE(contains(r.err, std::strerror(EISDIR))) << r.err;
  // The run must leave the directory in place and put nothing into it.
  EXPECT_TRUE(fs::is_empty(box.path("TAC.out")));
}

// --- The kit's temporary files ---

TEST_F(run_frame, TemporaryFilesInTheirOwnDirectoryAreRemoved) {
  box.copy_example();
  e2e::sandbox tmp;
  run_options o;
  // Both variables are set so that no temporary file falls back to the working directory.
  o.env = {{"ADTMP", tmp.root().string()}, {"ADTMP1", tmp.root().string()}};
  const auto r = run({}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  // The second sandbox started empty and must be empty again, so nothing may remain there under
  // any name.
  EXPECT_EQ(tmp.files(), strings{});
  EXPECT_EQ(box.read("TAC.out"), plain_limits());
}

TEST_F(run_frame, TemporaryFileThatIsASymbolicLinkIsRefused) {
  box.copy_example();
  e2e::sandbox tmp;
  tmp.write("victim", "not to be touched\n");
  // The link has the name of the first temporary file, so the run meets it when it creates its
  // files. Writing through it would change the victim file.
  fs::create_symlink(tmp.path("victim"), tmp.path("gradfil1.tmp"));
  run_options o;
  o.env = {{"ADTMP", tmp.root().string()}};

  // The sandbox is called directly and not through run(), whose check for leftover temporary files
  // would object to the link that is meant to stay.
  const auto r = box.run({}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, tmp.path("gradfil1.tmp").string())) << r.err;
  // The content is compared, not just the existence, because opening the link for writing would
  // already have emptied the file.
  EXPECT_EQ(tmp.read("victim"), "not to be touched\n");
  EXPECT_TRUE(fs::is_symlink(tmp.path("gradfil1.tmp")));
  EXPECT_EQ(tmp.files(), (strings{"gradfil1.tmp", "victim"}));
  // The other three, in the working directory, are gone too.
  EXPECT_EQ(e2e::temporary_files_left(box), strings{});
}

struct missing_tmp_case {
  const char* variable;
  const char* file;  // the first file that cannot be created
};
void PrintTo(const missing_tmp_case& c, std::ostream* os) {
  *os << c.variable;
}

class missing_temporary_directory : public run_frame,
                                    public ::testing::WithParamInterface<missing_tmp_case> {};

TEST_P(missing_temporary_directory, StopsTheRunNamingTheFile) {
  box.copy_example();
  // The path is inside the sandbox and is never created, so the run cannot make its file there.
  // The check at the end makes sure that the program did not create the directory itself.
  const std::string missing = box.path("no-such-dir").string();
  run_options o;
  o.env = {{GetParam().variable, missing}};
  const auto r = run({}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, missing + "/" + GetParam().file)) << r.err;
  EXPECT_FALSE(box.exists("no-such-dir"));
}

INSTANTIATE_TEST_SUITE_P(Variables, missing_temporary_directory,
                         ::testing::Values(missing_tmp_case{"ADTMP", "gradfil1.tmp"},
                                           missing_tmp_case{"ADTMP1", "gradfil2.tmp"}),
                         [](const auto& tp) { return std::string(tp.param.variable); });

// The lines are counted so that the notice is neither missing nor repeated, and the limits must be
// the plain ones.
TEST_F(run_frame, GuiOptionIsAnsweredWithOneLineAndTheRunGoesOn) {
  box.copy_example();
  const auto r = run({"-gui"});
  ASSERT_EQ(r.status, 0) << r.err;
  int java_lines = 0;
  for (const auto& line : e2e::lines_of(r.err)) {
    if (contains(line, "Java")) {
      ++java_lines;
      EXPECT_TRUE(contains(line, "not available")) << line;
    }
  }
  EXPECT_EQ(java_lines, 1) << r.err;
  EXPECT_EQ(box.read("TAC.out"), plain_limits());
}

// --- The kit's run driver, through its test model ---

class kit_model : public run_frame {
 protected:
  // The call goes through run(), so the test model is held to the same checks for a timeout and
  // leftover temporary files as the program.
  run_result run_model(const strings& args) {
    run_options o;
    o.binary = e2e::test_model_binary;
    return run(args, o);
  }
  // The fields of each line of kit_test_model.values.
  std::vector<strings> values() const {
    // Each report pass leaves one line, so the number of rows is the number of passes. The tests
    // read the fields by position: phase, extension of the report file, the preserved value, f1
    // and, when the second parameter is in use, f2.
    std::vector<strings> rows;
    for (const auto& line : e2e::lines_of(box.read("kit_test_model.values"))) {
      std::istringstream in(line);
      strings fields;
      for (std::string f; in >> f;) fields.push_back(f);
      rows.push_back(fields);
    }
    return rows;
  }
  std::optional<double> par(const std::string& name) const {
    return par_value(box.read("kit_test_model.par"), name);
  }
};

TEST_F(kit_model, MinimizerFindsTheMinimum) {
  // With -one the model has a single parameter, f1, and its minimum lies at 3. No example is
  // copied, as the model runs without a data file.
  const auto r = run_model({"-nohess", "-one"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto f1 = par("f1");
  ASSERT_TRUE(f1.has_value()) << box.read("kit_test_model.par");
  EXPECT_NEAR(*f1, 3.0, 1e-6);
}

// This model has a Hessian that is not zero, so the step goes on to the files for standard
// deviations and correlations, which the plain limits run does not produce.
TEST_F(kit_model, HessianStepWritesTheDeltaMethodFiles) {
  const auto r = run_model({"-one"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "Hessian is 0")) << r.err;
  for (const char* name :
       {"kit_test_model.std", "kit_test_model.cor", "kit_test_model.eva", "admodel.cov", "admodel.hes"})
    EXPECT_TRUE(box.exists(name)) << name;
}

TEST_F(kit_model, SecondParameterJoinsInPhaseTwo) {
  // Without -one the second parameter is in the model and the run takes two phases, so there are
  // two rows of five fields.
  const auto r = run_model({});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = values();
  ASSERT_EQ(rows.size(), 2u) << box.read("kit_test_model.values");
  // The sizes are asserted before the fields are indexed, because a short row would otherwise be
  // read out of bounds.
  ASSERT_EQ(rows[0].size(), 5u);
  ASSERT_EQ(rows[1].size(), 5u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[0][1], "r01");
  EXPECT_EQ(rows[1][0], "2");
  EXPECT_EQ(rows[1][1], "rep");
  // The last row holds the final estimates, which must sit at the joint minimum, f1 = 3 and f2 =
  // -1. For the first phase just the number and the extension are checked.
  EXPECT_NEAR(std::stod(rows[1][3]), 3.0, 1e-6);
  EXPECT_NEAR(std::stod(rows[1][4]), -1.0, 1e-6);
  EXPECT_TRUE(box.exists("kit_test_model.p01"));
  const auto f2 = par("f2");
  ASSERT_TRUE(f2.has_value()) << box.read("kit_test_model.par");
  EXPECT_NEAR(*f2, -1.0, 1e-6);
}

struct preserve_case {
  const char* name;
  strings args;
  // The value expected in the third field of the report row.
  double kept;
};
void PrintTo(const preserve_case& c, std::ostream* os) {
  *os << c.name;
}

class preserved_values : public kit_model, public ::testing::WithParamInterface<preserve_case> {};

TEST_P(preserved_values, ShowInTheReportPass) {
  const auto r = run_model(GetParam().args);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = values();
  ASSERT_EQ(rows.size(), 1u) << box.read("kit_test_model.values");
  ASSERT_EQ(rows[0].size(), 4u);
  // Exact equality is intended: 17.38 printed and read back gives the same double as the literal,
  // so a preserved value has to come through unchanged. With -no-preserve the field reads 0.
  EXPECT_EQ(std::stod(rows[0][2]), GetParam().kept);
  EXPECT_NEAR(std::stod(rows[0][3]), 3.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, preserved_values,
    ::testing::Values(preserve_case{"preserved", {"-nohess", "-one"}, 17.38},
                      preserve_case{"not_preserved", {"-nohess", "-one", "-no-preserve"}, 0.0},
                      preserve_case{"spilled_to_file", {"-gbs", "8", "-one", "-nohess"}, 17.38}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(kit_model, FunctionEvaluationLimitStopsTheMinimizerEarly) {
  const auto r = run_model({"-nohess", "-one", "-maxfn", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto f1 = par("f1");
  ASSERT_TRUE(f1.has_value()) << box.read("kit_test_model.par");
  // One evaluation is too few to reach the minimum, so f1 must still be more than 0.001 away from
  // 3. The run nevertheless ends with exit code 0 and writes its parameter file.
  EXPECT_GT(std::fabs(*f1 - 3.0), 1e-3) << *f1;
}

TEST_F(kit_model, PrintIntervalAddsIntermediateReports) {
  // The search resumes one character after the start of the last hit, so the loop moves forward
  // and ends when no further hit is found.
  const auto count = [](const std::string& text) {
    int n = 0;
    for (auto at = text.find("Intermediate statistics"); at != std::string::npos;
         at = text.find("Intermediate statistics", at + 1))
      ++n;
    return n;
  };
  const auto quiet = run_model({"-nohess", "-one"});
  const auto chatty = run_model({"-nohess", "-one", "-iprint", "1"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  ASSERT_EQ(chatty.status, 0) << chatty.err;
  // The two counts are compared with each other, so the test does not depend on how many
  // iterations the minimizer happens to need.
  EXPECT_GT(count(chatty.out), count(quiet.out)) << chatty.out;
}

// The kit has no sampler: a model whose Hessian is zero never has the
// covariance a chain starts from. The MCMC options are accepted and change
// nothing: the same run, no draws, no histogram.
TEST_F(kit_model, McmcOptionsAreAcceptedAndChangeNothing) {
  const auto plain = run_model({"-one"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string plain_values = box.read("kit_test_model.values");
  const std::string plain_par = box.read("kit_test_model.par");
  // The old file is removed so that the comparison below reads what the second run wrote and
  // cannot succeed on the first run's output.
  box.remove("kit_test_model.values");
  const auto chain = run_model({"-one", "-mcmc", "2000", "-mcsave", "10", "-mcseed", "7", "-mcmult", "2",
                                "-mcgrope", "0.5", "-mcdiag", "-mcnoscale", "-mcr", "-nosdmcmc"});
  ASSERT_EQ(chain.status, 0) << chain.err;
  EXPECT_EQ(chain.out, plain.out);
  EXPECT_EQ(chain.err, plain.err);
  EXPECT_EQ(box.read("kit_test_model.values"), plain_values);
  EXPECT_EQ(box.read("kit_test_model.par"), plain_par);
  EXPECT_FALSE(box.exists("kit_test_model.psv"));
  EXPECT_FALSE(box.exists("kit_test_model.hst"));
}

// -mceval evaluates the objective at each saved draw, without a report pass;
// draws of another number of parameters end the run naming the file.
TEST_F(kit_model, MceEvalWalksTheSavedDrawsWithoutAReportPass) {
  // Builds the file of saved draws in the layout the program reads: a 32-bit count of parameters,
  // then the draws as doubles, in the byte order of the machine. One parameter with three draws
  // takes 4 + 3 * 8 = 28 bytes.
  const auto psv = [](std::int32_t count, const std::vector<double>& draws) {
    std::string bytes(sizeof count + draws.size() * sizeof(double), '\0');
    std::memcpy(bytes.data(), &count, sizeof count);
    // The doubles begin at offset 4, which need not be aligned for a double, so they are copied as
    // bytes and not stored through a pointer.
    std::memcpy(bytes.data() + sizeof count, draws.data(), draws.size() * sizeof(double));
    return bytes;
  };
  box.write("kit_test_model.psv", psv(1, {2.5, 3.0, 3.5}));
  const auto eval = run_model({"-mceval", "-one"});
  ASSERT_EQ(eval.status, 0) << eval.err;
  // Standard error must consist of this one line, so neither a Hessian message nor an error about
  // the draws may appear.
  EXPECT_EQ(eval.err, "Error trying to open data input file kit_test_model.dat\n");
  EXPECT_FALSE(box.exists("kit_test_model.values"));

  // The count now says two parameters while -one gives the model one, so the two numbers form a
  // single draw that does not fit.
  box.write("kit_test_model.psv", psv(2, {2.5, 3.0}));
  const auto wrong = run_model({"-mceval", "-one"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(
      contains(wrong.err, "Error: kit_test_model.psv holds draws of 2 parameters where the model has 1"))
      << wrong.err;
  EXPECT_FALSE(box.exists("kit_test_model.values"));
}

}  // namespace
