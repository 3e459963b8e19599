// Computations written once over the value types, run with Q =
// kit::dvariable (D = double, B = bool) and with Q = kit::lanes<W, I> (D =
// kit::data_lanes<W, I>, B = kit::lane_mask<W, I>) by each instruction
// set's translation unit (lanes_cases_*.cpp): every lane must give the bits
// of the scalar run.
//
// Three stages of the procedure core (rules/stages.h) written as a block
// evaluation would run them, their branches as selects: the bound with a
// floor, the projection of the anchovy biomass's recruits (a clip at 0, and
// divisions by data with a variable numerator), and the blending band (two
// comparisons joined, a division by a variable). Then every operation of
// the lane types on its own.
#pragma once

#include <cstddef>

#include "kit/lanes_exp.h"
#include "kit/variables.h"

namespace lanes_cases {

using kit::select;
using kit::value;

// The lower bound, the earlier TAC as a floor, then the upper bound, which
// prevails over the floor; with the three decisions.
template <class Q, class D, class B>
Q bound_with_floor(Q tac, const D& lo, const Q& floor, const D& hi, B& low, B& floored, B& high) {
  low = tac < lo;
  tac = select(low, lo, tac);
  floored = tac < floor;
  tac = select(floored, floor, tac);
  high = tac > hi;
  tac = select(high, hi, tac);
  return tac;
}

// The recruits left after the catch that `tac_before` allows, never below 0.
template <class Q, class D, class B>
Q projected_recruits(const D& nrecobs, const Q& tac_before, const D& avgwc_a0, const D& c_a1, const D& c_a0,
                     const D& avgw_a1, B& clipped) {
  constexpr double survival_5_5_months = kit::guarded_exp(-0.9 * 5.5 / 12.0);
  Q r = (nrecobs - ((tac_before / avgwc_a0 - c_a1) - c_a0)) * survival_5_5_months * avgw_a1;
  clipped = r < 0.0;
  return select(clipped, Q(0.0), r);
}

// Between EC_a and EC_a + Delta the TAC moves linearly, by projected
// biomass, from the TAC before the limits to the TAC after them.
template <class Q, class D, class B>
Q blending_band(const Q& bproj, const D& ec, const Q& delta, const Q& tac, const Q& before, const Q& after,
                B& applies) {
  applies = bproj < ec + delta && bproj > ec;
  const Q w = (bproj - ec) / delta;
  return select(applies, (1.0 - w) * before + w * after, tac);
}

// How many results operations() gives.
constexpr int operation_count = 34;

// Each operation of the value types on the inputs a, b (data) and their
// variables: the results as data.
template <class Q, class D>
void operations(const D& a, const D& b, D* out) {
  const Q x = a, y = b;
  int i = 0;
  out[i++] = value(x + y);
  out[i++] = value(x - y);
  out[i++] = value(x * y);
  out[i++] = value(x / y);  // a * (1 / b)
  out[i++] = value(x / b);  // a variable over data: also the reciprocal
  out[i++] = value(a / y);  // data over a variable: also the reciprocal
  out[i++] = value(x / 0.75);
  out[i++] = value(1.2 / y);
  out[i++] = a / b;  // data alone: an ordinary division
  out[i++] = a / 0.75;
  out[i++] = 1.2 / b;
  out[i++] = value(-x);
  out[i++] = -a;
  out[i++] = value(x + b);
  out[i++] = value(a - y);
  out[i++] = value(x * 3.0);
  out[i++] = value(2.0 - x);
  out[i++] = (a + b) * a - b;
  Q z = x;
  z += y;
  z -= b;
  z *= a;
  z /= y;
  out[i++] = value(z);
  D d = a;
  d /= b;
  d *= b;
  out[i++] = d;
  // The comparisons, each as the branch it decides.
  out[i++] = value(select(x < y, x, y));
  out[i++] = value(select(x > b, y, x));
  out[i++] = value(select(a <= y, a, y));
  out[i++] = value(select(x >= 1.0, x, 1.0));
  out[i++] = select(a == b, 1.0, 0.0);
  out[i++] = select(a != b, a, b);
  out[i++] = select(x < y && a > 0.0, 1.0, 0.0);
  out[i++] = select(x < y || !(a > -1.0), 1.0, 0.0);
  out[i++] = select(kit::finite(x), 1.0, 0.0);
  out[i++] = select(usable_divisor(y), 1.0, 0.0);
  // The exponentials.
  out[i++] = kit::exp(a);
  out[i++] = kit::guarded_exp(a);
  out[i++] = value(kit::guarded_exp(y));
  out[i++] = kit::exp((a - 2000.0) * (-0.0025));
}

// The functions each instruction set's translation unit gives: columns of
// n inputs in, columns of n results out (operations: operation_count
// columns of n, one after the other; the decisions as 1 or 0).
struct kernels {
  int width;
  void (*bound_with_floor)(const double* tac, const double* lo, const double* floor, const double* hi,
                           double* out, double* decisions, std::size_t n);
  void (*projected_recruits)(const double* in, double* out, double* clipped, std::size_t n);
  void (*blending_band)(const double* in, double* out, double* applies, std::size_t n);
  void (*operations)(const double* a, const double* b, double* out, std::size_t n);
};

// Inputs of projected_recruits and blending_band, per season.
constexpr int projection_inputs = 6;
constexpr int band_inputs = 6;

// The kernels over lanes of width W (n a multiple of W).
template <int W, class I>
struct over_lanes {
  using Q = kit::lanes<W, I>;
  using D = kit::data_lanes<W, I>;
  using B = kit::lane_mask<W, I>;

