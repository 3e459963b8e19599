// kit::exp against the C library's exp, in one run:
//
// - seasons: the two arguments of exp in 4,096 generated seasons (gamma's,
//   (Bobs_s - 2000) (-0.0025) for Bobs_s in [0, 5000]; E's, (t + 6) 0.0375
//   for t in [0, 6]), the arguments the rules take in practice;
// - rules_range: uniform in [-746, 60), every argument the rules can give
//   exp (below guarded_exp's cut at 60), subnormal results and 0 included;
// - exact_path: kit::exp's exact path alone on the arguments its fast path
//   leaves undecided (tests/exp/hard_arguments.h), and how often kit::exp
//   takes it on 10^8 uniform arguments of the rules' range.
//
// Each pair (kit, libc) runs in turn, round after round, in one benchmark,
// so that the load of the machine falls on both alike; the counters give
// the nanoseconds per call of each (the least of the rounds) and their
// ratio. The C library's exp is the floor: the least an exponential costs
// that is accurate to within a unit in the last place but not correctly
// rounded, and what a user would write instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "bench/exp_arguments.h"
#include "kit/exp.h"
#include "tests/exp/hard_arguments.h"

namespace {

using bench::rules_range;
using bench::season_arguments;

template <class F>
double seconds_per_call(const std::vector<double>& xs, F f, int repeats) {
  double sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r)
    for (double x : xs) sum += f(x);
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(end - start).count() / (static_cast<double>(xs.size()) * repeats);
}

// kit::exp and the C library's exp in turn on the same arguments.
void pair(benchmark::State& state, const std::vector<double>& xs, int repeats) {
  double best_kit = 1e9, best_libc = 1e9;
  for (auto _ : state) {
    best_kit = std::min(best_kit, seconds_per_call(
                                      xs, [](double x) { return kit::exp(x); }, repeats));
    best_libc = std::min(best_libc, seconds_per_call(
                                        xs, [](double x) { return std::exp(x); }, repeats));
  }
  state.counters["kit_ns"] = best_kit * 1e9;
  state.counters["libc_ns"] = best_libc * 1e9;
  state.counters["kit_over_libc"] = best_kit / best_libc;
}

void seasons(benchmark::State& state) {
  pair(state, season_arguments(), 20);
}
BENCHMARK(seasons)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void rules_range_mix(benchmark::State& state) {
  pair(state, rules_range(), 10);
}
BENCHMARK(rules_range_mix)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void exact_path(benchmark::State& state) {
  const std::vector<double> hard(std::begin(exp_test::hard_arguments), std::end(exp_test::hard_arguments));
  double best = 1e9;
  for (auto _ : state)
    best = std::min(best, seconds_per_call(
                              hard, [](double x) { return kit::exp_detail::exact(x); }, 10));
  state.counters["exact_ns"] = best * 1e9;
  // How often the fast path leaves an argument of the rules' range undecided.
  std::mt19937_64 g(19);
  std::uniform_real_distribution<double> u(-746.0, 60.0);
  long undecided = 0;
  const long n = 100'000'000;
  for (long i = 0; i < n; ++i) {
    double y = 0;
    undecided += !kit::exp_detail::fast(u(g), y);
  }
  state.counters["undecided_per_1e8"] = static_cast<double>(undecided);
  state.counters["exact_share_of_mean_ns"] =
      best * 1e9 * static_cast<double>(undecided) / static_cast<double>(n);
}
BENCHMARK(exact_path)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
