/*
 * Exercises how a command state turns its argument list into a program name, a working directory,
 * a log, a data file and option positions, and how phases choose file suffixes. The constructor
 * creates a log and looks for a data file relative to the current directory, so the fixture moves
 * the process into a fresh directory first. Tests of real command lines build the state through
 * make, which leaves the constructor's error output in err_. The suffix and in-memory tests use a
 * second constructor that touches no files.
 */
#include "kit/ad_comm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/run_stop.h"
#include "support/test_support.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

using test_support::cerr_capture;

// The names are sorted because directory_iterator gives no fixed order, and a comparison with a
// literal list needs one.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every test runs in a fresh, empty directory of its own; the working
// directory of the process is put back afterwards.
class AdCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "tidra_ad_comm_XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and dir_
    // can be set only after it succeeds.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process has to leave the directory before it is removed. The error_code overload keeps a
    // failed removal from throwing.
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A command state from these arguments; what it writes to std::cerr goes
  // to `err`.
  std::unique_ptr<ad_comm> make(const std::vector<std::string>& args) {
    // These pointers refer into the caller's strings. A call such as make({"tidra"}) passes a
    // temporary list that is gone before the returned state is used.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    // The capture covers construction only, so err_ holds nothing from later calls, and the next
    // make replaces it.
    cerr_capture capture;
    auto comm = std::make_unique<ad_comm>(static_cast<int>(argv.size()), argv.data());
    err_ = capture.str();
    return comm;
  }

  fs::path old_cwd_;
  fs::path dir_;
  std::string err_;
};

TEST_F(AdCommTest, ProgramNameDropsTheDirectoryAndEverythingFromTheFirstDot) {
  struct name_case {
    const char* arg0;
    const char* name;
  };
  // The directory has to go first: in "./tidra" the first dot belongs to the directory, and
  // cutting there would leave nothing. In "C:\runs\tac.final.exe" the part after the last
  // separator is "tac.final.exe", and its first dot leaves "tac". A colon separates as well.
  const name_case cases[] = {
      {"C:\\runs\\tac.final.exe", "tac"},
      {"runs/tac.final", "tac"},
      {"a:b/c.d", "c"},
      {"tidra", "tidra"},
      {"./tidra", "tidra"},
      {"/opt/bin/tidra.exe", "tidra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg0);
    const auto comm = make({c.arg0});
    EXPECT_EQ(comm->adprogram_name(), c.name);
    EXPECT_EQ(comm->working_directory_path(), "");
    // The log goes beside the program's name, in the current directory.
    EXPECT_TRUE(fs::exists(dir_ / (std::string(c.name) + ".log")));
    EXPECT_FALSE(comm->has_datafile());
    // A default data file that cannot be opened is reported and construction goes on, whereas
    // change_datafile_name ends the run.
    EXPECT_EQ(err_, "Error trying to open data input file " + std::string(c.name) + ".dat\n");
  }
}

TEST_F(AdCommTest, OpensTheDefaultDataFileWhenThereIsOne) {
  { std::ofstream(dir_ / "tidra.dat") << "# n\n3\n"; }
  const auto comm = make({"tidra"});
  EXPECT_TRUE(comm->has_datafile());
  EXPECT_EQ(comm->datafile_name(), "tidra.dat");
  EXPECT_EQ(err_, "");
  double v = 0;
  comm->read_datum("n", 0, false, v);
  EXPECT_EQ(v, 3.0);
}

TEST_F(AdCommTest, WorkingDirectoryIsJoinedWithOneSlash) {
  fs::create_directory(dir_ / "wd");
  for (const std::string value : {"wd", "wd/"}) {
    SCOPED_TRACE(value);
    // The directory "runs/" of the program name is dropped and "wd/" put in its place, so the log
    // and the default data file both move into wd.
    const auto comm = make({"runs/tidra.exe", "-wd", value});
    EXPECT_EQ(comm->working_directory_path(), "wd/");
    EXPECT_EQ(comm->adprogram_name(), "wd/tidra");
    EXPECT_EQ(comm->in_working_directory("TIDRA_Survey.dat"), "wd/TIDRA_Survey.dat");
    EXPECT_TRUE(fs::exists(dir_ / "wd" / "tidra.log"));
    EXPECT_FALSE(fs::exists(dir_ / "tidra.log"));
    EXPECT_EQ(err_, "Error trying to open data input file wd/tidra.dat\n");
  }
}

TEST_F(AdCommTest, WorkingDirectoryWithoutAValueIsIgnored) {
  // The value is absent in two ways: nothing follows -wd, or what follows is itself an option.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"tidra", "-wd"}, {"tidra", "-wd", "-nohess"}}) {
    SCOPED_TRACE(args.size());
    const auto comm = make(args);
    EXPECT_EQ(comm->working_directory_path(), "");
    EXPECT_EQ(comm->adprogram_name(), "tidra");
    // rfind with position 0 matches only at the start, which leaves room for the data file message
    // after it.
    EXPECT_EQ(err_.rfind("Invalid input data command line option -- ignored\n", 0), 0u) << err_;
  }
}

