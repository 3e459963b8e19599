// The layer the R and the Python package share: failed rows and their
// causes, strict mode, threads, interruption, the column checks, the
// explanation and the curve as both packages receive them.
#include "common/season_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/season_story.h"
#include "support/example_seasons.h"
#include "tidra/schema.h"

// While set, allocations on threads other than the test's own fail: a
// worker that runs out of memory (worker_memory.cpp).
extern std::atomic<bool> workers_out_of_memory;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The pairs follow the order of constraint_inputs, each value read through the field's own
// accessor.
std::vector<std::pair<std::string, double>> named(const tidra::constraints& c) {
  std::vector<std::pair<std::string, double>> v;
  for (const auto& f : tidra::constraint_inputs) v.emplace_back(f.name, f.of(c));
  return v;
}
// In the order of survey_inputs. A test below changes an entry by its index, so a new order there
// would make it change another input.
std::vector<std::pair<std::string, double>> named(const tidra::survey& s) {
  std::vector<std::pair<std::string, double>> v;
  for (const auto& f : tidra::survey_inputs) v.emplace_back(f.name, f.of(s));
  return v;
}

// The normal season `rows` times, as columns, with the limits' arrays.
struct table {
  // The table handed to evaluate holds bare pointers into these vectors and into limits, so they
  // must live, and keep their storage, until the call returns.
  std::map<std::string, std::vector<double>> columns;
  std::vector<std::vector<double>> limits;
  season_table::table_in in;
  season_table::table_out out;
  explicit table(std::size_t rows) {
    for (const auto& [name, value] : named(example_seasons::normal_survey()))
      columns[name].assign(rows, value);
    // Limits start at 0, which lets the interruption test tell a row that was never written.
    limits.assign(season_table::limit_count, std::vector<double>(rows));
    in.rows = rows;
    // Counting from 0 makes the row numbers in messages equal the indices used in the tests.
    in.first_row_number = 0;
    in.constraints.given = named(example_seasons::constraints());
  }
  // Builds the column list and the output pointers anew on each call, since a test may have added
  // a column or replaced its storage since the last one. A test that needs a stride fills
  // in.columns itself and calls evaluate directly, because this would clear it.
  season_table::failures run(const season_table::evaluate_options& options = {}) {
    in.columns.clear();
    for (auto& [name, values] : columns) in.columns.push_back({name, values.data()});
    for (std::size_t k = 0; k < limits.size(); ++k) out.limits[k] = limits[k].data();
    return season_table::evaluate(in, out, options);
  }
  // Here k counts failures, not rows: cause_of[k] is the index of the k-th failure's text in
  // causes, which several failures may share.
  std::string cause(const season_table::failures& f, std::size_t k) const { return f.causes[f.cause_of[k]]; }
};

TEST(SeasonTable, AMissingOrInfiniteInputIsAFailedRowNamingIt) {
  table t(6);
  t.columns["Bobs_a"][1] = nan;
  t.columns["C_a1"][3] = inf;
  t.columns["t"][4] = -inf;
  // beta is also among the constraints given for all rows. The column's value is the one that
  // counts, as row 5 fails on its NaN.
  t.columns["beta"] = {0.12, 0.12, 0.12, 0.12, 0.12, nan};  // a constraint given per row
  const auto f = t.run();
  ASSERT_EQ(f.rows, (std::vector<std::size_t>{1, 3, 4, 5}));
  EXPECT_EQ(t.cause(f, 0), "the input Bobs_a is missing (NaN)");
  EXPECT_EQ(t.cause(f, 1), "the input C_a1 is not a finite number (Inf)");
  EXPECT_EQ(t.cause(f, 2), "the input t is not a finite number (-Inf)");
  EXPECT_EQ(t.cause(f, 3), "the input beta is missing (NaN)");
  for (const std::size_t row : f.rows) EXPECT_TRUE(std::isnan(t.limits[0][row]));
  // Rows 0 and 2 lie before and between failed rows and still get their full result; index 3 is
  // TAC3_a.
  EXPECT_EQ(t.limits[3][0], 422.5);
  EXPECT_EQ(t.limits[3][2], 422.5);
  // R shows its own missing value.
  t.in.shown = [](double) { return std::string("NA"); };
  EXPECT_EQ(t.cause(t.run(), 0), "the input Bobs_a is missing (NA)");
}

