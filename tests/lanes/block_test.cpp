// The block evaluation of columns of seasons (library/block.h) on every
// instruction set this processor runs, against evaluator::limits() season
// by season: every limit and flag bit for bit, every failure with the same
// message, subject and step in the same order. On the two examples, on 10^6
// drawn seasons, on seasons placed exactly on the rules' comparisons, on
// failing seasons among good ones in the same blocks, and on columns of
// strides 0, 1 and k. The kernels of the vector sets are also run alone,
// to show that the block itself evaluated every season it did not hand
// back, and handed back exactly those that fail; the scalar set has none
// (every season by the scalar pass).
#include "library/block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/lane_dispatch.h"
#include "support/drawn_seasons.h"
#include "support/example_seasons.h"
#include "support/record_fields.h"
#include "tidra/procedure.h"

namespace {

using drawn::season;
using kit::lane_isa;

const lane_isa every_isa[] = {lane_isa::scalar, lane_isa::sse2, lane_isa::avx2, lane_isa::avx512};

std::string isa_name(const testing::TestParamInfo<lane_isa>& info) {
  return kit::lane_isa_name(info.param);
}

constexpr std::size_t limit_count = std::size(tidra::limit_fields);
constexpr std::size_t flag_count = std::size(tidra::flag_fields);

// Seasons as columns, one array per input (stride 1).
struct table {
  explicit table(const std::vector<season>& seasons)
      : count(seasons.size()), values(tidra::inputs.size(), std::vector<double>(seasons.size())) {
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t k = 0; k < tidra::inputs.size(); ++k)
        values[k][i] = tidra::inputs[k].of(seasons[i].c, seasons[i].s);
  }
  tidra::season_columns columns() const {
    tidra::season_columns in;
    in.count = count;
    for (std::size_t k = 0; k < tidra::inputs.size(); ++k) in.input[k] = {values[k].data(), 1};
    return in;
  }
  std::size_t count;
  std::vector<std::vector<double>> values;
};

// What columns of seasons give: each limit and flag by season, and the
// failures.
struct outcome {
  explicit outcome(std::size_t n) : count(n) {
    for (auto& l : limits) l.assign(n, -1.0);  // a value no season gives
    for (auto& f : flags) f = std::make_unique<bool[]>(n);
  }
  tidra::limit_columns columns() {
    tidra::limit_columns out;
    for (std::size_t k = 0; k < limit_count; ++k) out.limit[k] = limits[k].data();
    for (std::size_t k = 0; k < flag_count; ++k) out.flag[k] = flags[k].get();
    return out;
  }
  std::size_t count;
  std::vector<double> limits[limit_count];
  std::unique_ptr<bool[]> flags[flag_count];
  std::vector<tidra::season_failure> failures;
};

// evaluator::limits() on each season alone, into the columns' shape.
outcome one_by_one(const std::vector<season>& seasons) {
  outcome o(seasons.size());
  tidra::evaluator e;
  for (std::size_t i = 0; i < seasons.size(); ++i) {
    const tidra::limits_evaluation ev = e.limits(seasons[i].c, seasons[i].s);
    for (std::size_t k = 0; k < limit_count; ++k)
      o.limits[k][i] = ev.ok ? ev.limits.*tidra::limit_fields[k].value : std::nan("");
    for (std::size_t k = 0; k < flag_count; ++k) o.flags[k][i] = ev.ok && ev.ec.*tidra::flag_fields[k].value;
    if (!ev.ok) o.failures.push_back({i, ev.failure});
  }
  return o;
}

// The columns on the kernel of `set`.
outcome in_blocks(lane_isa set, const tidra::season_columns& in) {
  outcome o(in.count);
  tidra::evaluator e;
  tidra::block::limits(e, tidra::block::kernel_for(set), in, o.columns(), o.failures);
  return o;
}

