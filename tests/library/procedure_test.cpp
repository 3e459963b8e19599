// The library call, through its public header only: the limits and stage
// values of the two example seasons, the trace lines as data, errors as
// values, an evaluator reused across many seasons against a fresh
// evaluation of each, evaluations on several threads at once, and access to
// the inputs by name; the limits alone (evaluator::limits) against evaluate
// on the examples and on many seasons, failing ones among them.
//
// Expected values at full precision come from the independent reference
// implementation, run by hand:
//   python3 tests/reference/tidra_reference.py --case normal_season
//   python3 tests/reference/tidra_reference.py --case low_biomass_season
// Those that follow from the inputs by exact arithmetic say how.
#include "tidra/procedure.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/example_seasons.h"

namespace {

using example_seasons::low_biomass_survey;
using example_seasons::normal_survey;
tidra::constraints example_constraints() {
  return example_seasons::constraints();
}

// ----- bitwise comparison of two evaluations ----------------------------------

struct limit_field {
  const char* label;
  double tidra::tac_limits::*member;
};
const limit_field limit_fields[] = {
    {"Sardine TAC", &tidra::tac_limits::TAC_s},
    {"Initial anchovy TAC", &tidra::tac_limits::TAC1_a},
    {"Revised anchovy TAC", &tidra::tac_limits::TAC2_a},
    {"Final anchovy TAC", &tidra::tac_limits::TAC3_a},
    {"Additional season anchovy TAC", &tidra::tac_limits::TAC_add_a},
    {"Initial sardine TAB", &tidra::tac_limits::TAB1},
    {"Revised sardine TAB", &tidra::tac_limits::TAB2},
    {"Final sardine TAB", &tidra::tac_limits::TAB3},
    {"Additional season sardine TAB", &tidra::tac_limits::TAB_add},
};

struct stage_field {
  const char* name;
  double tidra::stage_values::*member;
};
#define TIDRA_STAGE(name) \
  { #name, &tidra::stage_values::name }
const stage_field stage_fields[] = {
    TIDRA_STAGE(gamma),
    TIDRA_STAGE(r_y),
    TIDRA_STAGE(TAC_before_s),
    TIDRA_STAGE(TAC_after_s),
    TIDRA_STAGE(TAC_EC_s),
    TIDRA_STAGE(TAC1_before_a),
    TIDRA_STAGE(TAC1_after_a),
    TIDRA_STAGE(lam),
    TIDRA_STAGE(NRec_bc_a),
    TIDRA_STAGE(TAC2_before_a),
    TIDRA_STAGE(TAC2_after_a),
    TIDRA_STAGE(Bproj0_a_revised),
    TIDRA_STAGE(Bproj_a_revised),
    TIDRA_STAGE(NRec_star_revised),
    TIDRA_STAGE(lambda_revised),
    TIDRA_STAGE(TAC3_before_a),
    TIDRA_STAGE(TAC3_after_a),
    TIDRA_STAGE(B1),
    TIDRA_STAGE(B2),
    TIDRA_STAGE(Bproj0_a),
    TIDRA_STAGE(Bproj_a),
    TIDRA_STAGE(NRec_star),
    TIDRA_STAGE(lambda),
    TIDRA_STAGE(temp),
};
#undef TIDRA_STAGE

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Every difference between two evaluations, one per line; empty if they
// agree to the bit.
// Every field of the rules' record of their path, as text.
void put(std::ostream& out, const tidra::bounds_steps& b) {
  out << b.formula << ' ' << b.raised_to_min << ' ' << b.after_min << ' ' << b.raised_to_floor << ' '
      << b.after_floor << ' ' << b.capped_at_max << ' ' << b.bounded << '\n';
}
void put(std::ostream& out, const tidra::reduction_steps& r) {
  out << r.from_tier << ' ' << r.floor << ' ' << static_cast<int>(r.branch) << ' ' << r.weight << ' '
      << r.after << '\n';
}
void put(std::ostream& out, const tidra::band_steps& b) {
  out << b.applied << ' ' << b.weight << ' ' << b.after << '\n';
}
void put(std::ostream& out, const tidra::exceptional_steps& e) {
  out << e.applied << ' ' << e.ratio << ' ' << e.index << ' ' << e.index_star << ' ' << e.NRec_star << ' '
      << e.after << '\n';
}
void put(std::ostream& out, const tidra::projection_steps& p) {
  out << p.recruits_unclipped << ' ' << p.clipped << ' ' << p.recruits << ' ' << p.biomass << '\n';
}
std::string steps_text(const tidra::rule_steps& st) {
  std::ostringstream out;
  out.precision(17);
  out << st.Delta << ' ' << st.EC_a_plus_Delta << '\n';
  const auto& s = st.sardine_tac;
  put(out, s.bounds);
  put(out, s.reduction);
  put(out, s.ec);
  out << s.after_rule << ' ' << s.topped_up << ' ' << s.full_top_up << ' ' << s.lam << ' ' << s.top_up << ' '
      << s.final_value << '\n';
  const auto& i = st.initial_anchovy;
  put(out, i.bounds);
  put(out, i.reduction);
  put(out, i.band);
  put(out, i.ec);
  out << i.final_value << ' ' << i.TAB << '\n';
  const auto& r = st.revised_anchovy;
  out << r.NRec_bc << ' ' << r.index << '\n';
  put(out, r.bounds);
  put(out, r.reduction);
  out << r.increase_capped << ' ' << r.after_increase << '\n';
  put(out, r.projection);
  put(out, r.band);
  put(out, r.ec);
  out << r.floored << ' ' << r.final_value << ' ' << r.lambda_from_gamma << ' ' << r.lambda << ' ' << r.TAB
      << '\n';
  const auto& f = st.final_anchovy;
  out << f.index << '\n';
  put(out, f.bounds);
  out << f.increase_capped << ' ' << f.after_increase << '\n';
  put(out, f.projection);
  out << f.increase_band << ' ' << f.D << ' ' << f.after_increase_band << '\n';
  put(out, f.band);
  put(out, f.ec);
  out << f.floored << ' ' << f.final_value << ' ' << f.lambda_from_gamma << ' ' << f.lambda << ' ' << f.X
      << ' ' << f.capped_by_TAB_ads << ' ' << f.increment << ' ' << f.TAB << '\n';
  return out.str();
}

std::string differences(const tidra::evaluation& a, const tidra::evaluation& b) {
  std::ostringstream out;
  out.precision(17);
  if (a.ok != b.ok) out << "ok: " << a.ok << " vs " << b.ok << "\n";
  if (a.failure.message != b.failure.message)
    out << "message: " << a.failure.message << " vs " << b.failure.message << "\n";
  if (a.failure.subject != b.failure.subject)
    out << "subject: " << a.failure.subject << " vs " << b.failure.subject << "\n";
  if (a.failure.step != b.failure.step) out << "step: " << a.failure.step << " vs " << b.failure.step << "\n";
  for (const auto& f : limit_fields) {
    const double x = a.value.limits.*f.member, y = b.value.limits.*f.member;
    if (!same_bits(x, y)) out << f.label << ": " << x << " vs " << y << "\n";
  }
  if (a.value.stages.y != b.value.stages.y)
    out << "y: " << a.value.stages.y << " vs " << b.value.stages.y << "\n";
  for (const auto& f : stage_fields) {
    const double x = a.value.stages.*f.member, y = b.value.stages.*f.member;
    if (!same_bits(x, y)) out << f.name << ": " << x << " vs " << y << "\n";
  }
  const auto& ea = a.value.ec;
  const auto& eb = b.value.ec;
  if (ea.sardine != eb.sardine || ea.anchovy_initial != eb.anchovy_initial ||
      ea.anchovy_revised != eb.anchovy_revised || ea.anchovy_final != eb.anchovy_final)
    out << "exceptional circumstances differ\n";
  if (a.value.trace != b.value.trace) out << "trace lines differ\n";
  // A record left from an earlier season would show here: every pass sets each field anew.
  if (steps_text(a.value.steps) != steps_text(b.value.steps))
    out << "recorded steps:\n" << steps_text(a.value.steps) << "vs\n" << steps_text(b.value.steps);
  return out.str();
}

std::string six_digits(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// ----- the example seasons ----------------------------------------------------

struct example_season {
  const char* name;
  tidra::survey survey;
  double limits[9];           // in the order of limit_fields
  const char* limit_text[9];  // as "TAC.out" shows them
  std::vector<std::string> trace;
  tidra::exceptional_circumstances ec;
};

std::vector<example_season> example_seasons() {
  return {
      {"normal_season",
       normal_survey(),
       // 224 = (1 - 0.2) * 280; 262.5 = (1 - 0.25) * 350; 362.5 = 262.5 + 100;
       // 422.5 = 362.5 + 60; 59.375 = 0.15 * 262.5 + 0.15 * 100 + 5;
       // 68.375 = 59.375 + 9; the rest from the reference.
       {224.0, 262.5, 362.5, 422.5, 60.0, 37.09587864416436, 59.375, 68.375, 9.0},
       {"224", "262.5", "362.5", "422.5", "60", "37.0959", "59.375", "68.375", "9"},
       {"final TAC before: 450", "final TAC after max inc: 422.5", "Bproj: 105.919 2631.81",
        "900 2631.81 1400", "final TAC after: 422.5"},
       {.sardine = false, .anchovy_initial = false, .anchovy_revised = false, .anchovy_final = false}},
      {"low_biomass_season",
       low_biomass_survey(),
       // 44 = 0.5 * 40 + 1.2 * 0.5 * 40; the rest from the reference.
       {44.0, 90.74074074074073, 190.74074074074073, 250.74074074074073, 60.0, 14.201688467614636,
        33.61111111111111, 42.61111111111111, 9.0},
       {"44", "90.7407", "190.741", "250.741", "60", "14.2017", "33.6111", "42.6111", "9"},
       {"Sardine Exceptional Circumstances", "Anchovy Exceptional Circumstances", "final TAC before: 351.173",
        "final TAC after max inc: 250.741", "Bproj: 280.379 549.813", "900 549.813 1400",
        "final TAC after: 250.741"},
       {.sardine = true, .anchovy_initial = true, .anchovy_revised = false, .anchovy_final = false}},
  };
}

TEST(ExampleSeasons, LimitsTraceAndExceptionalCircumstances) {
  for (const auto& season : example_seasons()) {
    SCOPED_TRACE(season.name);
    const tidra::evaluation ev = tidra::evaluate(example_constraints(), season.survey);
    ASSERT_TRUE(ev.ok) << ev.failure.message;
    for (std::size_t i = 0; i < std::size(limit_fields); ++i) {
      const double v = ev.value.limits.*limit_fields[i].member;
      EXPECT_EQ(v, season.limits[i]) << limit_fields[i].label;
      EXPECT_EQ(six_digits(v), season.limit_text[i]) << limit_fields[i].label;
    }
    EXPECT_EQ(ev.value.trace, season.trace);
    EXPECT_EQ(ev.value.ec.sardine, season.ec.sardine);
    EXPECT_EQ(ev.value.ec.anchovy_initial, season.ec.anchovy_initial);
    EXPECT_EQ(ev.value.ec.anchovy_revised, season.ec.anchovy_revised);
    EXPECT_EQ(ev.value.ec.anchovy_final, season.ec.anchovy_final);
  }
}

TEST(ExampleSeasons, WithoutTraceTheSameResultAndNoLines) {
  for (const auto& season : example_seasons()) {
    SCOPED_TRACE(season.name);
    const tidra::evaluation traced = tidra::evaluate(example_constraints(), season.survey);
    const tidra::evaluation quiet =
        tidra::evaluate(example_constraints(), season.survey, tidra::evaluation_options{.trace = false});
    ASSERT_TRUE(quiet.ok) << quiet.failure.message;
    EXPECT_TRUE(quiet.value.trace.empty());
    tidra::evaluation expected = traced;
    expected.value.trace.clear();
    EXPECT_EQ(differences(quiet, expected), "");
  }
}

TEST(ExampleSeasons, StageValues) {
  struct row {
    const char* name;
    tidra::survey survey;
    // Full precision, from the reference; TAC_before_s = 1500 * 0.12 and
    // 90 = min_s, TAC2_after_a = 262.5 + 100 (normal season) and lambda =
    // r_y = (0.12 + 0.18) * 0.5 both exactly.
    double TAC_before_s, TAC_EC_s, lam, NRec_bc_a, TAC2_before_a, TAC2_after_a;
    double Bproj0_a_revised, Bproj_a_revised, lambda_revised;
    double TAC3_before_a, Bproj0_a, Bproj_a, lambda;
  };
  const double r_y = (0.12 + 0.18) * 0.5;
  const row rows[] = {
      {"normal_season", normal_survey(), 180.0, 0.0, 0.0, 581.4892616082285, 368.7236971162302, 362.5,
       249.39720363383805, 2775.292738137604, r_y, 450.0, 105.91891147053344, 2631.8144459742994, r_y},
      {"low_biomass_season", low_biomass_survey(), 90.0, 40.0, 1.2, 581.4892616082285, 287.3236971162302,
       190.74074074074073, 393.0938601955284, 662.527783138969, r_y, 351.17340758650363, 280.3789963501937,
       549.8129192936342, r_y},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const tidra::evaluation ev = tidra::evaluate(example_constraints(), r.survey);
    ASSERT_TRUE(ev.ok) << ev.failure.message;
    const tidra::stage_values& st = ev.value.stages;
    EXPECT_EQ(st.y, 26);
    EXPECT_EQ(st.r_y, r_y);
    EXPECT_EQ(st.TAC_before_s, r.TAC_before_s);
    EXPECT_EQ(st.TAC_EC_s, r.TAC_EC_s);
    EXPECT_EQ(st.lam, r.lam);
    EXPECT_EQ(st.NRec_bc_a, r.NRec_bc_a);
    EXPECT_EQ(st.TAC2_before_a, r.TAC2_before_a);
    EXPECT_EQ(st.TAC2_after_a, r.TAC2_after_a);
    EXPECT_EQ(st.Bproj0_a_revised, r.Bproj0_a_revised);
    EXPECT_EQ(st.Bproj_a_revised, r.Bproj_a_revised);
    EXPECT_EQ(st.lambda_revised, r.lambda_revised);
    EXPECT_EQ(st.TAC3_before_a, r.TAC3_before_a);
    EXPECT_EQ(st.Bproj0_a, r.Bproj0_a);
    EXPECT_EQ(st.Bproj_a, r.Bproj_a);
    EXPECT_EQ(st.lambda, r.lambda);
    // B1 and B2: EC_a + 100 + 500 and + 1000.
    EXPECT_EQ(st.B1, 900.0);
    EXPECT_EQ(st.B2, 1400.0);
  }
}

// ----- errors as values -------------------------------------------------------

struct error_case {
  const char* name;
  std::function<void(tidra::constraints&, tidra::survey&)> change;
  const char* subject;
  const char* step_part;     // a part of the step ("" where there is none)
  const char* message_part;  // a part of the message
};

std::vector<error_case> error_cases() {
  return {
      {"Bavg_a_zero", [](tidra::constraints& c, tidra::survey&) { c.Bavg_a = 0; }, "Bavg_a",
       "initial anchovy TAC", "Bavg_a"},
      {"year_beyond_indices", [](tidra::constraints&, tidra::survey& s) { s.current_y = 1e300; }, "current_y",
       "year index", "current_y"},
      // The year itself can be indexed, the year before it cannot.
      {"last_year_beyond_indices", [](tidra::constraints&, tidra::survey& s) { s.current_y = -2147483645.5; },
       "current_y", "year index",
       "Error: current_y - 1 -2.14748e+09 lies outside the range of years the program can index\n"},
      {"year_below_one", [](tidra::constraints&, tidra::survey& s) { s.current_y = 0.5; }, "current_y",
       "year index", "current_y 0.5 cannot index the years"},
      // Together these make the final anchovy TAC overflow; the reference
      // stops on the same limit.
      {"final_TAC_not_finite",
       [](tidra::constraints& c, tidra::survey& s) {
         s.Bobs_a = 1e308;
         c.q = 1e308;
         c.max_a = 1e308;
         c.maxinc2_a = 1e308;
       },
       "Final anchovy TAC", "TAC summary", "not a finite number"},
  };
}

TEST(Errors, ComeBackAsValuesNamingSubjectAndStep) {
  for (const auto& e : error_cases()) {
    SCOPED_TRACE(e.name);
    tidra::constraints c = example_constraints();
    tidra::survey s = normal_survey();
    e.change(c, s);
    const tidra::evaluation ev = tidra::evaluate(c, s);
    EXPECT_FALSE(ev.ok);
    EXPECT_EQ(ev.failure.subject, e.subject);
    if (*e.step_part) {
      EXPECT_NE(ev.failure.step.find(e.step_part), std::string::npos) << ev.failure.step;
    } else {
      EXPECT_EQ(ev.failure.step, "");
    }
    EXPECT_NE(ev.failure.message.find(e.message_part), std::string::npos) << ev.failure.message;
    if (*e.subject) {
      EXPECT_TRUE(ev.failure.message.starts_with("Error: ")) << ev.failure.message;
    }
  }
}

// ----- reuse and threads ------------------------------------------------------

struct season {
  tidra::constraints c;
  tidra::survey s;
  tidra::evaluation_options options;
};

// Seeded seasons in the procedure's domain (every divisor positive, every
// value moderate), over ranges wide enough to reach every exceptional
// circumstance (the reuse test checks that they do); the year moves among
// whole, fractional, small and large years. Every 97th season is one of the
// errors, every 7th is evaluated without trace lines, every 5th without the
// rules' path.
std::vector<season> random_seasons(std::size_t n) {
  std::mt19937_64 rng(20240611);
  auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const double years[] = {26, 27, 25.9, 26.5, 3, 1, 1.25, 2024, 300.75};
  const auto errors = error_cases();
  std::vector<season> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    season x;
    auto& c = x.c;
    c.min_s = u(50, 150), c.max_s = u(300, 700), c.min_a = u(100, 200), c.max_a = u(350, 600);
    c.tier_s = u(200, 400), c.tier_a = u(250, 450), c.maxred_s = u(0.1, 0.3), c.maxred_a = u(0.1, 0.35);
    c.maxinc1_a = u(50, 150), c.maxinc2_a = u(30, 100);
    c.EC_s = u(200, 600), c.EC_a = u(200, 400), c.Bstar = c.EC_s + u(200, 1500);
    c.beta = u(0.05, 0.2), c.alpha = u(0.7, 1.0), c.alpha_ad = u(0.9, 1.3), c.delta = u(0.6, 1.0);
    c.q = u(150, 300), c.p = u(0.3, 0.8), c.TAB_rh = u(2, 8), c.TAB_ads = u(5, 20);
    c.Bavg_a = u(1000, 2500), c.NRecavg_a = u(150, 400), c.avgwc_a0 = u(1, 2.5);
    c.avgw_a[0] = u(3, 6), c.avgw_a[1] = u(8, 16);
    auto& s = x.s;
    s.current_y = years[std::uniform_int_distribution<std::size_t>(0, std::size(years) - 1)(rng)];
    s.Bobs_s = u(50, 3000), s.Bobs_a = u(50, 4000), s.NRecobs_a = u(20, 800), s.NRecobs_s = u(0, 40);
    s.C_a0 = u(0, 40), s.t = u(0, 4), s.TAC_s_lastyear = u(50, 500), s.TAC_a_lastyear = u(100, 600);
    s.C_a1 = u(0, 20), s.r_sur = u(0, 0.3), s.r_com = u(0, 0.3);
    if (i % 97 == 96) errors[(i / 97) % errors.size()].change(c, s);
    x.options.trace = i % 7 != 3;
    x.options.steps = i % 5 != 2;
    out.push_back(x);
  }
  return out;
}

std::vector<tidra::evaluation> evaluate_all(tidra::evaluator& e, const std::vector<season>& seasons,
                                            std::size_t first = 0) {
  std::vector<tidra::evaluation> out(seasons.size());
  for (std::size_t k = 0; k < seasons.size(); ++k) {
    const std::size_t i = (first + k) % seasons.size();
    out[i] = e.evaluate(seasons[i].c, seasons[i].s, seasons[i].options);
  }
  return out;
}

constexpr std::size_t season_count = 3000;

TEST(Reuse, AnEvaluatorAcrossManySeasonsMatchesAFreshEvaluationOfEach) {
  const auto seasons = random_seasons(season_count);
  tidra::evaluator reused;
  std::size_t failures = 0, ok = 0, sardine_ec = 0, anchovy_ec = 0, revised_ec = 0, final_ec = 0;
  for (std::size_t i = 0; i < seasons.size(); ++i) {
    const season& x = seasons[i];
    if (i == seasons.size() / 2) {
      tidra::evaluator moved = std::move(reused);  // the storage moves with it
      reused = std::move(moved);
    }
    const tidra::evaluation fresh = tidra::evaluate(x.c, x.s, x.options);
    const tidra::evaluation again = reused.evaluate(x.c, x.s, x.options);
    const std::string diff = differences(again, fresh);
    if (!diff.empty()) {
      ADD_FAILURE() << "season " << i << " (current_y " << x.s.current_y << "):\n" << diff;
      if (++failures == 5) return;
    }
    if (!fresh.ok) continue;
    ++ok;
    sardine_ec += fresh.value.ec.sardine;
    anchovy_ec += fresh.value.ec.anchovy_initial;
    revised_ec += fresh.value.ec.anchovy_revised;
    final_ec += fresh.value.ec.anchovy_final;
  }
  // Only the planted errors fail, and the seasons reach every exceptional
  // circumstance (and seasons without it).
  EXPECT_EQ(ok, seasons.size() - seasons.size() / 97);
  for (std::size_t n : {sardine_ec, anchovy_ec, revised_ec, final_ec}) {
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, ok);
  }
}

// An input that is not a finite number would switch a bound or a cap off
// (a NaN max_s bounds nothing, a NaN TAB_ads caps nothing) and still give
// limits: every input, NaN or either infinity, is refused by name.
TEST(Errors, AnInputThatIsNotFiniteIsRefusedByName) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  const char* shown[] = {"nan", "inf", "-inf"};
  tidra::evaluator reused;
  for (const auto* names : {&tidra::constraint_names(), &tidra::survey_names()}) {
    for (const std::string& name : *names) {
      for (std::size_t k = 0; k < std::size(bad); ++k) {
        SCOPED_TRACE(name + " = " + shown[k]);
        tidra::constraints c = example_constraints();
        tidra::survey s = low_biomass_survey();
        double* field =
            names == &tidra::survey_names() ? tidra::survey_field(s, name) : tidra::constraint_field(c, name);
        ASSERT_NE(field, nullptr);
        *field = bad[k];
        for (const bool steps : {true, false}) {
          const tidra::evaluation ev = reused.evaluate(c, s, {.trace = steps, .steps = steps});
          EXPECT_FALSE(ev.ok);
          EXPECT_EQ(ev.failure.subject, name);
          EXPECT_EQ(ev.failure.step, "the inputs");
          EXPECT_EQ(ev.failure.message, "Error: input " + name + " is not a finite number (" + shown[k] +
                                            "); no limit can be computed from these inputs\n");
        }
      }
    }
  }
}

