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

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The numbers of the two files in their order, each beside the input it
// goes to and the field of the in-memory inputs it mirrors.
struct number_input {
  const char* name;
  double constraints::*field;
};
const number_input constraint_numbers[] = {
    {"min_s", &constraints::min_s},
    {"max_s", &constraints::max_s},
    {"min_a", &constraints::min_a},
    {"max_a", &constraints::max_a},
    {"tier_s", &constraints::tier_s},
    {"tier_a", &constraints::tier_a},
    {"maxred_s", &constraints::maxred_s},
    {"maxred_a", &constraints::maxred_a},
    {"maxinc1_a", &constraints::maxinc1_a},
    {"maxinc2_a", &constraints::maxinc2_a},
    {"EC_s", &constraints::EC_s},
    {"EC_a", &constraints::EC_a},
    {"Bstar", &constraints::Bstar},
    {"beta", &constraints::beta},
    {"alpha", &constraints::alpha},
    {"alpha_ad", &constraints::alpha_ad},
    {"delta", &constraints::delta},
    {"q", &constraints::q},
    {"p", &constraints::p},
    {"TAB_rh", &constraints::TAB_rh},
    {"TAB_ads", &constraints::TAB_ads},
    {"Bavg_a", &constraints::Bavg_a},
    {"NRecavg_a", &constraints::NRecavg_a},
    {"avgwc_a0", &constraints::avgwc_a0},
};  // then avgw_a[1], avgw_a[2]

struct series_input {
  const char* name;
  double survey::*field;
};
const series_input survey_series[] = {
    {"Bobs_s", &survey::Bobs_s},       {"Bobs_a", &survey::Bobs_a}, {"NRecobs_a", &survey::NRecobs_a},
    {"NRecobs_s", &survey::NRecobs_s}, {"C_a0", &survey::C_a0},     {"t", &survey::t},
};  // after current_y

struct survey_number {
  const char* name;
  double survey::*field;
};
const survey_number survey_numbers[] = {
    {"TAC_s_lastyear", &survey::TAC_s_lastyear},
    {"TAC_a_lastyear", &survey::TAC_a_lastyear},
    {"C_a1", &survey::C_a1},
    {"r_sur", &survey::r_sur},
    {"r_com", &survey::r_com},
};

// Inputs whose 38 values all differ, so that any mix-up shows.
constraints some_constraints() {
  constraints k;
  double v = 101.25;
  for (const auto& n : constraint_numbers) k.*n.field = (v += 1.0);
  k.avgw_a[0] = 4.5;
  k.avgw_a[1] = 12.75;
  return k;
}
survey some_survey(double current_y = 26) {
  survey s;
  s.current_y = current_y;
  double v = 501.5;
  for (const auto& e : survey_series) s.*e.field = (v += 1.0);
  for (const auto& n : survey_numbers) s.*n.field = (v += 1.0);
  return s;
}

// The values of the files' fields, in file order.
std::vector<std::string> fields_of(const constraints& k) {
  std::vector<std::string> out;
  for (const auto& n : constraint_numbers) {
    std::ostringstream v;
    v.precision(17);
    v << k.*n.field;
    out.push_back(v.str());
  }
  for (const double w : k.avgw_a) {
    std::ostringstream v;
    v.precision(17);
    v << w;
    out.push_back(v.str());
  }
  return out;
}
std::vector<std::string> fields_of(const survey& s) {
  std::vector<std::string> out;
  const auto put = [&out](double x) {
    std::ostringstream v;
    v.precision(17);
    v << x;
    out.push_back(v.str());
  };
  put(s.current_y);
  for (const auto& e : survey_series) put(s.*e.field);
  for (const auto& n : survey_numbers) put(s.*n.field);
  return out;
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
  const constraints& dk = d.constraint_values();
  const survey& ds = d.survey_values();
  for (const auto& n : constraint_numbers) EXPECT_EQ(dk.*n.field, k.*n.field) << n.name;
  EXPECT_EQ(dk.avgw_a[0], k.avgw_a[0]);
  EXPECT_EQ(dk.avgw_a[1], k.avgw_a[1]);
  EXPECT_EQ(ds.current_y, s.current_y);
  for (const auto& e : survey_series) EXPECT_EQ(ds.*e.field, s.*e.field) << e.name;
  for (const auto& n : survey_numbers) EXPECT_EQ(ds.*n.field, s.*n.field) << n.name;
}

using test_support::stop_message;

// The data part of a run, with "TAC.out" emptied first, as the program's
// model holds them.
struct run_data : tac_out_file, model_data {
  explicit run_data(kit::ad_comm& comm) : tac_out_file(1, argv), model_data(comm, limits_file.stream()) {}
  static constexpr const char* argv[] = {"tidra"};
};

