// The kit's arithmetic over W lanes: W values computed side by side, each
// lane with exactly the bits its own scalar computation would give.
//
// `data_lanes<W, I>` are W doubles in plain IEEE double arithmetic (what a
// double is to the scalar code); `lanes<W, I>` are W of the kit's variables
// (what a dvariable is): a division with a variable on either side is
// formed as a * (1 / b), the reciprocal rounded first, and anything combined
// with a variable is a variable. So an expression written once over the
// value types gives the same bits with Q = kit::dvariable and with
// Q = lanes<W, I>, lane by lane. A comparison gives a `lane_mask`; the
// branch it would take in scalar code is a `select(mask, a, b)`, which for a
// bool is the plain choice (kit/variables.h), so one text serves both.
// There are no min and max: written as a comparison and a select they keep
// the scalar code's meaning for NaN and for -0 against +0, which each
// instruction set's own min and max do not.
//
// I names the instruction set the code is compiled for (a tag of kit::isa).
// A translation unit names only the tag it is compiled for (or one its
// processor baseline already has): every function of these types is then
// compiled once per instruction set under a name of its own, and no copy
// compiled for a wider set can stand in for the generic one at link time
// (kit/lanes_kernels.h, tests/kit/lanes_objects_check.py).
//
// Every operation is one IEEE operation per lane, in the order written, with
// no contraction: the kit is compiled with -ffp-contract=off and these types
// use only the compiler's vector arithmetic (GCC and clang), never a fused
// multiply-add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kit {

// The instruction sets the lanes are compiled for, narrowest first.
namespace isa {
struct scalar {};  // one lane, plain double arithmetic: any processor
struct sse2 {};    // two lanes in 128-bit registers: every x86-64 processor
struct avx2 {};    // four lanes in 256-bit registers
struct avx512 {};  // eight lanes in 512-bit registers (AVX-512F, DQ, VL)
}  // namespace isa

template <int W, class I>
class data_lanes;
template <int W, class I>
class lanes;

namespace lanes_detail {

// The compiler's vectors of W doubles and of W 64-bit integers.
template <int W>
struct vectors;
#define KIT_LANES_VECTORS(W)                                       \
  template <>                                                      \
  struct vectors<W> {                                              \
    typedef double f64 __attribute__((vector_size(8 * W)));        \
    typedef std::int64_t i64 __attribute__((vector_size(8 * W)));  \
    typedef std::uint64_t u64 __attribute__((vector_size(8 * W))); \
  };
KIT_LANES_VECTORS(1)
KIT_LANES_VECTORS(2)
KIT_LANES_VECTORS(4)
KIT_LANES_VECTORS(8)
#undef KIT_LANES_VECTORS

template <class To, class From>
[[gnu::always_inline]] inline To bits_as(const From& v) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, v);
}

}  // namespace lanes_detail

// One flag per lane: all bits set (true) or none (false), as the processors'
// comparisons give them.
template <int W, class I>
class lane_mask {
  using i64 = typename lanes_detail::vectors<W>::i64;

 public:
  static constexpr int width = W;

  lane_mask() : m_{} {}
  explicit lane_mask(i64 m) : m_(m) {}
  // Every lane `b`.
  explicit lane_mask(bool b) : m_(i64{} - std::int64_t{b}) {}

  i64 raw() const { return m_; }
  bool operator[](int i) const { return m_[i] != 0; }
  // Lane i's flag as bit i.
  unsigned bits() const {
    unsigned b = 0;
    for (int i = 0; i < W; ++i) b |= static_cast<unsigned>(m_[i] != 0) << i;
    return b;
  }
  // Each lane's flag as a bool, at p[0] .. p[W - 1].
  void store(bool* p) const {
    typedef signed char bytes __attribute__((vector_size(W)));
    const bytes b = __builtin_convertvector(m_ & 1, bytes);
    static_assert(sizeof(bool) == 1);
    __builtin_memcpy(p, &b, sizeof b);
  }
  lane_mask& operator|=(const lane_mask& b) {
    m_ |= b.m_;
    return *this;
  }
  lane_mask& operator&=(const lane_mask& b) {
    m_ &= b.m_;
    return *this;
  }

 private:
  i64 m_;
};

// W doubles in plain double arithmetic: data, and what the rules compute
// from data alone.
template <int W, class I>
class data_lanes {
  using f64 = typename lanes_detail::vectors<W>::f64;
  using i64 = typename lanes_detail::vectors<W>::i64;

 public:
  static constexpr int width = W;