// Finite inputs whose difference overflows: the sardine blend would divide
// by an infinite band width and give the floor's share as 0; EC_a near the top
// of the doubles makes the threshold recruitment, and the index at it,
// infinite, and the scaling ratio 0. Each is an error naming the divisor,
// as a zero divisor is.
TEST(Errors, ADivisorThatOverflowsIsRefusedByName) {
  struct overflow_case {
    const char* name;
    std::function<void(tidra::constraints&, tidra::survey&)> change;
    const char* subject;
    const char* step;
  };
  const overflow_case cases[] = {
      {"sardine_blend_band",
       [](tidra::constraints& c, tidra::survey&) {
         c.EC_s = -1e308;
         c.Bstar = 1e308;
       },
       "Bstar - EC_s", "the sardine maximum-reduction blend"},
      {"anchovy_index_at_the_threshold", [](tidra::constraints& c, tidra::survey&) { c.EC_a = 1.7e308; },
       "the anchovy index at the threshold recruitment I(NRec_star)",
       "the anchovy exceptional-circumstances rule of the revised anchovy TAC"},
  };
  for (const auto& e : cases) {
    SCOPED_TRACE(e.name);
    tidra::constraints c = example_constraints();
    tidra::survey s = normal_survey();
    e.change(c, s);
    for (const bool steps : {true, false}) {
      const tidra::evaluation ev = tidra::evaluate(c, s, {.trace = false, .steps = steps});
      EXPECT_FALSE(ev.ok);
      EXPECT_EQ(ev.failure.subject, e.subject);
      EXPECT_EQ(ev.failure.step, e.step);
      EXPECT_EQ(ev.failure.message, std::string("Error: ") + e.step + " divides by " + e.subject +
                                        ", which is not a finite number (inf); no limit can be computed "
                                        "from these inputs\n");
    }
  }
}

