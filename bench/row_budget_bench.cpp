// Where one record's time goes in tidra-batch, part by part, measured in one
// run: splitting its line (in place, and through libcsv for comparison),
// reading its 12 numbers, evaluating the season and writing its 9 limits in
// the shortest form that reads back. The number
// conversions are the standard library's (std::from_chars, std::to_chars).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "batch/csv_reader.h"
#include "example_season.h"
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

void BM_split_line(benchmark::State& state) {
  batch::record_store store;
  for (auto _ : state) {
    batch::split_plain(lines(), store);
    benchmark::DoNotOptimize(store.size());
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}

// The same lines through libcsv, which reads the header and any input with
// a quote: what splitting in place saves.
void BM_split_line_libcsv(benchmark::State& state) {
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

void BM_read_12_numbers(benchmark::State& state) {
  batch::record_store store;
  batch::split_plain(lines(), store);
  std::size_t r = 0;
  for (auto _ : state) {
    const auto& rec = store[r];
    double sum = 0;
    for (std::size_t f = 2; f < 14; ++f) {
      const auto cell = store.field(rec, f);
      double v = 0;
      std::from_chars(cell.data(), cell.data() + cell.size(), v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
    r = r + 1 == store.size() ? 0 : r + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_evaluate(benchmark::State& state) {
  const auto c = bench::example_constraints();
  std::vector<tidra::survey> seasons;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  for (int i = 0; i < 1024; ++i) seasons.push_back(bench::example_survey(1500 * u(rng), 2100 * u(rng)));
  tidra::evaluator e;
  std::size_t i = 0;
  for (auto _ : state) {
    auto ev = e.evaluate(c, seasons[i], {false});
    benchmark::DoNotOptimize(ev.value.limits.TAB3);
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

BENCHMARK(BM_split_line);
BENCHMARK(BM_split_line_libcsv);
BENCHMARK(BM_read_12_numbers);
BENCHMARK(BM_evaluate);
BENCHMARK(BM_write_9_limits);
BENCHMARK_MAIN();
