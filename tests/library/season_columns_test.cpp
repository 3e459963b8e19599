// The limits of columns of seasons through the public header, on whichever
// instruction set the process takes (run once as it chooses and once under
// each TIDRA_LANES): every limit and flag bit for bit those of limits() on
// each season alone, a failing season NaN and false with its failure, in
// the order of the seasons.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/drawn_seasons.h"
#include "support/example_seasons.h"
#include "tidra/procedure.h"

namespace {

TEST(SeasonColumns, EachSeasonAsLimitsGivesItAloneFailuresAmongThem) {
  std::vector<drawn::season> seasons = drawn::drawn_seasons(20000, 0xc01);
  seasons.push_back({example_seasons::constraints(), example_seasons::normal_survey()});
  seasons.push_back({example_seasons::constraints(), example_seasons::low_biomass_survey()});
  const auto changes = drawn::stopping_changes();
  for (std::size_t j = 0; j < changes.size(); ++j) changes[j].second(seasons[j * 37 + j % 8]);
  const std::size_t n = seasons.size();

  std::vector<std::vector<double>> inputs(tidra::inputs.size(), std::vector<double>(n));
  tidra::season_columns in;
  in.count = n;
  for (std::size_t k = 0; k < tidra::inputs.size(); ++k) {
    for (std::size_t i = 0; i < n; ++i) inputs[k][i] = tidra::inputs[k].of(seasons[i].c, seasons[i].s);
    in.input[k] = {inputs[k].data(), 1};
  }
  constexpr std::size_t limits = std::size(tidra::limit_fields), flags = std::size(tidra::flag_fields);
  std::vector<std::vector<double>> limit(limits, std::vector<double>(n));
  std::vector<std::unique_ptr<bool[]>> flag;
  tidra::limit_columns out;
  for (std::size_t k = 0; k < limits; ++k) out.limit[k] = limit[k].data();
  for (std::size_t k = 0; k < flags; ++k) out.flag[k] = flag.emplace_back(std::make_unique<bool[]>(n)).get();
  std::vector<tidra::season_failure> failures;
  tidra::evaluator e;
  e.limits(in, out, failures);

  std::size_t failed = 0, differing = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const tidra::limits_evaluation want = e.limits(seasons[i].c, seasons[i].s);
    for (std::size_t k = 0; k < limits; ++k) {
      const double v = want.ok ? want.limits.*tidra::limit_fields[k].value : std::nan("");
      differing += std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(limit[k][i]);
    }
    for (std::size_t k = 0; k < flags; ++k)
      differing += (want.ok && want.ec.*tidra::flag_fields[k].value) != flag[k][i];
    if (want.ok) continue;
    ASSERT_LT(failed, failures.size());
    EXPECT_EQ(failures[failed].season, i);
    EXPECT_EQ(failures[failed].failure.message, want.failure.message);
    EXPECT_EQ(failures[failed].failure.subject, want.failure.subject);
    EXPECT_EQ(failures[failed].failure.step, want.failure.step);
    ++failed;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(failures.size(), failed);
  EXPECT_GT(failed, changes.size() / 2);
}

}  // namespace
