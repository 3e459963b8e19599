// The kit's lanes on every instruction set this processor runs: the lane
// exponential against the scalar kit::exp, bit for bit; three stages of the
// procedure core and every lane operation written once and run with
// kit::dvariable and with lanes, bit for bit; the choice of the set.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "exp/hard_arguments.h"
#include "kit/exp.h"
#include "kit/lane_dispatch.h"
#include "kit/variables.h"
#include "lanes/lanes_cases.h"

namespace lanes_cases {
namespace scalar {
extern const kernels table;
}
#if KIT_LANES_X86
namespace sse2 {
extern const kernels table;
}
namespace avx2 {
extern const kernels table;
}
namespace avx512 {
extern const kernels table;
}
#endif
}  // namespace lanes_cases

namespace {

using kit::lane_isa;

std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

std::string hex(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

const lane_isa every_isa[] = {lane_isa::scalar, lane_isa::sse2, lane_isa::avx2, lane_isa::avx512};

std::string isa_name(const testing::TestParamInfo<lane_isa>& info) {
  return kit::lane_isa_name(info.param);
}

// The kernels of the set, or a skip where the processor lacks it.
#define KERNELS_OR_SKIP(set)                                                         \
  if (!kit::lane_isa_available(set)) GTEST_SKIP() << "the processor lacks this set"; \
  const kit::lane_kernels& k = kit::lane_kernels_for(set);                           \
  ASSERT_EQ(k.isa, set)

// Counts the arguments where a column function differs from the scalar one,
// naming the first few.
struct comparison {
  const char* what;
  long checked = 0, differences = 0;

  void check(double x, double got, double want) {
    ++checked;
    if (bits(got) == bits(want)) return;
    if (++differences <= 10)
      ADD_FAILURE() << what << "(" << hex(x) << ") = " << hex(got) << ", scalar " << hex(want);
  }
};

// Both column functions of the set against the scalar kit::exp and
// guarded_exp on the arguments xs.
void compare_columns(const kit::lane_kernels& k, const std::vector<double>& xs, comparison& e,
                     comparison& g) {
  std::vector<double> y(xs.size());
  k.exp(xs.data(), 1, y.data(), 1, xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) e.check(xs[i], y[i], kit::exp(xs[i]));
  k.guarded_exp(xs.data(), 1, y.data(), 1, xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) g.check(xs[i], y[i], kit::guarded_exp(xs[i]));
}

// A double of random bits whose magnitude lies in [2^lo, 2^(hi+1)), either sign.
double random_bits(std::mt19937_64& gen, int lo, int hi) {
  const std::uint64_t r = gen();
  const auto e = static_cast<std::uint64_t>(1023 + lo) + (r >> 11) % static_cast<std::uint64_t>(hi - lo + 1);
  return std::bit_cast<double>((r & (std::uint64_t{1} << 63)) | (e << 52) | (gen() >> 12));
}

class LaneExp : public testing::TestWithParam<lane_isa> {};

// The distributions of kit::exp's test against MPFR (tests/exp), per 20
// arguments: 8 uniform in [-746, 60), the rules' range; 2 uniform in [60,
// 710]; 6 of uniform bits with |x| in [2^-60, 2^10); 2 of any bits; 1 in
// the subnormal results; 1 of uniform bits near 0, where e^x lies near the
// half-way points around 1 and the exact path decides most often.
TEST_P(LaneExp, GivesTheScalarBitsOnRandomArguments) {
  KERNELS_OR_SKIP(GetParam());
  std::mt19937_64 gen(0x1a9e5 + static_cast<unsigned>(GetParam()));
  std::uniform_real_distribution<double> rules(-746.0, 60.0), above(60.0, 710.0), subnormal(-745.2, -707.7);
  comparison e{"exp"}, g{"guarded_exp"};
  std::vector<double> xs(1 << 16);
  for (long done = 0; done < TIDRA_LANES_RANDOM_ARGUMENTS; done += static_cast<long>(xs.size())) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const std::size_t kind = i % 20;
      if (kind < 8)
        xs[i] = rules(gen);
      else if (kind < 10)
        xs[i] = above(gen);
      else if (kind < 16)
        xs[i] = random_bits(gen, -60, 9);
      else if (kind < 18)
        xs[i] = std::bit_cast<double>(gen());
      else if (kind < 19)
        xs[i] = subnormal(gen);
      else
        xs[i] = random_bits(gen, -60, -21);
    }
    compare_columns(k, xs, e, g);
  }
  EXPECT_GE(e.checked, TIDRA_LANES_RANDOM_ARGUMENTS);
  EXPECT_EQ(e.differences, 0);
  EXPECT_EQ(g.differences, 0);
}

