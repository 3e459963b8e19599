// The library's limits-only evaluation (trace and steps off) against its
// floor: the same four rules written here in plain doubles, each division
// with a computed quantity on either side as a * (1 / b), with the same
// checks (inputs finite, the year index, zero or non-finite divisors,
// finite limits). Both are first checked to give the same nine limits and
// flags, bit for bit, on every season; then each is timed on three
// workloads, and the evaluation with the rules' path recorded (steps on)
// beside them. Prints nanoseconds per season and the ratios to the floor,
// all measured in this one run (the least of several rounds).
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
#include "tidra/procedure.h"

namespace {

struct plain_result {
  bool ok = false;
  tidra::tac_limits limits;
  tidra::exceptional_circumstances ec;
};

inline double guarded_exp(double x) {
  if (x < 60.0) return std::exp(x);
  const double e60 = std::exp(60.0);
  return e60 * (1.0 + 2.0 * (x - 60.0)) / (1.0 + x - 60.0);
}
// A division with a computed quantity on either side.
inline double kdiv(double a, double b) {
  return a * (1.0 / b);
}
inline bool bad_divisor(double d) {
  return d == 0.0 || !std::isfinite(d);
}
inline double scaling(double tac, double ratio) {
  if (ratio < 0.25) return 0.0;
  return kdiv(kdiv(tac * (ratio - 0.25), 0.75) * (ratio - 0.25), 0.75);
}

// The four rules in plain doubles: the floor.
plain_result plain_rules(const tidra::constraints& k, const tidra::survey& s) {
  plain_result out;
  const double* const kc = &k.min_s;
  const double* const sc = &s.current_y;
  for (int i = 0; i < 26; ++i)
    if (!std::isfinite(kc[i])) return out;
  for (int i = 0; i < 12; ++i)
    if (!std::isfinite(sc[i])) return out;
  const double cy = s.current_y;
  if (!(cy > std::numeric_limits<int>::min() + 2.0 && cy < std::numeric_limits<int>::max() - 1.0)) return out;
  if (!(cy - 1.0 > std::numeric_limits<int>::min() + 2.0)) return out;
  if (static_cast<int>(std::trunc(cy)) - 1 != static_cast<int>(std::trunc(cy - 1.0))) return out;

  const double Bs = s.Bobs_s, Ba = s.Bobs_a, Delta = 100.0;
  const double gamma = 0.1 / (guarded_exp((Bs - 2000.0) * (-0.0025)) + 1.0) + 0.1;

  // Sardine TAC.
  double tac_s = Bs * k.beta;
  if (tac_s < k.min_s) tac_s = k.min_s;
  if (tac_s > k.max_s) tac_s = k.max_s;
  const double before_s = tac_s;
  const double last_s = s.TAC_s_lastyear;
  if (last_s <= k.tier_s && tac_s < (1.0 - k.maxred_s) * last_s) {
    if (Bs > k.Bstar) {
      tac_s = (1.0 - k.maxred_s) * last_s;
    } else if (Bs >= k.EC_s) {
      const double span = k.Bstar - k.EC_s;
      if (bad_divisor(span)) return out;
      tac_s = ((Bs - k.EC_s) / span) * (1.0 - k.maxred_s) * last_s + ((k.Bstar - Bs) / span) * tac_s;
    }
  }
  if (last_s > k.tier_s && tac_s < (1.0 - k.maxred_s) * k.tier_s) tac_s = (1.0 - k.maxred_s) * k.tier_s;
  const bool ec_s = Bs < k.EC_s;
  double tac_ec_s = 0;
  if (ec_s) {
    if (k.EC_s == 0.0) return out;
    tac_ec_s = scaling(before_s, Bs / k.EC_s);
    tac_s = 0.5 * tac_ec_s;
  }

  // Initial anchovy TAC.
  if (k.Bavg_a == 0.0) return out;
  double tac1 = ((Ba * (1.0 - k.p)) / k.Bavg_a + k.p) * ((k.alpha * k.delta) * k.q);
  if (tac1 < k.min_a) tac1 = k.min_a;
  if (tac1 > k.max_a) tac1 = k.max_a;
  const double before1 = tac1;
  const double last_a = s.TAC_a_lastyear;
  const double floor1 = !(last_a <= k.tier_a) ? (1.0 - k.maxred_a) * k.tier_a : (1.0 - k.maxred_a) * last_a;
  if (tac1 < floor1) tac1 = floor1;
  const double after1 = tac1;
  if (Ba < k.EC_a + Delta && Ba > k.EC_a) {
    const double w = kdiv(Ba - k.EC_a, Delta);
    tac1 = (1.0 - w) * before1 + w * after1;
  }
  if (Ba < k.EC_a) {
    if (k.EC_a == 0.0) return out;
    tac1 = scaling(before1, Ba / k.EC_a);
  }
  const double TAB1 = gamma * tac1 + k.TAB_rh;
  const double r_y = (s.r_sur + s.r_com) * 0.5;

  // Revised anchovy TAC.
  if (ec_s) {
    const double lam = s.NRecobs_s > 17.38 ? 1.2 : kdiv(1.2, 17.38) * s.NRecobs_s;
    tac_s = tac_s + (lam * 0.5) * tac_ec_s;
  }
  const double E = guarded_exp((s.t + 6.0) * 0.5 * 0.9 / 12.0);
  const double nrec_bc = (s.NRecobs_a * E + s.C_a0) * E;
  if (bad_divisor(k.NRecavg_a) || bad_divisor(k.Bavg_a) || bad_divisor(k.avgwc_a0) ||
      bad_divisor(k.avgw_a[0]))
    return out;
  const double w1 = k.avgw_a[0], w2 = k.avgw_a[1];
  const auto index = [&](double N) { return kdiv(k.p * N, k.NRecavg_a) + Ba * (1.0 - k.p) / k.Bavg_a; };
  const double older =
      w2 * (guarded_exp(-0.9 * 7.0 / 12.0) * ((Ba * guarded_exp(-0.9 * 5.0 / 12.0)) / w1 - s.C_a1));
  double B0 = 0, Bp = 0;
  const auto project = [&](double before) {
    B0 = (s.NRecobs_a - ((kdiv(before, k.avgwc_a0) - s.C_a1) - s.C_a0)) * guarded_exp(-0.9 * 5.5 / 12.0) * w1;
    if (B0 < 0.0) B0 = 0.0;
    Bp = B0 + older;
  };
  const double index_bc = index(nrec_bc);
  // The band and exceptional circumstances; false when a divisor is refused.
  const auto band_and_ec = [&](double& tac, double before, double after, bool& ec) {
    if (Bp < k.EC_a + Delta && Bp > k.EC_a) {
      const double w = kdiv(Bp - k.EC_a, Delta);
      tac = (1.0 - w) * before + w * after;
    }
    ec = Bp < k.EC_a;
    if (!ec) return true;
    double n = kdiv((k.EC_a - (Bp - B0)) * guarded_exp(0.9 * 5.5 / 12.0), w1);
    n = (kdiv(before, k.avgwc_a0) - s.C_a1 - s.C_a0) + n;
    n = (n * E + s.C_a0) * E;
    const double index_star = index(n);
    if (bad_divisor(index_star)) return false;
    tac = scaling(before, kdiv(index_bc, index_star));
    return true;
  };

  double tac2 = (k.alpha * k.q) * index_bc;
  if (tac2 < k.min_a) tac2 = k.min_a;
  if (tac2 < tac1) tac2 = tac1;
  if (tac2 > k.max_a) tac2 = k.max_a;
  const double before2 = tac2;
  if (last_a <= k.tier_a && tac2 < (1.0 - k.maxred_a) * last_a) tac2 = (1.0 - k.maxred_a) * last_a;
  if (last_a > k.tier_a && tac2 < (1.0 - k.maxred_a) * k.tier_a) tac2 = (1.0 - k.maxred_a) * k.tier_a;
  if (tac2 > tac1 + k.maxinc1_a) tac2 = tac1 + k.maxinc1_a;
  project(before2);
  if (!band_and_ec(tac2, before2, tac2, out.ec.anchovy_revised)) return out;
  if (tac2 < tac1) tac2 = tac1;
  double lambda = gamma > r_y ? gamma : r_y;
  const double TAB2 = (lambda * tac1 + r_y * (tac2 - tac1)) + k.TAB_rh;

  // Final anchovy TAC.
  double tac3 = (k.alpha_ad * k.q) * index_bc;
  if (tac3 < k.min_a) tac3 = k.min_a;
  if (tac3 < tac2) tac3 = tac2;
  if (tac3 > k.max_a) tac3 = k.max_a;
  const double before3 = tac3;
  if (tac3 > tac2 + k.maxinc2_a) tac3 = tac2 + k.maxinc2_a;
  project(before3);
  const double B2 = (k.EC_a + Delta) + 1000.0;
  const double B1 = (k.EC_a + Delta) + 500.0;
  if (Bp > B1 && Bp < B2) {
    const double D = tac3 - tac2;
    tac3 = (tac2 + kdiv(k.maxinc2_a - D, B2 - B1) * (Bp - B1)) + D;
  }
  if (Bp >= B2) tac3 = tac2 + k.maxinc2_a;
  if (!band_and_ec(tac3, before3, tac3, out.ec.anchovy_final)) return out;
  if (tac3 < tac2) tac3 = tac2;
  lambda = gamma > r_y ? gamma : r_y;
  const double X = lambda * (tac3 - tac2);
  const double TAB3 = TAB2 + (k.TAB_ads < X ? k.TAB_ads : X);

  out.limits = {tac_s, tac1, tac2, tac3, tac3 - tac2, TAB1, TAB2, TAB3, TAB3 - TAB2};
  const double* const v = &out.limits.TAC_s;
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(v[i])) return out;
  out.ec.sardine = ec_s;
  out.ec.anchovy_initial = Ba < k.EC_a;
  out.ok = true;
  return out;
}