  data_lanes() : v_{} {}
  // Every lane x (the bits of x, -0 and NaNs included: the bits are
  // broadcast as an integer).
  data_lanes(double x)  // NOLINT: a number is a constant in every lane
      : v_(lanes_detail::bits_as<f64>(i64{} + __builtin_bit_cast(std::int64_t, x))) {}
  explicit data_lanes(f64 v) : v_(v) {}

  f64 raw() const { return v_; }
  double operator[](int i) const { return v_[i]; }
  void set(int i, double x) { v_[i] = x; }

  // W consecutive doubles from p.
  static data_lanes load(const double* p) {
    data_lanes r;
    __builtin_memcpy(&r.v_, p, sizeof(f64));
    return r;
  }
  // W doubles from p, `stride` doubles apart (negative too): a column held
  // in place inside a wider array.
  static data_lanes load(const double* p, std::ptrdiff_t stride) {
    if (stride == 1) return load(p);
    double each[static_cast<std::size_t>(W)];
    for (int i = 0; i < W; ++i) each[i] = p[i * stride];
    return load(each);
  }
  // The first n (< W) lanes from p as load does, the others `fill`: the end
  // of a column.
  static data_lanes load_first(const double* p, std::ptrdiff_t stride, int n, double fill) {
    data_lanes r(fill);
    for (int i = 0; i < n; ++i) r.v_[i] = p[i * stride];
    return r;
  }
  void store(double* p) const { __builtin_memcpy(p, &v_, sizeof(f64)); }
  void store(double* p, std::ptrdiff_t stride) const {
    if (stride == 1) return store(p);
    for (int i = 0; i < W; ++i) p[i * stride] = v_[i];
  }
  void store_first(double* p, std::ptrdiff_t stride, int n) const {
    for (int i = 0; i < n; ++i) p[i * stride] = v_[i];
  }

  data_lanes& operator+=(const data_lanes& b) { return *this = data_lanes(v_ + b.v_); }
  data_lanes& operator-=(const data_lanes& b) { return *this = data_lanes(v_ - b.v_); }
  data_lanes& operator*=(const data_lanes& b) { return *this = data_lanes(v_ * b.v_); }
  data_lanes& operator/=(const data_lanes& b) { return *this = data_lanes(v_ / b.v_); }

 private:
  f64 v_;
};

// W of the kit's variables: as data_lanes, but a division in which either
// side is a variable is a * (1 / b), as a dvariable's is.
template <int W, class I>
class lanes {
  using data = data_lanes<W, I>;

 public:
  static constexpr int width = W;

  lanes() = default;
  lanes(double x) : v_(x) {}       // NOLINT: a number is a constant variable
  lanes(const data& x) : v_(x) {}  // NOLINT: data is a constant variable

  data value() const { return v_; }
  double operator[](int i) const { return v_[i]; }

  lanes& operator=(double x) {
    v_ = data(x);
    return *this;
  }
  lanes& operator+=(const lanes& b) {
    v_ += b.v_;
    return *this;
  }
  lanes& operator-=(const lanes& b) {
    v_ -= b.v_;
    return *this;
  }
  lanes& operator*=(const lanes& b) {
    v_ *= b.v_;
    return *this;
  }
  lanes& operator/=(const lanes& b) {
    v_ *= data(1.0) / b.v_;
    return *this;
  }

 private:
  data v_;
};

// The operations are function templates, not friends of the classes: GCC
// compiles a class template's friends without the target its translation
// unit sets (kit/lanes_avx512.cpp), function templates with it.

// The logic of bools, lane by lane. && and || take both sides, as lane code
// computes both anyway; for bools the built-in ones give the same.
#define KIT_LANES_MASK_OP(op, expr)                                                 \
  template <int W, class I>                                                         \
  lane_mask<W, I> operator op(const lane_mask<W, I>& a, const lane_mask<W, I>& b) { \
    return lane_mask<W, I>(expr);                                                   \
  }
KIT_LANES_MASK_OP(&&, a.raw() & b.raw())
KIT_LANES_MASK_OP(||, a.raw() | b.raw())
KIT_LANES_MASK_OP(&, a.raw() & b.raw())
KIT_LANES_MASK_OP(|, a.raw() | b.raw())
KIT_LANES_MASK_OP(^, a.raw() ^ b.raw())
#undef KIT_LANES_MASK_OP
template <int W, class I>
lane_mask<W, I> operator!(const lane_mask<W, I>& a) {
  return lane_mask<W, I>(~a.raw());
}
template <int W, class I>
bool any(const lane_mask<W, I>& a) {
  typename lanes_detail::vectors<W>::i64 r = a.raw();
  std::int64_t folded = 0;
  for (int i = 0; i < W; ++i) folded |= r[i];
  return folded != 0;
}
template <int W, class I>
bool all(const lane_mask<W, I>& a) {
  return a.bits() == (1u << W) - 1;
}
template <int W, class I>
bool none(const lane_mask<W, I>& a) {
  return a.bits() == 0;
}