// The special values, each threshold of exp with the doubles around it,
// the arguments the fast path leaves undecided and those beside the
// half-way points around 1, and guarded_exp's cut at 60: shuffled, so that
// special, undecided and ordinary lanes share registers in every mix.
TEST_P(LaneExp, GivesTheScalarBitsOnSpecialAndHardArguments) {
  KERNELS_OR_SKIP(GetParam());
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0,
                            -0.0,
                            inf,
                            -inf,
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::signaling_NaN(),
                            std::bit_cast<double>(0x7ff0000000000001u),
                            std::bit_cast<double>(0xfff8000000000abcu),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            1.0,
                            -1.0};
  for (double at : {709.782712893384, -745.1332191019412, -744.0346068132731, -708.3964185322641,
                    kit::exp_detail::zero_below, kit::exp_detail::inf_above, 60.0}) {
    double x = at;
    for (int i = 0; i < 300; ++i) x = std::nextafter(x, -inf);
    for (int i = 0; i < 601; ++i, x = std::nextafter(x, inf)) xs.push_back(x);
  }
  for (double x : exp_test::hard_arguments) xs.push_back(x);
  for (int i = 0; i < 1 << 12; ++i) {
    xs.push_back((2.0 * i + 1.0) * 0x1p-53);
    xs.push_back(-(2.0 * i + 1.0) * 0x1p-54);
  }
  for (int e = -1074; e <= 10; ++e) xs.push_back(-std::ldexp(1.0, e));
  std::mt19937_64 gen(8);
  comparison e{"exp"}, g{"guarded_exp"};
  for (int round = 0; round < 4; ++round) {
    std::shuffle(xs.begin(), xs.end(), gen);
    compare_columns(k, xs, e, g);
  }
  EXPECT_EQ(e.differences, 0);
  EXPECT_EQ(g.differences, 0);
  // The exact path's arguments are among them, as the scalar fast path tells.
  int undecided = 0;
  for (double x : exp_test::hard_arguments) {
    double y = 0;
    undecided += !kit::exp_detail::fast(x, y);
  }
  EXPECT_GT(undecided, 0);
}

