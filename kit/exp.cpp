#include "kit/exp.h"

#include "kit/exp_multiprecision.h"

namespace kit::exp_detail {

namespace {

// ln 2 to the L words of a wide<L>: the top words of the table's, which is
// ln 2 truncated, so that these are ln 2 truncated as well.
template <int L>
wide<L> ln2() {
  static_assert(L <= 40);
  wide<L> r;
  for (int i = 0; i < L; ++i) r.w[i] = ln2_words[i + 40 - L];
  return r;
}

// e^x rounded from a wide<L>, for zero_below <= x <= inf_above and
// |x| >= 2^-60; sets decided when the error bound cannot reach from one
// double to another.
template <int L>
double exp_wide(double x, bool& decided) {
  // x = m ln2 + y, |y| < 0.35: m from the double that adding 1.5 2^52
  // rounds to a whole number (any m near x / ln2 serves).
  constexpr double shifter = 0x1.8p52;
  const double md = (x * 0x1.71547652b82fep0 + shifter) - shifter;
  const int m = static_cast<int>(md);
  const wide<L> ax = from_double<L>(x);  // |x|, exact for |x| >= 2^-60
  const wide<L> am = mul_small(ln2<L>(), static_cast<std::uint32_t>(m < 0 ? -m : m));
  // x and m ln2 have the same sign (or m is 0): |y| is the difference of
  // their magnitudes, y negative when x is and |x| is the larger, or when x
  // is positive and the smaller.
  const bool x_larger = compare(ax, am) >= 0;
  const wide<L> ay = x_larger ? sub(ax, am) : sub(am, ax);
  const bool negative = (x < 0) == x_larger;
  const wide<L> v = exp_of(ay, negative);
  // Less than 2^11 units from ln 2 times |m| <= 1076, 2^17 from exp_of
  // (which takes y's error 2^10 times over): 2^24 units bound both.
  const wide<L> bound = units<L>(24);
  const double down = round_to_double(sub(v, bound), m);
  const double up = round_to_double(add(v, bound), m);
  decided = down == up;
  return up;
}

}  // namespace

// 300 bits decide every argument by far (the arguments hardest to round
// need about 120); 620 and 1260 bits stand behind them. e^x is never a
// double nor half-way between two for x != 0 (it is transcendental), so
// every argument is decided at some precision.
double exact(double x) {
  if (!(x >= zero_below)) return x != x ? x + x : 0.0;
  if (!(x <= inf_above)) return std::bit_cast<double>(std::uint64_t{0x7ff} << 52);
  // e^x within 2^-59 of 1: the double nearest is 1.
  if (x > -0x1p-60 && x < 0x1p-60) return 1.0;
  bool decided = false;
  double y = exp_wide<10>(x, decided);
  if (decided) return y;
  y = exp_wide<20>(x, decided);
  if (decided) return y;
  return exp_wide<40>(x, decided);
}

}  // namespace kit::exp_detail