// Without the rules' path the limits and the flags are those of a full
// evaluation, bit for bit, and the rest of the result is left at 0.
TEST(LimitsOnly, TheLimitsAndFlagsOfAFullEvaluationAndNothingElse) {
  const auto seasons = random_seasons(season_count);
  tidra::evaluator full, limits_only;
  const tidra::evaluation zero;
  std::size_t compared = 0;
  for (const season& x : seasons) {
    tidra::evaluation expected = full.evaluate(x.c, x.s, {.trace = false});
    const tidra::evaluation got = limits_only.evaluate(x.c, x.s, {.trace = false, .steps = false});
    if (!expected.ok) {
      EXPECT_EQ(differences(got, expected), "");
      continue;
    }
    ++compared;
    expected.value.stages = zero.value.stages;
    expected.value.steps = zero.value.steps;
    EXPECT_EQ(differences(got, expected), "") << "current_y " << x.s.current_y;
  }
  EXPECT_GT(compared, season_count / 2);
}

// ----- the limits alone: evaluator::limits and evaluate_limits --------------

// What limits() gives as an evaluation, so that differences() compares it
// with evaluate()'s: the rest of the result at 0.
tidra::evaluation as_evaluation(const tidra::limits_evaluation& l) {
  tidra::evaluation ev;
  ev.ok = l.ok;
  ev.value.limits = l.limits;
  ev.value.ec = l.ec;
  ev.failure = l.failure;
  return ev;
}

