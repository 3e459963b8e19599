// The library's limits-only evaluation (trace and steps off) against its
// floor: the same four rules in plain doubles (plain_rules.h, the floor of
// the whole run and of the batch too), each division with a computed
// quantity on either side as a * (1 / b), with the same checks (inputs
// finite, the year index, zero or non-finite divisors, finite limits). Both are first checked to give the
// same nine limits and flags, bit for bit, on every season; then each is timed on three workloads:
// evaluator::limits (the limits and flags alone), evaluate with trace and steps off (the same limits in
// the whole result), and evaluate with the rules' path recorded (steps on). Prints nanoseconds per season and
// the ratios to the floor, all measured in this one run (the least of several rounds).
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "example_season.h"
#include "plain_rules.h"
#include "tidra/procedure.h"

namespace {

struct season {
  tidra::constraints c;
  tidra::survey s;
  // The same inputs for the floor.
  plain_constraints pc{};
  plain_survey ps{};
};

std::vector<season> with_floor_inputs(std::vector<season> w) {
  for (season& x : w) {
    const tidra::constraints& c = x.c;
    x.pc = {c.min_s,    c.max_s,     c.min_a,     c.max_a,     c.tier_s,   c.tier_a, c.maxred_s,
            c.maxred_a, c.maxinc1_a, c.maxinc2_a, c.EC_s,      c.EC_a,     c.Bstar,  c.beta,
            c.alpha,    c.alpha_ad,  c.delta,     c.q,         c.p,        c.TAB_rh, c.TAB_ads,
            c.Bavg_a,   c.NRecavg_a, c.avgwc_a0,  c.avgw_a[0], c.avgw_a[1]};
    const tidra::survey& s = x.s;
    x.ps = {s.current_y, s.Bobs_s,         s.Bobs_a,         s.NRecobs_a, s.NRecobs_s, s.C_a0,
            s.t,         s.TAC_s_lastyear, s.TAC_a_lastyear, s.C_a1,      s.r_sur,     s.r_com};
  }
  return w;
}

std::vector<season> normal_repeated() {
  return std::vector<season>(4096, season{bench::example_constraints(), bench::example_survey()});
}

// Seeded seasons over ranges wide enough to reach every branch.
std::vector<season> varied() {
  std::mt19937_64 rng(4096);
  auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<season> out(4096);
  for (auto& x : out) {
    auto& c = x.c;
    c.min_s = u(50, 150), c.max_s = u(300, 700), c.min_a = u(100, 200), c.max_a = u(350, 600);
    c.tier_s = u(200, 400), c.tier_a = u(250, 450), c.maxred_s = u(0.1, 0.3), c.maxred_a = u(0.1, 0.35);
    c.maxinc1_a = u(50, 150), c.maxinc2_a = u(30, 100);
    c.EC_s = u(200, 600), c.EC_a = u(200, 400), c.Bstar = c.EC_s + u(200, 1500);
    c.beta = u(0.05, 0.2), c.alpha = u(0.7, 1.0), c.alpha_ad = u(0.9, 1.3), c.delta = u(0.6, 1.0);
    c.q = u(150, 300), c.p = u(0.3, 0.8), c.TAB_rh = u(2, 8), c.TAB_ads = u(5, 20);
    c.Bavg_a = u(1000, 2500), c.NRecavg_a = u(150, 400), c.avgwc_a0 = u(1, 2.5);
    c.avgw_a[0] = u(3, 6), c.avgw_a[1] = u(8, 16);
    auto& s = x.s;
    s.current_y = std::floor(u(2, 60));
    s.Bobs_s = u(50, 3000), s.Bobs_a = u(50, 4000), s.NRecobs_a = u(20, 800), s.NRecobs_s = u(0, 40);
    s.C_a0 = u(0, 40), s.t = u(0, 4), s.TAC_s_lastyear = u(50, 500), s.TAC_a_lastyear = u(100, 600);
    s.C_a1 = u(0, 20), s.r_sur = u(0, 0.3), s.r_com = u(0, 0.3);
  }
  return out;
}

// Both stocks below their thresholds (the low-biomass season, biomasses
// varied within exceptional circumstances).
std::vector<season> both_exceptional() {
  std::mt19937_64 rng(2);
  std::vector<season> out(4096);
  for (auto& x : out) {
    x.c = bench::example_constraints();
    x.s = bench::example_survey(std::uniform_real_distribution<double>(120, 399)(rng),
                                std::uniform_real_distribution<double>(80, 299)(rng));
  }
  return out;
}

bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Every season: the floor and the library agree on ok, the nine limits and
// the flags, bit for bit.
std::size_t check(const std::vector<season>& w, const char* name) {
  tidra::evaluator e;
  std::size_t ok = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    plain_limits limits{};
    plain_flags flags{};
    const bool p_ok = plain_rules(&w[i].pc, &w[i].ps, &limits, &flags) != 0;
    const tidra::evaluation ev = e.evaluate(w[i].c, w[i].s, {.trace = false, .steps = false});
    const tidra::limits_evaluation lean = e.limits(w[i].c, w[i].s);
    bool agree = p_ok == ev.ok && p_ok == lean.ok;
    if (agree && p_ok) {
      const double* a = &limits.TAC_s;
      const double* b = &ev.value.limits.TAC_s;
      const double* l = &lean.limits.TAC_s;
      for (int j = 0; j < 9; ++j) agree = agree && same(a[j], b[j]) && same(a[j], l[j]);
      agree = agree && (flags.sardine != 0) == ev.value.ec.sardine &&
              (flags.anchovy_initial != 0) == ev.value.ec.anchovy_initial &&
              (flags.anchovy_revised != 0) == ev.value.ec.anchovy_revised &&
              (flags.anchovy_final != 0) == ev.value.ec.anchovy_final &&
              (flags.sardine != 0) == lean.ec.sardine &&
              (flags.anchovy_initial != 0) == lean.ec.anchovy_initial &&
              (flags.anchovy_revised != 0) == lean.ec.anchovy_revised &&
              (flags.anchovy_final != 0) == lean.ec.anchovy_final;
    }
    if (!agree) {
      std::fprintf(stderr, "%s: season %zu: the floor and the library differ\n", name, i);
      std::exit(1);
    }
    ok += p_ok;
  }
  return ok;
}

