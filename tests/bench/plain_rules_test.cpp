// The benchmarks' floor, the four rules in plain doubles (bench/plain_rules.h),
// against the library on generated seasons: the same stop or the same nine
// limits and exceptional-circumstances flags, bit for bit. The floor is an
// independent copy of the rules on purpose; this keeps it from drifting
// from them unseen.
//
// The seasons are drawn over ranges that reach every branch of every rule
// (checked below, by the rules' own record of their path), then some are
// moved onto the edges where a comparison could go either way: an input
// set equal to the threshold or computed quantity it is compared with,
// again until the library's record shows the tie is exact. And a table of
// seasons on which the procedure stops.
#include "plain_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/drawn_seasons.h"
#include "support/example_seasons.h"
#include "tidra/procedure.h"

namespace {

using namespace drawn;

// The floor's structs hold the inputs in the order of their files, as the
// library's tables list them.
template <class Plain, std::size_t N, class Inputs>
Plain plain_of(const Inputs& x, std::span<const tidra::input_field> fields) {
  static_assert(sizeof(Plain) == N * sizeof(double));
  std::array<double, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = fields[i].of(x);
  return std::bit_cast<Plain>(values);
}

// "" when the floor gives what the library gives; else what differs.
std::string floor_against_library(const season& x) {
  const auto pc = plain_of<plain_constraints, tidra::constraint_inputs.size()>(x.c, tidra::constraint_inputs);
  const auto ps = plain_of<plain_survey, tidra::survey_inputs.size()>(x.s, tidra::survey_inputs);
  plain_limits limits{};
  plain_flags flags{};
  const bool floor_ok = plain_rules(&pc, &ps, &limits, &flags) != 0;
  const tidra::limits_evaluation lib = tidra::evaluate_limits(x.c, x.s);
  if (floor_ok != lib.ok)
    return floor_ok ? "the library stops (" + lib.failure.message + "), the floor does not"
                    : "the floor stops, the library does not";
  if (!floor_ok) return "";
  std::string diff;
  const double* a = &limits.TAC_s;
  const double* b = &lib.limits.TAC_s;
  static const char* const names[] = {"TAC_s", "TAC1_a", "TAC2_a", "TAC3_a", "TAC_add_a",
                                      "TAB1",  "TAB2",   "TAB3",   "TAB_add"};
  static_assert(sizeof(plain_limits) == std::size(names) * sizeof(double));
  static_assert(sizeof(tidra::tac_limits) == std::size(names) * sizeof(double));
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
      diff += std::string(names[i]) + ": floor " + bits(a[i]) + ", library " + bits(b[i]) + "\n";
  const std::pair<int, bool> ec[] = {{flags.sardine, lib.ec.sardine},
                                     {flags.anchovy_initial, lib.ec.anchovy_initial},
                                     {flags.anchovy_revised, lib.ec.anchovy_revised},
                                     {flags.anchovy_final, lib.ec.anchovy_final}};
  for (std::size_t i = 0; i < std::size(ec); ++i)
    if ((ec[i].first != 0) != ec[i].second)
      diff += "exceptional-circumstances flag " + std::to_string(i) + " differs\n";
  return diff;
}

TEST(PlainRules, GiveTheLibrarysLimitsBitForBitOnDrawnSeasonsAndOnTheEdges) {
  std::map<std::string, int> exact;
  std::vector<season> seasons = drawn_seasons(20000, 20240611);
  const std::vector<season> moved = on_the_edges(100, 7, exact);
  seasons.insert(seasons.end(), moved.begin(), moved.end());
  int failures = 0;
  for (std::size_t i = 0; i < seasons.size() && failures < 5; ++i) {
    const std::string diff = floor_against_library(seasons[i]);
    if (!diff.empty()) {
      ADD_FAILURE() << "season " << i << ": " << describe(seasons[i]) << "\n" << diff;
      ++failures;
    }
  }
  // Every edge was reached exactly on some of its seasons.
  for (const edge& e : edges()) EXPECT_GE(exact[e.name], 5) << e.name;
}

// The drawn seasons take every branch of every rule both ways, so that the
// comparison above runs through all of the floor.
// Every input of the schema is drawn over a range of its own, so that a new
// input left at its default in the draws, whose rule the floor might then
// lack unseen, fails here.
TEST(PlainRules, TheDrawnSeasonsVaryEveryInput) {
  const std::vector<season> seasons = drawn_seasons(1000, 20240611);
  for (const tidra::input_field& f : tidra::inputs) {
    std::size_t differ = 0;
    for (const season& x : seasons)
      if (f.of(x.c, x.s) != f.of(seasons[0].c, seasons[0].s)) ++differ;
    EXPECT_GE(differ, seasons.size() / 2) << f.name;
  }
}

TEST(PlainRules, TheDrawnSeasonsTakeEveryBranchOfTheRules) {
  using tidra::reduction_branch;
  const std::vector<std::pair<const char*, std::function<bool(const steps&)>>> branches = {
      {"sardine raised to min_s", [](const steps& r) { return r.sardine_tac.bounds.raised_to_min; }},
      {"sardine capped at max_s", [](const steps& r) { return r.sardine_tac.bounds.capped_at_max; }},
      {"sardine floor from the tier", [](const steps& r) { return r.sardine_tac.reduction.from_tier; }},
      {"sardine floored",
       [](const steps& r) { return r.sardine_tac.reduction.branch == reduction_branch::floored; }},
      {"sardine floor blended",
       [](const steps& r) { return r.sardine_tac.reduction.branch == reduction_branch::blended; }},
      {"sardine exceptional", [](const steps& r) { return r.sardine_tac.ec.applied; }},
      {"sardine full top-up", [](const steps& r) { return r.sardine_tac.full_top_up; }},
      {"initial raised to min_a", [](const steps& r) { return r.initial_anchovy.bounds.raised_to_min; }},
      {"initial capped at max_a", [](const steps& r) { return r.initial_anchovy.bounds.capped_at_max; }},
      {"initial floor from the tier", [](const steps& r) { return r.initial_anchovy.reduction.from_tier; }},
      {"initial floored",
       [](const steps& r) { return r.initial_anchovy.reduction.branch == reduction_branch::floored; }},
      {"initial band", [](const steps& r) { return r.initial_anchovy.band.applied; }},
      {"initial exceptional", [](const steps& r) { return r.initial_anchovy.ec.applied; }},
      {"revised raised to min_a", [](const steps& r) { return r.revised_anchovy.bounds.raised_to_min; }},
      {"revised raised to the initial TAC",
       [](const steps& r) { return r.revised_anchovy.bounds.raised_to_floor; }},
      {"revised capped at max_a", [](const steps& r) { return r.revised_anchovy.bounds.capped_at_max; }},
      {"revised floored",
       [](const steps& r) { return r.revised_anchovy.reduction.branch == reduction_branch::floored; }},
      {"revised increase capped", [](const steps& r) { return r.revised_anchovy.increase_capped; }},
      {"revised recruits clipped", [](const steps& r) { return r.revised_anchovy.projection.clipped; }},
      {"revised band", [](const steps& r) { return r.revised_anchovy.band.applied; }},
      {"revised exceptional", [](const steps& r) { return r.revised_anchovy.ec.applied; }},
      {"revised lifted to the initial TAC", [](const steps& r) { return r.revised_anchovy.floored; }},
      {"revised lambda from gamma", [](const steps& r) { return r.revised_anchovy.lambda_from_gamma; }},
      {"final raised to the revised TAC",
       [](const steps& r) { return r.final_anchovy.bounds.raised_to_floor; }},
      {"final capped at max_a", [](const steps& r) { return r.final_anchovy.bounds.capped_at_max; }},
      {"final increase capped", [](const steps& r) { return r.final_anchovy.increase_capped; }},
      {"final recruits clipped", [](const steps& r) { return r.final_anchovy.projection.clipped; }},
      {"final between B1 and B2", [](const steps& r) { return r.final_anchovy.increase_band == 1; }},
      {"final from B2", [](const steps& r) { return r.final_anchovy.increase_band == 2; }},
      {"final band", [](const steps& r) { return r.final_anchovy.band.applied; }},
      {"final exceptional", [](const steps& r) { return r.final_anchovy.ec.applied; }},
      {"final lifted to the revised TAC", [](const steps& r) { return r.final_anchovy.floored; }},
      {"final increment capped by TAB_ads", [](const steps& r) { return r.final_anchovy.capped_by_TAB_ads; }},
  };
  std::vector<int> taken(branches.size()), not_taken(branches.size());
  for (const season& x : drawn_seasons(20000, 20240611)) {
    const tidra::evaluation ev = tidra::evaluate(x.c, x.s, {.trace = false, .steps = true});
    if (!ev.ok) continue;
    for (std::size_t b = 0; b < branches.size(); ++b)
      ++(branches[b].second(ev.value.steps) ? taken[b] : not_taken[b]);
  }
  for (std::size_t b = 0; b < branches.size(); ++b) {
    EXPECT_GE(taken[b], 20) << branches[b].first;
    EXPECT_GE(not_taken[b], 20) << branches[b].first;
  }
}

// Where the procedure stops, the floor stops too.
TEST(PlainRules, StopWhereTheLibraryStops) {
  const auto stops = stopping_changes();
  for (const auto& [name, change] : stops) {
    SCOPED_TRACE(name);
    season x{example_seasons::constraints(), example_seasons::low_biomass_survey()};
    change(x);
    EXPECT_FALSE(tidra::evaluate_limits(x.c, x.s).ok);  // a stop, or this case tests nothing
    EXPECT_EQ(floor_against_library(x), "");
  }
}

}  // namespace