// evaluate() with trace and steps off, its limits and flags taken from a
// full evaluation (trace and the rules' path on) when the season is
// evaluated, so that both of evaluate()'s passes stand behind it.
tidra::evaluation expected_limits(tidra::evaluator& e, const tidra::constraints& c, const tidra::survey& s) {
  const tidra::evaluation lean = e.evaluate(c, s, {.trace = false, .steps = false});
  const tidra::evaluation full = e.evaluate(c, s);
  EXPECT_EQ(full.ok, lean.ok);
  EXPECT_EQ(full.failure.message, lean.failure.message);
  tidra::evaluation expected = lean;
  if (full.ok) {
    expected.value.limits = full.value.limits;
    expected.value.ec = full.value.ec;
  }
  return expected;
}

TEST(Limits, TheExampleSeasonsAsTheReferenceGivesThem) {
  tidra::evaluator e;
  for (const auto& ex : example_seasons()) {
    SCOPED_TRACE(ex.name);
    for (const tidra::limits_evaluation& got : {e.limits(example_constraints(), ex.survey),
                                                tidra::evaluate_limits(example_constraints(), ex.survey)}) {
      ASSERT_TRUE(got.ok) << got.failure.message;
      for (std::size_t k = 0; k < std::size(limit_fields); ++k)
        EXPECT_TRUE(same_bits(got.limits.*limit_fields[k].member, ex.limits[k]))
            << limit_fields[k].label << ": " << got.limits.*limit_fields[k].member;
      EXPECT_EQ(got.ec.sardine, ex.ec.sardine);
      EXPECT_EQ(got.ec.anchovy_initial, ex.ec.anchovy_initial);
      EXPECT_EQ(got.ec.anchovy_revised, ex.ec.anchovy_revised);
      EXPECT_EQ(got.ec.anchovy_final, ex.ec.anchovy_final);
      EXPECT_EQ(got.failure.message, "");
    }
  }
}

