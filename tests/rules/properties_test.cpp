// Relations the procedure promises, on random seasons inside its domain.
// A failing case prints its inputs as the two data files, ready to become a
// fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "kit/run_stop.h"
#include "rules/model.h"

namespace {

struct season {
  tidra::constraints c;
  tidra::survey s;
};

season random_season(std::mt19937_64& gen) {
  auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  season z;
  auto& c = z.c;
  c.min_s = u(0, 200), c.max_s = u(c.min_s, 1000), c.min_a = u(0, 250), c.max_a = u(c.min_a, 800);
  c.tier_s = u(100, 600), c.tier_a = u(100, 600), c.maxred_s = u(0, 0.5), c.maxred_a = u(0, 0.5);
  c.maxinc1_a = u(0, 200), c.maxinc2_a = u(0, 200), c.EC_s = u(100, 1000), c.EC_a = u(100, 1000);
  c.Bstar = u(c.EC_s + 1, 3000), c.beta = u(0.05, 0.3), c.alpha = u(0.5, 1.2), c.alpha_ad = u(c.alpha, 1.5);
  c.delta = u(0.5, 1), c.q = u(100, 300), c.p = u(0, 1), c.TAB_rh = u(0, 10), c.TAB_ads = u(-5, 20);
  c.Bavg_a = u(500, 3000), c.NRecavg_a = u(100, 500), c.avgwc_a0 = u(1, 3);
  c.avgw_a[0] = u(2, 6), c.avgw_a[1] = u(8, 16);
  auto& s = z.s;
  s.current_y = std::floor(u(1, 60)) + (u(0, 1) < 0.2 ? u(0, 0.99) : 0.0);
  s.Bobs_s = u(0, 5000), s.Bobs_a = u(0, 5000), s.NRecobs_a = u(0, 1000), s.NRecobs_s = u(0, 50);
  s.C_a0 = u(0, 50), s.t = u(0, 6), s.TAC_s_lastyear = u(0, 600), s.TAC_a_lastyear = u(0, 600);
  s.C_a1 = u(0, 20), s.r_sur = u(0, 0.3), s.r_com = u(0, 0.3);
  return z;
}

// The season as the two input files, every value written exactly.
std::string as_files(const season& z) {
  std::ostringstream os;
  os.precision(17);
  const auto& c = z.c;
  os << "TIDRA_Constraints.dat:\n"
     << c.min_s << ' ' << c.max_s << ' ' << c.min_a << ' ' << c.max_a << ' ' << c.tier_s << ' ' << c.tier_a
     << ' ' << c.maxred_s << ' ' << c.maxred_a << ' ' << c.maxinc1_a << ' ' << c.maxinc2_a << ' ' << c.EC_s
     << ' ' << c.EC_a << ' ' << c.Bstar << ' ' << c.beta << ' ' << c.alpha << ' ' << c.alpha_ad << ' '
     << c.delta << ' ' << c.q << ' ' << c.p << ' ' << c.TAB_rh << ' ' << c.TAB_ads << ' ' << c.Bavg_a << ' '
     << c.NRecavg_a << ' ' << c.avgwc_a0 << ' ' << c.avgw_a[0] << ' ' << c.avgw_a[1]
     << "\nTIDRA_Survey.dat:\n";
  const auto& s = z.s;
  os << s.current_y << ' ' << s.Bobs_s << ' ' << s.Bobs_a << ' ' << s.NRecobs_a << ' ' << s.NRecobs_s << ' '
     << s.C_a0 << ' ' << s.t << ' ' << s.TAC_s_lastyear << ' ' << s.TAC_a_lastyear << ' ' << s.C_a1 << ' '
     << s.r_sur << ' ' << s.r_com << "\n";
  return os.str();
}

struct evaluation {
  std::string tac_out;
  std::vector<std::string> trace;
};

class ProcedureProperties : public ::testing::Test {
 protected:
  static constexpr int cases = 4000;
};

TEST_F(ProcedureProperties, HoldForRandomSeasons) {
  std::mt19937_64 gen(0x7d1a2026);
  for (int n = 0; n < cases; ++n) {
    const season z = random_season(gen);
    SCOPED_TRACE("case " + std::to_string(n) + "\n" + as_files(z));
    std::ostringstream tac;
    tidra::memory_sink trace;
    tidra::model_parameters m(z.c, z.s, tac, trace);
    m.preliminary_calculations();
    try {
      m.procedure_pass();
    } catch (const kit::run_stop& stop) {
      FAIL() << "the procedure stopped inside its domain: " << stop.message();
    }
    const int y = m.season().y;
    const double TAC1 = kit::value(m.season().TAC1_a[y]), TAC2 = kit::value(m.season().TAC2_a[y]),
                 TAC3 = kit::value(m.season().TAC3_a[y]);

    // The floors between the three anchovy TACs.
    ASSERT_GE(TAC2, TAC1);
    ASSERT_GE(TAC3, TAC2);
    ASSERT_GE(TAC3 - TAC2, 0.0);  // the additional season's TAC
    // The bycatch increment of the additional season never exceeds TAB_ads.
    ASSERT_LE(kit::value(m.season().temp), z.c.TAB_ads);
    if (z.c.TAB_ads < 0) {
      ASSERT_EQ(kit::value(m.season().temp), z.c.TAB_ads);  // the increment X is never negative
    }
    ASSERT_EQ(kit::value(m.season().TAB3), kit::value(m.season().TAB2 + m.season().temp));
    // The summary's line, final minus revised, differs from the increment by
    // at most the rounding of the sum TAB2 + temp.
    const double tab3 = kit::value(m.season().TAB3);
    ASSERT_LE(kit::value(m.season().TAB3 - m.season().TAB2),
              z.c.TAB_ads + (std::nextafter(tab3, INFINITY) - tab3));
    // The bycatch ratio lies strictly between 0.1 and 0.2.
    ASSERT_GT(kit::value(m.season().gamma), 0.1);
    ASSERT_LT(kit::value(m.season().gamma), 0.2);
    ASSERT_EQ(kit::value(m.season().lambda),
              std::max(kit::value(m.season().gamma), kit::value(m.season().r_y)));
    // Before the reduction limits, each TAC lies within its bounds (the
    // anchovy floors may lift the lower end, never above the upper bound).
    ASSERT_GE(kit::value(m.season().TAC_before_s), z.c.min_s);
    ASSERT_LE(kit::value(m.season().TAC_before_s), z.c.max_s);
    ASSERT_GE(kit::value(m.season().TAC1_before_a), z.c.min_a);
    ASSERT_LE(kit::value(m.season().TAC1_before_a), z.c.max_a);
    ASSERT_LE(kit::value(m.season().TAC2_before_a), z.c.max_a);
    ASSERT_LE(kit::value(m.season().TAC3_before_a), z.c.max_a);
    // Exceptional circumstances only below the thresholds, and then the
    // sardine TAC is at most half the bounded TAC plus the full top-up.
    const bool sardine_ec = z.s.Bobs_s < z.c.EC_s;
    ASSERT_EQ(kit::value(m.season().DeclareEC_s), sardine_ec ? 1.0 : 0.0);
    if (sardine_ec) {
      ASSERT_LE(kit::value(m.season().TAC_EC_s), kit::value(m.season().TAC_before_s));
      ASSERT_LE(kit::value(m.season().TAC_s[y]),
                0.5 * kit::value(m.season().TAC_EC_s) + 0.6 * kit::value(m.season().TAC_EC_s) + 1e-9);
    } else {
      ASSERT_EQ(kit::value(m.season().TAC_s[y]), kit::value(m.season().TAC_after_s));
    }
    ASSERT_GE(kit::value(m.season().TAC_s[y]), 0.0);
    // Last year's element of the year vectors is last year's TAC.
    ASSERT_EQ(kit::value(m.season().TAC_s[y - 1]), z.s.TAC_s_lastyear);
    ASSERT_EQ(kit::value(m.season().TAC2_a[y - 1]), z.s.TAC_a_lastyear);
    ASSERT_EQ(kit::value(m.season().NRec_bc_a[y]), 0.0);
    // The trace: exceptional-circumstances lines first, then the five
    // lines of the final rule.
    const std::size_t ec_lines = (sardine_ec ? 1u : 0u) + (z.s.Bobs_a < z.c.EC_a ? 1u : 0u);
    ASSERT_EQ(trace.lines.size(), ec_lines + 5);

    // The same inputs give the same summary, in a new model and in a second
    // pass of the same one, which starts afresh.
    const std::string first = tac.str();
    ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 9);
    std::ostringstream again;
    tidra::memory_sink trace2;
    tidra::model_parameters m2(z.c, z.s, again, trace2);
    m2.preliminary_calculations();
    m2.procedure_pass();
    ASSERT_EQ(again.str(), first);
    ASSERT_EQ(trace2.lines, trace.lines);
    m.procedure_pass();
    ASSERT_EQ(tac.str(), first + first);
  }
}

}  // namespace
