// Seasons for the tests that hold one evaluation of the rules to another
// (the benchmarks' floor, the block evaluation of columns): seeded seasons
// drawn over ranges that reach every branch of every rule, seasons moved
// onto the edges where a comparison could go either way (an input set equal
// to the threshold or computed quantity it is compared with, until the
// library's record shows the tie is exact), and the changes of a season on
// which the procedure stops.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tidra/procedure.h"

namespace drawn {

struct season {
  tidra::constraints c;
  tidra::survey s;
};

inline std::string bits(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", x,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return text;
}

inline std::string describe(const season& x) {
  std::string text;
  for (const auto& f : tidra::constraint_inputs) text += std::string(f.name) + "=" + bits(f.of(x.c)) + " ";
  for (const auto& f : tidra::survey_inputs) text += std::string(f.name) + "=" + bits(f.of(x.s)) + " ";
  return text;
}

// Seeded seasons over ranges that reach every branch of the four rules,
// the year among whole and fractional, small and large years.
inline std::vector<season> drawn_seasons(std::size_t n, std::uint64_t seed) {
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

inline const std::vector<edge>& edges() {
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

// Seasons moved onto the edges: each edge tried on `per_edge` seasons of its
// own, moved until the tie is exact (a move can change what the other side
// is computed from); how many reached it exactly, by edge, into `exact`.
inline std::vector<season> on_the_edges(std::size_t per_edge, std::uint64_t seed,
                                        std::map<std::string, int>& exact) {
  std::vector<season> seasons;
  const std::vector<season> bases = drawn_seasons(edges().size() * per_edge, seed);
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
  return seasons;
}

// Changes that make a season (the low-biomass example, or a drawn one) one
// on which the procedure stops: each input not a finite number, years it
// cannot index, divisors 0 or too large, a limit that overflows.
inline std::vector<std::pair<std::string, std::function<void(season&)>>> stopping_changes() {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<std::pair<std::string, std::function<void(season&)>>> stops;
  for (const auto& f : tidra::constraint_inputs) {
    stops.emplace_back(std::string(f.name) + " NaN", [f, nan](season& x) { f.of(x.c) = nan; });
    stops.emplace_back(std::string(f.name) + " -inf", [f, inf](season& x) { f.of(x.c) = -inf; });
  }
  for (const auto& f : tidra::survey_inputs)
    stops.emplace_back(std::string(f.name) + " inf", [f, inf](season& x) { f.of(x.s) = inf; });
  // 2147483646, the largest int less 1, is the first year refused above 1:
  // exactly on the edge of the check.
  for (const double y : {0.5, std::nextafter(1.0, 0.0), std::nextafter(-1.0, 0.0), -2147483645.5, 1e300,
                         2147483646.0, 2147483647.0})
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
  return stops;
}

}  // namespace drawn