// Seasons that fail at each place a season can fail: an input not finite,
// a divisor zero or overflowing, the year or the year before it outside the
// indices, a year whose index and the index before it are not one apart
// (0 < current_y < 1, and a year just above -1 whose year before rounds to
// -2), a limit that overflows.
std::vector<season> failing_seasons() {
  std::vector<season> out;
  const auto add = [&out](const std::function<void(tidra::constraints&, tidra::survey&)>& change) {
    season x{example_constraints(), low_biomass_survey(), {}};
    change(x.c, x.s);
    out.push_back(x);
  };
  for (const auto& e : error_cases()) add(e.change);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const std::string& name : tidra::constraint_names())
    for (const double v : {nan, -inf})
      add([&](tidra::constraints& c, tidra::survey&) { *tidra::constraint_field(c, name) = v; });
  for (const std::string& name : tidra::survey_names())
    add([&](tidra::constraints&, tidra::survey& s) { *tidra::survey_field(s, name) = inf; });
  for (const double y :
       {0.5, std::nextafter(1.0, 0.0), std::nextafter(-1.0, 0.0), -2147483646.0, 2147483647.0})
    add([y](tidra::constraints&, tidra::survey& s) { s.current_y = y; });
  // The thresholds divide only below them.
  add([](tidra::constraints& c, tidra::survey& s) { c.EC_s = 0, s.Bobs_s = -1; });
  add([](tidra::constraints& c, tidra::survey& s) { c.EC_a = 0, s.Bobs_a = -1; });
  add([](tidra::constraints& c, tidra::survey&) { c.avgwc_a0 = 0; });
  add([](tidra::constraints& c, tidra::survey&) { c.avgw_a[0] = 0; });
  add([](tidra::constraints& c, tidra::survey&) { c.NRecavg_a = 0; });
  add([](tidra::constraints& c, tidra::survey&) { c.EC_a = 1.7e308; });
  return out;
}

