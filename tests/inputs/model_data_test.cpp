/*
 * Checks model_data by writing the two data files, building the data part as a run does and
 * comparing what arrives. The tables constraint_inputs and survey_inputs drive most helpers: they
 * fill the sample structs, turn them into text fields and compare the result, so values are
 * matched by file order. The fixture gives its tests a current directory of their own and the
 * ad_comm that build() needs. build() keeps the std::cerr text in err_, and build_error() returns
 * the message that ends a run. Expected line numbers follow from the layout of write_data_file.
 */
#include "inputs/model_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/run_stop.h"
#include "support/test_support.h"

namespace tidra {
namespace {

namespace fs = std::filesystem;

using test_support::cerr_capture;

// Keeps newlines and other whitespace. A file that cannot be opened also gives an empty string, so
// an empty result alone does not show that the file exists.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inputs whose values all differ, so that any mix-up shows: the numbers of
// the control parameters count up from 102.25 in file order, avgw_a's two
// elements are 4.5 and 12.75, and the survey's numbers after current_y count
// up from 502.5.
constraints some_constraints() {
  constraints k;
  // Starts one step below the first value because the loop adds before it stores: the 24th input,
  // avgwc_a0, gets 101.25 + 24 = 125.25. Quarters are exact in binary, so EXPECT_EQ can compare
  // them.
  double v = 101.25;
  for (const input_field& f : constraint_inputs)
    f.of(k) = f.control_vector ? (f.element == 1 ? 4.5 : 12.75) : (v += 1.0);
  return k;
}
survey some_survey(double current_y = 26) {
  survey s;
  s.current_y = current_y;
  double v = 501.5;
  // current_y is recognised by its member pointer and skipped, so the caller's year stays and uses
  // up no number: r_com, the twelfth input, gets 501.5 + 11 = 512.5.
  for (const input_field& f : survey_inputs)
    if (f.survey_number != &survey::current_y) f.of(s) = (v += 1.0);
  return s;
}

// Seventeen significant digits bring a double back from text unchanged. The default of six would
// write 2147483645 as 2.14748e+09, and the exact comparisons after reading would fail.
std::string full_precision(double x) {
  std::ostringstream v;
  v.precision(17);
  v << x;
  return v.str();
}

// The values of the files' fields, in file order.
std::vector<std::string> fields_of(const constraints& k) {
  std::vector<std::string> out;
  for (const input_field& f : constraint_inputs) out.push_back(full_precision(f.of(k)));
  return out;
}
std::vector<std::string> fields_of(const survey& s) {
  std::vector<std::string> out;
  for (const input_field& f : survey_inputs) out.push_back(full_precision(f.of(s)));
  return out;
}

// "input K of N (name)" as the reader's messages count the inputs of a file.
std::string constraint_of(int k, const std::string& name) {
  // k counts from 1 while the field vectors count from 0, so kf[7] is input 8.
  return "input " + std::to_string(k) + " of " + std::to_string(constraint_count) + " (" + name + ")";
}
std::string survey_of(int k, const std::string& name) {
  return "input " + std::to_string(k) + " of " + std::to_string(survey_inputs.size()) + " (" + name + ")";
}

// A data file as the program's users write them: a comment line above each
// value.
void write_data_file(const fs::path& p, const std::string& title, const std::vector<std::string>& fields) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << "# " << title << "\n";
  for (std::size_t i = 0; i < fields.size(); ++i) out << "# value " << i + 1 << "\n" << fields[i] << "\n";
}

// Every input of `d` against the values it was given.
void expect_inputs(const model_data& d, const constraints& k, const survey& s) {
  for (const input_field& f : constraint_inputs) EXPECT_EQ(f.of(d.constraint_values()), f.of(k)) << f.name;
  for (const input_field& f : survey_inputs) EXPECT_EQ(f.of(d.survey_values()), f.of(s)) << f.name;
}

using test_support::stop_message;

// The data part of a run, with "TAC.out" emptied first, as the program's
// model holds them.
struct run_data : tac_out_file, model_data {
  // Bases are built in declaration order: tac_out_file has emptied the file, and its stream
  // exists, before model_data reads an input. They are destroyed in reverse, so the stream
  // outlives the model_data that uses it.
  explicit run_data(kit::ad_comm& comm) : tac_out_file(1, argv), model_data(comm, limits_file.stream()) {}
  // Static, because a base constructor needs it before the members of run_data would exist.
  static constexpr const char* argv[] = {"tidra"};
};

// Each test runs in a fresh directory of its own, made the current one; the
// process's working directory is put back afterwards.
class ModelDataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "tidra_model_data_XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and tmpl holds the real
    // name only after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
    cerr_capture quiet;  // the command state looks for a "tidra.dat" that is not there
    const char* argv[] = {"tidra"};
    comm_ = std::make_unique<kit::ad_comm>(1, argv);
  }
  void TearDown() override {
    comm_.reset();
    // The directory is left before it is removed, and the error_code form keeps a failed removal
    // from throwing.
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void write(const std::vector<std::string>& constraint_fields,
             const std::vector<std::string>& survey_fields) {
    write_data_file(dir_ / constraints_file, "Control parameters", constraint_fields);
    write_data_file(dir_ / survey_file, "Survey data", survey_fields);
  }

  // Builds the data part; what it writes to std::cerr goes to `err_`.
  std::unique_ptr<run_data> build() {
    cerr_capture capture;
    // Copying in a destructor fills err_ even when the run_data constructor throws. flush is
    // declared after capture and so destroyed first, while the capture still holds the text.
    struct flush_on_exit {
      cerr_capture& c;
      std::string& to;
      ~flush_on_exit() { to = c.str(); }
    } flush{capture, err_};
    return std::make_unique<run_data>(*comm_);
  }

  // The message with which building the data part ends the run.
  std::string build_error() {
    return stop_message([&] { build(); });
  }

  fs::path old_cwd_;
  fs::path dir_;
  std::unique_ptr<kit::ad_comm> comm_;
  std::string err_;
};

