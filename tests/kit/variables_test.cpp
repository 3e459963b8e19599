/*
 * Pins down the exact behaviour of the kit's variable types: how division rounds, how guarded_exp
 * continues past 60, what bounds errors say, and how objects enter a var_registry. Results are
 * compared with EXPECT_EQ rather than a tolerance, because the order of floating-point operations
 * is itself under test. In the registry tests, allocate or add ties an object to the registry,
 * which then reads and writes the object's current value on save, zero_all and restore. Calls that
 * must end the run go through stop_message, which yields the text to compare.
 */
#include "kit/variables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kit/data.h"
#include "kit/run_stop.h"
#include "support/test_support.h"

namespace kit {
namespace {

using test_support::stop_message;

// --- division ----------------------------------------------------------------

// Pairs where a * (1 / b), the reciprocal rounded first, is not a / b:
//   1.2 / 17.38        = 0x1.1acecd9ff692bp-4  (0.069044879171461446)
//   1.2 * (1 / 17.38)  = 0x1.1acecd9ff692cp-4  (0.06904487917146146)
//   3 / 5              = 0x1.3333333333333p-1  (0.59999999999999998)
//   3 * (1 / 5)        = 0x1.3333333333334p-1  (0.60000000000000009)
struct division_case {
  double a, b, quotient, by_reciprocal;
};
constexpr division_case division_cases[] = {
    {1.2, 17.38, 0x1.1acecd9ff692bp-4, 0x1.1acecd9ff692cp-4},
    {3.0, 5.0, 0x1.3333333333333p-1, 0x1.3333333333334p-1},
};

TEST(VariableDivision, EveryFormWithAVariableMultipliesByTheRoundedReciprocal) {
  for (const auto& c : division_cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    // If the two expected values were equal, the checks below could not tell the two ways of
    // rounding apart.
    ASSERT_NE(c.quotient, c.by_reciprocal);
    const dvariable a(c.a), b(c.b);
    EXPECT_EQ(value(a / c.b), c.by_reciprocal) << "dvariable / double";
    EXPECT_EQ(value(c.a / b), c.by_reciprocal) << "double / dvariable";
    EXPECT_EQ(value(a / b), c.by_reciprocal) << "dvariable / dvariable";
    // Compound division changes its left side, so each form starts from a fresh variable.
    dvariable q(c.a);
    q /= b;
    EXPECT_EQ(value(q), c.by_reciprocal) << "dvariable /= dvariable";
    dvariable r(c.a);
    r /= c.b;
    EXPECT_EQ(value(r), c.by_reciprocal) << "dvariable /= double";
  }
}

// The reciprocal rule depends on the operand types: one variable on either side is enough to bring
// it in, while two data_number objects divide as ordinary doubles. The same pair of numbers
// therefore gives two results that differ in the last bit.
TEST(VariableDivision, DataObjectsCombineWithVariablesByTheRuleAndWithEachOtherPlainly) {
  for (const auto& c : division_cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    data_number a, b;
    a.allocate(c.a, "a");
    b.allocate(c.b, "b");
    const dvariable va(c.a), vb(c.b);
    EXPECT_EQ(a / b, c.quotient) << "data / data stays a plain division";
    EXPECT_EQ(value(a / vb), c.by_reciprocal) << "data / dvariable";
    EXPECT_EQ(value(va / b), c.by_reciprocal) << "dvariable / data";
    named_dvariable n;
    var_registry reg;
    n.allocate(reg, "n");
    // The assignment has to follow allocate, which sets the value to zero.
    n = c.a;
    EXPECT_EQ(value(n / b), c.by_reciprocal) << "named variable / data";
  }
}

// --- guarded exponential -----------------------------------------------------

// Below 60 the kit's correctly rounded exp (tests/exp checks it against MPFR).
TEST(GuardedExp, IsTheExponentialBelow60) {
  // The last entry is the largest double below 60, so the plain exponential is checked right up to
  // the switch.
  for (const double x : {-700.0, -1.0, 0.0, 1.0, 33.3, std::nextafter(60.0, 0.0)}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(guarded_exp(x), kit::exp(x));
    EXPECT_EQ(value(guarded_exp(dvariable(x))), kit::exp(x));
  }
}

// The two branches meet here. With d = x - 60, the values expected below fit exp(60) * (1 + 2d) /
// (1 + d), whose factor is 1 at d = 0, so there is no jump at 60.
TEST(GuardedExp, At60IsExp60) {
  EXPECT_EQ(guarded_exp(60.0), kit::exp(60.0));
}

TEST(GuardedExp, Above60FollowsTheLineInItsOrderOfEvaluation) {
  const double e60 = kit::exp(60.0);
  // At 60.5 the line is e60 * 2 / 1.5. Formed left to right that is
  // (2 e60) / 1.5 = 0x1.f7cfb7d06fb33p+86; e60 * (2 / 1.5) would be
  // 0x1.f7cfb7d06fb32p+86.
  const double in_order = (e60 * 2.0) / 1.5;
  // Makes sure that 60.5 really separates the two orders of evaluation; otherwise the exact
  // comparisons below would accept either.
  ASSERT_NE(in_order, e60 * (2.0 / 1.5));
  EXPECT_EQ(guarded_exp(60.5), in_order);
  EXPECT_EQ(value(guarded_exp(dvariable(60.5))), in_order);
  // At 61: e60 * 3 / 2.
  EXPECT_EQ(guarded_exp(61.0), e60 * 3.0 / 2.0);
}

TEST(GuardedExp, GrowsWithoutOverflowingFarAbove60) {
  const double e60 = kit::exp(60.0);
  // Here d = 999940, so the factor is 1999881 / 999941, just under 2. At 100 it is 81 / 41, about
  // 1.976, so the function still rises between the two points.
  const double g = guarded_exp(1e6);
  EXPECT_TRUE(std::isfinite(g));
  EXPECT_GT(g, guarded_exp(100.0));
  EXPECT_GT(g, e60);
  EXPECT_LT(g, 2.0 * e60);  // the line tends to 2 exp(60)
  EXPECT_TRUE(std::isinf(kit::exp(1e6)));
}

// --- bounds checks -----------------------------------------------------------

TEST(VectorBounds, NamedVariableVectorEndsTheRunOutsideItsBounds) {
  var_registry reg;
  named_dvar_vector v;
  v.allocate(reg, 25, 26, "v");
  v[25] = 1.0;
  v(26) = 2.0;
  EXPECT_EQ(value(v[25]), 1.0);
  EXPECT_EQ(value(v[26]), 2.0);
  // These messages carry neither the index nor the bound, so one text serves both operator[] and
  // operator(), on const and non-const vectors alike.
  const std::string low = "array bound exceeded -- index too low in prevariable::operator[]";
  const std::string high = "array bound exceeded -- index too high in prevariable::operator[]";
  EXPECT_EQ(stop_message([&] { v[24]; }), low);
  EXPECT_EQ(stop_message([&] { v(24); }), low);
  EXPECT_EQ(stop_message([&] { v[27]; }), high);
  EXPECT_EQ(stop_message([&] { v(27); }), high);
  const named_dvar_vector& cv = v;
  // The extreme indices guard the check itself: subtracting the lower bound 25 from the smallest
  // int would overflow, so the comparison cannot rest on an offset computed in int.
  EXPECT_EQ(stop_message([&] { cv[std::numeric_limits<int>::min()]; }), low);
  EXPECT_EQ(stop_message([&] { cv(std::numeric_limits<int>::max()); }), high);
}

TEST(VectorBounds, EmptyNamedVectorRefusesEveryIndex) {
  var_registry reg;
  named_dvar_vector v;
  // Bounds 3 to 2 describe an empty vector. Index 2 is below the minimum 3 and index 3 is above
  // the maximum 2, so every int falls foul of one bound or the other and none is accepted.
  v.allocate(reg, 3, 2, "empty");
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(stop_message([&] { v[2]; }), "array bound exceeded -- index too low in prevariable::operator[]");
  EXPECT_EQ(stop_message([&] { v[3]; }), "array bound exceeded -- index too high in prevariable::operator[]");
}

// The operator named in the text follows the bound that was crossed, not the syntax used: d(24)
// still reports operator[], and d[27] still reports operator(). Unlike the named vectors'
// messages, these give the index and the bound and end in a newline.
TEST(VectorBounds, DvectorMessagesNameTheIndexAndTheBound) {
  dvector d(25, 26);
  d[25] = 1.5;
  d(26) = 2.5;
  EXPECT_EQ(d[25], 1.5);
  EXPECT_EQ(d(26), 2.5);
  const std::string low =
      "array bound exceeded -- index too low in dvector::operator[] index value is 24 indexmin() is 25\n";
  const std::string high =
      "array bound exceeded -- index too high in dvector::operator() index value is 27 indexmax() is 26\n";
  EXPECT_EQ(stop_message([&] { d[24]; }), low);
  EXPECT_EQ(stop_message([&] { d(24); }), low);
  EXPECT_EQ(stop_message([&] { d[27]; }), high);
  EXPECT_EQ(stop_message([&] { d(27); }), high);
  const dvector& cd = d;
  EXPECT_EQ(
      stop_message([&] { cd[-3]; }),
      "array bound exceeded -- index too low in dvector::operator[] index value is -3 indexmin() is 25\n");
}

// --- allocation and the registry ---------------------------------------------

TEST(Allocation, SetsZeroAndTheBounds) {
  var_registry reg;
  named_dvariable x;
  // A value set before allocation must not survive it.
  x = 7.0;
  x.allocate(reg, "x");
  EXPECT_EQ(value(x), 0.0);
  EXPECT_EQ(x.label(), "x");

  named_dvar_vector v;
  // Both bounds are inclusive and may be negative: -2 to 1 holds 1 - (-2) + 1 = 4 elements.
  v.allocate(reg, -2, 1, "v");
  EXPECT_EQ(v.indexmin(), -2);
  EXPECT_EQ(v.indexmax(), 1);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.label(), "v");
  for (int i = -2; i <= 1; ++i) EXPECT_EQ(value(v[i]), 0.0) << i;