// "" when both give the same bits and failures; else the first few
// differences, with the season's inputs.
std::string differences(const outcome& got, const outcome& want, const std::vector<season>& seasons) {
  std::string diff;
  int shown = 0;
  for (std::size_t i = 0; i < want.count && shown < 5; ++i) {
    std::string here;
    for (std::size_t k = 0; k < limit_count; ++k)
      if (std::bit_cast<std::uint64_t>(got.limits[k][i]) != std::bit_cast<std::uint64_t>(want.limits[k][i]))
        here += std::string(" ") + tidra::limit_fields[k].name + ": " + drawn::bits(got.limits[k][i]) +
                " against " + drawn::bits(want.limits[k][i]);
    for (std::size_t k = 0; k < flag_count; ++k)
      if (got.flags[k][i] != want.flags[k][i]) here += std::string(" ") + tidra::flag_fields[k].name;
    if (!here.empty()) {
      diff += "season " + std::to_string(i) + ":" + here + "\n  " + drawn::describe(seasons[i]) + "\n";
      ++shown;
    }
  }
  if (got.failures.size() != want.failures.size())
    diff += std::to_string(got.failures.size()) + " failures against " +
            std::to_string(want.failures.size()) + "\n";
  for (std::size_t j = 0; j < std::min(got.failures.size(), want.failures.size()); ++j) {
    const auto& a = got.failures[j];
    const auto& b = want.failures[j];
    if (a.season != b.season || a.failure.message != b.failure.message ||
        a.failure.subject != b.failure.subject || a.failure.step != b.failure.step) {
      diff += "failure " + std::to_string(j) + ": season " + std::to_string(a.season) + " " +
              a.failure.message + " against season " + std::to_string(b.season) + " " + b.failure.message;
      break;
    }
  }
  return diff;
}

#define SET_OR_SKIP(set) \
  if (!kit::lane_isa_available(set)) GTEST_SKIP() << "the processor lacks this set"

class Block : public testing::TestWithParam<lane_isa> {};

TEST_P(Block, TheExamplesGiveTheirLimitsOnEverySet) {
  SET_OR_SKIP(GetParam());
  ASSERT_EQ(tidra::block::kernel_for(GetParam()).isa, GetParam());
  // Whole blocks and a tail on every set, the two examples alternating.
  std::vector<season> seasons;
  for (int i = 0; i < 21; ++i)
    seasons.push_back({example_seasons::constraints(),
                       i % 2 ? example_seasons::low_biomass_survey() : example_seasons::normal_survey()});
  const outcome want = one_by_one(seasons);
  ASSERT_TRUE(want.failures.empty());
  ASSERT_TRUE(want.flags[0][1]);  // the low-biomass season: sardine exceptional circumstances
  ASSERT_FALSE(want.flags[0][0]);
  EXPECT_EQ(differences(in_blocks(GetParam(), table(seasons).columns()), want, seasons), "");
}

// Each season the kernel hands back is one evaluator::limits() refuses, and
// each it refuses is handed back: what the block wrote for the others is
// its own evaluation.
void expect_the_block_hands_back_exactly_the_failures(lane_isa set, const std::vector<season>& seasons,
                                                      const outcome& want) {
  const tidra::block::kernel& k = tidra::block::kernel_for(set);
  if (!k.run) {  // the scalar set: every season by the scalar pass
    EXPECT_EQ(k.width, 1);
    return;
  }
  const table t(seasons);
  const std::size_t whole = seasons.size() - seasons.size() % static_cast<std::size_t>(k.width);
  outcome got(seasons.size());
  std::vector<std::size_t> redo(whole);
  std::size_t count = 0;
  k.run(t.columns(), got.columns(), 0, whole, redo.data(), count);
  std::vector<std::size_t> failed;
  for (const auto& f : want.failures)
    if (f.season < whole) failed.push_back(f.season);
  redo.resize(count);
  EXPECT_EQ(redo, failed);
  std::size_t differing = 0;
  for (std::size_t i = 0, j = 0; i < whole; ++i) {
    if (j < failed.size() && failed[j] == i) {
      ++j;
      continue;
    }
    for (std::size_t l = 0; l < limit_count; ++l)
      differing +=
          std::bit_cast<std::uint64_t>(got.limits[l][i]) != std::bit_cast<std::uint64_t>(want.limits[l][i]);
  }
  EXPECT_EQ(differing, 0u);
}