struct season {
  tidra::constraints c;
  tidra::survey s;
};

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
    const plain_result p = plain_rules(w[i].c, w[i].s);
    const tidra::evaluation ev = e.evaluate(w[i].c, w[i].s, {.trace = false, .steps = false});
    bool agree = p.ok == ev.ok;
    if (agree && p.ok) {
      const double* a = &p.limits.TAC_s;
      const double* b = &ev.value.limits.TAC_s;
      for (int j = 0; j < 9; ++j) agree = agree && same(a[j], b[j]);
      agree = agree && p.ec.sardine == ev.value.ec.sardine &&
              p.ec.anchovy_initial == ev.value.ec.anchovy_initial &&
              p.ec.anchovy_revised == ev.value.ec.anchovy_revised &&
              p.ec.anchovy_final == ev.value.ec.anchovy_final;
    }
    if (!agree) {
      std::fprintf(stderr, "%s: season %zu: the floor and the library differ\n", name, i);
      std::exit(1);
    }
    ok += p.ok;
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
  } workloads[] = {{"normal season repeated", normal_repeated()},
                   {"4096 varied seasons", varied()},
                   {"both stocks in exceptional circumstances", both_exceptional()}};
  std::printf("%-42s %9s %12s %12s %8s %8s\n", "workload (ns per season)", "floor", "limits-only", "steps on",
              "ratio", "steps");
  for (auto& w : workloads) {
    const std::size_t ok = check(w.seasons, w.name);
    tidra::evaluator e;
    const double floor =
        ns_per_season(w.seasons, [](const season& x) { sink = plain_rules(x.c, x.s).limits.TAB3; });
    const double limits = ns_per_season(w.seasons, [&e](const season& x) {
      sink = e.evaluate(x.c, x.s, {.trace = false, .steps = false}).value.limits.TAB3;
    });
    const double steps = ns_per_season(w.seasons, [&e](const season& x) {
      sink = e.evaluate(x.c, x.s, {.trace = false, .steps = true}).value.limits.TAB3;
    });
    std::printf("%-42s %9.1f %12.1f %12.1f %7.2fx %7.2fx   (%zu of %zu evaluated, bit-identical)\n", w.name,
                floor, limits, steps, limits / floor, steps / floor, ok, w.seasons.size());
  }
}
