// Fixed-point numbers of many bits: the exponential's exact path, and the
// arithmetic that computes the tables of its fast path.
//
// A `wide<L>` is an unsigned number of L words of 32 bits, read as the
// integer of its words over 2^F, F = 32 L - 16: 16 bits before the point
// (enough for an argument up to 746 and for products of values below 4) and
// F after it. Every operation truncates towards zero, so each loses less
// than one unit of the last place (2^-F); the callers count those units.
// Only integer arithmetic of 32 and 64 bits, so that the results are the
// same with every compiler and on every processor.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kit::exp_detail {

template <int L>
struct wide {
  static constexpr int frac_bits = 32 * L - 16;
  std::uint32_t w[static_cast<std::size_t>(L)] = {};  // least significant first
};

template <int L>
constexpr bool is_zero(const wide<L>& a) {
  for (std::uint32_t v : a.w)
    if (v != 0) return false;
  return true;
}

// -1, 0 or 1 as a is below, equal to or above b.
template <int L>
constexpr int compare(const wide<L>& a, const wide<L>& b) {
  for (int i = L - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

template <int L>
constexpr wide<L> add(const wide<L>& a, const wide<L>& b) {
  wide<L> r;
  std::uint64_t carry = 0;
  for (int i = 0; i < L; ++i) {
    const std::uint64_t t = std::uint64_t{a.w[i]} + b.w[i] + carry;
    r.w[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return r;
}

// a - b, for a >= b.
template <int L>
constexpr wide<L> sub(const wide<L>& a, const wide<L>& b) {
  wide<L> r;
  std::uint64_t borrow = 0;
  for (int i = 0; i < L; ++i) {
    const std::uint64_t t = std::uint64_t{a.w[i]} - b.w[i] - borrow;
    r.w[i] = static_cast<std::uint32_t>(t);
    borrow = (t >> 32) & 1;
  }
  return r;
}

// a b, truncated to F bits after the point.
template <int L>
constexpr wide<L> mul(const wide<L>& a, const wide<L>& b) {
  std::uint32_t p[static_cast<std::size_t>(2 * L)] = {};
  for (int i = 0; i < L; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < L; ++j) {
      const std::uint64_t t = std::uint64_t{a.w[i]} * b.w[j] + p[i + j] + carry;
      p[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    p[i + L] = static_cast<std::uint32_t>(carry);
  }
  // The product has 2F bits after the point: drop F of them, 32 (L - 1) + 16.
  wide<L> r;
  for (int i = 0; i < L; ++i) r.w[i] = (p[i + L - 1] >> 16) | (p[i + L] << 16);
  return r;
}

// a n, for a small whole number n.
template <int L>
constexpr wide<L> mul_small(const wide<L>& a, std::uint32_t n) {
  wide<L> r;
  std::uint64_t carry = 0;
  for (int i = 0; i < L; ++i) {
    const std::uint64_t t = std::uint64_t{a.w[i]} * n + carry;
    r.w[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return r;
}

// a / d, truncated, for a whole number d > 0.
template <int L>
constexpr wide<L> div_small(const wide<L>& a, std::uint32_t d) {
  wide<L> r;
  std::uint64_t rem = 0;
  for (int i = L - 1; i >= 0; --i) {
    const std::uint64_t t = (rem << 32) | a.w[i];
    r.w[i] = static_cast<std::uint32_t>(t / d);
    rem = t % d;
  }
  return r;
}

// a / 2^s, truncated.
template <int L>
constexpr wide<L> shift_right(const wide<L>& a, int s) {
  wide<L> r;
  const int words = s / 32, bits = s % 32;
  for (int i = 0; i < L; ++i) {
    const int k = i + words;
    std::uint64_t v = k < L ? a.w[k] : 0;
    if (k + 1 < L) v |= std::uint64_t{a.w[k + 1]} << 32;
    r.w[i] = static_cast<std::uint32_t>(v >> bits);
  }
  return r;
}

// The units of the last place, as a number: 2^e units (e < 32 L).
template <int L>
constexpr wide<L> units(int e) {
  wide<L> r;
  r.w[e / 32] = std::uint32_t{1} << (e % 32);
  return r;
}

template <int L>
constexpr wide<L> one() {
  return units<L>(wide<L>::frac_bits);
}

// The position of the highest bit that is set, counted from the last place
// (0); -1 for zero.
template <int L>
constexpr int top_bit(const wide<L>& a) {
  for (int i = L - 1; i >= 0; --i)
    if (a.w[i] != 0) return 32 * i + 31 - std::countl_zero(a.w[i]);
  return -1;
}

template <int L>
constexpr bool bit(const wide<L>& a, int i) {
  return i >= 0 && i < 32 * L && ((a.w[i / 32] >> (i % 32)) & 1) != 0;
}

// Whether any bit below position i is set.
template <int L>
constexpr bool any_below(const wide<L>& a, int i) {
  for (int k = 0; k < L && 32 * k < i; ++k) {
    const int n = i - 32 * k;
    const std::uint32_t mask = n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1;
    if ((a.w[k] & mask) != 0) return true;
  }
  return false;
}

// The bits from position lo (>= 0) up, at most 64 of them.
template <int L>
constexpr std::uint64_t bits_from(const wide<L>& a, int lo) {
  std::uint64_t v = 0;
  for (int i = 0; i < 64 && lo + i < 32 * L; ++i)
    if (bit(a, lo + i)) v |= std::uint64_t{1} << i;
  return v;
}

// |x| exactly, for |x| < 2^15 whose bits all lie at or above 2^-F (the
// bits below are dropped).
template <int L>
constexpr wide<L> from_double(double x) {
  const std::uint64_t b = std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63);
  const int biased = static_cast<int>(b >> 52);
  std::uint64_t mant = b & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;  // the place of the mantissa's last bit
  if (biased != 0) {
    mant |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  wide<L> r;
  const int place = e + wide<L>::frac_bits;
  for (int i = 0; i < 53; ++i) {
    if (((mant >> i) & 1) == 0) continue;
    const int at = place + i;
    if (at >= 0 && at < 32 * L) r.w[at / 32] |= std::uint32_t{1} << (at % 32);
  }
  return r;
}

// 2^e as a double, for -1074 <= e <= 1023.
constexpr double power_of_two(int e) {
  if (e >= -1022) return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
  return std::bit_cast<double>(std::uint64_t{1} << (e + 1074));
}

// The double nearest to a 2^m (ties to even, subnormal results rounded to
// their own last place, +inf beyond the largest double).
template <int L>
constexpr double round_to_double(const wide<L>& a, int m) {
  const int top = top_bit(a);
  if (top < 0) return 0.0;
  const int F = wide<L>::frac_bits;
  const int exponent = m + top - F;
  if (exponent > 1023) return std::bit_cast<double>(std::uint64_t{0x7ff} << 52);
  // The place of the result's last bit: 53 bits from the top, or 2^-1074.
  const int cut = exponent >= -1022 ? top - 52 : -1074 - m + F;
  if (cut - 1 > top) return 0.0;
  std::uint64_t q = cut > 0 ? bits_from(a, cut) : bits_from(a, 0) << -cut;
  if (cut > 0 && bit(a, cut - 1) && (any_below(a, cut - 1) || (q & 1) != 0)) ++q;
  // q < 2^54 converts exactly; the product is exact, or overflows to +inf.
  const int e = cut - F + m;
  if (e > 971) return static_cast<double>(q) * power_of_two(e - 971) * power_of_two(971);
  return static_cast<double>(q) * power_of_two(e);
}

// ln 2 from 2 atanh(1/3) = sum over k of 2 / ((2k + 1) 3^(2k + 1)), each term
// truncated: less than 2 units of the last place lost per term, about F / 3
// terms.
template <int L>
constexpr wide<L> ln2_series() {
  wide<L> power = div_small(mul_small(one<L>(), 2), 3);  // 2 / 3^(2k + 1)
  wide<L> sum;
  for (std::uint32_t k = 0; !is_zero(power); ++k) {
    sum = add(sum, div_small(power, 2 * k + 1));
    power = div_small(power, 9);
  }
  return sum;
}

// e^y or e^-y for 0 <= y < 1, given as a number of L words: the series of
// e^(y / 1024), its even and odd terms summed apart so that no sign is
// needed, then squared ten times. With y exact, the result is within
// 2^17 units of the last place: y / 1024 loses one unit; the series about
// two a term (at most F / 10 terms); each squaring doubles the relative
// error and adds about two units.
template <int L>
constexpr wide<L> exp_of(const wide<L>& y, bool negative) {
  const wide<L> s = shift_right(y, 10);
  wide<L> term = one<L>(), even = one<L>(), odd;
  for (std::uint32_t n = 1; !is_zero(term); ++n) {
    term = div_small(mul(term, s), n);
    if (n % 2 == 0)
      even = add(even, term);
    else
      odd = add(odd, term);
  }
  wide<L> r = negative ? sub(even, odd) : add(even, odd);
  for (int i = 0; i < 10; ++i) r = mul(r, r);
  return r;
}

}  // namespace kit::exp_detail
