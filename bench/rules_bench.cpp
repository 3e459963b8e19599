// Time of one evaluation of the whole procedure (the report pass's rules,
// without file or console output) on inputs in memory.
#include <benchmark/benchmark.h>

#include <sstream>

#include "example_season.h"
#include "rules/model.h"

namespace {

using bench::example_constraints;
using bench::example_survey;

void run(benchmark::State& state, double Bobs_s, double Bobs_a) {
  std::ostringstream tac;
  tidra::null_sink trace;
  tidra::model_parameters m(example_constraints(), example_survey(Bobs_s, Bobs_a), tac, trace);
  m.preliminary_calculations();
  for (auto _ : state) {
    m.apply_rules();
    benchmark::DoNotOptimize(kit::value(m.season().TAB3));
  }
}

void BM_procedure_normal_season(benchmark::State& state) {
  run(state, 1500, 2100);
}
void BM_procedure_low_biomass_season(benchmark::State& state) {
  run(state, 300, 250);
}

}  // namespace

BENCHMARK(BM_procedure_normal_season);
BENCHMARK(BM_procedure_low_biomass_season);
BENCHMARK_MAIN();