// Columns held in place with strides (negative too), every length from 0
// through two registers and more: the results where they belong, nothing
// written between them.
TEST_P(LaneExp, ReadsAndWritesStridedColumnsToTheirEnds) {
  KERNELS_OR_SKIP(GetParam());
  const double untouched = -12345.0;
  for (std::ptrdiff_t xs : {1, 3, -2}) {
    for (std::ptrdiff_t ys : {1, 2, -3}) {
      for (std::size_t n = 0; n <= 19; ++n) {
        const std::size_t span = 3 * 20 + 1;
        std::vector<double> x(span), y(span, untouched);
        const std::ptrdiff_t x0 = xs < 0 ? 40 : 0, y0 = ys < 0 ? 60 : 0;
        for (std::size_t i = 0; i < span; ++i) x[i] = 0.37 * static_cast<double>(i) - 7.0;
        k.exp(x.data() + x0, xs, y.data() + y0, ys, n);
        std::vector<bool> written(span, false);
        for (std::size_t i = 0; i < n; ++i) {
          const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i);
          const auto yi = static_cast<std::size_t>(y0 + at * ys);
          written[yi] = true;
          EXPECT_EQ(bits(y[yi]), bits(kit::exp(x[static_cast<std::size_t>(x0 + at * xs)])))
              << "strides " << xs << ", " << ys << ", n " << n << ", i " << i;
        }
        for (std::size_t i = 0; i < span; ++i) {
          if (!written[i]) {
            EXPECT_EQ(y[i], untouched) << "strides " << xs << ", " << ys << ", n " << n;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, LaneExp, testing::ValuesIn(every_isa), isa_name);

const lanes_cases::kernels* cases_of(lane_isa isa) {
  switch (isa) {
#if KIT_LANES_X86
    case lane_isa::avx512:
      return &lanes_cases::avx512::table;
    case lane_isa::avx2:
      return &lanes_cases::avx2::table;
    case lane_isa::sse2:
      return &lanes_cases::sse2::table;
#endif
    default:
      return &lanes_cases::scalar::table;
  }
}

// Random inputs of every kind: ordinary numbers over many magnitudes and
// both signs, and one in four a value the rules must carry through exactly
// (0, -0, infinities, NaNs of either sign, the extremes) or a copy of the
// season's previous input, so that comparisons meet ties.
class inputs {
 public:
  explicit inputs(unsigned seed) : gen_(seed) {}
  double next() {
    static const double special[] = {0.0,
                                     -0.0,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::denorm_min(),
                                     1.0,
                                     0.75};
    const std::uint64_t r = gen_() % 16;
    if (r < 2) return last_ = special[gen_() % std::size(special)];
    if (r < 4) return last_;
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-3.0, 6.0)(gen_));
    return last_ = (gen_() % 4 == 0 ? -magnitude : magnitude);
  }

 private:
  std::mt19937_64 gen_;
  double last_ = 0.0;
};

constexpr std::size_t seasons = 1 << 15;  // a multiple of every width

class LaneStages : public testing::TestWithParam<lane_isa> {
 protected:
  void SetUp() override {
    if (!kit::lane_isa_available(GetParam())) GTEST_SKIP() << "the processor lacks this set";
    k_ = cases_of(GetParam());
  }
  const lanes_cases::kernels* k_ = nullptr;
};

// A result of lane i against the scalar one, named by its stage: the same
// bits, or a NaN where the scalar result is a NaN. Where two NaNs meet in an
// addition or a multiplication the result is one of them, and which one
// depends on the order in which the compiler puts the operands, in scalar
// code as in lanes; a season with a NaN fails its checks and is told by the
// scalar path, so its bits are never shown.
void expect_same(const char* what, std::size_t i, double got, double want, int& shown) {
  if (std::isnan(got) && std::isnan(want)) return;
  if (bits(got) != bits(want) && ++shown <= 10)
    ADD_FAILURE() << what << ", season " << i << ": " << hex(got) << ", scalar " << hex(want);
}

TEST_P(LaneStages, BoundWithFloorGivesTheScalarBitsAndDecisions) {
  inputs in(1);
  std::vector<double> tac(seasons), lo(seasons), floor(seasons), hi(seasons), out(seasons),
      decisions(3 * seasons);
  for (std::size_t i = 0; i < seasons; ++i) {
    tac[i] = in.next();
    lo[i] = in.next();
    floor[i] = in.next();
    hi[i] = in.next();
  }
  k_->bound_with_floor(tac.data(), lo.data(), floor.data(), hi.data(), out.data(), decisions.data(), seasons);
  int shown = 0;
  int taken[3] = {0, 0, 0};
  for (std::size_t i = 0; i < seasons; ++i) {
    bool low = false, floored = false, high = false;
    const kit::dvariable want = lanes_cases::bound_with_floor(
        kit::dvariable(tac[i]), lo[i], kit::dvariable(floor[i]), hi[i], low, floored, high);
    expect_same("the bounded TAC", i, out[i], kit::value(want), shown);
    expect_same("raised to the minimum", i, decisions[i], low, shown);
    expect_same("raised to the floor", i, decisions[seasons + i], floored, shown);
    expect_same("capped at the maximum", i, decisions[2 * seasons + i], high, shown);
    taken[0] += low;
    taken[1] += floored;
    taken[2] += high;
  }
  for (int t : taken) EXPECT_GT(t, 1000) << "every branch taken many times";
}

TEST_P(LaneStages, ProjectedRecruitsGiveTheScalarBits) {
  inputs in(2);
  constexpr int c = lanes_cases::projection_inputs;
  std::vector<double> p(seasons * c), out(seasons), clipped(seasons);
  for (double& v : p) v = in.next();
  k_->projected_recruits(p.data(), out.data(), clipped.data(), seasons);
  int shown = 0, clips = 0;
  for (std::size_t i = 0; i < seasons; ++i) {
    const double* s = &p[i * c];
    bool b = false;
    const kit::dvariable want =
        lanes_cases::projected_recruits(s[0], kit::dvariable(s[1]), s[2], s[3], s[4], s[5], b);
    expect_same("the recruits left", i, out[i], kit::value(want), shown);
    expect_same("clipped at 0", i, clipped[i], b, shown);
    clips += b;
  }
  EXPECT_GT(clips, 1000);
}

TEST_P(LaneStages, BlendingBandGivesTheScalarBits) {
  inputs in(3);
  constexpr int c = lanes_cases::band_inputs;
  std::vector<double> p(seasons * c), out(seasons), applies(seasons);
  for (std::size_t i = 0; i < seasons; ++i) {
    for (int j = 0; j < c; ++j) p[i * c + static_cast<std::size_t>(j)] = in.next();
    // Half of the seasons with the projected biomass inside the band.
    if (i % 2 == 0) p[i * c] = p[i * c + 1] + 0.5 * std::fabs(p[i * c + 2]);
  }
  k_->blending_band(p.data(), out.data(), applies.data(), seasons);
  int shown = 0, inside = 0;
  for (std::size_t i = 0; i < seasons; ++i) {
    const double* s = &p[i * c];
    bool b = false;
    using Q = kit::dvariable;
    const Q want = lanes_cases::blending_band(Q(s[0]), s[1], Q(s[2]), Q(s[3]), Q(s[4]), Q(s[5]), b);
    expect_same("the blended TAC", i, out[i], kit::value(want), shown);
    expect_same("inside the band", i, applies[i], b, shown);
    inside += b;
  }
  EXPECT_GT(inside, 1000);
}

TEST_P(LaneStages, EveryOperationGivesTheScalarBits) {
  inputs in(4);
  constexpr int count = lanes_cases::operation_count;
  std::vector<double> a(seasons), b(seasons), out(seasons * count);
  for (std::size_t i = 0; i < seasons; ++i) {
    a[i] = in.next();
    b[i] = in.next();
  }
  k_->operations(a.data(), b.data(), out.data(), seasons);
  int shown = 0;
  for (std::size_t i = 0; i < seasons; ++i) {
    double want[count];
    lanes_cases::operations<kit::dvariable, double>(a[i], b[i], want);
    for (int j = 0; j < count; ++j) {
      const std::string what = "operation " + std::to_string(j) + " of " + hex(a[i]) + ", " + hex(b[i]);
      expect_same(what.c_str(), i, out[static_cast<std::size_t>(j) * seasons + i], want[j], shown);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, LaneStages, testing::ValuesIn(every_isa), isa_name);

TEST(LaneChoice, NamesEachSetAndNothingElse) {
  for (lane_isa isa : every_isa) {
    lane_isa back = lane_isa::scalar;
    EXPECT_TRUE(kit::lane_isa_named(kit::lane_isa_name(isa), back));
    EXPECT_EQ(back, isa);
  }
  lane_isa unchanged = lane_isa::avx2;
  for (const char* wrong : {"", "AVX512", "avx-512", "avx512 ", "sse", "neon"})
    EXPECT_FALSE(kit::lane_isa_named(wrong, unchanged)) << wrong;
  EXPECT_EQ(unchanged, lane_isa::avx2);
}

// Never a set the processor lacks, never one wider than asked, and the
// widest that fits.
TEST(LaneChoice, TakesTheWidestAvailableSetWithinTheOneAsked) {
  EXPECT_TRUE(kit::lane_isa_available(lane_isa::scalar));
  for (lane_isa asked : every_isa) {
    const lane_isa got = kit::lane_isa_within(asked);
    EXPECT_TRUE(kit::lane_isa_available(got));
    EXPECT_LE(got, asked);
    for (lane_isa wider : every_isa) {
      if (wider > got && wider <= asked) {
        EXPECT_FALSE(kit::lane_isa_available(wider));
      }
    }
    EXPECT_EQ(kit::lane_kernels_for(asked).isa, got);
    EXPECT_EQ(kit::lane_kernels_for(asked).width, 1 << static_cast<int>(got));
  }
#if KIT_LANES_X86
  EXPECT_TRUE(kit::lane_isa_available(lane_isa::sse2));
#endif
}

// Run by ctest once without TIDRA_LANES and once with each value (and a
// wrong one): the set of the process is the one named, within what the
// processor runs, or the widest.
TEST(LaneChoice, FollowsTidraLanes) {
  const char* named = std::getenv("TIDRA_LANES");
  lane_isa asked = lane_isa::avx512;
  if (named != nullptr && !kit::lane_isa_named(named, asked)) asked = lane_isa::avx512;
  const lane_isa chosen = kit::chosen_lane_isa();
  if (kit::lane_isa_available(asked))
    EXPECT_EQ(chosen, asked) << (named ? named : "(unset)");
  else
    EXPECT_LT(chosen, asked);
  EXPECT_EQ(kit::chosen_lane_kernels().isa, chosen);
  EXPECT_EQ(kit::chosen_lane_isa(), chosen);
}

}  // namespace