TEST(SeasonTable, AColumnMayBeStridedOrOneValueForEveryRow) {
  table t(6);
  // Bobs_a read every other double, Bobs_s one value broadcast to every row.
  std::vector<double> every_other = {250, -1, 1000, -1, 2100, -1, 2100, -1, 2100, -1, 2100, -1};
  const double one_bobs_s = 300;
  t.columns.erase("Bobs_a");
  t.columns.erase("Bobs_s");
  for (auto& [name, values] : t.columns) t.in.columns.push_back({name, values.data()});
  // The last member is the stride in doubles. With 2, row r reads every_other[2 * r] and steps
  // over the -1 fillers; with 0, every row reads the same double.
  t.in.columns.push_back({"Bobs_a", every_other.data(), 2});
  t.in.columns.push_back({"Bobs_s", &one_bobs_s, 0});
  for (std::size_t k = 0; k < t.limits.size(); ++k) t.out.limits[k] = t.limits[k].data();
  EXPECT_EQ(season_table::evaluate(t.in, t.out).size(), 0u);
  tidra::survey s = example_seasons::normal_survey();
  s.Bobs_s = 300;
  // These rows cover the three distinct values of Bobs_a: 250, 1000 and, at index 10, 2100.
  for (const std::size_t row : {0u, 1u, 5u}) {
    s.Bobs_a = every_other[2 * row];
    const auto expected = tidra::evaluate_limits(example_seasons::constraints(), s);
    EXPECT_EQ(t.limits[0][row], expected.limits.TAC_s);
    EXPECT_EQ(t.limits[3][row], expected.limits.TAC3_a);
  }
}

TEST(SeasonTable, EveryRowHasTheLimitsOfItsOwnSeasonWhateverTheBlockAndThread) {
  // Rows that differ from each other over several blocks of rows: Bobs_a
  // and a constraint per row through the whole range of the rules, Bobs_s
  // read every third double, holes and divisors 0 here and there; each
  // row's limits are those of its season alone, bit for bit, and its
  // failure its own.
  const std::size_t rows = 9000;
  table t(rows);
  std::vector<double> bobs_s(3 * rows, -1.0);
  for (std::size_t i = 0; i < rows; ++i) {
    // Bobs_a runs from 0 to 96 * 31.5 = 3024 and Bobs_s from 100 to 2146. As 97 and 89 share no
    // factor, a pair of values comes back only after 8633 rows, so a result taken from a
    // neighbouring row or block would show.
    t.columns["Bobs_a"][i] = static_cast<double>(i % 97) * 31.5;
    bobs_s[3 * i] = 100.0 + static_cast<double>(i % 89) * 23.25;
    // Rows 17, 58, 99 and so on, 220 in all, lack NRecobs_a.
    if (i % 41 == 17) t.columns["NRecobs_a"][i] = nan;
  }
  auto& nrecavg = t.columns["NRecavg_a"];  // a constraint given per row
  // The table's constructor makes survey columns alone, so the lookup above created an empty
  // vector that needs its size first. The reference stays good when Bobs_s is erased below, since
  // a map leaves its other elements in place.
  nrecavg.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) nrecavg[i] = i % 53 == 8 ? 0.0 : 200.0 + static_cast<double>(i % 7);
  t.columns.erase("Bobs_s");
  for (auto& [name, values] : t.columns) t.in.columns.push_back({name, values.data()});
  t.in.columns.push_back({"Bobs_s", bobs_s.data(), 3});
  for (std::size_t k = 0; k < t.limits.size(); ++k) t.out.limits[k] = t.limits[k].data();
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // Wiped before each thread count, so that values left by the run before cannot pass for
    // results of this one.
    for (auto& l : t.limits) std::fill(l.begin(), l.end(), -1.0);
    const auto f = season_table::evaluate(t.in, t.out, {.threads = threads});
    // Walks the failures in step with the rows, which works because they are expected in rising
    // order of row.
    std::size_t next_failure = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      tidra::constraints c = example_seasons::constraints();
      c.NRecavg_a = t.columns["NRecavg_a"][i];
      tidra::survey s = example_seasons::normal_survey();
      s.Bobs_a = t.columns["Bobs_a"][i];
      s.Bobs_s = bobs_s[3 * i];
      s.NRecobs_a = t.columns["NRecobs_a"][i];
      const auto expected = tidra::evaluate_limits(c, s);
      if (!expected.ok) {
        ASSERT_LT(next_failure, f.size());
        EXPECT_EQ(f.rows[next_failure], i);
        EXPECT_EQ(t.cause(f, next_failure++), season_table::failure_cause(expected.failure, c, s));
        EXPECT_TRUE(std::isnan(t.limits[0][i]));
        continue;
      }
      // Compared as bits because == would take 0 and -0 as equal.
      for (std::size_t k = 0; k < season_table::limit_count; ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(t.limits[k][i]),
                  std::bit_cast<std::uint64_t>(expected.limits.*tidra::limit_fields[k].value))
            << i << " " << k;
    }
    // The loop has matched each failed season with an entry; equal counts show that there are no
    // entries beyond those.
    EXPECT_EQ(next_failure, f.size());
    // Keeps the test from passing on data in which hardly a row fails.
    EXPECT_GT(f.size(), 40u);
  }
}