TEST(Limits, TheLimitsFlagsAndFailuresOfEvaluateOnManySeasons) {
  auto seasons = random_seasons(season_count);
  const auto failing = failing_seasons();
  seasons.insert(seasons.end(), failing.begin(), failing.end());
  tidra::evaluator e, lean;
  std::size_t failures = 0, ok = 0, refused = 0;
  for (std::size_t i = 0; i < seasons.size() && failures < 5; ++i) {
    const season& x = seasons[i];
    const tidra::evaluation expected = expected_limits(e, x.c, x.s);
    // The same evaluator throughout, as a batch uses it: a failing season
    // leaves nothing behind for the next.
    const std::string diff = differences(as_evaluation(lean.limits(x.c, x.s)), expected);
    if (!diff.empty()) {
      ADD_FAILURE() << "season " << i << " (current_y " << x.s.current_y << "):\n" << diff;
      ++failures;
    }
    ok += expected.ok;
    refused += !expected.ok;
  }
  EXPECT_EQ(differences(as_evaluation(tidra::evaluate_limits(seasons[0].c, seasons[0].s)),
                        expected_limits(e, seasons[0].c, seasons[0].s)),
            "");
  // Every failing season fails, and so do the errors planted among the random ones.
  EXPECT_EQ(refused, failing.size() + season_count / 97);
  EXPECT_GT(ok, season_count / 2);
}

