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

#include "support/example_seasons.h"
#include "tidra/procedure.h"

namespace {

struct season {
  tidra::constraints c;
  tidra::survey s;
};

// The floor's structs hold the inputs in the order of their files, as the
// library's tables list them.
template <class Plain, std::size_t N, class Inputs>
Plain plain_of(const Inputs& x, std::span<const tidra::input_field> fields) {
  static_assert(sizeof(Plain) == N * sizeof(double));
  std::array<double, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = fields[i].of(x);
  return std::bit_cast<Plain>(values);
}

std::string bits(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", x,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return text;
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

std::string describe(const season& x) {
  std::string text;
  for (const auto& f : tidra::constraint_inputs) text += std::string(f.name) + "=" + bits(f.of(x.c)) + " ";
  for (const auto& f : tidra::survey_inputs) text += std::string(f.name) + "=" + bits(f.of(x.s)) + " ";
  return text;
}

// Seeded seasons over ranges that reach every branch of the four rules,
// the year among whole and fractional, small and large years.
std::vector<season> drawn_seasons(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const double years[] = {26, 27, 25.9, 26.5, 3, 1, 1.25, 2024, 300.75};
  std::vector<season> out(n);
  for (season& x : out) {
    auto& c = x.c;
    c.min_s = u(50, 150), c.max_s = u(300, 700), c.min_a = u(100, 200), c.max_a = u(350, 600);
    c.tier_s = u(200, 400), c.tier_a = u(250, 450), c.maxred_s = u(0.1, 0.3), c.maxred_a = u(0.1, 0.35);
    c.maxinc1_a = u(20, 150), c.maxinc2_a = u(10, 100);
    c.EC_s = u(200, 600), c.EC_a = u(200, 1500), c.Bstar = c.EC_s + u(200, 1500);
    c.beta = u(0.05, 0.2), c.alpha = u(0.5, 1.0), c.alpha_ad = u(0.9, 1.5), c.delta = u(0.6, 1.0);
    c.q = u(150, 300), c.p = u(0.3, 0.8), c.TAB_rh = u(2, 8), c.TAB_ads = u(1, 40);
    c.Bavg_a = u(1000, 2500), c.NRecavg_a = u(150, 400), c.avgwc_a0 = u(1, 2.5);
    c.avgw_a[0] = u(3, 6), c.avgw_a[1] = u(8, 16);
    auto& s = x.s;
    s.current_y = years[std::uniform_int_distribution<std::size_t>(0, std::size(years) - 1)(rng)];
    s.Bobs_s = u(50, 3000), s.Bobs_a = u(50, 4000), s.NRecobs_a = u(0, 800), s.NRecobs_s = u(0, 40);
    s.C_a0 = u(0, 120), s.t = u(0, 4), s.TAC_s_lastyear = u(50, 600), s.TAC_a_lastyear = u(100, 700);
    s.C_a1 = u(0, 60), s.r_sur = u(0, 0.3), s.r_com = u(0, 0.3);
  }
  return out;
}

// An edge: an input moved onto what it is compared with. `tie` gives the
// two sides of the comparison as the library computed them; `move` sets
// the input from them.
struct edge {
  const char* name;
  std::function<std::pair<double, double>(const season&, const tidra::rule_steps&)> tie;
  std::function<void(season&, const tidra::rule_steps&)> move;
};

using steps = tidra::rule_steps;

const std::vector<edge>& edges() {
  constexpr double Crit_Rec = 17.38;
  static const std::vector<edge> all = {
      {"last year's sardine TAC at tier_s",
       [](const season& x, const steps&) {
         return std::pair{x.s.TAC_s_lastyear, x.c.tier_s};
       },
       [](season& x, const steps&) { x.s.TAC_s_lastyear = x.c.tier_s; }},
      {"last year's anchovy TAC at tier_a",
       [](const season& x, const steps&) {
         return std::pair{x.s.TAC_a_lastyear, x.c.tier_a};
       },
       [](season& x, const steps&) { x.s.TAC_a_lastyear = x.c.tier_a; }},
      {"Bobs_s at Bstar",
       [](const season& x, const steps&) {
         return std::pair{x.s.Bobs_s, x.c.Bstar};
       },
       [](season& x, const steps&) { x.s.Bobs_s = x.c.Bstar; }},
      {"Bobs_s at EC_s",
       [](const season& x, const steps&) {
         return std::pair{x.s.Bobs_s, x.c.EC_s};
       },
       [](season& x, const steps&) { x.s.Bobs_s = x.c.EC_s; }},
      {"the sardine's ratio to EC_s at a quarter",
       [](const season&, const steps& r) {
         return std::pair{r.sardine_tac.ec.ratio, 0.25};
       },
       [](season& x, const steps&) { x.s.Bobs_s = x.c.EC_s * 0.25; }},
      {"the sardine formula at min_s",
       [](const season& x, const steps& r) {
         return std::pair{r.sardine_tac.bounds.formula, x.c.min_s};
       },
       [](season& x, const steps& r) { x.c.min_s = r.sardine_tac.bounds.formula; }},
      {"the sardine formula at max_s",
       [](const season& x, const steps& r) {
         return std::pair{r.sardine_tac.bounds.formula, x.c.max_s};
       },
       [](season& x, const steps& r) { x.c.max_s = r.sardine_tac.bounds.formula; }},
      {"NRecobs_s at Crit_Rec under sardine exceptional circumstances",
       [](const season& x, const steps&) {
         return std::pair{x.s.NRecobs_s, x.s.Bobs_s < x.c.EC_s ? Crit_Rec : -1.0};
       },
       [](season& x, const steps&) { x.s.NRecobs_s = Crit_Rec, x.s.Bobs_s = x.c.EC_s * 0.6; }},
      {"gamma at r_y",
       [](const season&, const steps& r) {
         return std::pair{r.gamma, r.r_y};
       },
       [](season& x, const steps& r) { x.s.r_sur = x.s.r_com = r.gamma; }},
      {"Bobs_a at EC_a",
       [](const season& x, const steps&) {
         return std::pair{x.s.Bobs_a, x.c.EC_a};
       },
       [](season& x, const steps&) { x.s.Bobs_a = x.c.EC_a; }},
      {"Bobs_a at EC_a + Delta",
       [](const season& x, const steps& r) {
         return std::pair{x.s.Bobs_a, r.EC_a_plus_Delta};
       },
       [](season& x, const steps& r) { x.s.Bobs_a = r.EC_a_plus_Delta; }},
      {"the initial anchovy formula at min_a",
       [](const season& x, const steps& r) {
         return std::pair{r.initial_anchovy.bounds.formula, x.c.min_a};
       },
       [](season& x, const steps& r) { x.c.min_a = r.initial_anchovy.bounds.formula; }},
      {"the revised anchovy TAC at the initial TAC + maxinc1_a",
       [](const season& x, const steps& r) {
         return std::pair{r.revised_anchovy.reduction.after, r.initial_anchovy.final_value + x.c.maxinc1_a};
       },
       [](season& x, const steps& r) {
         x.c.maxinc1_a = r.revised_anchovy.reduction.after - r.initial_anchovy.final_value;
       }},
      {"the revised projection at EC_a",
       [](const season& x, const steps& r) {
         return std::pair{r.revised_anchovy.projection.biomass, x.c.EC_a};
       },
       [](season& x, const steps& r) { x.c.EC_a = r.revised_anchovy.projection.biomass; }},
      {"the revised projection at EC_a + Delta",
       [](const season&, const steps& r) {
         return std::pair{r.revised_anchovy.projection.biomass, r.EC_a_plus_Delta};
       },
       [](season& x, const steps& r) { x.c.EC_a = r.revised_anchovy.projection.biomass - r.Delta; }},
      {"the final anchovy TAC at the revised TAC + maxinc2_a",
       [](const season& x, const steps& r) {
         return std::pair{r.final_anchovy.bounds.bounded, r.revised_anchovy.final_value + x.c.maxinc2_a};
       },
       [](season& x, const steps& r) {
         x.c.maxinc2_a = r.final_anchovy.bounds.bounded - r.revised_anchovy.final_value;
       }},
      {"the final projection at EC_a",
       [](const season& x, const steps& r) {
         return std::pair{r.final_anchovy.projection.biomass, x.c.EC_a};
       },
       [](season& x, const steps& r) { x.c.EC_a = r.final_anchovy.projection.biomass; }},
      {"the final projection at B1",
       [](const season&, const steps& r) {
         return std::pair{r.final_anchovy.projection.biomass, r.final_anchovy.B1};
       },
       [](season& x, const steps& r) { x.c.EC_a = r.final_anchovy.projection.biomass - r.Delta - 500; }},
      {"the final projection at B2",
       [](const season&, const steps& r) {
         return std::pair{r.final_anchovy.projection.biomass, r.final_anchovy.B2};
       },
       [](season& x, const steps& r) { x.c.EC_a = r.final_anchovy.projection.biomass - r.Delta - 1000; }},
      {"TAB_ads at lambda x (TAC3_a - TAC2_a)",
       [](const season& x, const steps& r) {
         return std::pair{r.final_anchovy.X, x.c.TAB_ads};
       },
       [](season& x, const steps& r) { x.c.TAB_ads = r.final_anchovy.X; }},
  };
  return all;
}

TEST(PlainRules, GiveTheLibrarysLimitsBitForBitOnDrawnSeasonsAndOnTheEdges) {
  std::vector<season> seasons = drawn_seasons(20000, 20240611);
  // Each edge tried on seasons of its own, moved until the tie is exact
  // (a move can change what the other side is computed from).
  std::map<std::string, int> exact;
  const std::vector<season> bases = drawn_seasons(edges().size() * 100, 7);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const edge& e = edges()[i % edges().size()];
    season x = bases[i];
    for (int round = 0; round < 6; ++round) {
      const tidra::evaluation ev = tidra::evaluate(x.c, x.s, {.trace = false, .steps = true});
      if (!ev.ok) break;
      const auto [a, b] = e.tie(x, ev.value.steps);
      if (a == b) {
        ++exact[e.name];
        break;
      }
      e.move(x, ev.value.steps);
    }
    seasons.push_back(x);
  }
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
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<std::pair<std::string, std::function<void(season&)>>> stops;
  for (const auto& f : tidra::constraint_inputs) {
    stops.emplace_back(std::string(f.name) + " NaN", [f, nan](season& x) { f.of(x.c) = nan; });
    stops.emplace_back(std::string(f.name) + " -inf", [f, inf](season& x) { f.of(x.c) = -inf; });
  }
  for (const auto& f : tidra::survey_inputs)
    stops.emplace_back(std::string(f.name) + " inf", [f, inf](season& x) { f.of(x.s) = inf; });
  for (const double y :
       {0.5, std::nextafter(1.0, 0.0), std::nextafter(-1.0, 0.0), -2147483645.5, 1e300, 2147483647.0})
    stops.emplace_back("current_y " + bits(y), [y](season& x) { x.s.current_y = y; });
  const std::pair<const char*, std::function<void(season&)>> divisors[] = {
      {"Bavg_a 0", [](season& x) { x.c.Bavg_a = 0; }},
      {"NRecavg_a 0", [](season& x) { x.c.NRecavg_a = 0; }},
      {"avgwc_a0 0", [](season& x) { x.c.avgwc_a0 = 0; }},
      {"avgw_a[1] 0", [](season& x) { x.c.avgw_a[0] = 0; }},
      {"EC_s 0 below it", [](season& x) { x.c.EC_s = 0, x.s.Bobs_s = -1; }},
      {"EC_a 0 below it", [](season& x) { x.c.EC_a = 0, x.s.Bobs_a = -1; }},
      // Bstar = EC_s with the sardine TAC below its floor: the blend divides by 0.
      {"Bstar at EC_s", [](season& x) { x.c.Bstar = x.c.EC_s = x.s.Bobs_s = 500, x.s.TAC_s_lastyear = 290; }},
      {"EC_a too large to project to", [](season& x) { x.c.EC_a = 1.7e308; }},
      {"the final TAC overflows",
       [](season& x) { x.s.Bobs_a = 1e308, x.c.q = 1e308, x.c.max_a = 1e308, x.c.maxinc2_a = 1e308; }},
  };
  for (const auto& [name, change] : divisors) stops.emplace_back(name, change);

  for (const auto& [name, change] : stops) {
    SCOPED_TRACE(name);
    season x{example_seasons::constraints(), example_seasons::low_biomass_survey()};
    change(x);
    EXPECT_FALSE(tidra::evaluate_limits(x.c, x.s).ok);  // a stop, or this case tests nothing
    EXPECT_EQ(floor_against_library(x), "");
  }
}

}  // namespace