template <class F>
double ns_per_season(const std::vector<season>& w, F&& f) {
  double best = 1e300;
  for (int round = 0; round < 9; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int rep = 0; rep < 20; ++rep)
      for (const season& x : w) f(x);
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / (20.0 * double(w.size()));
    if (ns < best) best = ns;
  }
  return best;
}

volatile double sink;

}  // namespace

int main() {
  struct workload {
    const char* name;
    std::vector<season> seasons;
  } workloads[] = {{"normal season repeated", with_floor_inputs(normal_repeated())},
                   {"4096 varied seasons", with_floor_inputs(varied())},
                   {"both stocks in exceptional circumstances", with_floor_inputs(both_exceptional())}};
  std::printf("%-42s %9s %9s %12s %9s %8s %8s %8s\n", "workload (ns per season)", "floor", "limits()",
              "steps off", "steps on", "limits()", "off", "on");
  for (auto& w : workloads) {
    const std::size_t ok = check(w.seasons, w.name);
    tidra::evaluator e;
    const double floor = ns_per_season(w.seasons, [](const season& x) {
      plain_limits limits;
      plain_flags flags;
      plain_rules(&x.pc, &x.ps, &limits, &flags);
      sink = limits.TAB3;
    });
    const double lean =
        ns_per_season(w.seasons, [&e](const season& x) { sink = e.limits(x.c, x.s).limits.TAB3; });
    const double limits = ns_per_season(w.seasons, [&e](const season& x) {
      sink = e.evaluate(x.c, x.s, {.trace = false, .steps = false}).value.limits.TAB3;
    });
    const double steps = ns_per_season(w.seasons, [&e](const season& x) {
      sink = e.evaluate(x.c, x.s, {.trace = false, .steps = true}).value.limits.TAB3;
    });
    std::printf(
        "%-42s %9.1f %9.1f %12.1f %9.1f %7.2fx %7.2fx %7.2fx   (%zu of %zu evaluated, bit-identical)\n",
        w.name, floor, lean, limits, steps, lean / floor, limits / floor, steps / floor, ok,
        w.seasons.size());
  }
}
