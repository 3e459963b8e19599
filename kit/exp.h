// The kit's exponential: correctly rounded, the same double on every machine.
//
// kit::exp(x) is the double nearest to e^x (ties cannot occur), with
// subnormal results rounded to their own last place: e^x below half the
// least subnormal gives +0, beyond the largest double +inf. It takes no
// function of the C library, whose exponential differs in the last bit
// between libraries, releases, and the processors one library runs on.
// exp(+-0) = 1, exp(-inf) = +0, exp(+inf) = +inf, a NaN gives a quiet NaN;
// errno is never set, and the floating-point exception flags are those the
// arithmetic below raises (not those a C library would).
//
// How it is computed: x = k ln2/256 + r with |r| <= ln2/512, so that
// e^x = 2^(k div 256) 2^((k mod 256)/256) e^r; the power of two from the
// table of kit/exp_table.h as two doubles, e^r from its series, all in
// pairs of doubles (about 106 bits), with an error below 2^-80 of the
// result. When the approximation plus and minus that bound round to the same
// double, that double is e^x rounded; when they do not, which happens for
// about 3 arguments in 10^8, the exact path (exp.cpp) decides with 300 bits
// or more.
//
// The fast path is written for lanes of arguments as well, as one template
// over the value type (kit/lanes_exp.h takes it over lanes): only IEEE
// additions, subtractions, multiplications and comparisons (no fused
// multiply-add: the sums of pairs of doubles rely on each operation being
// rounded on its own), the table read by an integer index, one flag,
// `decided`, for the arguments that go to the exact path, and two branches
// (normal or subnormal results) whose arithmetic a lane computes both ways
// and selects, with the same bits.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>

#include "kit/exp_table.h"

// Pairs of doubles need every operation rounded to double on its own: no
// wider intermediate results (the x87 unit).
static_assert(FLT_EVAL_METHOD == 0, "kit::exp needs double arithmetic without excess precision");

