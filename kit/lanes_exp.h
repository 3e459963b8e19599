// The kit's exponential over lanes: in every lane the bits of the scalar
// kit::exp (kit/exp.h), correctly rounded, and the kit's guarded_exp.
//
// The fast path is the scalar one, the same template taken over lanes: the
// table read lane by lane, the normal and the subnormal rounding both
// computed and the lane's chosen. The lanes it leaves undecided (about 3 in
// 10^8 arguments) are finished one by one by the scalar exact path, and the
// arguments outside the range of the approximation (NaN, below the cut to
// +0, above the cut to +inf) take the scalar code's special values.
#pragma once

#include <type_traits>

#include "kit/exp.h"
#include "kit/lane_dispatch.h"
#include "kit/lanes.h"

#if KIT_LANES_X86
#include <immintrin.h>
#endif

namespace kit {

namespace exp_detail {

template <int W, class I>
struct exp_ops<data_lanes<W, I>> {
  using V = data_lanes<W, I>;
  using ints = typename lanes_detail::vectors<W>::i64;
  using u64 = typename lanes_detail::vectors<W>::u64;

  static ints whole(const V& t, double shifter) {
    using lanes_detail::bits_as;
    return bits_as<ints>(bits_as<u64>(t.raw()) - __builtin_bit_cast(std::uint64_t, shifter));
  }
  // The table read at k mod 256 in every lane: with the set's gather where
  // it has one (AVX2, AVX-512), lane by lane elsewhere and in a build
  // without optimisation (where GCC's gathers are macros whose casts its
  // own -Wsign-conversion refuses). The same doubles either way.
  static void power(const ints& k, V& hi, V& lo) {
    static_assert(sizeof(double_double) == 2 * sizeof(double));
#if KIT_LANES_X86 && defined(__OPTIMIZE__)
    if constexpr (std::is_same_v<I, isa::avx512> && W == 8) {
      const __m512i at = lanes_detail::bits_as<__m512i>((k & 255) * 2);
      hi = V(lanes_detail::bits_as<typename lanes_detail::vectors<W>::f64>(
          _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, at, &powers[0].hi, 8)));
      lo = V(lanes_detail::bits_as<typename lanes_detail::vectors<W>::f64>(
          _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, at, &powers[0].lo, 8)));
      return;
    } else if constexpr (std::is_same_v<I, isa::avx2> && W == 4) {
      const __m256i at = lanes_detail::bits_as<__m256i>((k & 255) * 2);
      const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
      hi = V(lanes_detail::bits_as<typename lanes_detail::vectors<W>::f64>(
          _mm256_mask_i64gather_pd(_mm256_setzero_pd(), &powers[0].hi, at, every, 8)));
      lo = V(lanes_detail::bits_as<typename lanes_detail::vectors<W>::f64>(
          _mm256_mask_i64gather_pd(_mm256_setzero_pd(), &powers[0].lo, at, every, 8)));
      return;
    }
#endif
    for (int i = 0; i < W; ++i) {
      const double_double& T = powers[k[i] & 255];
      hi.set(i, T.hi);
      lo.set(i, T.lo);
    }
  }
  // Shifted without sign: a lane whose result is chosen otherwise may hold
  // any exponent.
  static V two_to(const ints& e) {
    using lanes_detail::bits_as;
    return V(bits_as<typename lanes_detail::vectors<W>::f64>(bits_as<u64>(e) << 52));
  }
};

// The fast path over lanes, for arguments within zero_below .. inf_above:
// y as the scalar fast path sets it, and the lanes it decides.
template <int W, class I>
lane_mask<W, I> fast(const data_lanes<W, I>& x, data_lanes<W, I>& y) {
  using V = data_lanes<W, I>;
  using M = lane_mask<W, I>;
  const approximation_of<V> a = approximate(x);
  M normal_decided, scaled_decided, subnormal_decided;
  const V normal = round_normal(a, normal_decided);
  // m > -1022, asked of the double k = x 256/ln2 rounded (m = k div 256),
  // computed as approximate computes it: a comparison of doubles, which
  // every set has for 64-bit lanes, as it has not for integers.
  constexpr double shifter = 0x1.8p52;
  const M is_normal = (x * inv_step + shifter) - shifter >= -1021.0 * 256.0;
  // Results normal in every lane, as the rules' arguments give them: the
  // other two roundings would be chosen in none.
  if (all(is_normal)) [[likely]] {
    y = normal;
    return normal_decided;
  }
  const V scale = exp_ops<V>::two_to(a.m + 2045);
  const V vh = a.hi * scale, vl = a.lo * scale;
  const V scaled = round_scaled_normal(vh, vl, scaled_decided);
  const V subnormal = round_subnormal(vh, vl, scale, subnormal_decided);
  const M above_one = vh >= 1.0;
  y = select(is_normal, normal, select(above_one, scaled, subnormal));
  return select(is_normal, normal_decided, select(above_one, scaled_decided, subnormal_decided));
}

}  // namespace exp_detail

// e^x in every lane, correctly rounded: the scalar kit::exp's bits.
//
// One or two lanes take the scalar kit::exp lane by lane: in 128-bit
// registers the three roundings computed where a branch takes one, and
// SSE2's want of 64-bit integer comparisons and shifts, cost more than two
// scalar calls (measured: bench/lanes_exp_bench.cpp).
template <int W, class I>
data_lanes<W, I> exp(const data_lanes<W, I>& x) {
  using V = data_lanes<W, I>;
  using M = lane_mask<W, I>;
  if constexpr (W <= 2) {
    V y;
    for (int i = 0; i < W; ++i) y.set(i, kit::exp(x[i]));
    return y;
  }
  const M inside = x >= exp_detail::zero_below && x <= exp_detail::inf_above;
  // The lanes outside take an argument the approximation handles, and
  // their own result below.
  V y;
  const M decided = exp_detail::fast(select(inside, x, V(0.0)), y);
  const M undecided = inside && !decided;
  if (any(undecided)) [[unlikely]] {
    for (int i = 0; i < W; ++i)
      if (undecided[i]) y.set(i, exp_detail::exact(x[i]));
  }
  const double inf = __builtin_bit_cast(double, std::uint64_t{0x7ff} << 52);
  const V outside = select(x != x, x + x, select(x > exp_detail::inf_above, V(inf), V(0.0)));
  return select(inside, y, outside);
}

// The kit's overflow-guarded exponential, lane by lane as the scalar
// guarded_exp: exp(x) below 60, the line through exp(60) above.
template <int W, class I>
data_lanes<W, I> guarded_exp(const data_lanes<W, I>& x) {
  using V = data_lanes<W, I>;
  constexpr double e60 = kit::exp(60.0);
  const auto below = x < 60.0;
  // The lanes at or above 60 take no exponential (nor its exact path).
  const V e = exp(select(below, x, V(0.0)));
  return select(below, e, e60 * (1.0 + 2.0 * (x - 60.0)) / (1.0 + x - 60.0));
}
template <int W, class I>
lanes<W, I> guarded_exp(const lanes<W, I>& x) {
  return lanes<W, I>(guarded_exp(x.value()));
}

}  // namespace kit