// A constraint without a column of its own holds for the whole table, so a hole in it throws
// input_error instead of failing every row one by one.
TEST(SeasonTable, AHoleInTheConstraintsOfEveryRowIsAnErrorOfTheCall) {
  for (const double v : {nan, inf}) {
    table t(2);
    for (auto& [name, value] : t.in.constraints.given)
      if (name == "q") value = v;
    try {
      t.run();
      ADD_FAILURE() << "no error";
    } catch (const season_table::input_error& e) {
      // NaN > 0 is false, so the sign test is enough to pick the expected word.
      EXPECT_EQ(std::string(e.what()),
                std::string("constraints: q is ") + (v > 0 ? "Inf" : "NaN") + ", not a finite number");
    }
  }
}

TEST(SeasonTable, EachDistinctCauseIsKeptOnceAndRowsReferToIt) {
  table t(30000);
  // Rows 0, 3, 6 and so on miss NRecobs_a, rows 1, 4, 7 and so on have a bad year, and the third
  // of the rows between them succeeds: 20000 failures with two causes.
  for (std::size_t i = 0; i < 30000; i += 3) t.columns["NRecobs_a"][i] = nan;
  for (std::size_t i = 1; i < 30000; i += 3) t.columns["current_y"][i] = 0.5;
  for (const unsigned threads : {1u, 7u}) {
    const auto f = t.run({.threads = threads});
    ASSERT_EQ(f.size(), 20000u);
    EXPECT_EQ(f.causes.size(), 2u);
    // Causes are numbered by the first row that shows them, row 0 and then row 1, with seven
    // threads as with one. The last failed row, 29998, is 1 modulo 3 and so refers to cause 1.
    EXPECT_EQ(t.cause(f, 0), "the input NRecobs_a is missing (NaN)");
    EXPECT_EQ(t.cause(f, 1).substr(0, 40), "current_y 0.5 cannot index the years: th");
    EXPECT_EQ(f.rows.back(), 29998u);
    EXPECT_EQ(f.cause_of.back(), 1u);
  }
}

TEST(SeasonTable, StrictModeReportsTheLowestFailedRowWhateverTheThreads) {
  table t(100000);
  t.columns["Bobs_a"][99000] = nan;  // in the last block of every split
  // A thread working on later rows may meet the hole at 99000 first, yet the lowest row has to
  // win. The next row fails for another cause, so a slip by one would change the message as well
  // as the number.
  t.columns["current_y"][61234] = 0.5;
  t.columns["current_y"][61235] = inf;
  for (const unsigned threads : {1u, 2u, 3u, 8u, 64u}) {
    try {
      t.run({.threads = threads, .strict = true});
      ADD_FAILURE() << "no error";
    } catch (const season_table::row_error& e) {
      EXPECT_EQ(e.row(), 61234u) << threads;
      EXPECT_EQ(std::string(e.what()).substr(0, 45), "row 61234: current_y 0.5 cannot index the yea");
    }
  }
  // With all three rows mended, the same table goes through strict mode without an error.
  t.columns["current_y"][61234] = 26;
  t.columns["current_y"][61235] = 26;
  t.columns["Bobs_a"][99000] = 2100;
  EXPECT_EQ(t.run({.threads = 8, .strict = true}).size(), 0u);
}

