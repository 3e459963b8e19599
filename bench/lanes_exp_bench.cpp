// The kit's exponential over columns, for each instruction set, against
// the scalar kit::exp, the C library's exp and the floor, in one run:
//
// - lanes: kit::lane_kernels_for(set).exp over the column (correctly
//   rounded, the scalar kit::exp's bits);
// - scalar: kit::exp argument by argument, what the rules call today;
// - libc: the C library's exp argument by argument, what a user writes;
// - floor: glibc's vector exp (libmvec) at the set's width, the least an
//   exponential over columns costs on this machine: four units in the last
//   place at worst and not correctly rounded, so it is no candidate, only
//   the measure of what the correct rounding costs in lanes.
//
// On two kinds of argument: those the rules take in practice (gamma's and
// E's, from 4,096 generated seasons) and uniform ones over the rules' whole
// range [-746, 60). Each round runs the four in turn on the same column so
// that the load of the machine falls on all alike; the counters give the
// nanoseconds per argument (the least of the rounds) and the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/exp_arguments.h"
#include "kit/exp.h"
#include "kit/lane_dispatch.h"

namespace {

using kit::lane_isa;

using bench::rules_range;
using bench::season_arguments;

#if KIT_LANES_X86
// glibc's vector exponentials (x86-64 vector ABI: b SSE, d AVX2, e AVX-512).
typedef double v2 __attribute__((vector_size(16)));
typedef double v4 __attribute__((vector_size(32)));
typedef double v8 __attribute__((vector_size(64)));
extern "C" v2 _ZGVbN2v_exp(v2);
extern "C" __attribute__((target("avx2"))) v4 _ZGVdN4v_exp(v4);
extern "C" __attribute__((target("avx512f"))) v8 _ZGVeN8v_exp(v8);

void libmvec_sse2(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i + 2 <= n; i += 2) {
    v2 v;
    __builtin_memcpy(&v, x + i, sizeof v);
    v = _ZGVbN2v_exp(v);
    __builtin_memcpy(y + i, &v, sizeof v);
  }
}
__attribute__((target("avx2"))) void libmvec_avx2(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    v4 v;
    __builtin_memcpy(&v, x + i, sizeof v);
    v = _ZGVdN4v_exp(v);
    __builtin_memcpy(y + i, &v, sizeof v);
  }
}
__attribute__((target("avx512f"))) void libmvec_avx512(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    v8 v;
    __builtin_memcpy(&v, x + i, sizeof v);
    v = _ZGVeN8v_exp(v);
    __builtin_memcpy(y + i, &v, sizeof v);
  }
}
#endif

// The floor at the set's width (the scalar set's is the C library's exp).
void floor_column(lane_isa isa, const double* x, double* y, std::size_t n) {
#if KIT_LANES_X86
  switch (isa) {
    case lane_isa::avx512:
      return libmvec_avx512(x, y, n);
    case lane_isa::avx2:
      return libmvec_avx2(x, y, n);
    case lane_isa::sse2:
      return libmvec_sse2(x, y, n);
    case lane_isa::scalar:
      break;
  }
#endif
  (void)isa;
  for (std::size_t i = 0; i < n; ++i) y[i] = std::exp(x[i]);
}

template <class F>
double seconds_per_argument(std::size_t n, int repeats, F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) f();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start).count() / (static_cast<double>(n) * repeats);
}

void compare(benchmark::State& state, lane_isa isa, const std::vector<double>& xs) {
  if (!kit::lane_isa_available(isa)) {
    state.SkipWithError("the processor lacks this set");
    return;
  }
  const kit::lane_kernels& k = kit::lane_kernels_for(isa);
  std::vector<double> y(xs.size());
  const std::size_t n = xs.size();
  // What is timed gives the scalar kit::exp's bits.
  k.exp(xs.data(), 1, y.data(), 1, n);
  for (std::size_t i = 0; i < n; ++i)
    if (std::bit_cast<std::uint64_t>(y[i]) != std::bit_cast<std::uint64_t>(kit::exp(xs[i]))) {
      state.SkipWithError("the lanes differ from the scalar kit::exp");
      return;
    }
  const int repeats = 20;
  double lanes = 1e9, scalar = 1e9, libc = 1e9, floor = 1e9;
  for (auto _ : state) {
    lanes = std::min(lanes, seconds_per_argument(n, repeats, [&] { k.exp(xs.data(), 1, y.data(), 1, n); }));
    benchmark::DoNotOptimize(y.data());
    scalar = std::min(scalar, seconds_per_argument(n, repeats, [&] {
                        for (std::size_t i = 0; i < n; ++i) y[i] = kit::exp(xs[i]);
                      }));
    benchmark::DoNotOptimize(y.data());
    libc = std::min(libc, seconds_per_argument(n, repeats, [&] {
                      for (std::size_t i = 0; i < n; ++i) y[i] = std::exp(xs[i]);
                    }));
    benchmark::DoNotOptimize(y.data());
    floor =
        std::min(floor, seconds_per_argument(n, repeats, [&] { floor_column(isa, xs.data(), y.data(), n); }));
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["lanes_ns"] = lanes * 1e9;
  state.counters["scalar_ns"] = scalar * 1e9;
  state.counters["libc_ns"] = libc * 1e9;
  state.counters["floor_ns"] = floor * 1e9;
  state.counters["scalar_over_lanes"] = scalar / lanes;
  state.counters["libc_over_lanes"] = libc / lanes;
  state.counters["lanes_over_floor"] = lanes / floor;
}

void register_all() {
  static const std::vector<double> seasons = season_arguments(), range = rules_range();
  for (lane_isa isa : {lane_isa::scalar, lane_isa::sse2, lane_isa::avx2, lane_isa::avx512}) {
    const std::string name = kit::lane_isa_name(isa);
    benchmark::RegisterBenchmark(("seasons/" + name).c_str(),
                                 [isa](benchmark::State& s) { compare(s, isa, seasons); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
    benchmark::RegisterBenchmark(("rules_range/" + name).c_str(),
                                 [isa](benchmark::State& s) { compare(s, isa, range); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