// 10^6 drawn seasons over every input and every branch, in stretches, on
// every set the processor runs (the sanitizer build, many times slower,
// checks two stretches).
TEST(Block, DrawnSeasonsGiveTheScalarBitsOnEverySet) {
  constexpr std::size_t stretch = 62500, stretches = TIDRA_BLOCK_DRAWN_STRETCHES;
  std::size_t seasons_checked = 0, exceptional = 0;
  for (std::size_t r = 0; r < stretches; ++r) {
    const std::vector<season> seasons = drawn::drawn_seasons(stretch, 0xb10c + r);
    const outcome want = one_by_one(seasons);
    for (std::size_t i = 0; i < stretch; ++i) exceptional += want.flags[3][i];
    const table t(seasons);
    for (const lane_isa set : every_isa) {
      if (!kit::lane_isa_available(set)) continue;
      SCOPED_TRACE(kit::lane_isa_name(set));
      const std::string diff = differences(in_blocks(set, t.columns()), want, seasons);
      ASSERT_EQ(diff, "");
      if (r == 0) expect_the_block_hands_back_exactly_the_failures(set, seasons, want);
    }
    seasons_checked += stretch;
  }
  EXPECT_EQ(seasons_checked, stretch * stretches);
  EXPECT_GT(exceptional, seasons_checked / 20);  // the exceptional branches among them
}

// Seasons moved until an input or a computed quantity lies exactly on what
// a rule compares it with: EC_s, Bstar, the tiers, the bounds, Crit_Rec,
// EC_a and EC_a + Delta for the survey and both projections, B1, B2, the
// caps and TAB_ads.
TEST_P(Block, SeasonsExactlyOnTheRulesComparisonsGiveTheScalarBits) {
  SET_OR_SKIP(GetParam());
  std::map<std::string, int> exact;
  const std::vector<season> seasons = drawn::on_the_edges(60, 0xed9e, exact);
  for (const auto& e : drawn::edges()) EXPECT_GE(exact[e.name], 5) << e.name;
  const outcome want = one_by_one(seasons);
  EXPECT_EQ(differences(in_blocks(GetParam(), table(seasons).columns()), want, seasons), "");
  expect_the_block_hands_back_exactly_the_failures(GetParam(), seasons, want);
}

// Every stopping change (an input NaN or infinite, a year that cannot
// index, a divisor 0 or too large, a limit that overflows), each among good
// seasons at every position of a block, some blocks with two failing
// lanes: the same errors in the same order, and the other lanes' limits
// untouched. Years the block leaves to the scalar pass although they index
// (0 and below) give their limits there.
TEST_P(Block, FailingSeasonsAmongGoodOnesFailAloneWithTheScalarErrors) {
  SET_OR_SKIP(GetParam());
  auto changes = drawn::stopping_changes();
  for (const double y : {0.0, -0.0, -3.0, -2147483644.5, 1.0, 2147483645.0})
    changes.emplace_back("current_y " + drawn::bits(y), [y](season& x) { x.s.current_y = y; });
  std::vector<season> seasons;
  const season base{example_seasons::constraints(), example_seasons::low_biomass_survey()};
  std::size_t n = 0;
  for (const auto& [name, change] : changes) {
    for (int position = 0; position < 9; ++position) {
      for (int i = 0; i < 9; ++i) {
        season x = base;
        x.s.Bobs_a += 10.0 * i;  // good seasons that differ
        if (i == position || (position == 8 && i == 3)) change(x);
        seasons.push_back(x);
      }
      // A drawn season with the change, beside drawn ones.
      std::vector<season> more = drawn::drawn_seasons(7, ++n);
      change(more[static_cast<std::size_t>(position) % more.size()]);
      seasons.insert(seasons.end(), more.begin(), more.end());
    }
  }
  const outcome want = one_by_one(seasons);
  EXPECT_GT(want.failures.size(), changes.size() * 9);
  EXPECT_EQ(differences(in_blocks(GetParam(), table(seasons).columns()), want, seasons), "");
  // The kernel alone, on the seasons whose years it takes (from 1 on, or
  // not a number): it hands back exactly those that fail.
  std::vector<season> indexed;
  for (const season& x : seasons)
    if (!(x.s.current_y < 1.0)) indexed.push_back(x);
  expect_the_block_hands_back_exactly_the_failures(GetParam(), indexed, one_by_one(indexed));
}