  dvector d;
  d.allocate(1, 3);
  // Element 2 of bounds 1 to 3 is the second slot, as is element 5 of bounds 4 to 5, so a leftover
  // 9.0 in reused storage would show up at d[5].
  d[2] = 9.0;
  d.allocate(4, 5);  // a new allocation starts from zero again
  EXPECT_EQ(d.indexmin(), 4);
  EXPECT_EQ(d.indexmax(), 5);
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d[4], 0.0);
  EXPECT_EQ(d[5], 0.0);

  param_init_number p;
  // The number given is the first argument for which active() holds: 2 is inactive at 1 and active
  // at 2 and 3. With -1, the parameter below is inactive even at 5.
  p.allocate(reg, 2, "p");
  EXPECT_EQ(value(p), 0.0);
  EXPECT_FALSE(p.active(1));
  EXPECT_TRUE(p.active(2));
  EXPECT_TRUE(p.active(3));
  param_init_number fixed;
  fixed.allocate(reg, -1, "fixed");
  EXPECT_FALSE(fixed.active(5));

  objective_function_value f;
  f.allocate(reg, "f");
  // The registry hands back the address of the caller's own object, not of a copy.
  EXPECT_EQ(reg.objective(), &f);
  // Both parameters are listed, the inactive one included.
  ASSERT_EQ(reg.parameters().size(), 2u);
  EXPECT_EQ(reg.parameters()[0], &p);
  // Parameters and the objective are scalars of the registry too.
  EXPECT_EQ(reg.scalar_names().size(), 4u);
  // Just v counts here, since d was allocated without a registry.
  EXPECT_EQ(reg.vector_names().size(), 1u);
}