// Each test runs in a fresh directory of its own, made the current one; the
// process's working directory is put back afterwards.
class ModelDataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "tidra_model_data_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
    cerr_capture quiet;  // the command state looks for a "tidra.dat" that is not there
    const char* argv[] = {"tidra"};
    comm_ = std::make_unique<kit::ad_comm>(1, argv);
  }
  void TearDown() override {
    comm_.reset();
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
  EXPECT_EQ(
      build_error(),
      "Error: TIDRA_Constraints.dat line 1: cannot read input 1 of 26 (min_s): the file ends before it\n");
  ASSERT_TRUE(fs::exists(dir_ / tac_file));
  EXPECT_EQ(file_bytes(dir_ / tac_file), "");
}

TEST_F(ModelDataFiles, FilesAreFoundInTheWorkingDirectoryOfWd) {
  fs::create_directory(dir_ / "season");
  const auto k = some_constraints();
  const auto s = some_survey();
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
  const std::string fifty(50, 'z');
  struct bad_case {
    const char* what;
    bool in_survey;
    std::size_t position;  // 0-based field replaced
    std::string field;
    std::string message;
  };
  const std::vector<bad_case> cases = {
      {"not a number", false, 2, "abc",
       "Error: TIDRA_Constraints.dat line 7: cannot read input 3 of 26 (min_a): the field \"abc\" is not a "
       "number\n"},
      {"exponent without digits", false, 13, "1e",
       "Error: TIDRA_Constraints.dat line 29: cannot read input 14 of 26 (beta): the field \"1e\" is not a "
       "number\n"},
      {"overflow", false, 4, "1e999",
       "Error: TIDRA_Constraints.dat line 11: cannot read input 5 of 26 (tier_s): the number \"1e999\" is "
       "too "
       "large for a double\n"},
      {"vector element", false, 25, "x12",
       "Error: TIDRA_Constraints.dat line 53: cannot read input 26 of 26 (avgw_a[2]): the field \"x12\" is "
       "not a "
       "number\n"},
      {"survey vector element at its year", true, 1, "n/a",
       "Error: TIDRA_Survey.dat line 5: cannot read input 2 of 12 (Bobs_s[25]): the field \"n/a\" is not a "
       "number\n"},
      {"unprintable bytes", true, 5,
       "\x01"
       "a\x7f\xc3\xa9",
       "Error: TIDRA_Survey.dat line 13: cannot read input 6 of 12 (C_a0[26]): the field "
       "\"\\x01a\\x7f\\xc3\\xa9\" "
       "is not a number\n"},
      {"decimal comma", false, 7, "0,25",
       "Error: TIDRA_Constraints.dat line 17: cannot read input 8 of 26 (maxred_a): the field \"0,25\" has a "
       "decimal comma; write the number with a decimal point\n"},
      {"decimal comma after a decimal point", true, 10, "0.1,2",
       "Error: TIDRA_Survey.dat line 23: cannot read input 11 of 12 (r_sur): the field \"0.1,2\" has a "
       "decimal comma; write the number with a decimal point\n"},
      // The digits at both ends of the range after the comma.
      {"decimal comma before a 0", true, 11, "0,05",
       "Error: TIDRA_Survey.dat line 25: cannot read input 12 of 12 (r_com): the field \"0,05\" has a "
       "decimal comma; write the number with a decimal point\n"},
      {"decimal comma before a 9", false, 0, "2,9",
       "Error: TIDRA_Constraints.dat line 3: cannot read input 1 of 26 (min_s): the field \"2,9\" has a "
       "decimal comma; write the number with a decimal point\n"},
      {"field over the reader's limit", true, 1, std::string(kit::cifstream::max_field + 1, '1'),
       "Error: TIDRA_Survey.dat line 5: cannot read input 2 of 12 (Bobs_s[25]): the field \"" +
           std::string(40, '1') + "...\" is longer than 8000 characters\n"},
      {"very long field", true, 11, fifty,
       "Error: TIDRA_Survey.dat line 25: cannot read input 12 of 12 (r_com): the field \"" +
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
       "Error: TIDRA_Survey.dat line 23: cannot read input 12 of 12 (r_com): the file ends before it\n"},
      {true, 0,
       "Error: TIDRA_Survey.dat line 1: cannot read input 1 of 12 (current_y): the file ends before it\n"},
      {false, 24,
       "Error: TIDRA_Constraints.dat line 49: cannot read input 25 of 26 (avgw_a[1]): the file ends before "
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
  write_data_file(dir_ / constraints_file, "c", fields_of(some_constraints()));
  EXPECT_EQ(build_error(), "Error trying to open data input file TIDRA_Survey.dat\n");
}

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
  kf[0] = "12.5#min";  // min_s
  write(kf, fields_of(some_survey()));
  const auto d = build();
  EXPECT_EQ(
      err_,
      "Warning: TIDRA_Constraints.dat line 17: input 8 of 26 (maxred_a): the field \"0.5%\" reads as 0.5; "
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
  model_data d(k, s, limits);
  expect_inputs(d, k, s);
  d.tac_out() << "x";
  EXPECT_EQ(limits.str(), "x");
  EXPECT_NE(d.tac_name(), "TAC.out");
}

}  // namespace
}  // namespace tidra