// A year whose index and last year's are not one apart has no last year to
// read: hand-derived, the year's index 0 and the index before it 0
// (current_y = 0.5), or -2 (current_y just above -1, where current_y - 1
// rounds to -2). The library says so in the year's terms, where the
// program, on the kit's vectors, stops at the index as the kit does.
TEST(Limits, AYearWhoseIndicesAreNotOneApartIsRefusedNamingCurrentY) {
  tidra::survey s = normal_survey();
  s.current_y = 0.5;
  const std::string advice = "; give current_y as a whole number, normally 1 or more\n";
  for (const tidra::error& e : {tidra::evaluate_limits(example_constraints(), s).failure,
                                tidra::evaluate(example_constraints(), s).failure}) {
    EXPECT_EQ(
        e.message,
        "Error: current_y 0.5 cannot index the years: this year's index, trunc(current_y) = 0, and last "
        "year's, trunc(current_y - 1) = 0, must be one apart" +
            advice);
    EXPECT_EQ(e.subject, "current_y");
    EXPECT_EQ(e.step, "the year index");
  }
  s.current_y = std::nextafter(-1.0, 0.0);
  EXPECT_EQ(
      tidra::evaluate_limits(example_constraints(), s).failure.message,
      "Error: current_y -0.9999999999999999 cannot index the years: this year's index, trunc(current_y) = "
      "0, and last year's, trunc(current_y - 1) = -2, must be one apart" +
          advice);
  // Just below 1 and a little above 0 the same; at whole years and below 0 the
  // indices are one apart.
  for (const double y : {std::nextafter(1.0, 0.0), 1e-3}) {
    s.current_y = y;
    EXPECT_EQ(tidra::evaluate_limits(example_constraints(), s).failure.subject, "current_y") << y;
  }
  for (const double y : {1.0, 0.0, -0.5, -3.0, 2.5}) {
    s.current_y = y;
    EXPECT_TRUE(tidra::evaluate_limits(example_constraints(), s).ok) << y;
  }
}

