// The library call: evaluations per second of one evaluator on one thread,
// against the rules alone (the baseline of the same run), with and without
// the trace lines as data.
#include <benchmark/benchmark.h>

#include "tidra/procedure.h"

namespace {

tidra::constraints example_constraints() {
  tidra::constraints k;
  k.min_s = 90, k.max_s = 500, k.min_a = 150, k.max_a = 450, k.tier_s = 300, k.tier_a = 350;
  k.maxred_s = 0.2, k.maxred_a = 0.25, k.maxinc1_a = 100, k.maxinc2_a = 60, k.EC_s = 400, k.EC_a = 300;
  k.Bstar = 1200, k.beta = 0.12, k.alpha = 0.9, k.alpha_ad = 1.1, k.delta = 0.8, k.q = 220, k.p = 0.6;
  k.TAB_rh = 5, k.TAB_ads = 10, k.Bavg_a = 1800, k.NRecavg_a = 250, k.avgwc_a0 = 1.5;
  k.avgw_a[0] = 4, k.avgw_a[1] = 12;
  return k;
}

tidra::survey example_survey() {
  tidra::survey s;
  s.current_y = 26, s.Bobs_s = 1500, s.Bobs_a = 2100, s.NRecobs_a = 320, s.NRecobs_s = 20, s.C_a0 = 15;
  s.t = 1.5, s.TAC_s_lastyear = 280, s.TAC_a_lastyear = 400, s.C_a1 = 5, s.r_sur = 0.12, s.r_com = 0.18;
  return s;
}

void BM_evaluator(benchmark::State& state) {
  const auto c = example_constraints();
  auto s = example_survey();
  tidra::evaluator e;
  const tidra::evaluation_options options{state.range(0) != 0};
  double year = 26;
  for (auto _ : state) {
    s.current_y = year;  // a season of another year each time: the evaluator rebases its vectors
    year = year == 26 ? 27 : 26;
    auto ev = e.evaluate(c, s, options);
    benchmark::DoNotOptimize(ev.value.limits.TAB3);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_fresh_evaluate(benchmark::State& state) {
  const auto c = example_constraints();
  const auto s = example_survey();
  for (auto _ : state) {
    auto ev = tidra::evaluate(c, s, {false});
    benchmark::DoNotOptimize(ev.value.limits.TAB3);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_evaluator)->Arg(0)->Arg(1)->ArgName("trace");
BENCHMARK(BM_fresh_evaluate);
BENCHMARK_MAIN();