// Data: each form for (lanes, lanes), (lanes, double) and (double, lanes).
#define KIT_LANES_DATA_OP(op)                                                          \
  template <int W, class I>                                                            \
  data_lanes<W, I> operator op(const data_lanes<W, I>& a, const data_lanes<W, I>& b) { \
    return data_lanes<W, I>(a.raw() op b.raw());                                       \
  }                                                                                    \
  template <int W, class I>                                                            \
  data_lanes<W, I> operator op(const data_lanes<W, I>& a, double b) {                  \
    return data_lanes<W, I>(a.raw() op data_lanes<W, I>(b).raw());                     \
  }                                                                                    \
  template <int W, class I>                                                            \
  data_lanes<W, I> operator op(double a, const data_lanes<W, I>& b) {                  \
    return data_lanes<W, I>(data_lanes<W, I>(a).raw() op b.raw());                     \
  }
KIT_LANES_DATA_OP(+)
KIT_LANES_DATA_OP(-)
KIT_LANES_DATA_OP(*)
KIT_LANES_DATA_OP(/)
#undef KIT_LANES_DATA_OP
template <int W, class I>
data_lanes<W, I> operator-(const data_lanes<W, I>& a) {
  return data_lanes<W, I>(-a.raw());
}

#define KIT_LANES_DATA_COMPARISON(op)                                                 \
  template <int W, class I>                                                           \
  lane_mask<W, I> operator op(const data_lanes<W, I>& a, const data_lanes<W, I>& b) { \
    using i64 = typename lanes_detail::vectors<W>::i64;                               \
    return lane_mask<W, I>(lanes_detail::bits_as<i64>(a.raw() op b.raw()));           \
  }                                                                                   \
  template <int W, class I>                                                           \
  lane_mask<W, I> operator op(const data_lanes<W, I>& a, double b) {                  \
    return a op data_lanes<W, I>(b);                                                  \
  }                                                                                   \
  template <int W, class I>                                                           \
  lane_mask<W, I> operator op(double a, const data_lanes<W, I>& b) {                  \
    return data_lanes<W, I>(a) op b;                                                  \
  }
KIT_LANES_DATA_COMPARISON(<)
KIT_LANES_DATA_COMPARISON(>)
KIT_LANES_DATA_COMPARISON(<=)
KIT_LANES_DATA_COMPARISON(>=)
KIT_LANES_DATA_COMPARISON(==)
KIT_LANES_DATA_COMPARISON(!=)
#undef KIT_LANES_DATA_COMPARISON

// Variables: each form for (variable, variable), (variable, data) and
// (data, variable), data as lanes or as one double, as the dvariable's.
#define KIT_LANES_VARIABLE_OP(op, expr)                                      \
  template <int W, class I>                                                  \
  lanes<W, I> operator op(const lanes<W, I>& a, const lanes<W, I>& b) {      \
    const data_lanes<W, I> x = a.value(), y = b.value();                     \
    return lanes<W, I>(expr);                                                \
  }                                                                          \
  template <int W, class I>                                                  \
  lanes<W, I> operator op(const lanes<W, I>& a, const data_lanes<W, I>& y) { \
    const data_lanes<W, I> x = a.value();                                    \
    return lanes<W, I>(expr);                                                \
  }                                                                          \
  template <int W, class I>                                                  \
  lanes<W, I> operator op(const data_lanes<W, I>& x, const lanes<W, I>& b) { \
    const data_lanes<W, I> y = b.value();                                    \
    return lanes<W, I>(expr);                                                \
  }                                                                          \
  template <int W, class I>                                                  \
  lanes<W, I> operator op(const lanes<W, I>& a, double b) {                  \
    const data_lanes<W, I> x = a.value(), y(b);                              \
    return lanes<W, I>(expr);                                                \
  }                                                                          \
  template <int W, class I>                                                  \
  lanes<W, I> operator op(double a, const lanes<W, I>& b) {                  \
    const data_lanes<W, I> x(a), y = b.value();                              \
    return lanes<W, I>(expr);                                                \
  }
KIT_LANES_VARIABLE_OP(+, x + y)
KIT_LANES_VARIABLE_OP(-, x - y)
KIT_LANES_VARIABLE_OP(*, x* y)
KIT_LANES_VARIABLE_OP(/, x*(1.0 / y))
#undef KIT_LANES_VARIABLE_OP
template <int W, class I>
lanes<W, I> operator-(const lanes<W, I>& a) {
  return lanes<W, I>(-a.value());
}

