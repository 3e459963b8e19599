// Where one record's time goes in tidra-batch, part by part, measured in one
// run, each part beside its floor (what the minimal batch of
// tidra_floor_batch does for it): splitting its line (in place; through
// libcsv for comparison; the floor finds the commas and the line end with
// memchr), reading its 12 numbers (as the batch reads a cell; the floor with
// std::from_chars), evaluating the season (the library's evaluator; the floor
// in plain doubles) and writing its 9 limits in the shortest form that reads
// back (std::to_chars, as the floor). Every figure is per record.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "batch/csv_reader.h"
#include "batch/rows.h"
#include "example_season.h"
#include "plain_rules.h"
#include "tidra/procedure.h"

namespace {

// Records as an operating model writes them: full-precision doubles.
std::string generated_lines(std::size_t n) {
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(0, 1);
  std::string text;
  char buf[32];
  for (std::size_t i = 0; i < n; ++i) {
    text += std::to_string(i / 30 + 1) + "," + std::to_string(26 + i % 30) + ",26";
    const double scale[] = {5000, 5000, 1000, 50, 50, 6, 600, 600, 20, 0.3, 0.3};
    for (const double s : scale) {
      const auto r = std::to_chars(buf, buf + sizeof buf, u(rng) * s);
      text += ',';
      text.append(buf, r.ptr);
    }
    text += '\n';
  }
  return text;
}

const std::string& lines() {
  static const std::string text = generated_lines(4096);
  return text;
}

void BM_split(benchmark::State& state) {
  batch::record_store store;
  for (auto _ : state) {
    batch::split_plain(lines(), store);
    benchmark::DoNotOptimize(store.size());
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}

// The same lines through libcsv, which reads the header and any input with
// a quote: what splitting in place saves.
void BM_split_libcsv(benchmark::State& state) {
  batch::record_store store;
  for (auto _ : state) {
    store.clear();
    batch::csv_reader reader;
    reader.feed("header\n", store);
    reader.feed(lines(), store);
    reader.finish(store);
    benchmark::DoNotOptimize(store.size());
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}

// The floor's split: each field's end found with memchr, within its line.
void BM_split_floor(benchmark::State& state) {
  const std::string& text = lines();
  for (auto _ : state) {
    std::size_t fields = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      for (const char* c = p;;) {
        const char* comma = static_cast<const char*>(std::memchr(c, ',', static_cast<std::size_t>(nl - c)));
        ++fields;
        if (comma == nullptr) break;
        c = comma + 1;
      }
      p = nl + 1;
    }
    benchmark::DoNotOptimize(fields);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}

template <class Read>
void read_12_numbers(benchmark::State& state, Read read) {
  batch::record_store store;
  batch::split_plain(lines(), store);
  std::size_t r = 0;
  for (auto _ : state) {
    const auto& rec = store[r];
    double sum = 0;
    for (std::size_t f = 2; f < 14; ++f) {
      double v = 0;
      read(store.field(rec, f), v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
    r = r + 1 == store.size() ? 0 : r + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_read_12_numbers(benchmark::State& state) {
  read_12_numbers(state, [](std::string_view cell, double& v) { batch::read_cell(cell, v); });
}

void BM_read_12_numbers_floor(benchmark::State& state) {
  read_12_numbers(state, [](std::string_view cell, double& v) {
    std::from_chars(cell.data(), cell.data() + cell.size(), v);
  });
}

std::vector<tidra::survey> seasons() {
  std::vector<tidra::survey> all;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  for (int i = 0; i < 1024; ++i) all.push_back(bench::example_survey(1500 * u(rng), 2100 * u(rng)));
  return all;
}

void BM_evaluate(benchmark::State& state) {
  const auto c = bench::example_constraints();
  const auto seasons = ::seasons();
  tidra::evaluator e;
  std::size_t i = 0;
  for (auto _ : state) {
    // As tidra-batch evaluates a row without --stages.
    auto ev = e.limits(c, seasons[i]);
    benchmark::DoNotOptimize(ev.limits.TAB3);
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}

// The same seasons in plain doubles.
void BM_evaluate_floor(benchmark::State& state) {
  const auto tc = bench::example_constraints();
  const plain_constraints c{tc.min_s,     tc.max_s,    tc.min_a,     tc.max_a,     tc.tier_s,    tc.tier_a,
                            tc.maxred_s,  tc.maxred_a, tc.maxinc1_a, tc.maxinc2_a, tc.EC_s,      tc.EC_a,
                            tc.Bstar,     tc.beta,     tc.alpha,     tc.alpha_ad,  tc.delta,     tc.q,
                            tc.p,         tc.TAB_rh,   tc.TAB_ads,   tc.Bavg_a,    tc.NRecavg_a, tc.avgwc_a0,
                            tc.avgw_a[0], tc.avgw_a[1]};
  std::vector<plain_survey> all;
  for (const auto& s : seasons())
    all.push_back(plain_survey{s.current_y, s.Bobs_s, s.Bobs_a, s.NRecobs_a, s.NRecobs_s, s.C_a0, s.t,
                               s.TAC_s_lastyear, s.TAC_a_lastyear, s.C_a1, s.r_sur, s.r_com});
  std::size_t i = 0;
  for (auto _ : state) {
    plain_limits out;
    benchmark::DoNotOptimize(plain_rules(&c, &all[i], &out, nullptr));
    benchmark::DoNotOptimize(out.TAB3);
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_write_9_limits(benchmark::State& state) {
  const auto c = bench::example_constraints();
  std::vector<tidra::tac_limits> limits;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  for (int i = 0; i < 1024; ++i)
    limits.push_back(
        tidra::evaluate(c, bench::example_survey(1500 * u(rng), 2100 * u(rng)), {false}).value.limits);
  std::size_t i = 0;
  char buf[256];
  for (auto _ : state) {
    const auto& l = limits[i];
    char* p = buf;
    for (const double v :
         {l.TAC_s, l.TAC1_a, l.TAC2_a, l.TAC3_a, l.TAC_add_a, l.TAB1, l.TAB2, l.TAB3, l.TAB_add}) {
      p = std::to_chars(p, buf + sizeof buf, v).ptr;
      *p++ = ',';
    }
    benchmark::DoNotOptimize(p);
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_split);
BENCHMARK(BM_split_floor);
BENCHMARK(BM_split_libcsv);
BENCHMARK(BM_read_12_numbers);
BENCHMARK(BM_read_12_numbers_floor);
BENCHMARK(BM_evaluate);
BENCHMARK(BM_evaluate_floor);
BENCHMARK(BM_write_9_limits);
BENCHMARK_MAIN();
