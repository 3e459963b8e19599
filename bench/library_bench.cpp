// The library call: evaluations per second of one evaluator on one thread,
// with and without the trace lines as data, a fresh evaluation each time,
// and one evaluator a thread on 1 to 8 threads and on every core.
#include <benchmark/benchmark.h>

#include "example_season.h"
#include "tidra/procedure.h"

namespace {

using bench::example_constraints;
using bench::example_survey;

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
// The same on several threads at once, one evaluator a thread: how far the
// evaluations themselves scale on this machine (items per second are the
// sum over the threads).
BENCHMARK(BM_evaluator)->Arg(0)->ArgName("trace")->ThreadRange(1, 8)->ThreadPerCpu()->UseRealTime();
BENCHMARK(BM_fresh_evaluate);
BENCHMARK_MAIN();