#define KIT_LANES_VARIABLE_COMPARISON(op)                                        \
  template <int W, class I>                                                      \
  lane_mask<W, I> operator op(const lanes<W, I>& a, const lanes<W, I>& b) {      \
    return a.value() op b.value();                                               \
  }                                                                              \
  template <int W, class I>                                                      \
  lane_mask<W, I> operator op(const lanes<W, I>& a, const data_lanes<W, I>& b) { \
    return a.value() op b;                                                       \
  }                                                                              \
  template <int W, class I>                                                      \
  lane_mask<W, I> operator op(const data_lanes<W, I>& a, const lanes<W, I>& b) { \
    return a op b.value();                                                       \
  }                                                                              \
  template <int W, class I>                                                      \
  lane_mask<W, I> operator op(const lanes<W, I>& a, double b) {                  \
    return a.value() op b;                                                       \
  }                                                                              \
  template <int W, class I>                                                      \
  lane_mask<W, I> operator op(double a, const lanes<W, I>& b) {                  \
    return a op b.value();                                                       \
  }
KIT_LANES_VARIABLE_COMPARISON(<)
KIT_LANES_VARIABLE_COMPARISON(>)
KIT_LANES_VARIABLE_COMPARISON(<=)
KIT_LANES_VARIABLE_COMPARISON(>=)
KIT_LANES_VARIABLE_COMPARISON(==)
KIT_LANES_VARIABLE_COMPARISON(!=)
#undef KIT_LANES_VARIABLE_COMPARISON

template <int W, class I>
data_lanes<W, I> value(const data_lanes<W, I>& x) {
  return x;
}
template <int W, class I>
data_lanes<W, I> value(const lanes<W, I>& x) {
  return x.value();
}

// The lane's value where the mask is set, the other's elsewhere: the scalar
// code's `if (m) x = a; else x = b;`, bit for bit. The values convert as
// in the scalar code: a double or data to a variable, a double to data.
template <int W, class I>
data_lanes<W, I> select(const lane_mask<W, I>& m, const std::type_identity_t<data_lanes<W, I>>& a,
                        const std::type_identity_t<data_lanes<W, I>>& b) {
  using lanes_detail::bits_as;
  using f64 = typename lanes_detail::vectors<W>::f64;
  using i64 = typename lanes_detail::vectors<W>::i64;
  return data_lanes<W, I>(
      bits_as<f64>((bits_as<i64>(a.raw()) & m.raw()) | (bits_as<i64>(b.raw()) & ~m.raw())));
}
template <int W, class I>
lanes<W, I> select(const lane_mask<W, I>& m, const std::type_identity_t<lanes<W, I>>& a,
                   const std::type_identity_t<lanes<W, I>>& b) {
  return lanes<W, I>(select(m, a.value(), b.value()));
}
template <int W, class I>
data_lanes<W, I> select(const lane_mask<W, I>& m, double a, double b) {
  return select(m, data_lanes<W, I>(a), data_lanes<W, I>(b));
}
template <int W, class I>
lane_mask<W, I> select(const lane_mask<W, I>& m, const lane_mask<W, I>& a, const lane_mask<W, I>& b) {
  return lane_mask<W, I>((a.raw() & m.raw()) | (b.raw() & ~m.raw()));
}

// The lanes that are finite numbers (not NaN, not an infinity), read from
// the bits so that no comparison raises a flag.
template <int W, class I>
lane_mask<W, I> finite(const data_lanes<W, I>& x) {
  using i64 = typename lanes_detail::vectors<W>::i64;
  const i64 magnitude = lanes_detail::bits_as<i64>(x.raw()) & INT64_MAX;
  return lane_mask<W, I>(lanes_detail::bits_as<i64>(magnitude < INT64_C(0x7ff0000000000000)));
}
template <int W, class I>
lane_mask<W, I> finite(const lanes<W, I>& x) {
  return finite(x.value());
}
// The lanes whose value may divide: neither 0 nor a number that is not
// finite (the rules' divisor check).
template <int W, class I>
lane_mask<W, I> usable_divisor(const data_lanes<W, I>& x) {
  return finite(x) && x != 0.0;
}
template <int W, class I>
lane_mask<W, I> usable_divisor(const lanes<W, I>& x) {
  return usable_divisor(x.value());
}

// For code written once over bools and lane masks.
inline bool any(bool b) {
  return b;
}
inline bool all(bool b) {
  return b;
}
inline bool none(bool b) {
  return !b;
}

}  // namespace kit