// --- reading -------------------------------------------------------------------

TEST_F(ModelDataFiles, ReadsEveryNumberIntoItsInput) {
  const auto k = some_constraints();
  const auto s = some_survey();
  write(fields_of(k), fields_of(s));
  const auto d = build();
  EXPECT_EQ(err_, "");
  // This goes through the same table that wrote the files, so an entry bound to the wrong member
  // could pass here. The checks by name below do not use the table.
  expect_inputs(*d, k, s);
  // A few by name.
  EXPECT_EQ(d->constraint_values().min_s, 102.25);
  EXPECT_EQ(d->constraint_values().avgwc_a0, 125.25);
  EXPECT_EQ(d->constraint_values().avgw_a[0], 4.5);
  EXPECT_EQ(d->constraint_values().avgw_a[1], 12.75);
  EXPECT_EQ(d->survey_values().Bobs_s, 502.5);
  EXPECT_EQ(d->survey_values().t, 507.5);
  EXPECT_EQ(d->survey_values().r_com, 512.5);
}

TEST_F(ModelDataFiles, ValuesInAnotherOrderGoToTheInputsInFileOrder) {
  auto kf = fields_of(some_constraints());
  auto sf = fields_of(some_survey());
  // Only the values change places. The comment lines in the files say just "value 1" and so on, so
  // position is all the reader can go by.
  std::swap(kf[0], kf[1]);    // min_s, max_s
  std::swap(kf[24], kf[25]);  // avgw_a[1], avgw_a[2]
  std::swap(sf[1], sf[6]);    // Bobs_s, t
  std::swap(sf[10], sf[11]);  // r_sur, r_com
  write(kf, sf);
  auto k = some_constraints();
  auto s = some_survey();
  std::swap(k.min_s, k.max_s);
  std::swap(k.avgw_a[0], k.avgw_a[1]);
  std::swap(s.Bobs_s, s.t);
  std::swap(s.r_sur, s.r_com);
  const auto d = build();
  expect_inputs(*d, k, s);
}

// 2147483645 is read here and 2147483646 is refused in ACurrentYearOutsideTheIndexRangeEndsTheRun,
// so the two tests hold the upper bound from both sides.
TEST_F(ModelDataFiles, ACurrentYearOfAnyFractionIsReadAsItStands) {
  // The indices follow from it in the rules' season (tests/rules/season_test.cpp).
  for (const double year : {26.0, 25.9, 0.5, -0.5, 2147483645.0}) {
    SCOPED_TRACE(year);
    const auto k = some_constraints();
    const auto s = some_survey(year);
    write(fields_of(k), fields_of(s));
    const auto d = build();
    expect_inputs(*d, k, s);
  }
}

TEST_F(ModelDataFiles, CreatesTacOutAndEmptiesAnOldOne) {
  write(fields_of(some_constraints()), fields_of(some_survey()));
  {
    // The inner block destroys d, and with it the open stream, before the file is written from
    // outside. The last block does the same so that "new" has left the buffer before the
    // comparison.
    const auto d = build();
    EXPECT_EQ(d->tac_name(), "TAC.out");
    ASSERT_TRUE(fs::exists(dir_ / tac_file));
    EXPECT_EQ(file_bytes(dir_ / tac_file), "");
  }
  { std::ofstream(dir_ / tac_file) << "stale limits 1 2 3\n"; }
  {
    const auto d = build();
    EXPECT_EQ(file_bytes(dir_ / tac_file), "");
    d->tac_out() << "new\n";
  }
  EXPECT_EQ(file_bytes(dir_ / tac_file), "new\n");
}

