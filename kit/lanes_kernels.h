// The kit's column kernels, written once and compiled by each of the
// translation units kit/lanes_scalar.cpp, _sse2, _avx2 and _avx512 for its
// own instruction set (the tag I). Every function here is a template over
// I, so that each set's copy has a name of its own and no copy compiled for
// a wider set can be taken for another at link time; the tables are
// constant-initialised (constinit), so that no code of a set runs before
// the processor has been asked.
#pragma once

#include "kit/lane_dispatch.h"
#include "kit/lanes_exp.h"

namespace kit::lanes_detail {

// y = f(x) over a column, W arguments at a time, the end of the column in
// lanes of its own (the others computed from 0 and not stored).
template <int W, class I, class F>
void over_column(const double* x, std::ptrdiff_t xs, double* y, std::ptrdiff_t ys, std::size_t n, F f) {
  using V = data_lanes<W, I>;
  std::size_t i = 0;
  for (; i + W <= n; i += W) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    f(V::load(x + at * xs, xs)).store(y + at * ys, ys);
  }
  if (i < n) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    const int rest = static_cast<int>(n - i);
    f(V::load_first(x + at * xs, xs, rest, 0.0)).store_first(y + at * ys, ys, rest);
  }
}

// Flattened: the exponential's steps inlined into the loop, so that the
// lanes stay in registers from the load to the store.
template <int W, class I>
[[gnu::flatten]] void exp_column(const double* x, std::ptrdiff_t xs, double* y, std::ptrdiff_t ys,
                                 std::size_t n) {
  over_column<W, I>(x, xs, y, ys, n, [](const data_lanes<W, I>& v) { return exp(v); });
}

template <int W, class I>
[[gnu::flatten]] void guarded_exp_column(const double* x, std::ptrdiff_t xs, double* y, std::ptrdiff_t ys,
                                         std::size_t n) {
  over_column<W, I>(x, xs, y, ys, n, [](const data_lanes<W, I>& v) { return guarded_exp(v); });
}

template <int W, class I>
constexpr lane_kernels kernels_of(lane_isa isa) {
  return {isa, W, &exp_column<W, I>, &guarded_exp_column<W, I>};
}

}  // namespace kit::lanes_detail
