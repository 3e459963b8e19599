// tidra's files under faults: runs that must fail before they read anything
// leave TAC.out empty; input files that are not regular files, or are too
// large, are refused by name (tidra and the tools) and never waited on;
// temporary files are created anew and never replace or change a file that
// is not the run's own; TAC.out is locked, so runs in one directory never mix
// their limits; every fatal signal and every failed write to standard output
// or to a file over the size limit ends the run through the clean-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

// Handed to posix_spawn below, so the program started there gets this process's environment
// unchanged, whereas box.run passes a copy without ADTMP and ADTMP1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::contains;
using e2e::ends_with;
using e2e::run_options;
using e2e::run_result;
using e2e::season_limits;
using strings = std::vector<std::string>;

// Two lines that no run here is expected to write. A TAC.out that ends up empty was therefore
// emptied by the run, and one that still holds this text was not touched.
const std::string stale_limits = "Sardine TAC: 1\nInitial anchovy TAC: 2\n";

// Removes what stands at the name first, because mkfifo fails with EEXIST on a name that is taken;
// a missing name is no error for remove. Nothing here opens the FIFO for writing, so a program
// that opened it to read would block until the harness kills it.
void make_fifo(const e2e::sandbox& box, const std::string& rel) {
  box.remove(rel);
  if (::mkfifo(box.path(rel).c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + rel);
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty directory of its
// own, which the sandbox destructor deletes again.
class files : public ::testing::Test {
 protected:
  // The run ended by itself and left no temporary file under any name.
  void check_after(const run_result& r, const run_options& options = {}) {
    // A run that timed out was killed with SIGKILL and had no chance to clean up, so this is
    // checked before the leftovers are.
    EXPECT_FALSE(r.timed_out);
    // The options matter because directories named by ADTMP or ADTMP1 in them are searched as well
    // as the box.
    const auto left = e2e::temporary_files_or_variants_left(box, options);
    // The message after the assertion is evaluated only when it fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
  }
  void expect_no_limits(const std::string& rel = "TAC.out") {
    // read throws on a missing file, so existence is asserted first. A failed ASSERT leaves this
    // helper, not the calling test.
    ASSERT_TRUE(box.exists(rel)) << rel;
    EXPECT_EQ(box.read(rel), "") << rel;
  }
  e2e::sandbox box;
};

// --- Runs that stop before the inputs are read, and input files that are no
// --- regular files

struct early_case {
  const char* name;
  // Called after the example files and a stale TAC.out are in place, so it may replace or remove
  // them.
  std::function<void(const e2e::sandbox&)> setup;
  strings args;
  // Compared with ends_with, so the program may print other text first, but the closing newline is
  // part of the match.
  std::string message;  // the end of the error stream
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const early_case& c, std::ostream* os) {
  *os << c.name;
}

class early_failure : public files, public ::testing::WithParamInterface<early_case> {};

// Each case goes through the same steps: a valid season, a TAC.out with old limits, one fault, one
// run. Since the rest of the season is valid, the exit status and message can be put down to that
// fault.
TEST_P(early_failure, NamesTheFileAndLeavesTheLimitsEmpty) {
  const auto& c = GetParam();
  box.copy_example();
  box.write("TAC.out", stale_limits);
  // Must come after copy_example, which would otherwise write the regular input files over the
  // fault or fail on it.
  c.setup(box);
  const auto r = box.run(c.args);
  check_after(r);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(ends_with(r.err, c.message)) << r.err;
  // Old limits left in place after a failed run could be taken for new ones, so the file has to
  // exist and be empty.
  expect_no_limits();
}

// For cases in which the arguments alone cause the failure, such as naming missing.pin, which the
// example does not contain.
const auto nothing = [](const e2e::sandbox&) {};
// The cases put their text in a std::string before adding this, since two C strings cannot be
// joined with +.
const char* const not_regular = ", not a regular file\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, early_failure,
    ::testing::Values(
        early_case{"ainp_missing",
                   nothing,
                   {"-nohess", "-ainp", "missing.pin"},
                   "Error trying to open ascii inoput par file missing.pin\n"},
        early_case{"binp_missing",
                   nothing,
                   {"-nohess", "-binp", "missing.bin"},
                   "Error trying to open binary inoput par file missing.bin\n"},
        early_case{"mceval_without_draws", nothing, {"-mceval"}, "Error opening file tidra.psv\n"},
        early_case{"default_data_file_a_directory",
                   [](const e2e::sandbox& b) { fs::create_directory(b.path("tidra.dat")); },
                   {"-nohess"},
                   std::string("Error: cannot read tidra.dat: it is a directory") + not_regular},
        early_case{"default_data_file_a_fifo",
                   [](const e2e::sandbox& b) { make_fifo(b, "tidra.dat"); },
                   {"-nohess"},
                   std::string("Error: cannot read tidra.dat: it is a FIFO (named pipe)") + not_regular},
        early_case{
            "survey_a_fifo",
            [](const e2e::sandbox& b) { make_fifo(b, e2e::survey_file); },
            {"-nohess"},
            std::string("Error: cannot read TIDRA_Survey.dat: it is a FIFO (named pipe)") + not_regular},
        early_case{"constraints_a_fifo_in_wd",
                   [](const e2e::sandbox& b) {
                     // Copies a whole season into s, so that the survey file there is valid and
                     // the FIFO is the one fault the run can meet.
                     b.copy_example("normal-season", "s");
                     make_fifo(b, "s/TIDRA_Constraints.dat");
                   },
                   {"-nohess", "-wd", "s"},
                   std::string("Error: cannot read s/TIDRA_Constraints.dat: it is a FIFO (named pipe)") +
                       not_regular},
        early_case{
            "survey_a_link_to_dev_zero",
            [](const e2e::sandbox& b) {
              // create_symlink fails when the name exists, so the copied survey file has to go
              // first.
              b.remove(e2e::survey_file);
              // The expected message speaks of a character device, not of a link: the type that
              // counts is that of the link's target. Reading /dev/zero would never reach an end of
              // file.
              fs::create_symlink("/dev/zero", b.path(e2e::survey_file));
            },
            {"-nohess"},
            std::string("Error: cannot read TIDRA_Survey.dat: it is a character device") + not_regular},
        early_case{"survey_a_directory",
                   [](const e2e::sandbox& b) {
                     // The copied regular file must go first, as create_directory fails when the
                     // name belongs to something that is not a directory.
                     b.remove(e2e::survey_file);
                     fs::create_directory(b.path(e2e::survey_file));
                   },
                   {"-nohess"},
                   std::string("Error: cannot read TIDRA_Survey.dat: it is a directory") + not_regular},
        early_case{
            "constraints_too_large",
            [](const e2e::sandbox& b) {
              // Blanks after the numbers, one byte past 16 MiB.
              const auto size = fs::file_size(b.path(e2e::constraints_file));
              // Appends just enough to pass the limit by one: a file of 500 bytes gets 16777217 -
              // 500 = 16776717 blanks. The unnamed stream is closed at the end of the statement,
              // so the data is written out before the run starts.
              std::ofstream(b.path(e2e::constraints_file), std::ios::app)
                  << std::string((16u << 20) + 1 - size, ' ');
            },
            {"-nohess"},
            "Error: cannot read TIDRA_Constraints.dat: it holds more than 16777216 bytes (16 MiB), the "
            "most an input file may hold\n"},
        early_case{"ind_a_fifo",
                   [](const e2e::sandbox& b) { make_fifo(b, "pipe"); },
                   {"-nohess", "-ind", "pipe"},
                   std::string("Error: cannot read pipe: it is a FIFO (named pipe)") + not_regular},
        early_case{"pin_a_fifo",
                   [](const e2e::sandbox& b) { make_fifo(b, "tidra.pin"); },
                   {"-nohess"},
                   std::string("Error: cannot read tidra.pin: it is a FIFO (named pipe)") + not_regular},
        early_case{"ainp_a_directory",
                   [](const e2e::sandbox& b) { fs::create_directory(b.path("d")); },
                   {"-nohess", "-ainp", "d"},
                   std::string("Error: cannot read d: it is a directory") + not_regular},
        early_case{"bin_a_directory",
                   [](const e2e::sandbox& b) { fs::create_directory(b.path("tidra.bin")); },
                   {"-nohess"},
                   std::string("Error: cannot read tidra.bin: it is a directory") + not_regular},
        early_case{"binp_dev_zero",
                   nothing,
                   {"-nohess", "-binp", "/dev/zero"},
                   std::string("Error: cannot read /dev/zero: it is a character device") + not_regular},
        early_case{"psv_a_fifo",
                   [](const e2e::sandbox& b) { make_fifo(b, "tidra.psv"); },
                   {"-mceval"},
                   std::string("Error: cannot read tidra.psv: it is a FIFO (named pipe)") + not_regular}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The other side of the constraints_too_large case: a file of exactly 16777216 bytes is accepted,
// and the padding does not change the limits.
TEST_F(files, AnInputFileOfTheMostAFileMayHoldIsRead) {
  box.copy_example();
  const auto size = fs::file_size(box.path(e2e::survey_file));
  std::ofstream(box.path(e2e::survey_file), std::ios::app) << std::string((16u << 20) - size, '\n');
  // Confirms that the padding was written in full. A short write would leave a smaller file, and
  // the test would pass without reaching the limit.
  ASSERT_EQ(fs::file_size(box.path(e2e::survey_file)), 16u << 20);
  const auto r = box.run({"-nohess"});
  check_after(r);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.read("TAC.out"), season_limits());
}

// The tools read the two files with tidra's reader and refuse the same.
struct tool_case {
  const char* name;
  std::string binary;
  strings args;
  // A path relative to the box. It need not exist in the example: C.dat does not, and the setup
  // copes with that because remove accepts a missing name.
  const char* file;  // made a FIFO, or with `directory` a directory
  bool directory;
  // Searched for anywhere in the error stream, unlike the message of early_case, which has to
  // stand at its end.
  std::string message;
};
void PrintTo(const tool_case& c, std::ostream* os) {
  *os << c.name;
}

class tool_input : public files, public ::testing::WithParamInterface<tool_case> {};

// Runs a tool in place of tidra in a box with one bad input. A tool that opened the FIFO and
// waited for a writer would show up as a timeout instead of exit status 1.
TEST_P(tool_input, IsRefusedByNameWithoutWaiting) {
  const auto& c = GetParam();
  box.copy_example();
  if (c.directory) {
    // create_directory does not replace a regular file, so the name is freed here; make_fifo in
    // the other branch does this itself.
    box.remove(c.file);
    fs::create_directory(box.path(c.file));
  } else {
    make_fifo(box, c.file);
  }
  run_options o;
  // The options name the program to start, so the same run function serves the tools; the
  // arguments follow it unchanged.
  o.binary = c.binary;
  const auto r = box.run(c.args, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  // copy_example brings no TAC.out, so one found here would have been made by the tool.
  EXPECT_FALSE(box.exists("TAC.out"));
}

// Tools given "." and the curve tool, which gets no directory argument, both report the file with
// a leading "./". The texts are written out in full because that prefix is part of what is
// checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, tool_input,
    ::testing::Values(
        tool_case{"batch_constraints_a_fifo",
                  TIDRA_BATCH_TOOL,
                  {"C.dat", "-"},
                  "C.dat",
                  false,
                  "Error: cannot read C.dat: it is a FIFO (named pipe), not a regular file\n"},
        // A directory named for the constraints is a working directory: its
        // TIDRA_Constraints.dat is what must be a regular file.
        tool_case{"batch_constraints_a_directory",
                  TIDRA_BATCH_TOOL,
                  {".", "-"},
                  e2e::constraints_file,
                  true,
                  "Error: cannot read ./TIDRA_Constraints.dat: it is a directory, not a regular file\n"},
        tool_case{"explain_survey_a_fifo",
                  TIDRA_EXPLAIN_TOOL,
                  {"."},
                  e2e::survey_file,
                  false,
                  "Error: cannot read ./TIDRA_Survey.dat: it is a FIFO (named pipe), not a regular file\n"},
        tool_case{"explain_constraints_a_directory",
                  TIDRA_EXPLAIN_TOOL,
                  {"."},
                  e2e::constraints_file,
                  true,
                  "Error: cannot read ./TIDRA_Constraints.dat: it is a directory, not a regular file\n"},
        tool_case{"curve_survey_a_fifo",
                  TIDRA_CURVE_TOOL,
                  {"Bobs_a", "--from", "0", "--to", "1", "--csv", "-"},
                  e2e::survey_file,
                  false,
                  "Error: cannot read ./TIDRA_Survey.dat: it is a FIFO (named pipe), not a regular file\n"},
        tool_case{"curve_constraints_a_directory",
                  TIDRA_CURVE_TOOL,
                  {"Bobs_a", "--from", "0", "--to", "1", "--csv", "-"},
                  e2e::constraints_file,
                  true,
                  "Error: cannot read ./TIDRA_Constraints.dat: it is a directory, not a regular file\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Options the kit does not know ---

struct option_case {
  const char* name;
  strings args;
  // An empty string means that no such warning may appear.
  std::string warnings;  // every line about unknown options, in order
};
void PrintTo(const option_case& c, std::ostream* os) {
  *os << c.name;
}

class unknown_option : public files, public ::testing::WithParamInterface<option_case> {};

// A warning must not change the result: the run still ends with status 0 and writes the same
// limits as a plain -nohess run of the season.
TEST_P(unknown_option, IsNamedAndTheRunGoesOn) {
  const auto& c = GetParam();
  box.copy_example();
  const auto r = box.run(c.args);
  check_after(r);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string warned;
  // lines_of strips the line ends, so a newline is put back after each line kept. The comparison
  // thus checks the number and order of the warnings as well as their text.
  for (const auto& line : e2e::lines_of(r.err))
    if (contains(line, "unknown option")) warned += line + "\n";
  EXPECT_EQ(warned, c.warnings);
  EXPECT_EQ(box.read("TAC.out"), season_limits());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, unknown_option,
    ::testing::Values(
        option_case{"two_dashes",
                    {"--nohess"},
                    "Warning: unknown option --nohess ignored; options start with one '-'\n"},
        option_case{"misspelt", {"-nohes", "-nohess"}, "Warning: unknown option -nohes ignored\n"},
        option_case{"known_options_and_their_values",
                    {"-nohess", "-phase", "1", "-crit", "0.1", "-iprint", "-1", "-ind", "-nox", "-mcmc", "5"},
                    ""},
        // (An argument without a dash, also after an option the kit does
        // not know, is a working directory: run_frame_test's
        // APositionalThatIsNoDirectoryIsRefusedAndNothingIsWritten.)
        option_case{"unknown_option_before_a_known_one",
                    {"--maxph", "-nohess"},
                    "Warning: unknown option --maxph ignored; options start with one '-'\n"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The warning says that --nohess is ignored, and this checks that it really is: admodel.hes must
// be there, which shows that the Hessian step ran.
TEST_F(files, TwoDashesRunTheHessianStepAsWithoutTheOption) {
  box.copy_example();
  const auto r = box.run({"--nohess"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(box.exists("admodel.hes"));
}

// --- Temporary files ---

struct temporary_case {
  const char* name;
  // Puts something at gradfil2.tmp in `tmp` (the directory of ADTMP1).
  std::function<void(const e2e::sandbox& tmp)> setup;
  // Also selects the expected outcome: when empty, the run must succeed; otherwise it must stop
  // with status 1 and quote this text.
  std::string taken_by;  // what the message says stands there; empty: a stale file the run removes
  // Called after the run, whatever its outcome, to inspect what is left in the temporary
  // directory.
  std::function<void(const e2e::sandbox& tmp)> check;
};
void PrintTo(const temporary_case& c, std::ostream* os) {
  *os << c.name;
}

class temporary_name : public files, public ::testing::WithParamInterface<temporary_case> {};

// Puts an obstacle at one temporary name and runs tidra with ADTMP1 pointing to it. The directory
// is a second sandbox, so the obstacle cannot be confused with files in the current directory.
TEST_P(temporary_name, IsCreatedAnewOrTheRunStopsAndLeavesItAlone) {
  const auto& c = GetParam();
  box.copy_example();
  box.write("TAC.out", stale_limits);
  e2e::sandbox tmp;
  c.setup(tmp);
  run_options o;
  // The harness drops ADTMP and ADTMP1 from the inherited environment before it applies this, so
  // the setting does not depend on how the tests were started.
  o.env = {{"ADTMP1", tmp.root().string()}};
  const auto r = box.run({"-nohess"}, o);
  EXPECT_FALSE(r.timed_out);
  // Called without the options on purpose. With them the search would include tmp and report the
  // obstacle at gradfil2.tmp, which has to stay; c.check looks at tmp instead.
  EXPECT_TRUE(e2e::temporary_files_or_variants_left(box).empty());
  if (c.taken_by.empty()) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(box.read("TAC.out"), season_limits());
  } else {
    EXPECT_EQ(r.status, 1) << r.err;
    // The full path is part of the message, so the user can find the file even though it lies
    // outside the current directory.
    EXPECT_TRUE(ends_with(r.err, "Error trying to create the temporary file " +
                                     tmp.path("gradfil2.tmp").string() +
                                     " (in the directory of ADTMP1): the name is taken by " + c.taken_by +
                                     ", which the run may not remove\n"))
        << r.err;
    expect_no_limits();
  }
  c.check(tmp);
}

// Uses lstat, so for a symbolic link it gives the mode of the link itself. The mask drops the file
// type bits and keeps the permission, set-id and sticky bits: a regular file of mode 0644 yields
// 0644, not 0100644.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) throw std::runtime_error("lstat " + p.string());
  return st.st_mode & 07777;
}

// The mode is set by chmod after writing because the mode of a newly created file is cut down by
// the umask, and the tests compare exact modes.
void write_with_mode(const e2e::sandbox& tmp, const std::string& rel, const std::string& text, mode_t mode) {
  tmp.write(rel, text);
  if (::chmod(tmp.path(rel).c_str(), mode) != 0) throw std::runtime_error("chmod " + rel);
}

// In each refused case the check shows that the obstacle is still there. The two cases with a
// victim also read it back, since opening gradfil2.tmp for writing would have reached its contents
// through the link.
INSTANTIATE_TEST_SUITE_P(
    Cases, temporary_name,
    ::testing::Values(
        temporary_case{"hard_link_to_another_file",
                       [](const e2e::sandbox& tmp) {
                         write_with_mode(tmp, "victim", "not to be touched\n", 0644);
                         // Gives the victim a second name, hence the count of 2 in the message and
                         // in the check below.
                         fs::create_hard_link(tmp.path("victim"), tmp.path("gradfil2.tmp"));
                       },
                       "a file with 2 hard links",
                       [](const e2e::sandbox& tmp) {
                         EXPECT_EQ(tmp.read("victim"), "not to be touched\n");
                         EXPECT_EQ(mode_of(tmp.path("victim")), 0644u);
                         // Still 2 after the run, so gradfil2.tmp was not unlinked either;
                         // removing that name would have brought the count down to 1.
                         EXPECT_EQ(fs::hard_link_count(tmp.path("victim")), 2u);
                       }},
        temporary_case{
            "directory", [](const e2e::sandbox& tmp) { fs::create_directory(tmp.path("gradfil2.tmp")); },
            "a directory",
            [](const e2e::sandbox& tmp) { EXPECT_TRUE(fs::is_directory(tmp.path("gradfil2.tmp"))); }},
        temporary_case{"fifo", [](const e2e::sandbox& tmp) { make_fifo(tmp, "gradfil2.tmp"); },
                       "a file that is not a regular file",
                       [](const e2e::sandbox& tmp) { EXPECT_TRUE(fs::is_fifo(tmp.path("gradfil2.tmp"))); }},
        temporary_case{"symbolic_link",
                       [](const e2e::sandbox& tmp) {
                         tmp.write("victim", "not to be touched\n");
                         fs::create_symlink(tmp.path("victim"), tmp.path("gradfil2.tmp"));
                       },
                       "a symbolic link",
                       [](const e2e::sandbox& tmp) {
                         EXPECT_EQ(tmp.read("victim"), "not to be touched\n");
                         EXPECT_TRUE(fs::is_symlink(tmp.path("gradfil2.tmp")));
                       }},
        temporary_case{"stale_file_of_this_user",
                       [](const e2e::sandbox& tmp) { write_with_mode(tmp, "gradfil2.tmp", "old\n", 0644); },
                       "", [](const e2e::sandbox& tmp) { EXPECT_EQ(tmp.files(), strings{}); }}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The file is writable for everybody (0666), so the refusal has to rest on who owns it and not on
// a failed attempt to open it.
TEST_F(files, TemporaryFileOfAnotherUserIsLeftAlone) {
  // An ordinary user may not give files away with chown, so without root the situation cannot be
  // set up and the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  box.copy_example();
  e2e::sandbox tmp;
  write_with_mode(tmp, "gradfil2.tmp", "theirs\n", 0666);
  // Done after the text and mode are set. If it failed, the file would still belong to the user
  // running the test and the run would remove it as its own.
  ASSERT_EQ(::chown(tmp.path("gradfil2.tmp").c_str(), 65534, 65534), 0);
  run_options o;
  o.env = {{"ADTMP1", tmp.root().string()}};
  const auto r = box.run({"-nohess"}, o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(
      r.err, "the name is taken by a file of another user (uid 65534), which the run may not remove\n"))
      << r.err;
  EXPECT_EQ(tmp.read("gradfil2.tmp"), "theirs\n");
  EXPECT_EQ(mode_of(tmp.path("gradfil2.tmp")), 0666u);
  expect_no_limits();
}

// --- One TAC.out, one run ---

// Whether `pid` waits for a lock (a line "N: -> FLOCK ... WRITE pid ..." of
// /proc/locks).
bool waits_for_a_lock(pid_t pid) {
  // /proc/locks is a Linux file. If it cannot be opened, the loop does not run and the answer is
  // false.
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream in(line);
    std::string number, arrow, kind, advisory, mode;
    long holder = 0;
    // A waiting line such as "1: -> FLOCK ADVISORY WRITE 4321 ..." gives arrow "->" and holder
    // 4321. The line of a lock that is held has no arrow, so its fields move up by one and "FLOCK"
    // lands in arrow; the comparison with "->" rejects it.
    if (in >> number >> arrow >> kind >> advisory >> mode >> holder && arrow == "->" && holder == pid)
      return true;
  }
  return false;
}

// Holds the lock, starts a run, waits until the kernel lists that run as blocked, and then lets
// go. Looking in /proc/locks avoids guessing how long the run needs to get that far.
TEST_F(files, ASecondRunWaitsForTheLimitsFileAndSaysSoOnce) {
  box.copy_example();
  box.write("TAC.out", stale_limits);
  // This test holds the lock, as a run that is writing its limits does.
  const int fd = ::open(box.path("TAC.out").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file description, so this lock conflicts with one the run takes
  // through its own open of TAC.out. It has to be held before the run starts.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  bool waited = false;
  std::string while_waiting;
  // Called on a helper thread while run_while reads the output. The captured locals are safe to
  // use because run_while joins that thread before it returns.
  const auto r = box.run_while({"-nohess"}, {}, [&](pid_t pid) {
    // Looks up to 10000 times with a pause of 1 ms, so it gives up after roughly ten seconds or a
    // little more. The lock is released in either case, and the run can end.
    for (int i = 0; i < 10000 && !waited; ++i) {
      waited = waits_for_a_lock(pid);
      if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Read before the lock is released; afterwards the run may already have started to replace the
    // contents.
    while_waiting = box.read("TAC.out");
    ::flock(fd, LOCK_UN);
  });
  ::close(fd);
  check_after(r);
  EXPECT_TRUE(waited) << "the run never waited for the lock";
  EXPECT_EQ(while_waiting, stale_limits) << "the waiting run touched the file";
  EXPECT_EQ(r.status, 0) << r.err;
  // Each comparison adds 0 or 1, so this counts the lines that equal the notice exactly. A run
  // that repeated it while waiting would give more than 1.
  std::size_t said = 0;
  for (const auto& line : e2e::lines_of(r.err))
    said += line == "Waiting for another run to finish with TAC.out";
  EXPECT_EQ(said, 1u) << r.err;
  EXPECT_EQ(box.read("TAC.out"), season_limits());
}

TEST_F(files, RunsInOneDirectoryNeverMixTheirLimits) {
  // Two seasons in one current directory, one of them over many phases: at
  // the end TAC.out is the whole output of one of the two runs.
  box.copy_example();
  // The second season lies in a subdirectory and is chosen with -wd, while both runs keep the box
  // as current directory and so share one TAC.out.
  box.copy_example("low-biomass-season", "low");
  std::string many_phases;
  // With -maxph 40 the limits are expected 40 times over. The long output widens the time in which
  // the two runs could interleave.
  for (int i = 0; i < 40; ++i) many_phases += season_limits();
  // The reference stays valid: it points into a static map from which nothing is erased.
  const std::string& low = season_limits("low-biomass-season");
  // Which run gets the lock first is a matter of chance, so the race is repeated.
  for (int round = 0; round < 12; ++round) {
    // std::launch::async forces a thread for each run. The default policy may put the call off
    // until get(), and the runs would then follow one another.
    auto first = std::async(std::launch::async, [&] { return box.run({"-maxph", "40", "-nohess"}); });
    auto second = std::async(std::launch::async, [&] { return box.run({"-nohess", "-wd", "low"}); });
    // Both results are collected before anything is asserted or read, so TAC.out is examined when
    // neither run can still be writing.
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string tac = box.read("TAC.out");
    ASSERT_TRUE(tac == many_phases || tac == low) << "round " << round << ":\n" << tac;
  }
}

// --- Signals and failed writes ---

run_result run_with_stdout_into_a_closed_pipe(const e2e::sandbox& box, const strings& args) {
  int p[2];
  // The read end is closed before the child starts. If the child inherited it, the pipe would
  // still have a reader and writes would not fail.
  if (::pipe(p) != 0) throw std::runtime_error("pipe");
  ::close(p[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p[1], STDOUT_FILENO);
  // The error stream goes to a file, so nobody has to drain a pipe while waitpid blocks. The file
  // is read and then removed, which leaves the box as the run left it.
  const std::string err = box.path("stderr").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string cwd = box.root().string();
  // With sh -c, the first word after the script becomes $0, here the directory, and the rest is
  // "$@", the program and its arguments. Passing them as words avoids quoting problems. exec keeps
  // the process id, so waitpid sees the program's own status.
  const std::string script = "cd \"$0\" && exec \"$@\"";
  std::vector<std::string> argv_strings = {"/bin/sh", "-c", script, cwd, e2e::tidra_binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // These pointers refer to the buffers of argv_strings, which must not be changed from here until
  // the spawn is done.
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns an error number instead of setting errno. It is checked only after the actions and the
  // write end have been released, so that the throw leaks neither.
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(p[1]);
  if (spawned != 0) throw std::runtime_error("posix_spawn");
  int status = 0;
  ::waitpid(pid, &status, 0);
  run_result r;
  // A process killed by a signal gets 128 plus its number: SIGPIPE, 13, would give 141. The test
  // that expects 1 can thus tell a handled write error from death by signal.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = box.read("stderr");
  box.remove("stderr");
  return r;
}

// A write to a pipe without a reader raises SIGPIPE, which by default ends the process at once.
// Status 1, the message and the emptied TAC.out show that the run went through its own error path.
TEST_F(files, StandardOutputIntoAClosedPipeIsAWriteError) {
  box.copy_example();
  box.write("TAC.out", stale_limits);
  const auto r = run_with_stdout_into_a_closed_pipe(box, {"-nohess"});
  check_after(r);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(ends_with(r.err, "Error writing standard output: Broken pipe\n")) << r.err;
  expect_no_limits();
}

TEST_F(files, TheFileSizeLimitIsAWriteError) {
  box.copy_example();
  // 1024 bytes a file: the parameter files fit, the limits of many phases do not.
  run_options o;
  o.binary = "/bin/sh";
  // ulimit applies to the shell and is inherited through exec, so the limit holds for tidra but
  // not for the test process. $0 is the program's path.
  const auto r = box.run({"-c", "ulimit -f 1 && exec \"$0\" -maxph 2000 -nohess", e2e::tidra_binary}, o);
  check_after(r);
  EXPECT_EQ(r.status, 1) << r.err;
  // Going over the limit raises SIGXFSZ, whose default action ends the process. The text for EFBIG
  // can appear only if the run survives the signal and sees the write fail.
  EXPECT_TRUE(ends_with(r.err, "Error writing TAC.out: File too large\n")) << r.err;
  // The limits of the earlier phases were small enough to fit, so an empty file shows that a
  // partial result is taken back.
  expect_no_limits();
}

}  // namespace