TEST_F(ModelDataFiles, TacOutIsEmptiedWhenAnInputCannotBeRead) {
  { std::ofstream(dir_ / tac_file) << "stale limits 1 2 3\n"; }
  write({}, fields_of(some_survey()));
  EXPECT_EQ(build_error(), "Error: TIDRA_Constraints.dat line 1: cannot read " + constraint_of(1, "min_s") +
                               ": the file ends before it\n");
  ASSERT_TRUE(fs::exists(dir_ / tac_file));
  // The emptying comes before the reading, so a failed run leaves no limits of an earlier run
  // behind.
  EXPECT_EQ(file_bytes(dir_ / tac_file), "");
}

TEST_F(ModelDataFiles, FilesAreFoundInTheWorkingDirectoryOfWd) {
  fs::create_directory(dir_ / "season");
  const auto k = some_constraints();
  const auto s = some_survey();
  // The data files exist only below "season", so a reader that ignored -wd would find nothing to
  // open.
  write_data_file(dir_ / "season" / constraints_file, "c", fields_of(k));
  write_data_file(dir_ / "season" / survey_file, "s", fields_of(s));
  {
    cerr_capture quiet;
    const char* argv[] = {"tidra", "-wd", "season"};
    comm_ = std::make_unique<kit::ad_comm>(3, argv);
  }
  const auto d = build();
  expect_inputs(*d, k, s);
  EXPECT_TRUE(fs::exists(dir_ / tac_file)) << "TAC.out goes to the current directory";
}

// --- inputs that cannot be read -------------------------------------------------