  static D ones(const B& m) { return select(m, 1.0, 0.0); }

  static void bound(const double* tac, const double* lo, const double* floor, const double* hi, double* out,
                    double* decisions, std::size_t n) {
    for (std::size_t i = 0; i < n; i += W) {
      B low, floored, high;
      const Q t = D::load(tac + i), f = D::load(floor + i);
      value(bound_with_floor(t, D::load(lo + i), f, D::load(hi + i), low, floored, high)).store(out + i);
      ones(low).store(decisions + i);
      ones(floored).store(decisions + n + i);
      ones(high).store(decisions + 2 * n + i);
    }
  }
  // The inputs a season at a time, strided: the columns in place.
  static D in(const double* p, std::size_t i, int k, int count) {
    return D::load(p + i * static_cast<std::size_t>(count) + static_cast<std::size_t>(k), count);
  }
  static void projection(const double* p, double* out, double* clipped, std::size_t n) {
    constexpr int c = projection_inputs;
    for (std::size_t i = 0; i < n; i += W) {
      B b;
      const Q tac_before = in(p, i, 1, c);
      value(projected_recruits(in(p, i, 0, c), tac_before, in(p, i, 2, c), in(p, i, 3, c), in(p, i, 4, c),
                               in(p, i, 5, c), b))
          .store(out + i);
      ones(b).store(clipped + i);
    }
  }
  static void band(const double* p, double* out, double* applies, std::size_t n) {
    constexpr int c = band_inputs;
    for (std::size_t i = 0; i < n; i += W) {
      B b;
      value(blending_band(Q(in(p, i, 0, c)), in(p, i, 1, c), Q(in(p, i, 2, c)), Q(in(p, i, 3, c)),
                          Q(in(p, i, 4, c)), Q(in(p, i, 5, c)), b))
          .store(out + i);
      ones(b).store(applies + i);
    }
  }
  static void ops(const double* a, const double* b, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += W) {
      D r[operation_count];
      operations<Q, D>(D::load(a + i), D::load(b + i), r);
      for (int k = 0; k < operation_count; ++k) r[k].store(out + static_cast<std::size_t>(k) * n + i);
    }
  }
  static constexpr kernels table() { return {W, &bound, &projection, &band, &ops}; }
};

}  // namespace lanes_cases
