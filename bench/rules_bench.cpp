// Time of one evaluation of the whole procedure (the report pass's rules,
// without file or console output) on inputs in memory.
#include <benchmark/benchmark.h>

#include <sstream>

#include "rules/model.h"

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

tidra::survey example_survey(double Bobs_s, double Bobs_a) {
  tidra::survey s;
  s.current_y = 26, s.Bobs_s = Bobs_s, s.Bobs_a = Bobs_a, s.NRecobs_a = 320, s.NRecobs_s = 20, s.C_a0 = 15;
  s.t = 1.5, s.TAC_s_lastyear = 280, s.TAC_a_lastyear = 400, s.C_a1 = 5, s.r_sur = 0.12, s.r_com = 0.18;
  return s;
}

void run(benchmark::State& state, double Bobs_s, double Bobs_a) {
  std::ostringstream tac;
  tidra::null_sink trace;
  tidra::model_parameters m(example_constraints(), example_survey(Bobs_s, Bobs_a), tac, trace);
  m.preliminary_calculations();
  for (auto _ : state) {
    m.apply_rules();
    benchmark::DoNotOptimize(kit::value(m.TAB3));
  }
}

void BM_procedure_normal_season(benchmark::State& state) { run(state, 1500, 2100); }
void BM_procedure_low_biomass_season(benchmark::State& state) { run(state, 300, 250); }

}  // namespace

BENCHMARK(BM_procedure_normal_season);
BENCHMARK(BM_procedure_low_biomass_season);
BENCHMARK_MAIN();