TEST_F(AdCommTest, DataFilesAreLookedUpInTheWorkingDirectory) {
  fs::create_directory(dir_ / "wd");
  { std::ofstream(dir_ / "wd" / "in.dat") << "2.5\n"; }
  { std::ofstream(dir_ / "in.dat") << "9\n"; }
  // The two files named in.dat hold different numbers, so reading 2.5 and not 9 shows which one
  // was opened.
  const auto comm = make({"tidra", "-wd", "wd"});
  comm->change_datafile_name("in.dat");
  // The name is kept as it was given, without "wd/", and the error message below shows it the same
  // way.
  EXPECT_EQ(comm->datafile_name(), "in.dat");
  double v = 0;
  comm->read_datum("x", 0, false, v);
  EXPECT_EQ(v, 2.5);

  try {
    comm->change_datafile_name("missing.dat");
    ADD_FAILURE() << "the run did not end";
  } catch (const run_stop& e) {
    EXPECT_EQ(e.status(), 1);
    EXPECT_EQ(e.message(), "Error trying to open data input file missing.dat\n");
  }
  // A failed change also gives up the data file that was open before it.
  EXPECT_FALSE(comm->has_datafile());
}

TEST_F(AdCommTest, OptionMatchTakesWholeArgumentsExactly) {
  const auto comm = make({"-nohess", "-nohess", "-mcmc", "10", "-ind2", "-NOX"});
  struct match_case {
    const char* option;
    int position;
  };
  const match_case cases[] = {
      {"-nohess", 1},  // the program name is never an option
      {"-mcmc", 2},   {"10", 3},        {"-ind2", 4}, {"-ind", -1}, {"-mc", -1},
      {"-nohes", -1}, {"-nohess ", -1}, {"-nox", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(comm->option_match(c.option), c.position);
  }
  // The value is the argument after the option: -mcmc is at 2, so its value is argument 3.
  EXPECT_EQ(comm->option_value("-mcmc"), "10");
  EXPECT_EQ(comm->option_value("-NOX"), std::nullopt);  // the last argument has no value
  EXPECT_EQ(comm->option_value("-ind"), std::nullopt);
}

TEST_F(AdCommTest, ReportAndParameterSuffixesFollowThePhase) {
  const ad_comm comm_for_phases(ad_comm::in_memory_t{}, "model");
  ad_comm comm(ad_comm::in_memory_t{}, "model");
  struct suffix_case {
    int current, maximum;
    const char *report, *par, *bar;
  };
  // At or past the maximum phase the plain suffix is used. Before it, the letter is followed by
  // the phase in two digits: phase 1 of 3 gives r01, phase 10 of 12 gives r10.
  const suffix_case cases[] = {
      {1, 1, "rep", "par", "bar"},   {3, 3, "rep", "par", "bar"},  {4, 3, "rep", "par", "bar"},
      {1, 3, "r01", "p01", "b01"},   {9, 12, "r09", "p09", "b09"}, {10, 12, "r10", "p10", "b10"},
      {11, 12, "r11", "p11", "b11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.current << " of " << c.maximum);
    comm.set_phases(c.current, c.maximum);
    EXPECT_EQ(comm.report_suffix(), c.report);
    EXPECT_EQ(comm.phase_suffix('p', "par"), c.par);
    EXPECT_EQ(comm.phase_suffix('b', "bar"), c.bar);
  }
  EXPECT_EQ(comm_for_phases.report_suffix(), "rep") << "a new command state is at its maximum phase";
}

TEST_F(AdCommTest, InMemoryCommandStateCreatesNothing) {
  {
    // The inner block destroys the state before the directory is listed, so a file written on
    // destruction would be seen too.
    ad_comm comm(ad_comm::in_memory_t{}, "batch");
    EXPECT_EQ(comm.adprogram_name(), "batch");
    EXPECT_EQ(comm.arguments(), std::vector<std::string>{"batch"});
    EXPECT_EQ(comm.working_directory_path(), "");
    EXPECT_FALSE(comm.has_datafile());
    EXPECT_EQ(comm.read_parameter_start(2), std::nullopt);
  }
  EXPECT_EQ(entries(dir_), std::vector<std::string>{});
}

}  // namespace
}  // namespace kit