TEST(SeasonTable, ThreadsFromOneTo4096) {
  EXPECT_EQ(season_table::checked_threads(1), 1u);
  EXPECT_EQ(season_table::checked_threads(4096), 4096u);
  // Both neighbours of the range, a negative number, and 2^32, which would become 0 if it were cut
  // to 32 bits before the check; the message has to show the number as it was given.
  for (const long long n : {0LL, -1LL, 4097LL, 1LL << 32}) {
    try {
      season_table::checked_threads(n);
      ADD_FAILURE() << n;
    } catch (const season_table::input_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "threads must be a whole number from 1 to 4096, not " + std::to_string(n));
    }
  }
  // More threads than rows: as many as there are rows, the same result.
  table t(3);
  t.columns["Bobs_a"][2] = nan;
  EXPECT_EQ(t.run({.threads = 4096}).rows, (std::vector<std::size_t>{2}));
}

TEST(SeasonTable, APollThatSaysStopEndsTheEvaluationSoon) {
  for (const unsigned threads : {1u, 4u}) {
    // Enough rows that the evaluation is still going when the poll is asked a second time.
    table t(2000000);
    std::atomic<int> polls{0};
    // The first answer is false, so work goes on past one poll; the second stops it.
    const auto poll = [&] { return ++polls >= 2; };
    EXPECT_THROW(t.run({.threads = threads, .poll = poll}), season_table::interrupted) << threads;
    // Exactly two: once the poll has said stop it is not asked again.
    EXPECT_EQ(polls, 2);
    // Rows past the stop were never written: the evaluation ended early.
    EXPECT_EQ(t.limits[0].back(), 0.0) << threads;
    // A poll that throws stops it too, and its exception reaches the caller.
    EXPECT_THROW(t.run({.threads = threads, .poll = []() -> bool { throw std::runtime_error("poll"); }}),
                 std::runtime_error);
  }
}

TEST(SeasonTable, AWorkerOutOfMemoryIsABadAllocOfTheCallNotTheEndOfTheProcess) {
  table t(100000);
  workers_out_of_memory = true;
  // An exception that leaves a thread's function ends the process through std::terminate, so the
  // worker's bad_alloc has to be caught there and thrown again on the calling thread.
  EXPECT_THROW(t.run({.threads = 4}), std::bad_alloc);
  // The flag is global and would starve the workers of later tests. EXPECT_THROW carries on after
  // a miss, so this line is reached either way.
  workers_out_of_memory = false;
  EXPECT_EQ(t.run({.threads = 4}).size(), 0u);
  EXPECT_EQ(t.limits[3].back(), 422.5);
}

