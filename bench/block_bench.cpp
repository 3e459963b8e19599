// The block evaluation of columns of seasons (evaluator::limits over
// season_columns) on each instruction set, against what a user would write
// instead, evaluator::limits() season by season, and against the floor, the
// four rules in plain doubles season by season (plain_rules.h), all in one
// run:
//
// - from cache: 4,096 drawn seasons (tests/support/drawn_seasons.h: every
//   branch of every rule) evaluated again and again, the columns, the
//   limits and the flags all in the caches;
// - streaming: 10^6 drawn seasons, a column of every input (304 MB) read from
//   memory once a round and the nine limit and four flag columns written.
//
// limits() and the floor read their seasons as structs, a season's inputs
// side by side, and write the same nine limits and four flags into the
// same columns.
//
// Every set's columns are first checked against limits() and the floor, bit
// for bit, on every season of both workloads. Each round runs every method
// in turn on the same seasons, so that the load of the machine falls on all
// alike; the figures are the least of the rounds, in nanoseconds a season,
// with the ratios to the floor and to limits().
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "kit/lane_dispatch.h"
#include "library/block.h"
#include "plain_rules.h"
#include "tests/support/drawn_seasons.h"
#include "tidra/procedure.h"

namespace {

using kit::lane_isa;

constexpr std::size_t limit_count = std::size(tidra::limit_fields);
constexpr std::size_t flag_count = std::size(tidra::flag_fields);

// The floor's structs hold the inputs in the order of their files.
template <class Plain, std::size_t N, class Inputs>
Plain plain_of(const Inputs& x, std::span<const tidra::input_field> fields) {
  static_assert(sizeof(Plain) == N * sizeof(double));
  double values[N];
  for (std::size_t i = 0; i < N; ++i) values[i] = fields[i].of(x);
  return std::bit_cast<Plain>(values);
}

// A workload: the seasons as structs (for limits()), as the floor's structs
// and as columns, and the columns the limits and flags go to.
struct workload {
  explicit workload(const std::vector<drawn::season>& s)
      : seasons(s), n(s.size()), inputs(tidra::inputs.size() * s.size()), limits(limit_count * s.size()) {
    for (const auto& x : s) {
      pc.push_back(plain_of<plain_constraints, tidra::constraint_count>(x.c, tidra::constraint_inputs));
      ps.push_back(plain_of<plain_survey, tidra::survey_inputs.size()>(x.s, tidra::survey_inputs));
    }
    in.count = n;
    for (std::size_t k = 0; k < tidra::inputs.size(); ++k) {
      double* column = inputs.data() + k * n;
      for (std::size_t i = 0; i < n; ++i) column[i] = tidra::inputs[k].of(s[i].c, s[i].s);
      in.input[k] = {column, 1};
    }
    for (std::size_t k = 0; k < limit_count; ++k) out.limit[k] = limits.data() + k * n;
    for (std::size_t k = 0; k < flag_count; ++k) {
      flags[k] = std::make_unique<bool[]>(n);
      out.flag[k] = flags[k].get();
    }
  }
  std::vector<drawn::season> seasons;
  std::size_t n;
  std::vector<plain_constraints> pc;
  std::vector<plain_survey> ps;
  std::vector<double> inputs, limits;
  std::unique_ptr<bool[]> flags[flag_count];
  tidra::season_columns in;
  tidra::limit_columns out;
  std::vector<tidra::season_failure> failures;
};

bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The columns on `set` against limits() and the floor on every season.
void check(workload& w, lane_isa set, const char* name) {
  tidra::evaluator e;
  w.failures.clear();
  tidra::block::limits(e, tidra::block::kernel_for(set), w.in, w.out, w.failures);
  std::size_t failed = 0;
  for (std::size_t i = 0; i < w.n; ++i) {
    const tidra::limits_evaluation want = e.limits(w.seasons[i].c, w.seasons[i].s);
    plain_limits pl{};
    plain_flags pf{};
    const bool floor_ok = plain_rules(&w.pc[i], &w.ps[i], &pl, &pf) != 0;
    bool agree = floor_ok == want.ok;
    const double* floor_limits = &pl.TAC_s;
    const int floor_flags[] = {pf.sardine, pf.anchovy_initial, pf.anchovy_revised, pf.anchovy_final};
    for (std::size_t k = 0; k < limit_count; ++k) {
      const double v = want.ok ? want.limits.*tidra::limit_fields[k].value : std::nan("");
      agree = agree && same(w.out.limit[k][i], v) && (!want.ok || same(floor_limits[k], v));
    }
    for (std::size_t k = 0; k < flag_count; ++k) {
      const bool v = want.ok && want.ec.*tidra::flag_fields[k].value;
      agree = agree && w.out.flag[k][i] == v && (!want.ok || (floor_flags[k] != 0) == v);
    }
    failed += !want.ok;
    if (!agree) {
      std::fprintf(stderr, "%s, %s: season %zu: the columns, limits() and the floor differ\n", name,
                   kit::lane_isa_name(set), i);
      std::exit(1);
    }
  }
  if (failed != w.failures.size()) {
    std::fprintf(stderr, "%s, %s: %zu failures against %zu\n", name, kit::lane_isa_name(set),
                 w.failures.size(), failed);
    std::exit(1);
  }
}

volatile double sink;

template <class F>
double ns_per_season(const workload& w, int repeats, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / (double(repeats) * double(w.n));
}

void run(const char* name, workload& w, int rounds, int repeats) {
  const lane_isa sets[] = {lane_isa::avx512, lane_isa::avx2, lane_isa::sse2, lane_isa::scalar};
  std::vector<lane_isa> available;
  for (lane_isa s : sets)
    if (kit::lane_isa_available(s)) available.push_back(s);
  for (lane_isa s : available) check(w, s, name);

  tidra::evaluator e;
  double floor = 1e300, one_by_one = 1e300;
  std::vector<double> block(available.size(), 1e300);
  for (int round = 0; round < rounds; ++round) {
    floor =
        std::min(floor, ns_per_season(w, repeats, [&] {
                   plain_limits l;
                   plain_flags f;
                   for (std::size_t i = 0; i < w.n; ++i) {
                     plain_rules(&w.pc[i], &w.ps[i], &l, &f);
                     const double* v = &l.TAC_s;
                     for (std::size_t k = 0; k < limit_count; ++k) w.out.limit[k][i] = v[k];
                     const int flags[] = {f.sardine, f.anchovy_initial, f.anchovy_revised, f.anchovy_final};
                     for (std::size_t k = 0; k < flag_count; ++k) w.out.flag[k][i] = flags[k] != 0;
                   }
                 }));
    one_by_one = std::min(one_by_one, ns_per_season(w, repeats, [&] {
                            for (std::size_t i = 0; i < w.n; ++i) {
                              const tidra::limits_evaluation ev = e.limits(w.seasons[i].c, w.seasons[i].s);
                              for (std::size_t k = 0; k < limit_count; ++k)
                                w.out.limit[k][i] = ev.limits.*tidra::limit_fields[k].value;
                              for (std::size_t k = 0; k < flag_count; ++k)
                                w.out.flag[k][i] = ev.ec.*tidra::flag_fields[k].value;
                            }
                          }));
    for (std::size_t j = 0; j < available.size(); ++j) {
      const tidra::block::kernel& k = tidra::block::kernel_for(available[j]);
      block[j] = std::min(block[j], ns_per_season(w, repeats, [&] {
                            w.failures.clear();
                            tidra::block::limits(e, k, w.in, w.out, w.failures);
                          }));
    }
  }
  sink = w.out.limit[0][0];
  std::printf(
      "%s (%zu seasons, %d rounds of %d): floor %.1f ns a season, limits() %.1f ns (%.2fx the floor)\n", name,
      w.n, rounds, repeats, floor, one_by_one, one_by_one / floor);
  for (std::size_t j = 0; j < available.size(); ++j)
    std::printf("  %-7s %6.1f ns a season: %.2fx the floor, %.2fx faster than limits()\n",
                kit::lane_isa_name(available[j]), block[j], block[j] / floor, one_by_one / block[j]);
}

}  // namespace

int main() {
  double load[3] = {0, 0, 0};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %.2f %.2f %.2f; the process's set: %s\n", load[0], load[1], load[2],
              kit::lane_isa_name(kit::chosen_lane_isa()));
  {
    workload cache(drawn::drawn_seasons(4096, 4096));
    run("from cache", cache, 9, 50);
  }
  {
    workload streaming(drawn::drawn_seasons(1000000, 1000000));
    run("streaming", streaming, 5, 1);
  }
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) == 3)
      std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::fclose(f);
  }
}