TEST(Reuse, AnErrorLeavesNothingBehindForTheNextSeason) {
  // Each error between two evaluations of the same season, on one evaluator.
  const tidra::constraints c = example_constraints();
  const tidra::evaluation expected = tidra::evaluate(c, low_biomass_survey());
  ASSERT_TRUE(expected.ok);
  tidra::evaluator e;
  for (const auto& err : error_cases()) {
    SCOPED_TRACE(err.name);
    EXPECT_EQ(differences(e.evaluate(c, low_biomass_survey()), expected), "");
    tidra::constraints bad_c = c;
    tidra::survey bad_s = low_biomass_survey();
    err.change(bad_c, bad_s);
    EXPECT_FALSE(e.evaluate(bad_c, bad_s).ok);
    EXPECT_EQ(differences(e.evaluate(c, low_biomass_survey()), expected), "");
  }
}

TEST(Threads, EightThreadsGiveBitwiseTheResultsOfOne) {
  const auto seasons = random_seasons(season_count);
  tidra::evaluator single;
  const auto expected = evaluate_all(single, seasons);
  constexpr std::size_t thread_count = 8;
  std::vector<std::vector<tidra::evaluation>> got(thread_count);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < thread_count; ++t)
      threads.emplace_back([&, t] {
        tidra::evaluator own;
        // Each thread starts at a different season: the same seasons, other histories.
        got[t] = evaluate_all(own, seasons, t * seasons.size() / thread_count);
      });
  }
  for (std::size_t t = 0; t < thread_count; ++t) {
    std::size_t failures = 0;
    for (std::size_t i = 0; i < seasons.size() && failures < 3; ++i) {
      const std::string diff = differences(got[t][i], expected[i]);
      if (!diff.empty()) {
        ADD_FAILURE() << "thread " << t << ", season " << i << ":\n" << diff;
        ++failures;
      }
    }
  }
}

// ----- inputs by name ---------------------------------------------------------

TEST(FieldsByName, EveryNameReachesItsOwnField) {
  // Each name of the schema reaches its row's member, and the members of
  // the two structs are reached once each, every double of them.
  tidra::constraints c;
  tidra::survey s;
  std::vector<std::string> expected_constraint_names, expected_survey_names;
  std::set<const double*> reached;
  for (const tidra::input_field& f : tidra::constraint_inputs) {
    expected_constraint_names.emplace_back(f.name);
    EXPECT_EQ(tidra::constraint_field(c, f.name), &f.of(c)) << f.name;
    reached.insert(&f.of(c));
  }
  for (const tidra::input_field& f : tidra::survey_inputs) {
    expected_survey_names.emplace_back(f.name);
    EXPECT_EQ(tidra::survey_field(s, f.name), &f.of(s)) << f.name;
    reached.insert(&f.of(s));
  }
  EXPECT_EQ(tidra::constraint_names(), expected_constraint_names);
  EXPECT_EQ(tidra::survey_names(), expected_survey_names);
  EXPECT_EQ(reached.size(), (sizeof c + sizeof s) / sizeof(double));
  // A few by hand.
  EXPECT_EQ(tidra::constraint_field(c, "min_s"), &c.min_s);
  EXPECT_EQ(tidra::constraint_field(c, "avgw_a[1]"), &c.avgw_a[0]);
  EXPECT_EQ(tidra::constraint_field(c, "avgw_a[2]"), &c.avgw_a[1]);
  EXPECT_EQ(tidra::survey_field(s, "current_y"), &s.current_y);
  EXPECT_EQ(tidra::survey_field(s, "r_com"), &s.r_com);
}

TEST(FieldsByName, UnknownNamesGiveNull) {
  tidra::constraints c;
  tidra::survey s;
  for (const char* name : {"", "avgw_a", "avgw_a[0]", "avgw_a[3]", "MIN_S", "min_s ", "Bobs_s", "current_y"})
    EXPECT_EQ(tidra::constraint_field(c, name), nullptr) << '"' << name << '"';
  for (const char* name : {"", "Bobs", "Bobs_s[1]", "current_Y", " t", "min_s", "avgw_a[1]"})
    EXPECT_EQ(tidra::survey_field(s, name), nullptr) << '"' << name << '"';
}

}  // namespace