TEST(SeasonTable, TheColumnsAreCheckedAsTidraBatchChecksItsHeader) {
  std::vector<std::string> names;
  for (const auto& f : tidra::survey_inputs) names.emplace_back(f.name);
  names.emplace_back("sim");
  // sim is no input of the procedure, so it is taken as a key of the row.
  EXPECT_EQ(season_table::check_columns(names, false, 0).back(), season_table::role::key);
  // Adds one column to a fresh copy of the good header and returns the message of the refusal, or
  // an empty string when the header is accepted.
  const auto refused = [&](const std::string& extra, bool stages = false) {
    auto n = names;
    n.push_back(extra);
    try {
      season_table::check_columns(n, stages, 0);
    } catch (const season_table::input_error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(
      refused("Beta"),
      "the survey has a column Beta, which differs from the input beta only in case; name it beta, or give "
      "the key another name");
  EXPECT_EQ(refused("Bobs_aa").substr(0, 77),
            "the survey has a column Bobs_aa, which is one character away from the input B");
  // Columns are counted from 1: eleven survey inputs, sim as the 12th and its repeat as the 13th.
  EXPECT_EQ(refused("sim"), "the survey names the column sim twice (columns 12 and 13)");
  // gamma is an ordinary key until the stages are asked for, when the output has a column of that
  // name.
  EXPECT_EQ(refused("gamma"), "");
  EXPECT_EQ(refused("gamma", true),
            "the survey has a column gamma, which is a column of the output; rename it");
}

TEST(SeasonStory, EveryLimitHasExactlyOneDecidingStageFromTheRecord) {
  for (const tidra::survey& s : {example_seasons::normal_survey(), example_seasons::low_biomass_survey()}) {
    const auto e = season_table::explain_season(named(s), {named(example_seasons::constraints())});
    ASSERT_TRUE(e.ok);
    std::map<std::string, int> deciding;
    // Adding the flag even when it is false creates the limit's entry, so a limit that no stage
    // decides shows up with count 0 instead of being absent.
    for (const auto& st : e.stages) deciding[st.limit] += st.decides;
    EXPECT_EQ(deciding.size(), 9u);
    for (const auto& [limit, count] : deciding) EXPECT_EQ(count, 1) << limit;
  }
  const auto e = season_table::explain_season(named(example_seasons::normal_survey()),
                                              {named(example_seasons::constraints())});
  const auto decided = std::find_if(e.stages.begin(), e.stages.end(),
                                    [](const auto& st) { return st.limit == "TAC1_a" && st.decides; });
  EXPECT_EQ(decided->stage, "maximum reduction");
  EXPECT_EQ(e.limits[1], 262.5);
  EXPECT_EQ(e.season.y, 26);
  EXPECT_EQ(e.flags, (std::array<int, 4>{0, 0, 0, 0}));
  const auto bobs_a = std::find_if(e.biomass.begin(), e.biomass.end(), [](const auto& b) {
    return b.biomass == "Bobs_a" && b.threshold == "EC_a";
  });
  // The normal survey has Bobs_a at 2100, well over the threshold of 300.
  EXPECT_EQ(std::string(bobs_a->side), "above");
  EXPECT_EQ(bobs_a->threshold_value, 300);
}

TEST(SeasonStory, ASeasonThatCannotBeEvaluatedIsAnExplanationWithItsCause) {
  auto season = named(example_seasons::normal_survey());
  // Relies on Bobs_a being the third of survey_inputs; the error text expected below would reveal
  // a change of order.
  season[2].second = nan;  // Bobs_a
  // Unlike a hole in the constraints of a table, a hole in the season does not throw here: the
  // result carries ok false, the cause, NaN limits and no stages.
  const auto e = season_table::explain_season(season, {named(example_seasons::constraints())});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, "the input Bobs_a is missing (NaN)");
  EXPECT_TRUE(std::isnan(e.limits[0]));
  EXPECT_TRUE(e.stages.empty());
}

TEST(SeasonStory, ADirectorysWarningsComeBackAsDataAndNothingReachesTheErrorStream) {
  const std::string dir = testing::TempDir() + "season_story_warnings";
  std::filesystem::create_directories(dir);
  std::ifstream c(std::string(TIDRA_EXAMPLES_DIR) + "/normal-season/TIDRA_Constraints.dat");
  std::stringstream text;
  text << c.rdbuf();
  std::string k = text.str();
  // Alters the first 0.25 in the file, which has to be the field of maxred_a for the expected
  // message to hold. The number still reads as 0.25, so the season is evaluated and a warning is
  // all that comes of it.
  k.replace(k.find("0.25"), 4, "0.25t");
  // The unnamed stream closes at the end of this statement, so the text is on file before the
  // directory is read.
  std::ofstream(dir + "/TIDRA_Constraints.dat") << k;
  std::filesystem::copy_file(std::string(TIDRA_EXAMPLES_DIR) + "/normal-season/TIDRA_Survey.dat",
                             dir + "/TIDRA_Survey.dat", std::filesystem::copy_options::overwrite_existing);
  std::ostringstream caught;
  // Catches whatever is written to std::cerr during the call. The old buffer goes back before the
  // first check, since an ASSERT that returns early would otherwise leave std::cerr with a buffer
  // that no longer exists.
  std::streambuf* old = std::cerr.rdbuf(caught.rdbuf());
  const auto e = season_table::explain_directory(dir);
  std::cerr.rdbuf(old);
  EXPECT_EQ(caught.str(), "");
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.warnings.size(), 1u);
  EXPECT_EQ(e.warnings[0],
            "TIDRA_Constraints.dat line 17: input 8 of " + std::to_string(tidra::constraint_count) +
                " (maxred_a): the field \"0.25t\" reads as 0.25; the characters \"t\" after the "
                "number are ignored");
  // A directory that does not exist is reported in the result too, by a message that names it and
  // does not begin with "Error".
  const auto missing = season_table::explain_directory(dir + "/nowhere");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("nowhere"), std::string::npos) << missing.error;
  EXPECT_EQ(missing.error.rfind("Error", 0), std::string::npos);
}

