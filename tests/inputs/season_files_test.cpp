/*
 * Checks the functions that read the data files for a caller who wants a result back: failures
 * arrive as ok and message, and warnings stay with the input they concern. The fixture writes
 * small texts into a directory of its own and passes its path, leaving the current directory
 * alone. Each reading carries origins, one entry per input read, in file order with the
 * constraints before the survey. Expected line numbers rest on two layouts: constraint K stands on
 * line K + 1 of plain_constraints(), and survey input K on line K of plain_survey().
 */
#include "tidra/season_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tidra/schema.h"

namespace tidra {
namespace {

namespace fs = std::filesystem;

using test_support::cerr_capture;

// A fresh working directory, removed again afterwards.
class SeasonFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep apart tests that run at the same time in several
    // processes.
    dir_ = fs::temp_directory_path() / ("tidra-season-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream is closed at the end of the statement, so a reader called next sees the
  // whole text. Opening truncates, so loops can write the same file again for each case.
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
  std::string dir() const { return dir_.string(); }
  // The constraints, one a line, numbered from 1 in file order, after a
  // comment line: the last of them, number K, on line K + 1.
  static std::string plain_constraints() { return "# constraints\n" + constraints_after(0, "\n"); }
  // The numbers from `first` + 1 to the last constraint's, each followed by
  // `end`.
  static std::string constraints_after(std::size_t first, const std::string& end) {
    // `first` is the last number left out: 0 gives all the constraints, 26 starts at 27, and
    // constraint_count itself gives an empty string.
    std::string s;
    for (std::size_t i = first + 1; i <= constraint_count; ++i) s += std::to_string(i) + end;
    return s;
  }
  static std::string plain_survey() { return "26\n1500\n2100\n320\n20\n15\n1.5\n280\n400\n5\n0.12\n0.18\n"; }
  fs::path dir_;
};

TEST_F(SeasonFiles, LinesCountCommentsBlankLinesCarriageReturnsAndSeveralNumbersOnALine) {
  // Line 1 comment, 2 blank, 3 comment; "1 2 3" on line 4; 4 on line 7 after
  // a blank line and a comment, written with carriage returns.
  std::string constraints = "# head\n\n# min_s max_s min_a\n1 2 3\r\n\r\n# tier\r\n4\n";
  for (int i = 5; i <= 24; ++i) constraints += std::to_string(i) + (i % 2 ? " " : "\n");
  constraints += "\n# avgw_a\n25\n\n26 # trailing comment\n" + constraints_after(26, "\n");
  write("TIDRA_Constraints.dat", constraints);
  write("TIDRA_Survey.dat", plain_survey());
  const season_reading r = read_season_files(dir());
  ASSERT_TRUE(r.ok) << r.message;
  const season_inputs& in = r.inputs;

  ASSERT_EQ(in.origins.size(), inputs.size());
  // Also the offset of the survey in the joint list: survey input j, counted from 0, is origins[k
  // + j], so r_com is at k + 11.
  const std::size_t k = constraint_count;
  const struct {
    std::size_t at;
    const char* name;
    double value;
    int line;
  } expected[] = {{0, "min_s", 1, 4},       {1, "max_s", 2, 4},         {2, "min_a", 3, 4},
                  {3, "max_a", 4, 7},       {4, "tier_s", 5, 8},        {5, "tier_a", 6, 8},
                  {23, "avgwc_a0", 24, 17}, {24, "avgw_a[1]", 25, 20},  {25, "avgw_a[2]", 26, 22},
                  {k, "current_y", 26, 1},  {k + 11, "r_com", 0.18, 12}};
  for (const auto& e : expected) {
    const auto& o = in.origins[e.at];
    EXPECT_EQ(o.name, e.name);
    EXPECT_EQ(o.value, e.value) << e.name;
    EXPECT_EQ(o.line, e.line) << e.name;
    EXPECT_EQ(o.file, e.at < k ? "TIDRA_Constraints.dat" : "TIDRA_Survey.dat");
    EXPECT_TRUE(o.warnings.empty());
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(in.origins[i].name, inputs[i].name);
  EXPECT_EQ(in.c.min_a, 3);
  EXPECT_EQ(in.c.avgw_a[1], 26);
  EXPECT_EQ(in.s.Bobs_a, 2100);
  EXPECT_EQ(in.s.r_com, 0.18);
  // Nothing is created: no "TAC.out", no log, no report file.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path().filename().string());
  // directory_iterator gives the entries in no set order.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"TIDRA_Constraints.dat", "TIDRA_Survey.dat"}));
}

// "input K of N (name)" as the reader's messages count the inputs of a file.
std::string constraint_of(std::size_t k, const std::string& name) {
  return "input " + std::to_string(k) + " of " + std::to_string(constraint_count) + " (" + name + ")";
}
std::string survey_of(std::size_t k, const std::string& name) {
  return "input " + std::to_string(k) + " of " + std::to_string(survey_inputs.size()) + " (" + name + ")";
}
// The last constraint: its number K (on line K + 1 of plain_constraints())
// and its name.
const std::size_t last_k = constraint_count;
const std::string last_name = constraint_inputs.back().name;

TEST_F(SeasonFiles, AWarningIsKeptWithItsInputAsTidraWritesItAndNothingIsPrinted) {
  std::string constraints = plain_constraints();
  constraints.replace(constraints.find("\n8\n"), 3, "\n8t\n");
  write("TIDRA_Constraints.dat", constraints);
  write("TIDRA_Survey.dat", plain_survey());
  cerr_capture err;
  const season_inputs in = read_season_files(dir()).inputs;
  const std::string warning =
      "Warning: TIDRA_Constraints.dat line 9: " + constraint_of(8, "maxred_a") +
      ": the field \"8t\" reads as 8; the characters \"t\" after the number are ignored";
  // The kept text has no newline at its end, unlike the one that building the data part writes to
  // std::cerr.
  EXPECT_EQ(in.origins[7].warnings, std::vector<std::string>{warning});
  EXPECT_EQ(in.origins[7].value, 8);
  EXPECT_EQ(in.origins[7].line, 9);
  EXPECT_EQ(reading_warnings(in.origins), std::vector<std::string>{warning});
  EXPECT_EQ(err.str(), "");
  for (std::size_t i = 0; i < in.origins.size(); ++i)
    if (i != 7) {
      EXPECT_TRUE(in.origins[i].warnings.empty()) << in.origins[i].name;
    }
}

// Numbers after a file's last input are pointed out with that input, the
// values kept as read; fields that are no number and comments are not counted.
TEST_F(SeasonFiles, NumbersLeftAfterTheLastInputAreKeptWithIt) {
  const std::size_t r_com = inputs.size() - 1;
  const struct {
    std::string constraints_end;  // after the constraints
    std::string survey_end;       // after the 12 survey inputs
    std::size_t at;               // the input that carries the warning
    std::string warning;          // empty: none
  } cases[] = {
      {std::to_string(last_k + 1) + "\n", "", last_k - 1,
       "Warning: TIDRA_Constraints.dat line " + std::to_string(last_k + 2) +
           ": 1 number is left after the last input (" + last_name + "), the first \"" +
           std::to_string(last_k + 1) + "\"; it is not read"},
      {"", "# checks\n\n7 8 # two\n9\n", r_com,
       "Warning: TIDRA_Survey.dat line 15: 3 numbers are left after the last input (r_com), the first \"7\"; "
       "they are not read"},
      {"", "end x\n1e999 -\n", r_com,
       "Warning: TIDRA_Survey.dat line 14: 1 number is left after the last input (r_com), the first "
       "\"1e999\"; it is not read"},
      {"# the end\nend of file\n", "\n\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    write("TIDRA_Constraints.dat", plain_constraints() + c.constraints_end);
    write("TIDRA_Survey.dat", plain_survey() + c.survey_end);
    cerr_capture err;
    const season_inputs in = read_season_files(dir()).inputs;
    EXPECT_EQ(in.c.avgw_a[1], 26);
    // The extra number must not displace the last constraint, whose value in plain_constraints()
    // is its own number.
    EXPECT_EQ(constraint_inputs.back().of(in.c), static_cast<double>(last_k));
    EXPECT_EQ(in.s.r_com, 0.18);
    for (std::size_t i = 0; i < in.origins.size(); ++i) {
      if (!c.warning.empty() && i == c.at)
        EXPECT_EQ(in.origins[i].warnings, std::vector<std::string>{c.warning});
      else
        EXPECT_TRUE(in.origins[i].warnings.empty()) << in.origins[i].name;
    }
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(SeasonFiles, AnUnreadableInputGivesTidrasMessageAndKeepsWhatWasRead) {
  const std::string last_line = std::to_string(last_k + 1);  // of the last constraint
  const std::string keep = std::to_string(last_k) + "\n";
  // `read` is the number of origins kept, that is, the inputs before the one that failed: a
  // failure at survey input 4 leaves last_k + 3. A year out of range has been read as a number
  // before it is refused, so it counts too and gives last_k + 1. A null survey stands for
  // plain_survey().
  const struct {
    std::string constraints_tail;  // replaces the last constraint's line
    const char* survey;
    std::string message;
    std::size_t read;
  } cases[] = {
      {"abc\n", nullptr,
       "Error: TIDRA_Constraints.dat line " + last_line + ": cannot read " +
           constraint_of(last_k, last_name) + ": the field \"abc\" is not a number\n",
       last_k - 1},
      {"", nullptr,
       "Error: TIDRA_Constraints.dat line " + std::to_string(last_k) + ": cannot read " +
           constraint_of(last_k, last_name) + ": the file ends before it\n",
       last_k - 1},
      {keep, "26\n1500\n2100\n320\n20\n15\n1.5\n280\n400\n5\n0.12\n1e999\n",
       "Error: TIDRA_Survey.dat line 12: cannot read " + survey_of(12, "r_com") +
           ": the number \"1e999\" is too large for a double\n",
       inputs.size() - 1},
      {keep, "26\n1500\n2100\nx\n",
       "Error: TIDRA_Survey.dat line 4: cannot read " + survey_of(4, "NRecobs_a[26]") +
           ": the field \"x\" is not a number\n",
       last_k + 3},
      {"0,5\n", nullptr,
       "Error: TIDRA_Constraints.dat line " + last_line + ": cannot read " +
           constraint_of(last_k, last_name) +
           ": the field \"0,5\" has a decimal comma; write the number with a decimal point\n",
       last_k - 1},
      {keep, "1e300\n",
       "Error: TIDRA_Survey.dat line 1: current_y 1e+300 lies outside the range of years the program can "
       "index\n",
       last_k + 1},
  };
  for (const auto& c : cases) {
    std::string constraints = plain_constraints();
    // Replaces the last line only. Where the tail equals `keep` the constraints stay as they were
    // and the failure comes from the survey; an empty tail leaves K lines, hence line K in that
    // message.
    constraints.replace(constraints.rfind(keep), keep.size(), c.constraints_tail);
    write("TIDRA_Constraints.dat", constraints);
    write("TIDRA_Survey.dat", c.survey ? c.survey : plain_survey());
    const season_reading r = read_season_files(dir());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.inputs.origins.size(), c.read) << c.message;
  }
}

TEST_F(SeasonFiles, AMissingFileOrDirectoryIsRefusedWithTidrasMessage) {
  write("TIDRA_Constraints.dat", plain_constraints());
  EXPECT_EQ(read_season_files(dir()).message, "Error trying to open data input file TIDRA_Survey.dat\n");
  // A wrong directory is reported as such, by its path, and not as a data file that cannot be
  // opened.
  EXPECT_EQ(read_season_files(dir() + "/nowhere").message,
            "Error: the working directory " + dir() + "/nowhere does not exist\n");
  write("plain-file", "");
  EXPECT_EQ(read_season_files(dir() + "/plain-file").message,
            "Error: the working directory " + dir() + "/plain-file is a file, not a directory\n");
}

TEST_F(SeasonFiles, OneFileIsReadByItsPathAndNamedSoInMessagesAndOrigins) {
  write("k.dat", plain_constraints());
  write("s.dat", "26\n1500\n2100\n320\n20\n15\n1.5\n280\n400t\n5\n0.12\n");
  const constraints_reading k = read_constraints_file(dir() + "/k.dat");
  ASSERT_TRUE(k.ok) << k.message;
  EXPECT_EQ(k.values.avgw_a[1], 26);
  ASSERT_EQ(k.origins.size(), constraint_count);
  EXPECT_EQ(k.origins[0].file, dir() + "/k.dat");
  const survey_reading s = read_survey_file(dir() + "/s.dat");
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.message, "Error: " + dir() + "/s.dat line 11: cannot read " + survey_of(12, "r_com") +
                           ": the file ends before it\n");
  ASSERT_EQ(s.origins.size(), 11u);
  EXPECT_EQ(s.origins[8].warnings.size(), 1u);  // "400t"
  EXPECT_EQ(s.values.TAC_a_lastyear, 400);
}

}  // namespace
}  // namespace tidra
