// kit::exp against MPFR: the same double, bit for bit, for random arguments
// over every range the rules reach and beyond, the special values, the
// thresholds of overflow and underflow, the subnormal results, and arguments
// that are hard to round. MPFR rounds e^x to 53 bits with the exponent range
// of a double and subnormals rounded to their own last place: the double
// nearest e^x.
#include "kit/exp.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "exp/hard_arguments.h"
#include "kit/variables.h"
#include "rules/stages.h"

namespace {

using kit::exp_detail::approximation;

std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

std::string hex(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// e^x rounded as a double by MPFR.
class mpfr_rounded {
 public:
  mpfr_rounded() {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_init2(x_, 53);
    mpfr_init2(y_, 53);
  }
  ~mpfr_rounded() {
    mpfr_clear(x_);
    mpfr_clear(y_);
  }
  double operator()(double x) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    const int t = mpfr_exp(y_, x_, MPFR_RNDN);
    mpfr_subnormalize(y_, t, MPFR_RNDN);
    return mpfr_get_d(y_, MPFR_RNDN);
  }

 private:
  mpfr_t x_, y_;
};

// MPFR's widest exponent range while it lives, for computations with more
// than a double's (mpfr_rounded narrows it to a double's).
class wide_exponents {
 public:
  wide_exponents() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  ~wide_exponents() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  wide_exponents(const wide_exponents&) = delete;
  wide_exponents& operator=(const wide_exponents&) = delete;

 private:
  mpfr_exp_t emin_, emax_;
};

// Counts the arguments where kit::exp and MPFR differ, naming the first few.
struct comparison {
  mpfr_rounded reference;
  long checked = 0, differences = 0, undecided = 0;