TEST_F(ModelDataFiles, AnInputThatCannotBeReadEndsTheRunNamingFileInputAndCause) {
  // Longer than the 40 characters that a message shows of a field, so the expected text is cut and
  // ends in "...".
  const std::string fifty(50, 'z');
  struct bad_case {
    const char* what;
    bool in_survey;
    std::size_t position;  // 0-based field replaced
    std::string field;
    std::string message;
  };
  // The unprintable field is split into two literals because a hex escape takes in every hex digit
  // after it: \x01a would be one escape, not a byte and the letter a. The field over the limit is
  // one character too long, and its message differs from that of a merely long field.
  const std::vector<bad_case> cases = {
      {"not a number", false, 2, "abc",
       "Error: TIDRA_Constraints.dat line 7: cannot read " + constraint_of(3, "min_a") +
           ": the field \"abc\" is not a "
           "number\n"},
      {"exponent without digits", false, 13, "1e",
       "Error: TIDRA_Constraints.dat line 29: cannot read " + constraint_of(14, "beta") +
           ": the field \"1e\" is not a "
           "number\n"},
      {"overflow", false, 4, "1e999",
       "Error: TIDRA_Constraints.dat line 11: cannot read " + constraint_of(5, "tier_s") +
           ": the number \"1e999\" is "
           "too "
           "large for a double\n"},
      {"vector element", false, 25, "x12",
       "Error: TIDRA_Constraints.dat line 53: cannot read " + constraint_of(26, "avgw_a[2]") +
           ": the field \"x12\" is "
           "not a "
           "number\n"},
      {"survey vector element at its year", true, 1, "n/a",
       "Error: TIDRA_Survey.dat line 5: cannot read " + survey_of(2, "Bobs_s[25]") +
           ": the field \"n/a\" is not a "
           "number\n"},
      {"unprintable bytes", true, 5,
       "\x01"
       "a\x7f\xc3\xa9",
       "Error: TIDRA_Survey.dat line 13: cannot read " + survey_of(6, "C_a0[26]") +
           ": the field "
           "\"\\x01a\\x7f\\xc3\\xa9\" "
           "is not a number\n"},
      {"decimal comma", false, 7, "0,25",
       "Error: TIDRA_Constraints.dat line 17: cannot read " + constraint_of(8, "maxred_a") +
           ": the field \"0,25\" has a "
           "decimal comma; write the number with a decimal point\n"},
      {"decimal comma after a decimal point", true, 10, "0.1,2",
       "Error: TIDRA_Survey.dat line 23: cannot read " + survey_of(11, "r_sur") +
           ": the field \"0.1,2\" has a "
           "decimal comma; write the number with a decimal point\n"},
      // The digits at both ends of the range after the comma.
      {"decimal comma before a 0", true, 11, "0,05",
       "Error: TIDRA_Survey.dat line 25: cannot read " + survey_of(12, "r_com") +
           ": the field \"0,05\" has a "
           "decimal comma; write the number with a decimal point\n"},
      {"decimal comma before a 9", false, 0, "2,9",
       "Error: TIDRA_Constraints.dat line 3: cannot read " + constraint_of(1, "min_s") +
           ": the field \"2,9\" has a "
           "decimal comma; write the number with a decimal point\n"},
      {"field over the reader's limit", true, 1, std::string(kit::cifstream::max_field + 1, '1'),
       "Error: TIDRA_Survey.dat line 5: cannot read " + survey_of(2, "Bobs_s[25]") + ": the field \"" +
           std::string(40, '1') + "...\" is longer than 8000 characters\n"},
      {"very long field", true, 11, fifty,
       "Error: TIDRA_Survey.dat line 25: cannot read " + survey_of(12, "r_com") + ": the field \"" +
           std::string(40, 'z') + "...\" is not a number\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto kf = fields_of(some_constraints());
    auto sf = fields_of(some_survey());
    (c.in_survey ? sf : kf).at(c.position) = c.field;
    write(kf, sf);
    EXPECT_EQ(build_error(), c.message);
  }
}

TEST_F(ModelDataFiles, AShortFileEndsTheRunAtTheFirstMissingInput) {
  struct short_case {
    bool in_survey;
    std::size_t keep;
    std::string message;
  };
  const short_case cases[] = {
      {true, 11,
       "Error: TIDRA_Survey.dat line 23: cannot read " + survey_of(12, "r_com") +
           ": the file ends before it\n"},
      {true, 0,
       "Error: TIDRA_Survey.dat line 1: cannot read " + survey_of(1, "current_y") +
           ": the file ends before it\n"},
      {false, 24,
       "Error: TIDRA_Constraints.dat line 49: cannot read " + constraint_of(25, "avgw_a[1]") +
           ": the file ends before "
           "it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto kf = fields_of(some_constraints());
    auto sf = fields_of(some_survey());
    (c.in_survey ? sf : kf).resize(c.keep);
    write(kf, sf);
    EXPECT_EQ(build_error(), c.message);
  }
}

TEST_F(ModelDataFiles, AMissingFileEndsTheRun) {
  // The constraints are complete, so it is the opening of the survey file that fails.
  write_data_file(dir_ / constraints_file, "c", fields_of(some_constraints()));
  EXPECT_EQ(build_error(), "Error trying to open data input file TIDRA_Survey.dat\n");
}

// 1e300 fits a double, unlike 1e999, so it is read as a number and refused only for its range. The
// messages print six digits, which is why 2147483646 appears as 2.14748e+09.
TEST_F(ModelDataFiles, ACurrentYearOutsideTheIndexRangeEndsTheRun) {
  struct year_case {
    const char* field;
    const char* message;
  };
  const year_case cases[] = {
      {"1e300",
       "Error: TIDRA_Survey.dat line 3: current_y 1e+300 lies outside the range of years the program can "
       "index\n"},
      {"-1e300",
       "Error: TIDRA_Survey.dat line 3: current_y -1e+300 lies outside the range of years the program can "
       "index\n"},
      {"2147483646",
       "Error: TIDRA_Survey.dat line 3: current_y 2.14748e+09 lies outside the range of years the program "
       "can index\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto sf = fields_of(some_survey());
    sf[0] = c.field;
    write(fields_of(some_constraints()), sf);
    EXPECT_EQ(build_error(), c.message);
  }
}

// --- trailing characters --------------------------------------------------------

TEST_F(ModelDataFiles, TrailingCharactersAfterANumberAreReportedUnlessACommentIsGlued) {
  auto kf = fields_of(some_constraints());
  kf[7] = "0.5%";      // maxred_a
  // A # directly after the number starts a comment and gives no warning; the exact comparison of
  // err_ would show a second one.
  kf[0] = "12.5#min";  // min_s
  write(kf, fields_of(some_survey()));
  const auto d = build();
  EXPECT_EQ(err_, "Warning: TIDRA_Constraints.dat line 17: " + constraint_of(8, "maxred_a") +
                      ": the field \"0.5%\" reads as 0.5; "
                      "the characters \"%\" after the number are ignored\n");
  EXPECT_EQ(d->constraint_values().maxred_a, 0.5);
  EXPECT_EQ(d->constraint_values().min_s, 12.5);
  // The reading goes on with the next field.
  EXPECT_EQ(d->constraint_values().maxinc1_a, some_constraints().maxinc1_a);
}

// --- inputs in memory ------------------------------------------------------------

TEST(ModelDataInMemory, EveryInputEqualsItsField) {
  const auto k = some_constraints();
  const auto s = some_survey(25.9);
  std::ostringstream limits;
  // This constructor takes the values and a stream, with no ad_comm and no data file, so the test
  // needs no fixture.
  model_data d(k, s, limits);
  expect_inputs(d, k, s);
  d.tac_out() << "x";
  EXPECT_EQ(limits.str(), "x");
  EXPECT_NE(d.tac_name(), "TAC.out");
}

}  // namespace
}  // namespace tidra