// Columns as a study holds them: the control parameters one value for all
// (stride 0), the survey a row-major table of 15 numbers a season
// (stride k), one column contiguous (stride 1) and one read backwards.
TEST_P(Block, StridesZeroOneAndKGiveTheScalarBits) {
  SET_OR_SKIP(GetParam());
  const std::vector<season> drawn_ones = drawn::drawn_seasons(203, 0x5719);
  const tidra::constraints c = drawn_ones[0].c;
  constexpr std::size_t k = 15;
  std::vector<double> rows(drawn_ones.size() * k, -7.0);
  std::vector<double> beta(drawn_ones.size()), backwards(drawn_ones.size());
  std::vector<season> seasons;
  for (std::size_t i = 0; i < drawn_ones.size(); ++i) {
    season x{c, drawn_ones[i].s};
    x.c.beta = drawn_ones[i].c.beta;
    beta[i] = x.c.beta;
    x.c.TAB_ads = drawn_ones[i].c.TAB_ads;
    backwards[drawn_ones.size() - 1 - i] = x.c.TAB_ads;
    for (std::size_t j = 0; j < tidra::survey_inputs.size(); ++j)
      rows[i * k + j] = tidra::survey_inputs[j].of(x.s);
    seasons.push_back(x);
  }
  tidra::season_columns in;
  in.count = seasons.size();
  for (std::size_t j = 0; j < tidra::constraint_inputs.size(); ++j) {
    const tidra::input_field& f = tidra::constraint_inputs[j];
    in.input[j] = {&f.of(seasons[0].c), 0};
  }
  in.input[13] = {beta.data(), 1};  // beta
  ASSERT_STREQ(tidra::inputs[13].name, "beta");
  in.input[20] = {backwards.data() + backwards.size() - 1, -1};  // TAB_ads
  ASSERT_STREQ(tidra::inputs[20].name, "TAB_ads");
  for (std::size_t j = 0; j < tidra::survey_inputs.size(); ++j)
    in.input[tidra::constraint_count + j] = {rows.data() + j, static_cast<std::ptrdiff_t>(k)};
  const outcome want = one_by_one(seasons);
  EXPECT_EQ(differences(in_blocks(GetParam(), in), want, seasons), "");
}

// A null column is not written; the others are as with every column.
TEST_P(Block, NullColumnsAreNotWritten) {
  SET_OR_SKIP(GetParam());
  std::vector<season> seasons = drawn::drawn_seasons(37, 0x0c01);
  seasons[5].c.Bavg_a = 0;
  const outcome want = one_by_one(seasons);
  const table t(seasons);
  std::vector<double> tac3(seasons.size(), -1.0);
  std::unique_ptr<bool[]> ec_final = std::make_unique<bool[]>(seasons.size());
  tidra::limit_columns out;
  out.limit[3] = tac3.data();
  out.flag[3] = ec_final.get();
  std::vector<tidra::season_failure> failures;
  tidra::evaluator e;
  tidra::block::limits(e, tidra::block::kernel_for(GetParam()), t.columns(), out, failures);
  for (std::size_t i = 0; i < seasons.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(tac3[i]), std::bit_cast<std::uint64_t>(want.limits[3][i])) << i;
    EXPECT_EQ(ec_final[i], want.flags[3][i]) << i;
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].season, 5u);
  EXPECT_EQ(failures[0].failure.subject, "Bavg_a");
}

// ----- evaluations with the rules' path ---------------------------------------

// Whether two values of the record are the same: doubles bit for bit.
template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, double>)
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  else
    return a == b;
}

// "" when the evaluations are the same in every field of the result (the
// limits, flags, stage values and each field of the record, doubles bit
// for bit) or fail with the same error; else what differs.
std::string evaluation_differences(const tidra::evaluation& got, const tidra::evaluation& want) {
  if (got.ok != want.ok) return got.ok ? "evaluated where it fails" : "failed: " + got.failure.message;
  if (!want.ok)
    return got.failure.message == want.failure.message && got.failure.subject == want.failure.subject &&
                   got.failure.step == want.failure.step
               ? ""
               : "failure " + got.failure.message + " against " + want.failure.message;
  std::string diff;
  for (const auto& f : tidra::limit_fields)
    if (!same(got.value.limits.*f.value, want.value.limits.*f.value)) diff += std::string(" ") + f.name;
  for (const auto& f : tidra::flag_fields)
    if (got.value.ec.*f.value != want.value.ec.*f.value) diff += std::string(" ") + f.name;
  for (const auto& f : tidra::stage_fields)
    if (!same(got.value.stages.*f.value, want.value.stages.*f.value)) diff += std::string(" ") + f.name;
  if (got.value.stages.y != want.value.stages.y) diff += " stage y";
  // Through the tests' own list of the record's fields: a field the
  // record's visitor skips or copies twice in a block's record shows here.
  record_fields::each(
      [&](const char* name, const auto& a, const auto& b) {
        if (!same(a, b)) diff += std::string(" record field ") + name;
      },
      got.value.steps, want.value.steps);
  if (!got.value.trace.empty()) diff += " trace lines";
  return diff;
}