// Scalars and vectors are allocated alternately (a, u, b, w), so the saved order shows that the
// registry groups by kind instead of following one common sequence.
TEST(Registry, SavesRestoresAndZeroesEveryScalarAndVectorElement) {
  var_registry reg;
  named_dvariable a, b;
  named_dvar_vector u, w;
  a.allocate(reg, "a");
  u.allocate(reg, 1, 3, "u");
  b.allocate(reg, "b");
  w.allocate(reg, 0, 1, "w");
  a = 1.0;
  b = 2.0;
  u[1] = 3.0;
  u[2] = 4.0;
  u[3] = 5.0;
  w[0] = 6.0;
  w[1] = 7.0;

  // Two scalars plus three and two elements make 7 values, the length that save produces and
  // restore is given.
  EXPECT_EQ(reg.value_count(), 7u);
  std::vector<double> saved = {99.0};  // overwritten, not appended to
  reg.save(saved);
  // Scalars first, then the vectors, each in its order of allocation.
  EXPECT_EQ(saved, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));

  reg.zero_all();
  EXPECT_EQ(value(a), 0.0);
  EXPECT_EQ(value(b), 0.0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(value(u[i]), 0.0);
  for (int i = 0; i <= 1; ++i) EXPECT_EQ(value(w[i]), 0.0);

  // Values are matched by position alone: 10 and 20 go to a and b, 30 to 50 to u, and 60 and 70 to
  // w.
  reg.restore({10, 20, 30, 40, 50, 60, 70});
  EXPECT_EQ(value(a), 10.0);
  EXPECT_EQ(value(b), 20.0);
  EXPECT_EQ(value(u[1]), 30.0);
  EXPECT_EQ(value(u[3]), 50.0);
  EXPECT_EQ(value(w[0]), 60.0);
  EXPECT_EQ(value(w[1]), 70.0);

  reg.restore(saved);
  std::vector<double> again;
  reg.save(again);
  EXPECT_EQ(again, saved);
}