TEST(SeasonStory, TheCurveHasTheRefinedPointsAndAJumpAsTwoPointsAtOnePlace) {
  const auto season = named(example_seasons::normal_survey());
  const season_table::constraint_values k{named(example_seasons::constraints())};
  // Twenty steps of 50 give the 21 points that are not refined; more than 25 in all means that at
  // least five were added. The season's own value, 2100, is reported although it lies outside the
  // range swept.
  const auto cv = season_table::sweep_curve(season, k, "Bobs_a", 0, 1000, 20);
  EXPECT_EQ(cv.own, 2100);
  ASSERT_EQ(cv.thresholds.size(), 2u);
  EXPECT_EQ(cv.thresholds[0].label, "EC_a");
  EXPECT_EQ(std::count_if(cv.points.begin(), cv.points.end(), [](const auto& p) { return !p.refined; }), 21);
  EXPECT_GT(cv.points.size(), 25u);
  // At EC_a = 300 the initial TAC stands at its floor 262.5, and on both
  // sides of it at the band's and exceptional circumstances' values.
  const auto at = std::find_if(cv.points.begin(), cv.points.end(), [](const auto& p) { return p.x == 300; });
  ASSERT_NE(at, cv.points.end());
  EXPECT_EQ(at->limits.TAC1_a, 262.5);
  EXPECT_LT(std::prev(at)->limits.TAC1_a, 262.5);
  // The jump is drawn by two neighbouring doubles, the last one below 300 and 300 itself, so no
  // point can lie between them.
  EXPECT_EQ(std::prev(at)->x, std::nextafter(300.0, 0.0));
  EXPECT_TRUE(std::is_sorted(cv.points.begin(), cv.points.end(),
                             [](const auto& a, const auto& b) { return a.x < b.x; }));
  // Spans and step counts that must be refused. From -1e308 to 1e308 is 2e308, past the largest
  // double; 5e-324 is the smallest one above 0, so 1001 distinct points cannot fit below it. Steps
  // are tried just outside both ends of their range.
  const struct {
    double from, to;
    long long steps;
    std::string input, message;
  } refused[] = {
      {-1e308, 1e308, 4, "Bobs_a", "the span from -1e+308 to 1e+308 is too large for a double"},
      {0, 5e-324, 1000, "Bobs_a",
       "from 0 to 4.94066e-324 the 1001 points of 1000 steps cannot all be told apart as doubles; take fewer "
       "steps or a wider span"},
      {1, 1, 4, "Bobs_a", "from must be below to"},
      {0, inf, 4, "Bobs_a", "from and to must be finite numbers"},
      {0, 1, 0, "Bobs_a", "steps must be a whole number from 1 to 1000000"},
      {0, 1, 1000001, "Bobs_a", "steps must be a whole number from 1 to 1000000"},
      {0, 1, 4, "current_y",
       "current_y is the year: it fixes the year's index and no limit follows it; the "},
  };
  for (const auto& r : refused) {
    try {
      season_table::sweep_curve(season, k, r.input, r.from, r.to, r.steps);
      ADD_FAILURE() << r.message;
    } catch (const season_table::input_error& e) {
      // Compares as many characters as the expected text has, so a message may go on after it, as
      // the one for current_y does.
      EXPECT_EQ(std::string(e.what()).substr(0, r.message.size()), r.message);
    }
  }
}

}  // namespace