namespace kit {

namespace exp_detail {

// e^x for arguments the fast path leaves undecided (exp.cpp).
double exact(double x);

// Below it e^x < 2^-1075 rounds to +0; above the other, e^x > 2^1024 to +inf.
inline constexpr double zero_below = -745.2;
inline constexpr double inf_above = 709.79;

// The bound of the fast path's error, in units of its result in [0.99, 2.01):
// the analysis below gives less than 2^-80.
inline constexpr double error_bound = 0x1p-78;

// The fast path is one code for a double and for lanes of doubles
// (kit/lanes_exp.h): a template over the value type V, with the few steps on
// the bits of a double in exp_ops<V>.
template <class V>
struct exp_ops;

template <>
struct exp_ops<double> {
  using ints = std::int64_t;
  // The whole number t - shifter, from the bits (t within 2^51 of shifter).
  static constexpr ints whole(double t, double shifter) {
    return static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(t) - std::bit_cast<std::uint64_t>(shifter));
  }
  // 2^(j/256) for j = k mod 256, from the table.
  static constexpr void power(ints k, double& hi, double& lo) {
    const double_double T = powers[k & 255];
    hi = T.hi;
    lo = T.lo;
  }
  // 2^(e - 1023), for a biased exponent 0 < e < 2047.
  static constexpr double two_to(ints e) { return std::bit_cast<double>(e << 52); }
};

// a + b exactly as s + t, for |a| >= |b| (or a = 0).
template <class V>
constexpr void fast_two_sum(V a, V b, V& s, V& t) {
  s = a + b;
  t = b - (s - a);
}

// a + b exactly as s + t.
template <class V>
constexpr void two_sum(V a, V b, V& s, V& t) {
  s = a + b;
  const V bb = s - a;
  t = (a - (s - bb)) + (b - bb);
}

// a = hi + lo with 26 bits each (Veltkamp), for |a| < 2^995.
template <class V>
constexpr void split(V a, V& hi, V& lo) {
  const V c = 0x1.0000002p+27 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

// a b exactly as p + e (Dekker), without a fused multiply-add.
template <class V>
constexpr void two_prod(V a, V b, V& p, V& e) {
  V ah = 0, al = 0, bh = 0, bl = 0;
  split(a, ah, al);
  split(b, bh, bl);
  p = a * b;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// e^x = (hi + lo) 2^m, before rounding, for zero_below <= x <= inf_above.
template <class V>
struct approximation_of {
  V hi, lo;
  typename exp_ops<V>::ints m;
};
using approximation = approximation_of<double>;

template <class V>
constexpr approximation_of<V> approximate(V x) {
  using ops = exp_ops<V>;
  // k, the nearest whole number to x 256/ln2 (|k| < 2^19), from the double
  // that adding 1.5 2^52 rounds to a whole number. The difference of the bits
  // is taken without sign, so that an argument outside the range (a lane
  // whose result is chosen otherwise) gives some k, and no overflow.
  constexpr double shifter = 0x1.8p52;
  const V t = x * inv_step + shifter;
  const V kd = t - shifter;
  const auto k = ops::whole(t, shifter);

  // r = x - k ln2/256 as rh + rl: x - k step_1 and k step_2 are exact (34
  // bits times 19), their difference exact as a pair; k step_3 and the
  // error of the three steps add less than 2^-108.
  const V r0 = x - kd * step_1;
  V rh = 0, rl = 0;
  two_sum(r0, V(-(kd * step_2)), rh, rl);
  rl = rl - kd * step_3;

  // e^r - 1 = rh + rh^2/2 + p + rl (1 + rh + rh^2/2): |rh| < 2^-9.5, so the
  // terms from rh^3 on (p, below 2^-31) need the precision of one double
  // (relative error below 2^-51, about 2^-82.5 absolute), and the series may
  // stop after rh^7/7! (the next term is below 2^-91). rl (below 2^-58)
  // needs only its first terms. rh^2 = a^2 + b (rh + a) for rh = a + b, a
  // of 26 bits: a^2 is exact, the second term below 2^-45 and rounded by
  // less than 2^-97.
  V a = 0, b = 0;
  split(rh, a, b);
  const V sh = a * a, sl = b * (rh + a), r2 = rh * rh;
  const V p = r2 * rh *
              (1.0 / 6.0 + rh * (1.0 / 24.0 + rh * (1.0 / 120.0 + rh * (1.0 / 720.0 + rh * (1.0 / 5040.0)))));
  V qh = 0, e1 = 0;
  fast_two_sum(rh, V(sh * 0.5), qh, e1);
  const V small = ((rl + rl * (rh + r2 * 0.5)) + sl * 0.5) + e1;
  const V tail = p + small;  // e^r - 1 = qh + tail, the sum rounded below 2^-85

  // 2^(j/256) (1 + qh + tail) = Th + Th qh + (Th tail + Tl (1 + q)), Th qh
  // exact as a pair; the rest below 2^-30, rounded in three steps (each
  // below 2^-83).
  V Th = 0, Tl = 0;
  ops::power(k, Th, Tl);
  V ph = 0, pl = 0;
  two_prod(Th, qh, ph, pl);
  const V rest = Th * tail + (pl + (Tl + Tl * (qh + tail)));
  V hi = 0, e2 = 0;
  fast_two_sum(Th, ph, hi, e2);
  return {hi, e2 + rest, k >> 8};
}

// The three ways the fast path rounds, each setting `decided` (a bool, or a
// lane mask) where the approximation decides the rounding.
//
// Normal results: hi + lo within error_bound of hi + lo; the two sums
// below are the roundings of the ends (lo +- the bound is rounded too, by
// less than 2^-104, inside the margin of the bound).
template <class V, class M>
constexpr V round_normal(const approximation_of<V>& a, M& decided) {
  using ops = exp_ops<V>;
  const V down = a.hi + (a.lo - error_bound);
  const V up = a.hi + (a.lo + error_bound);
  // 2^m in two factors, as 2^1024 is no double; the products are exact,
  // or overflow to +inf where e^x rounds to it.
  const auto m1 = a.m / 2;
  decided = down == up;
  return up * ops::two_to(m1 + 1023) * ops::two_to(a.m - m1 + 1023);
}

// Results near or below 2^-1022: v = vh + vl = (hi + lo) 2^(m + 1022),
// exact, below 2.01, with scale = 2^(m + 1022). A normal result after all
// when vh >= 1: the bound of hi + lo also bounds v (scale <= 1).
template <class V, class M>
constexpr V round_scaled_normal(V vh, V vl, M& decided) {
  const V down = vh + (vl - error_bound);
  const V up = vh + (vl + error_bound);
  decided = down == up;
  return up * 0x1p-1022;
}

// Below 1 the result is 2^-1022 times v rounded to a multiple of 2^-52, the
// rounding that 1 + v gets.
template <class V, class M>
constexpr V round_subnormal(V vh, V vl, V scale, M& decided) {
  V s = 0, t = 0;
  fast_two_sum(V(1.0), vh, s, t);
  // The bound scaled, and the rounding of the small sums (below 2^-105).
  const V bound = error_bound * scale + 0x1p-103;
  const V down = s + (t + (vl - bound));
  const V up = s + (t + (vl + bound));
  decided = down == up;
  return (up - 1.0) * 0x1p-1022;
}

// The fast path: sets y to e^x rounded and returns true, or returns false
// when the approximation cannot decide the rounding. For zero_below <= x <=
// inf_above; any other x gives some y and no undefined behaviour.
constexpr bool fast(double x, double& y) {
  const approximation a = approximate(x);
  bool decided = false;
  if (a.m > -1022) [[likely]] {
    y = round_normal(a, decided);
    return decided;
  }
  const double scale = exp_ops<double>::two_to(a.m + 2045);  // 2^(m + 1022), m >= -1076
  const double vh = a.hi * scale, vl = a.lo * scale;
  if (vh >= 1.0)
    y = round_scaled_normal(vh, vl, decided);
  else
    y = round_subnormal(vh, vl, scale, decided);
  return decided;
}

}  // namespace exp_detail

// e^x, correctly rounded.
constexpr double exp(double x) {
  if (!(x >= exp_detail::zero_below)) return x != x ? x + x : 0.0;  // NaN, or below: +0
  if (!(x <= exp_detail::inf_above)) return std::bit_cast<double>(std::uint64_t{0x7ff} << 52);
  double y = 0;
  if (exp_detail::fast(x, y)) [[likely]]
    return y;
  return exp_detail::exact(x);
}

}  // namespace kit