  void check(double x) {
    ++checked;
    double fast = 0;
    if (!kit::exp_detail::fast(x, fast) && x >= kit::exp_detail::zero_below &&
        x <= kit::exp_detail::inf_above)
      ++undecided;
    const double got = kit::exp(x), want = reference(x);
    if (bits(got) == bits(want) || (std::isnan(got) && std::isnan(want))) return;
    if (++differences <= 10)
      ADD_FAILURE() << "exp(" << hex(x) << ") = " << hex(got) << ", MPFR " << hex(want);
  }
};

// A double of random bits whose magnitude lies in [2^lo, 2^(hi+1)), either sign.
double random_bits(std::mt19937_64& g, int lo, int hi) {
  const std::uint64_t r = g();
  const auto e = static_cast<std::uint64_t>(1023 + lo) + (r >> 11) % static_cast<std::uint64_t>(hi - lo + 1);
  return std::bit_cast<double>((r & (std::uint64_t{1} << 63)) | (e << 52) | (g() >> 12));
}

// The random arguments, in shards that ctest runs side by side. Per 20
// arguments: 8 uniform in [-746, 60), where the rules take exp (gamma's and
// E's argument below guarded_exp's cut at 60; any season's inputs can reach
// all of it); 2 uniform in [60, 710], the rest of the range where e^x is
// finite; 6 of uniform bits with |x| in [2^-60, 2^10), every binade alike;
// 2 of any bits (NaNs, infinities, the tiny and the huge); 1 uniform in
// [-745.2, -707.7], the subnormal results and the least normal ones; 1 of uniform bits with |x| in
// [2^-60, 2^-20], where e^x lies near the half-way points around 1.
constexpr int shards = 16;

class RandomArguments : public testing::TestWithParam<int> {};

TEST_P(RandomArguments, GiveMpfrsDoubleEveryOne) {
  const long n = TIDRA_EXP_RANDOM_ARGUMENTS / shards;
  std::mt19937_64 g(0x5eed0000u + static_cast<unsigned>(GetParam()));
  std::uniform_real_distribution<double> rules(-746.0, 60.0), above(60.0, 710.0), subnormal(-745.2, -707.7);
  comparison c;
  for (long i = 0; i < n; ++i) {
    const long kind = i % 20;
    double x = 0;
    if (kind < 8)
      x = rules(g);
    else if (kind < 10)
      x = above(g);
    else if (kind < 16)
      x = random_bits(g, -60, 9);
    else if (kind < 18)
      x = std::bit_cast<double>(g());
    else if (kind < 19)
      x = subnormal(g);
    else
      x = random_bits(g, -60, -21);
    c.check(x);
  }
  EXPECT_EQ(c.checked, n);
  EXPECT_EQ(c.differences, 0);
  std::cout << c.checked << " arguments, " << c.undecided << " of them decided by the exact path\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomArguments, testing::Range(0, shards));

TEST(Exp, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(bits(kit::exp(0.0)), bits(1.0));
  EXPECT_EQ(bits(kit::exp(-0.0)), bits(1.0));
  EXPECT_EQ(bits(kit::exp(inf)), bits(inf));
  EXPECT_EQ(bits(kit::exp(-inf)), bits(0.0));  // +0, not -0
  EXPECT_EQ(bits(kit::exp(std::numeric_limits<double>::max())), bits(inf));
  EXPECT_EQ(bits(kit::exp(-std::numeric_limits<double>::max())), bits(0.0));
  for (double nan :
       {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::signaling_NaN(), std::bit_cast<double>(0x7ff0000000000001u)})
    EXPECT_TRUE(std::isnan(kit::exp(nan))) << hex(nan);
  // The exact path on its own takes the same special values.
  EXPECT_EQ(bits(kit::exp_detail::exact(-inf)), bits(0.0));
  EXPECT_EQ(bits(kit::exp_detail::exact(inf)), bits(inf));
  EXPECT_TRUE(std::isnan(kit::exp_detail::exact(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(bits(kit::exp_detail::exact(0.0)), bits(1.0));
}

// Each threshold and the 2000 doubles around it: where e^x overflows, where
// it rounds to the least subnormal or to 0, where it turns subnormal, and
// the two cut-offs of kit::exp itself. MPFR's result must change class
// inside each window, so that the threshold is in it.
TEST(Exp, ThresholdsAndTheirNeighbours) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double at;
    const char* what;
  } thresholds[] = {
      {709.782712893384, "overflow"},
      {-745.1332191019412, "rounding to 0"},
      {-744.0346068132731, "one or two least subnormals"},
      {-708.3964185322641, "the least normal double"},
      {kit::exp_detail::zero_below, "kit::exp's cut to 0"},
      {kit::exp_detail::inf_above, "kit::exp's cut to inf"},
  };
  comparison c;
  for (const auto& t : thresholds) {
    double x = t.at;
    for (int i = 0; i < 1000; ++i) x = std::nextafter(x, -inf);
    const double first = c.reference(x);
    bool changed = false;
    for (int i = 0; i < 2001; ++i, x = std::nextafter(x, inf)) {
      c.check(x);
      const double r = c.reference(x);
      changed = changed || (r == 0) != (first == 0) || std::isinf(r) != std::isinf(first) ||
                (r < 0x1p-1022) != (first < 0x1p-1022) || (r > 0x1p-1074) != (first > 0x1p-1074);
    }
    if (t.at != kit::exp_detail::zero_below && t.at != kit::exp_detail::inf_above) {
      EXPECT_TRUE(changed) << t.what;
    }
  }
  // Just below the least normal double, the results whose approximation
  // lies below 1 times 2^-1022 (x within ln2/512 below ln 2^-1022): rounded
  // to 52 bits, not 53.
  std::mt19937_64 g(1022);
  std::uniform_real_distribution<double> below_normal(-708.3964185322641 - 0.0014,
                                                      -708.3964185322641 + 0.0002);
  for (int i = 0; i < 20000; ++i) c.check(below_normal(g));
  EXPECT_EQ(c.differences, 0);
}

// Every power of two as argument, both signs, with its neighbours: from 2^-1074,
// whose e^x is 1, through the arguments where e^x is 1 + x and near a
// half-way point, to 2^9 and the overflow beyond.
TEST(Exp, PowersOfTwoAndTheirNeighbours) {
  comparison c;
  for (int k = -1074; k <= 10; ++k) {
    for (double sign : {1.0, -1.0}) {
      const double x = sign * std::ldexp(1.0, k);
      c.check(x);
      c.check(std::nextafter(x, 0.0));
      c.check(std::nextafter(x, sign * 1e300));
    }
  }
  EXPECT_EQ(c.differences, 0);
}

// Arguments hard to round by construction: for x = (2i + 1) 2^-53, e^x lies
// x^2/2 above the half-way point 1 + x, for x = -(2i + 1) 2^-54 as far above
// 1 - |x|; for small i far closer than the fast path's bound.
TEST(Exp, ArgumentsJustBesideHalfWayPointsAroundOne) {
  comparison c;
  for (int i = 0; i < 1 << 14; ++i) {
    c.check((2.0 * i + 1.0) * 0x1p-53);
    c.check(-(2.0 * i + 1.0) * 0x1p-54);
  }
  EXPECT_EQ(c.differences, 0);
  EXPECT_GT(c.undecided, 1000) << "these arguments should exercise the exact path";
}

TEST(Exp, ArgumentsTheFastPathLeavesUndecided) {
  comparison c;
  for (double x : exp_test::hard_arguments) {
    double y = 0;
    EXPECT_FALSE(kit::exp_detail::fast(x, y)) << hex(x) << " is decided by the fast path now";
    c.check(x);
  }
  EXPECT_EQ(c.differences, 0);
}

// The exact path alone, on arguments the fast path would decide: it must
// agree everywhere, not only where it is called.
TEST(Exp, TheExactPathAloneGivesMpfrsDouble) {
  std::mt19937_64 g(42);
  std::uniform_real_distribution<double> all(-746.0, 710.0), subnormal(-745.2, -708.4);
  mpfr_rounded reference;
  long differences = 0;
  for (int i = 0; i < 60000; ++i) {
    const double x = i % 3 == 0 ? all(g) : i % 3 == 1 ? random_bits(g, -70, 9) : subnormal(g);
    const double got = kit::exp_detail::exact(x), want = reference(x);
    if (bits(got) != bits(want) && ++differences <= 10)
      ADD_FAILURE() << "exact(" << hex(x) << ") = " << hex(got) << ", MPFR " << hex(want);
  }
  EXPECT_EQ(differences, 0);
}

// The fast path's error, measured against e^x with 256 bits: below a quarter
// of the bound it claims (the analysis in kit/exp.h gives less than 2^-80
// against a bound of 2^-78), so that the rounding test is sound with room
// to spare.
TEST(Exp, TheFastPathStaysWellWithinItsErrorBound) {
  const wide_exponents range;
  mpfr_t x, e, a;
  mpfr_inits2(256, x, e, a, static_cast<mpfr_ptr>(nullptr));
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> all(kit::exp_detail::zero_below, kit::exp_detail::inf_above);
  double worst = 0;
  for (int i = 0; i < 300000; ++i) {
    const double v = i % 2 == 0 ? all(g) : random_bits(g, -60, 9);
    const approximation r = kit::exp_detail::approximate(v);
    mpfr_set_d(x, v, MPFR_RNDN);
    mpfr_exp(e, x, MPFR_RNDN);
    mpfr_mul_2si(e, e, -r.m, MPFR_RNDN);  // e^x / 2^m
    mpfr_set_d(a, r.hi, MPFR_RNDN);
    mpfr_add_d(a, a, r.lo, MPFR_RNDN);
    mpfr_sub(a, a, e, MPFR_RNDN);
    worst = std::max(worst, std::fabs(mpfr_get_d(a, MPFR_RNDN)));
  }
  mpfr_clears(x, e, a, static_cast<mpfr_ptr>(nullptr));
  std::cout << "the fast path's worst error: " << hex(worst) << "\n";
  EXPECT_LT(worst, kit::exp_detail::error_bound / 4) << "worst error " << hex(worst);
  EXPECT_GT(worst, 0.0);
}

// The constants of kit/exp_table.h against MPFR's: ln 2, the steps of the
// reduction, every 2^(j/256) as the double nearest and the double nearest
// the rest.
TEST(Exp, TheTableHoldsWhatMpfrComputes) {
  namespace d = kit::exp_detail;
  const wide_exponents range;
  mpfr_t v, w;
  mpfr_init2(v, 1400);
  mpfr_init2(w, 1400);
  // ln 2 truncated, as the integer of 40 words over 2^1264.
  mpfr_const_log2(v, MPFR_RNDD);
  mpfr_mul_2si(v, v, 1264, MPFR_RNDD);
  mpfr_floor(v, v);
  for (int i = 0; i < 40; ++i) {
    mpfr_fmod_ui(w, v, 1ul << 32, MPFR_RNDN);
    EXPECT_EQ(mpfr_get_ui(w, MPFR_RNDN), d::ln2_words[i]) << "word " << i;
    mpfr_div_2si(v, v, 32, MPFR_RNDN);
    mpfr_floor(v, v);
  }
  // ln 2 / 256 = step_1 + step_2 + step_3 to within half the last place of
  // step_3 (2^-133; k times it stays below 2^-114); the first two of 34 bits.
  mpfr_const_log2(v, MPFR_RNDN);
  mpfr_div_2si(v, v, 8, MPFR_RNDN);
  mpfr_sub_d(v, v, d::step_1, MPFR_RNDN);
  mpfr_sub_d(v, v, d::step_2, MPFR_RNDN);
  mpfr_sub_d(v, v, d::step_3, MPFR_RNDN);
  EXPECT_LE(std::fabs(mpfr_get_d(v, MPFR_RNDN)), 0x1p-133);
  for (double s : {d::step_1, d::step_2}) EXPECT_GE(std::countr_zero(bits(s)), 53 - 34) << hex(s);
  for (unsigned j = 0; j < 256; ++j) {
    mpfr_set_ui(v, j, MPFR_RNDN);
    mpfr_div_ui(v, v, 256, MPFR_RNDN);
    mpfr_ui_pow(v, 2, v, MPFR_RNDN);
    mpfr_set(w, v, MPFR_RNDN);
    mpfr_prec_round(w, 53, MPFR_RNDN);
    EXPECT_EQ(bits(d::powers[j].hi), bits(mpfr_get_d(w, MPFR_RNDN))) << j;
    mpfr_sub_d(v, v, d::powers[j].hi, MPFR_RNDN);
    EXPECT_EQ(bits(d::powers[j].lo), bits(mpfr_get_d(v, MPFR_RNDN))) << j;
  }
  mpfr_clear(v);
  mpfr_clear(w);
}

// Evaluated when the program is compiled, kit::exp gives what it gives when
// it runs: the rules' survival factors are compiled in.
TEST(Exp, CompiledConstantsEqualTheRunTimeResults) {
  static_assert(kit::exp(0.0) == 1.0);
  static_assert(kit::exp(-1e300) == 0.0);
  mpfr_rounded reference;
  volatile double a = -0.9 * 5.5 / 12.0, b = -0.9 * 5.0 / 12.0, c = -0.9 * 7.0 / 12.0, d = 0.9 * 5.5 / 12.0;
  const struct {
    double compiled, argument;
  } cases[] = {{tidra::core::survival_5_5_months, a},
               {tidra::core::survival_5_months, b},
               {tidra::core::survival_7_months, c},
               {tidra::core::inverse_survival_5_5_months, d}};
  for (const auto& k : cases) {
    EXPECT_EQ(bits(k.compiled), bits(kit::exp(k.argument))) << hex(k.argument);
    EXPECT_EQ(bits(k.compiled), bits(reference(k.argument))) << hex(k.argument);
  }
  constexpr double e60 = kit::exp(60.0);
  volatile double sixty = 60.0;
  EXPECT_EQ(bits(e60), bits(reference(sixty)));
}

}  // namespace