// A model may keep its quantities in objects of its own and register them by
// name: the registry saves, zeroes and restores those objects' values, a
// vector's elements as many as it has when the registry looks.
TEST(Registry, QuantitiesKeptByTheModelAreSavedAndRestoredWhereTheyAre) {
  // This type shares nothing with the kit's vectors; begin() and end() are all it offers
  // add_vector. Since end() depends on n, the range can change after registration.
  struct pair_of_years {
    dvariable v[2];
    std::size_t n = 2;
    dvariable* begin() { return v; }
    dvariable* end() { return v + n; }
  };
  var_registry reg;
  dvariable x = 1.5;
  pair_of_years years;
  years.v[0] = 2.5;
  years.v[1] = 3.5;
  named_dvariable named;
  named.allocate(reg, "named");
  reg.add("x", x);
  reg.add_vector("years", years);
  // Set after registration, yet save below finds 4.5, because the registry looks at the object
  // when asked.
  named = 4.5;
  // Names come in order of registration: named was allocated before x was added, although x was
  // declared first.
  EXPECT_EQ(reg.scalar_names(), (std::vector<std::string>{"named", "x"}));
  EXPECT_EQ(reg.vector_names(), (std::vector<std::string>{"years"}));
  std::vector<double> saved;
  reg.save(saved);
  EXPECT_EQ(saved, (std::vector<double>{4.5, 1.5, 2.5, 3.5}));
  reg.zero_all();
  EXPECT_EQ(value(x), 0.0);
  EXPECT_EQ(value(years.v[1]), 0.0);
  reg.restore(saved);
  EXPECT_EQ(value(x), 1.5);
  EXPECT_EQ(value(years.v[0]), 2.5);
  EXPECT_EQ(value(years.v[1]), 3.5);
  // One year only (a current year between 0 and 1): one element is kept.
  years.n = 1;
  // The second slot now lies past end(), so the count is two scalars and one element, 3, and
  // zero_all leaves the 9.0 alone. A saved list holds values without lengths, so it fits only
  // while n is what it was at the save.
  years.v[1] = 9.0;
  EXPECT_EQ(reg.value_count(), 3u);
  reg.zero_all();
  EXPECT_EQ(value(years.v[1]), 9.0);
}

// The limit covers all vectors of a registry together: 6 + 4 elements use up the ten allowed, and
// one more element is refused. The message states the whole limit, not what remains, and names the
// vector that did not fit.
TEST(ArrayMemory, AClaimBeyondTheLimitEndsTheRunNamingTheVector) {
  var_registry reg;
  reg.set_array_memory_limit(static_cast<long long>(10 * sizeof(dvariable)));
  named_dvar_vector first, second, third;
  first.allocate(reg, 1, 6, "first");
  second.allocate(reg, 1, 4, "second");  // exactly at the limit
  EXPECT_EQ(second.size(), 4u);
  const std::string msg = stop_message([&] { third.allocate(reg, 1, 1, "Bproj"); });
  EXPECT_EQ(msg, "Error: the kit's array memory of " + std::to_string(10 * sizeof(dvariable)) +
                     " bytes is too small for Bproj; raise it with -ams\n");
  // The refused vector is not listed; first and second remain.
  EXPECT_EQ(reg.vector_names().size(), 2u);
}

TEST(ArrayMemory, NoLimitUntilOneIsSetAndAnEmptyVectorTakesNothing) {
  var_registry unlimited;
  named_dvar_vector big;
  big.allocate(unlimited, 1, 100000, "big");
  EXPECT_EQ(big.size(), 100000u);

  var_registry none;
  // Zero is a real limit here, not a way of asking for none: the empty vector fits, and a single
  // element already ends the run.
  none.set_array_memory_limit(0);
  named_dvar_vector empty;
  empty.allocate(none, 1, 0, "empty");
  EXPECT_EQ(empty.size(), 0u);
  named_dvar_vector one;
  EXPECT_EQ(stop_message([&] { one.allocate(none, 1, 1, "one"); }),
            "Error: the kit's array memory of 0 bytes is too small for one; raise it with -ams\n");
}

}  // namespace
}  // namespace kit