// evaluate() on each season alone, trace off, against the columns'
// evaluations on the kernel of `set`: "" when all are the same.
std::string evaluations_differ(lane_isa set, const std::vector<season>& seasons) {
  tidra::evaluator alone, columns;
  std::vector<tidra::evaluation> got;
  tidra::block::evaluate(columns, tidra::block::kernel_for(set), table(seasons).columns(), got);
  if (got.size() != seasons.size()) return std::to_string(got.size()) + " evaluations";
  std::string diff;
  int shown = 0;
  for (std::size_t i = 0; i < seasons.size() && shown < 5; ++i) {
    const std::string here =
        evaluation_differences(got[i], alone.evaluate(seasons[i].c, seasons[i].s, {.trace = false}));
    if (here.empty()) continue;
    diff += "season " + std::to_string(i) + ":" + here + "\n  " + drawn::describe(seasons[i]) + "\n";
    ++shown;
  }
  return diff;
}

// Drawn seasons, seasons exactly on the rules' comparisons and failing
// seasons among good ones, on every set: every field of every evaluation.
TEST_P(Block, EvaluationsOfColumnsAreThoseOfEachSeasonAlone) {
  SET_OR_SKIP(GetParam());
  std::vector<season> seasons = drawn::drawn_seasons(1250 * TIDRA_BLOCK_DRAWN_STRETCHES, 0x5ec0);
  std::map<std::string, int> exact;
  const std::vector<season> edges = drawn::on_the_edges(30, 0xed9f, exact);
  seasons.insert(seasons.end(), edges.begin(), edges.end());
  int position = 0;
  for (const auto& [name, change] : drawn::stopping_changes()) {
    std::vector<season> more = drawn::drawn_seasons(9, static_cast<std::uint64_t>(++position));
    change(more[static_cast<std::size_t>(position) % more.size()]);
    seasons.insert(seasons.end(), more.begin(), more.end());
  }
  seasons.push_back({example_seasons::constraints(), example_seasons::normal_survey()});
  seasons.push_back({example_seasons::constraints(), example_seasons::low_biomass_survey()});
  EXPECT_EQ(evaluations_differ(GetParam(), seasons), "");
}

// A vector used again keeps nothing of the seasons before: a season that
// failed and then evaluates, or the reverse, is as if alone.
TEST_P(Block, EvaluationsReuseTheirStorageWithoutKeepingOldValues) {
  SET_OR_SKIP(GetParam());
  std::vector<season> seasons = drawn::drawn_seasons(41, 0x7e05);
  std::vector<season> failing = seasons;
  for (season& x : failing) x.c.EC_a = std::nan("");
  tidra::evaluator e, alone;
  std::vector<tidra::evaluation> got;
  tidra::block::evaluate(e, tidra::block::kernel_for(GetParam()), table(failing).columns(), got);
  tidra::block::evaluate(e, tidra::block::kernel_for(GetParam()), table(seasons).columns(), got);
  for (std::size_t i = 0; i < seasons.size(); ++i)
    EXPECT_EQ(evaluation_differences(got[i], alone.evaluate(seasons[i].c, seasons[i].s, {.trace = false})),
              "")
        << i;
  tidra::block::evaluate(e, tidra::block::kernel_for(GetParam()), table(failing).columns(), got);
  for (std::size_t i = 0; i < seasons.size(); ++i)
    EXPECT_EQ(evaluation_differences(got[i], alone.evaluate(failing[i].c, failing[i].s, {.trace = false})),
              "")
        << i;
}

INSTANTIATE_TEST_SUITE_P(Sets, Block, testing::ValuesIn(every_isa), isa_name);

}  // namespace
