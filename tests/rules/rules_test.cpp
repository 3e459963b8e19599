// The harvest-control rules checked against an independent reference.
//
// Every expected value below comes from tests/reference/tidra_reference.py,
// a Python implementation written from the procedure's description, not
// from the C++ rules; its input sets are tests/reference/cases.json.
// Regenerate the tables (the rows between the clang-format markers) with
//     python3 tests/reference/tidra_reference.py --cases
// and see every stage value of one case with --case NAME. Values are compared to
// the bit: the rules' arithmetic is fixed step by step, so any difference,
// even in the last bit, is a disagreement about a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/run_stop.h"
#include "kit/variables.h"
#include "outputs/trace.h"
#include "rules/model.h"
#include "rules/procedure_core.h"
#include "support/example_seasons.h"
#include "tidra/schema.h"

namespace {

using tidra::model_parameters;
using named_value = std::pair<const char*, double>;

// ----- inputs --------------------------------------------------------------

struct season {
  // Both parts are held by value, so the changes made for one case do not reach another.
  tidra::constraints c;
  tidra::survey s;
};

// The two example working directories, as their .dat files read.
season example(std::string_view name) {
  // The two examples share their constraints and differ only in the survey. An unknown name fails
  // the test but still yields the normal season, so callers need no check of their own.
  season in{example_seasons::constraints(), example_seasons::normal_survey()};
  if (name == "low-biomass-season")
    in.s = example_seasons::low_biomass_survey();
  else if (name != "normal-season")
    ADD_FAILURE() << "no example named " << name;
  return in;
}

// An input by its name in the reference, as the schema names it.
double& input(season& in, std::string_view name) {
  // The reference returned points into the caller's season and is good only as long as that season
  // is. Constraints are tried before the survey. Brackets in a name such as "avgw_a[2]" belong to
  // the name that is looked up; no index is parsed here.
  if (double* f = tidra::constraint_field(in.c, std::string(name))) return *f;
  if (double* f = tidra::survey_field(in.s, std::string(name))) return *f;
  ADD_FAILURE() << "no input named " << name;
  // An unknown name still needs something to refer to. The static outlives the call, so the
  // caller's assignment lands in a value that no model reads, and the failure recorded above marks
  // the test.
  static double none = 0;
  return none;
}

season inputs(std::string_view base, const std::vector<named_value>& changes) {
  season in = example(base);
  // The changes are applied in order, so a name listed twice keeps its last value. Inputs that are
  // not listed keep the example's value, which is why the expected numbers of most rows depend on
  // the example as well as on the row.
  for (const auto& [name, v] : changes) input(in, name) = v;
  return in;
}

// ----- the model in memory ----------------------------------------------------

// A model on in-memory inputs, prepared as the program prepares it.
struct model_run {
  // The season is a temporary at each place a model_run is made, gone once the declaration ends,
  // so the model must not depend on it after construction. The preliminary calculations belong to
  // construction here, so a test can go straight to procedure_pass.
  explicit model_run(const season& in) : m(in.c, in.s, tac, trace) { m.preliminary_calculations(); }
  // The two sinks must stay declared before m. Members are constructed in the order of
  // declaration, whatever the initializer list says, and m is handed both sinks by its
  // constructor. The same order reversed destroys m first, while the sinks still exist.
  std::ostringstream tac;
  tidra::memory_sink trace;
  model_parameters m;
};

// A computed quantity by its name in the reference: a scalar by the name the
// model registers it by, an element of a year vector as NAME[y] or
// NAME[y-1], and the year index y.
double quantity(model_parameters& m, std::string_view name) {
  const tidra::core::season& season = m.season();
  // The year index is not looked up in computed_fields, so it is answered first, converted to
  // double so that it can be compared like the other quantities.
  if (name == "y") return static_cast<double>(season.y);
  // For "TAC_s[y-1]" the bracket is at position 5, which leaves "TAC_s" as the base. For a scalar
  // such as "gamma" find gives npos, and substr(0, npos) is the whole name.
  const std::size_t bracket = name.find('[');
  const std::string_view base = name.substr(0, bracket);
  for (const auto& q : tidra::core::computed_fields) {
    if (base != q.name) continue;
    // A scalar matches only when the name has no bracket, so "gamma[y]" does not pass for gamma.
    if (q.scalar && bracket == std::string_view::npos) return kit::value(season.*q.scalar);
    // Only the two suffixes "[y]" and "[y-1]" are understood; another one falls through to the
    // failure after the loop. In the return, the parentheses around season.*q.vector are needed
    // because indexing binds tighter than the member pointer operator.
    if (q.vector && (name.substr(bracket) == "[y]" || name.substr(bracket) == "[y-1]"))
      return kit::value((season.*q.vector)[name.substr(bracket) == "[y]" ? season.y : season.y - 1]);
  }
  // The failure does not end the test. The 0 returned is then compared like a real value, so a
  // misspelt name usually brings a second message about the mismatch.
  ADD_FAILURE() << "no quantity named " << name;
  return 0;
}

std::string digits(double v) {
  // The longest text %.17g gives for a finite double has 24 characters, as in
  // -1.7976931348623157e+308, so 40 leaves room for the terminator.
  char text[40];
  // Seventeen significant digits tell any two different doubles apart. With the stream's default
  // of six, two values that differ in the last bit would print alike in a failure message.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Equal to the bit (so 0 and -0 differ too).
void expect_quantities(model_parameters& m, const std::vector<named_value>& expected) {
  for (const auto& [name, want] : expected) {
    const double got = quantity(m, name);
    // EXPECT lets the loop go on, so one run shows every stage value that disagrees. Since the
    // values are stages of one calculation, the earliest stage that differs is the place to start
    // looking.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
        << name << ": got " << digits(got) << ", the reference gives " << digits(want);
  }
}

// ----- the tables ------------------------------------------------------------

struct rule_case {
  // Becomes the last part of the test's name, so it has to be unique within its table. The same
  // name may appear in several tables: "revised_ec" has its revised values in one and its final
  // values in another.
  const char* name;
  const char* base;  // the example whose inputs the case starts from
  std::vector<named_value> changes;
  // Names as quantity() reads them: a scalar by its plain name, a year vector with "[y]" or
  // "[y-1]". Only what is listed is compared, so a row can leave out values that belong to another
  // rule's table.
  std::vector<named_value> expected;
};

// Test names: the case names.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& param) {
  // A template because three row types use it, each with a name member. GoogleTest accepts only
  // letters, digits and underscores here.
  return param.param.name;
}

// A rule's own outputs are read as that rule leaves them. The whole pass runs
// first (it places last year's TACs and sets y, gamma and r_y); where a later
// rule overwrites a value (the sardine top-up adds to TAC_s[y], the final rule
// redoes the projection and lambda), the rules up to the one under test run
// again on that state: each sets everything it writes before reading it, so
// running them again reproduces the state they left.
enum class until { sardine, initial, revised, final_rule };

void run_until(model_run& r, until stage) {
  // The rules run again below read what this pass puts into the season, such as last year's TACs
  // and the bycatch ratios, so it has to come first for every stage.
  r.m.procedure_pass();
  namespace core = tidra::core;
  core::season& season = r.m.season();
  // The rules need a place for their steps, but nothing in this function or its callers reads it;
  // the path has its own tests, which go through check_record.
  tidra::rule_steps unrecorded;
  // One decisions object goes through all the rules of a stage in their order, starting empty of
  // anything the full pass decided. The reruns are also given r.trace, so after this function the
  // trace may hold more than one pass wrote; the tests of the trace call procedure_pass
  // themselves.
  core::decisions d;
  switch (stage) {
    case until::sardine:
      // Undoes the top-up. In the low biomass season the full pass leaves TAC_s[y] at 44, and
      // running this rule again brings it back to the 20 that its table expects.
      core::sardine_tac<core::limits_only>(season, unrecorded, r.trace, d);
      break;
    case until::revised:
      // The order is that of the pass. The revised rule adds the top-up to TAC_s[y], so the
      // sardine rule must first reset it: from 20 with a lam of 1.2 the result is 20 + 1.2 * 20 =
      // 44. Without the reset the addition would start from 44.
      core::sardine_tac<core::limits_only>(season, unrecorded, r.trace, d);
      core::initial_anchovy<core::limits_only>(season, unrecorded, r.trace, d);
      core::revised_anchovy<core::limits_only>(season, unrecorded, d);
      break;
    case until::initial:     // no later rule writes the initial rule's outputs
    case until::final_rule:  // the last rule
      break;
  }
}

// Each table derives its own class from this one, because GoogleTest pairs tests with rows by
// suite. Were the tests written on this class directly, every table would run through every stage,
// and the sardine rows, for example, would be compared against the state after the final rule.
class RuleTable : public testing::TestWithParam<rule_case> {
 protected:
  void check(until stage) {
    const rule_case& c = GetParam();
    // A new model for each row, so no state passes from one case to the next.
    model_run r(inputs(c.base, c.changes));
    run_until(r, stage);
    expect_quantities(r.m, c.expected);
  }
};

// Report pass: last year's TACs, the year index, the two bycatch ratios.
// Expected values: tests/reference/tidra_reference.py --cases ("pass" table).
const rule_case pass_cases[] = {
    // clang-format off
    {"normal_season", "normal-season", {},
     {{"y", 26.0}, {"gamma", 0.12227001388253089}, {"r_y", 0.15}, {"TAC_s[y-1]", 280.0},
      {"TAC2_a[y-1]", 400.0}, {"TAC1_a[y-1]", 0.0}, {"TAC3_a[y-1]", 0.0}, {"NRec_bc_a[y]", 0.0}}},
    {"low_biomass_season", "low-biomass-season", {},
     {{"y", 26.0}, {"gamma", 0.10140636270432456}, {"r_y", 0.15}, {"TAC_s[y-1]", 280.0},
      {"TAC2_a[y-1]", 400.0}, {"TAC1_a[y-1]", 0.0}, {"TAC3_a[y-1]", 0.0}, {"NRec_bc_a[y]", 0.0}}},
    {"fractional_year", "normal-season", {{"current_y", 25.9}},
     {{"y", 25.0}, {"gamma", 0.12227001388253089}, {"r_y", 0.15}, {"TAC_s[y-1]", 280.0},
      {"TAC2_a[y-1]", 400.0}, {"TAC1_a[y-1]", 0.0}, {"TAC3_a[y-1]", 0.0}, {"NRec_bc_a[y]", 0.0}}},
    {"gamma_at_2000", "normal-season", {{"Bobs_s", 2000.0}},
     {{"y", 26.0}, {"gamma", 0.15000000000000002}, {"r_y", 0.15}, {"TAC_s[y-1]", 280.0},
      {"TAC2_a[y-1]", 400.0}, {"TAC1_a[y-1]", 0.0}, {"TAC3_a[y-1]", 0.0}, {"NRec_bc_a[y]", 0.0}}},
    {"gamma_no_sardine", "normal-season", {{"Bobs_s", 0.0}},
     {{"y", 26.0}, {"gamma", 0.10066928509242849}, {"r_y", 0.15}, {"TAC_s[y-1]", 280.0},
      {"TAC2_a[y-1]", 400.0}, {"TAC1_a[y-1]", 0.0}, {"TAC3_a[y-1]", 0.0}, {"NRec_bc_a[y]", 0.0}}},
    {"gamma_large_sardine", "normal-season", {{"Bobs_s", 100000.0}},
     {{"y", 26.0}, {"gamma", 0.2}, {"r_y", 0.15}, {"TAC_s[y-1]", 280.0}, {"TAC2_a[y-1]", 400.0},
      {"TAC1_a[y-1]", 0.0}, {"TAC3_a[y-1]", 0.0}, {"NRec_bc_a[y]", 0.0}}},
    {"r_y_quarter", "normal-season", {{"r_sur", 0.2}, {"r_com", 0.3}},
     {{"y", 26.0}, {"gamma", 0.12227001388253089}, {"r_y", 0.25}, {"TAC_s[y-1]", 280.0},
      {"TAC2_a[y-1]", 400.0}, {"TAC1_a[y-1]", 0.0}, {"TAC3_a[y-1]", 0.0}, {"NRec_bc_a[y]", 0.0}}},
    // clang-format on
};
// The normal row shows where last year's TACs go: 280 into TAC_s[y-1] and 400 into TAC2_a[y-1],
// while TAC1_a and TAC3_a stay 0 for that year. NRec_bc_a[y] is 0 as well, since the
// back-calculated recruitment is stored under y-1, where the revised table reads it.
class RuleReportPass : public RuleTable {};
TEST_P(RuleReportPass, IndexLastYearAndBycatchRatios) {
  // Nothing is run again for this stage. The final rule leaves the year index, the two ratios and
  // last year's elements as the start of the pass set them, so they can be read after the whole
  // pass.
  check(until::final_rule);
}
// A current_y of 25.9 gives y = 25, so the year is cut down and not rounded. The ratio gamma runs
// from just above 0.1 with no sardine, through 0.15 at a biomass of 2000, to a value that rounds
// to 0.2 at 100000. The ratio r_y is the mean of r_sur and r_com: 0.2 and 0.3 give 0.25.
INSTANTIATE_TEST_SUITE_P(Cases, RuleReportPass, testing::ValuesIn(pass_cases), case_name<rule_case>);

// Sardine TAC rule: proportional rule, bounds, maximum reduction (with its
// biomass blend between EC_s and Bstar), exceptional circumstances.
// Expected values: tests/reference/tidra_reference.py --cases ("sardine" table).
const rule_case sardine_cases[] = {
    // clang-format off
    {"normal_season", "normal-season", {},
     {{"TAC_s[y]", 224.0}, {"TAC_before_s", 180.0}, {"TAC_after_s", 224.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"low_biomass_season", "low-biomass-season", {},
     {{"TAC_s[y]", 20.0}, {"TAC_before_s", 90.0}, {"TAC_after_s", 90.0}, {"TAC_EC_s", 40.0},
      {"DeclareEC_s", 1.0}, {"Delta", 100.0}}},
    {"sardine_at_bstar", "normal-season", {{"Bobs_s", 1200.0}},
     {{"TAC_s[y]", 224.0}, {"TAC_before_s", 144.0}, {"TAC_after_s", 224.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_blend", "normal-season", {{"Bobs_s", 800.0}},
     {{"TAC_s[y]", 160.0}, {"TAC_before_s", 96.0}, {"TAC_after_s", 160.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_at_ec", "normal-season", {{"Bobs_s", 400.0}},
     {{"TAC_s[y]", 90.0}, {"TAC_before_s", 90.0}, {"TAC_after_s", 90.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_last_at_tier", "normal-season", {{"Bobs_s", 800.0}, {"TAC_s_lastyear", 300.0}},
     {{"TAC_s[y]", 168.0}, {"TAC_before_s", 96.0}, {"TAC_after_s", 168.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_last_above_tier", "normal-season", {{"Bobs_s", 800.0}, {"TAC_s_lastyear", 350.0}},
     {{"TAC_s[y]", 240.0}, {"TAC_before_s", 96.0}, {"TAC_after_s", 240.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_floor_not_binding", "normal-season", {{"Bobs_s", 2000.0}},
     {{"TAC_s[y]", 240.0}, {"TAC_before_s", 240.0}, {"TAC_after_s", 240.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_min_above_max", "normal-season", {{"min_s", 600.0}},
     {{"TAC_s[y]", 500.0}, {"TAC_before_s", 500.0}, {"TAC_after_s", 500.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_floor_above_max", "normal-season", {{"max_s", 150.0}},
     {{"TAC_s[y]", 224.0}, {"TAC_before_s", 150.0}, {"TAC_after_s", 224.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_ec_scales_bounded_tac", "normal-season", {{"Bobs_s", 300.0}, {"TAC_s_lastyear", 350.0}},
     {{"TAC_s[y]", 20.0}, {"TAC_before_s", 90.0}, {"TAC_after_s", 240.0}, {"TAC_EC_s", 40.0},
      {"DeclareEC_s", 1.0}, {"Delta", 100.0}}},
    {"sardine_ec_ratio_quarter", "normal-season", {{"Bobs_s", 100.0}},
     {{"TAC_s[y]", 0.0}, {"TAC_before_s", 90.0}, {"TAC_after_s", 90.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 1.0}, {"Delta", 100.0}}},
    {"sardine_ec_ratio_below_quarter", "normal-season", {{"Bobs_s", 80.0}},
     {{"TAC_s[y]", 0.0}, {"TAC_before_s", 90.0}, {"TAC_after_s", 90.0}, {"TAC_EC_s", 0.0},
      {"DeclareEC_s", 1.0}, {"Delta", 100.0}}},
    {"sardine_blend_arithmetic", "normal-season", {{"Bobs_s", 469.0}},
     {{"TAC_s[y]", 101.55749999999999}, {"TAC_before_s", 90.0}, {"TAC_after_s", 101.55749999999999},
      {"TAC_EC_s", 0.0}, {"DeclareEC_s", 0.0}, {"Delta", 100.0}}},
    {"sardine_ec_arithmetic", "normal-season", {{"Bobs_s", 114.0}},
     {{"TAC_s[y]", 0.09799999999999984}, {"TAC_before_s", 90.0}, {"TAC_after_s", 90.0},
      {"TAC_EC_s", 0.19599999999999967}, {"DeclareEC_s", 1.0}, {"Delta", 100.0}}},
    // clang-format on
};
// TAC_before_s is the proportional TAC after its bounds, TAC_after_s the same after the reduction
// limit, and TAC_EC_s stays 0 unless exceptional circumstances apply. In the normal season last
// year's 280 may fall by a fifth at most, to 224, so 180 is raised to 224. Last year's TAC above
// the tier of 300 counts as the tier: 350 gives a floor of 300 * 0.8 = 240.
class RuleSardineTac : public RuleTable {};
// Between EC_s = 400 and Bstar = 1200 the floor takes hold gradually. At a biomass of 800 the
// weight is (800 - 400) / 800 = 0.5, so 96 and the floor of 224 give 160. At 400 the weight is 0
// and 90 stands; at 1200 it is 1 and the full 224 applies. The row with last year's TAC of 350
// gets 240 unblended, since the blend is for a TAC at or below the tier.
TEST_P(RuleSardineTac, StageValues) {
  // Read before the top-up, so a season in exceptional circumstances shows half of TAC_EC_s here:
  // 20 where that is 40. The limits table has the topped-up 44 for the same season.
  check(until::sardine);
}
// Below EC_s the bounded TAC is scaled, not the one after the reduction limit. At a biomass of 300
// the ratio is 300 / 400 = 0.75, and 90 * ((0.75 - 0.25) / 0.75)^2 = 40, although TAC_after_s is
// 240 in one such row. A ratio of a quarter or less gives 0. The bounds apply minimum first, so a
// minimum of 600 still ends at the maximum of 500, while the reduction floor may exceed the
// maximum: 224 over 150.
INSTANTIATE_TEST_SUITE_P(Cases, RuleSardineTac, testing::ValuesIn(sardine_cases), case_name<rule_case>);

// Initial anchovy TAC and TAB: bounds, maximum reduction, the transition band
// above EC_a, exceptional circumstances.
// Expected values: tests/reference/tidra_reference.py --cases ("initial" table).
const rule_case initial_cases[] = {
    // clang-format off
    {"normal_season", "normal-season", {},
     {{"TAC1_a[y]", 262.5}, {"TAC1_before_a", 168.96}, {"TAC1_after_a", 262.5}, {"TAB1", 37.09587864416436}}},
    {"low_biomass_season", "low-biomass-season", {},
     {{"TAC1_a[y]", 90.74074074074073}, {"TAC1_before_a", 150.0}, {"TAC1_after_a", 262.5},
      {"TAB1", 14.201688467614636}}},
    {"initial_last_at_tier", "normal-season", {{"TAC_a_lastyear", 350.0}},
     {{"TAC1_a[y]", 262.5}, {"TAC1_before_a", 168.96}, {"TAC1_after_a", 262.5}, {"TAB1", 37.09587864416436}}},
    {"initial_last_below_tier", "normal-season", {{"TAC_a_lastyear", 300.0}},
     {{"TAC1_a[y]", 225.0}, {"TAC1_before_a", 168.96}, {"TAC1_after_a", 225.0}, {"TAB1", 32.51075312356945}}},
    {"initial_floor_not_binding", "normal-season", {{"Bobs_a", 5000.0}},
     {{"TAC1_a[y]", 271.04}, {"TAC1_before_a", 271.04}, {"TAC1_after_a", 271.04},
      {"TAB1", 38.14006456272118}}},
    {"initial_min_above_max", "normal-season", {{"min_a", 500.0}},
     {{"TAC1_a[y]", 450.0}, {"TAC1_before_a", 450.0}, {"TAC1_after_a", 450.0}, {"TAB1", 60.0215062471389}}},
    {"initial_band", "normal-season", {{"Bobs_a", 350.0}},
     {{"TAC1_a[y]", 206.25}, {"TAC1_before_a", 150.0}, {"TAC1_after_a", 262.5},
      {"TAB1", 30.218190363271997}}},
    {"initial_band_just_above_ec", "normal-season", {{"Bobs_a", 301.0}},
     {{"TAC1_a[y]", 151.125}, {"TAC1_before_a", 150.0}, {"TAC1_after_a", 262.5},
      {"TAB1", 23.47805584799748}}},
    {"initial_at_ec", "normal-season", {{"Bobs_a", 300.0}},
     {{"TAC1_a[y]", 262.5}, {"TAC1_before_a", 150.0}, {"TAC1_after_a", 262.5}, {"TAB1", 37.09587864416436}}},
    {"initial_at_band_top", "normal-season", {{"Bobs_a", 400.0}},
     {{"TAC1_a[y]", 262.5}, {"TAC1_before_a", 150.0}, {"TAC1_after_a", 262.5}, {"TAB1", 37.09587864416436}}},
    {"initial_ec_ratio_quarter", "normal-season", {{"Bobs_a", 75.0}},
     {{"TAC1_a[y]", 0.0}, {"TAC1_before_a", 150.0}, {"TAC1_after_a", 262.5}, {"TAB1", 5.0}}},
    {"initial_ec_ratio_below_quarter", "normal-season", {{"Bobs_a", 60.0}},
     {{"TAC1_a[y]", 0.0}, {"TAC1_before_a", 150.0}, {"TAC1_after_a", 262.5}, {"TAB1", 5.0}}},
    {"anchovy_floor_above_max", "normal-season", {{"max_a", 200.0}, {"Bobs_a", 500.0}},
     {{"TAC1_a[y]", 262.5}, {"TAC1_before_a", 150.0}, {"TAC1_after_a", 262.5}, {"TAB1", 37.09587864416436}}},
    {"initial_arithmetic", "normal-season", {{"Bobs_s", 1150.0}, {"Bobs_a", 2283.0}},
     {{"TAC1_a[y]", 262.5}, {"TAC1_before_a", 175.40160000000003}, {"TAC1_after_a", 262.5},
      {"TAB1", 34.05062809107335}}},
    // clang-format on
};
// The reduction floor is a quarter below last year's TAC, or below the tier of 350 if last year's
// was higher. Last year's 400 and 350 therefore both give 262.5, and 300 gives 225. The bycatch is
// gamma times the TAC plus a fixed 5, so 0.12227 * 262.5 + 5 = 37.0959, and a TAC of 0 still
// leaves a TAB1 of 5.
class RuleInitialAnchovy : public RuleTable {};
// The transition band lies strictly between EC_a = 300 and EC_a + Delta = 400. At 350 the weight
// is 0.5, which puts the TAC halfway between 150 and 262.5, at 206.25; at 301 it is 0.01 and gives
// 151.125. Exactly at 300 neither the band nor exceptional circumstances apply, so the TAC is back
// at 262.5. Changing a comparison to include its end would break that row.
TEST_P(RuleInitialAnchovy, StageValues) {
  // Read straight after the whole pass. TAC1_a[y] and TAB1 are inputs to the later rules and keep
  // their values, unlike TAC_s[y] and lambda.
  check(until::initial);
}
// Exceptional circumstances scale the bounded TAC of 150 and pay no regard to the reduction floor.
// In the low biomass season the result is 90.74, although TAC1_after_a is 262.5. Biomasses of 75
// and 60 give ratios of 0.25 and 0.2, on and below the point where the TAC becomes 0.
INSTANTIATE_TEST_SUITE_P(Cases, RuleInitialAnchovy, testing::ValuesIn(initial_cases), case_name<rule_case>);

// Revised anchovy TAC and TAB: the sardine top-up, the back-calculated
// recruitment, bounds and floors, the projection with its blending band and
// exceptional circumstances, the revised TAB.
// Expected values: tests/reference/tidra_reference.py --cases ("revised" table).
const rule_case revised_cases[] = {
    // clang-format off
    {"normal_season", "normal-season", {},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 581.4892616082285},
      {"TAC2_before_a", 368.7236971162302}, {"TAC2_after_a", 362.5}, {"TAC2_a[y]", 362.5},
      {"Bproj0_a", 249.39720363383805}, {"Bproj_a", 2775.292738137604}, {"NRec_star", 0.0}, {"lambda", 0.15},
      {"TAB2", 59.375}}},
    {"low_biomass_season", "low-biomass-season", {},
     {{"lam", 1.2}, {"TAC_s[y]", 44.0}, {"NRec_bc_a[y-1]", 581.4892616082285},
      {"TAC2_before_a", 287.3236971162302}, {"TAC2_after_a", 190.74074074074073},
      {"TAC2_a[y]", 190.74074074074073}, {"Bproj0_a", 393.0938601955284}, {"Bproj_a", 662.527783138969},
      {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 33.61111111111111}}},
    {"sardine_ec_ratio_quarter", "normal-season", {{"Bobs_s", 100.0}},
     {{"lam", 1.2}, {"TAC_s[y]", 0.0}, {"NRec_bc_a[y-1]", 581.4892616082285},
      {"TAC2_before_a", 368.7236971162302}, {"TAC2_after_a", 362.5}, {"TAC2_a[y]", 362.5},
      {"Bproj0_a", 249.39720363383805}, {"Bproj_a", 2775.292738137604}, {"NRec_star", 0.0}, {"lambda", 0.15},
      {"TAB2", 59.375}}},
    {"anchovy_floor_above_max", "normal-season", {{"max_a", 200.0}, {"Bobs_a", 500.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 581.4892616082285}, {"TAC2_before_a", 200.0},
      {"TAC2_after_a", 262.5}, {"TAC2_a[y]", 262.5}, {"Bproj0_a", 547.2477092644228},
      {"Bproj_a", 1121.6088770133126}, {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 44.375}}},
    {"topup_recruits_at_crit", "low-biomass-season", {{"NRecobs_s", 17.38}},
     {{"lam", 1.2000000000000002}, {"TAC_s[y]", 44.0}, {"NRec_bc_a[y-1]", 581.4892616082285},
      {"TAC2_before_a", 287.3236971162302}, {"TAC2_after_a", 190.74074074074073},
      {"TAC2_a[y]", 190.74074074074073}, {"Bproj0_a", 393.0938601955284}, {"Bproj_a", 662.527783138969},
      {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 33.61111111111111}}},
    {"topup_recruits_below_crit", "low-biomass-season", {{"NRecobs_s", 10.0}},
     {{"lam", 0.6904487917146146}, {"TAC_s[y]", 33.80897583429229}, {"NRec_bc_a[y-1]", 581.4892616082285},
      {"TAC2_before_a", 287.3236971162302}, {"TAC2_after_a", 190.74074074074073},
      {"TAC2_a[y]", 190.74074074074073}, {"Bproj0_a", 393.0938601955284}, {"Bproj_a", 662.527783138969},
      {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 33.61111111111111}}},
    {"revised_max_reduction_last_at_tier", "normal-season", {{"Bobs_a", 350.0}, {"NRecobs_a", 200.0},
      {"TAC_a_lastyear", 350.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 370.8827027729927}, {"TAC2_before_a", 206.25},
      {"TAC2_after_a", 262.5}, {"TAC2_a[y]", 262.5}, {"Bproj0_a", 218.45775490797521},
      {"Bproj_a", 609.8625757735954}, {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 44.375}}},
    {"revised_formula_below_initial", "normal-season", {{"NRecobs_a", 100.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 195.3772370769628}, {"TAC2_before_a", 262.5},
      {"TAC2_after_a", 262.5}, {"TAC2_a[y]", 262.5}, {"Bproj0_a", 0.0}, {"Bproj_a", 2525.8955345037657},
      {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 44.375}}},
    {"revised_band", "normal-season", {{"Bobs_a", 350.0}, {"NRecobs_a", 100.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 195.3772370769628}, {"TAC2_before_a", 206.25},
      {"TAC2_after_a", 262.5}, {"TAC2_a[y]", 257.6652117369114}, {"Bproj0_a", 0.0},
      {"Bproj_a", 391.4048208656202}, {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 43.649781760536705}}},
    {"revised_ec", "normal-season", {{"Bobs_a", 150.0}, {"NRecobs_a", 100.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 195.3772370769628}, {"TAC2_before_a", 150.0},
      {"TAC2_after_a", 116.66666666666666}, {"TAC2_a[y]", 69.42375543023842}, {"Bproj0_a", 52.95945573526672},
      {"Bproj_a", 200.42248075652742}, {"NRec_star", 261.3764005692838}, {"lambda", 0.15},
      {"TAB2", 15.413563314535763}}},
    {"revised_ec_lifted", "normal-season", {{"Bobs_a", 150.0}, {"NRecobs_a", 100.0}, {"C_a1", 60.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 195.3772370769628}, {"TAC2_before_a", 150.0},
      {"TAC2_after_a", 116.66666666666666}, {"TAC2_a[y]", 16.666666666666664},
      {"Bproj0_a", 198.5979590072502}, {"Bproj_a", -44.36555645358703}, {"NRec_star", 423.6199050423452},
      {"lambda", 0.15}, {"TAB2", 7.5}}},
    {"anchovy_ec_R_below_quarter", "normal-season", {{"Bobs_a", 60.0}, {"NRecobs_a", 100.0}, {"C_a1", 200.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 195.3772370769628}, {"TAC2_before_a", 150.0},
      {"TAC2_after_a", 100.0}, {"TAC2_a[y]", 0.0}, {"Bproj0_a", 569.3141491541172},
      {"Bproj_a", -777.2361865729314}, {"NRec_star", 909.3605511584873}, {"lambda", 0.15}, {"TAB2", 5.0}}},
    {"anchovy_ec_R_above_quarter", "normal-season", {{"Bobs_a", 60.0}, {"NRecobs_a", 100.0}, {"C_a1", 150.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 195.3772370769628}, {"TAC2_before_a", 150.0},
      {"TAC2_after_a", 100.0}, {"TAC2_a[y]", 0.03730891512152654}, {"Bproj0_a", 436.91550981595043},
      {"Bproj_a", -554.7016072910092}, {"NRec_star", 761.8664561829768}, {"lambda", 0.15},
      {"TAB2", 5.005596337268229}}},
    {"revised_ec_final_none", "normal-season", {{"Bobs_a", 150.0}, {"NRecobs_a", 100.0}, {"min_a", 0.0},
      {"alpha_ad", 0.1}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 195.3772370769628},
      {"TAC2_before_a", 99.44326305897273}, {"TAC2_after_a", 111.14666666666666},
      {"TAC2_a[y]", 91.22030181145483}, {"Bproj0_a", 142.20803147352865}, {"Bproj_a", 289.67105649478935},
      {"NRec_star", 202.2231761632394}, {"lambda", 0.15}, {"TAB2", 18.683045271718225}}},
    {"lambda_gamma_above_r_y", "normal-season", {{"r_sur", 0.05}, {"r_com", 0.05}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 581.4892616082285},
      {"TAC2_before_a", 368.7236971162302}, {"TAC2_after_a", 362.5}, {"TAC2_a[y]", 362.5},
      {"Bproj0_a", 249.39720363383805}, {"Bproj_a", 2775.292738137604}, {"NRec_star", 0.0},
      {"lambda", 0.12227001388253089}, {"TAB2", 42.09587864416436}}},
    {"lambda_gamma_equals_r_y", "normal-season", {{"r_sur", 0.12227001388253089},
      {"r_com", 0.12227001388253089}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 581.4892616082285},
      {"TAC2_before_a", 368.7236971162302}, {"TAC2_after_a", 362.5}, {"TAC2_a[y]", 362.5},
      {"Bproj0_a", 249.39720363383805}, {"Bproj_a", 2775.292738137604}, {"NRec_star", 0.0},
      {"lambda", 0.12227001388253089}, {"TAB2", 49.322880032417444}}},
    {"revised_bproj_at_ec", "normal-season", {{"Bobs_a", 350.0}, {"NRecobs_a", 100.0},
      {"avgw_a[2]", 9.197638373585534}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 195.3772370769628}, {"TAC2_before_a", 206.25},
      {"TAC2_after_a", 262.5}, {"TAC2_a[y]", 262.5}, {"Bproj0_a", 0.0}, {"Bproj_a", 300.0},
      {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 44.375}}},
    {"revised_arithmetic", "normal-season", {{"t", 2.1}, {"Bobs_a", 2283.0}, {"NRecobs_a", 170.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 332.41608558092565}, {"TAC2_before_a", 262.5},
      {"TAC2_after_a", 262.5}, {"TAC2_a[y]", 262.5}, {"Bproj0_a", 39.71959180145004},
      {"Bproj_a", 2788.821869502805}, {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 44.375}}},
    {"revised_tab_arithmetic", "normal-season", {{"t", 2.1}, {"Bobs_a", 382.0}, {"NRecobs_a", 280.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 534.3580529336566},
      {"TAC2_before_a", 270.7349467540736}, {"TAC2_after_a", 270.7349467540736},
      {"TAC2_a[y]", 270.7349467540736}, {"Bproj0_a", 316.4593217419291}, {"Bproj_a", 746.8948299426469},
      {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 45.61024201311104}}},
    {"revised_weights_arithmetic", "normal-season", {{"avgw_a[1]", 3.7}, {"Bobs_a", 1020.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 581.4892616082285},
      {"TAC2_before_a", 321.20369711623016}, {"TAC2_after_a", 321.20369711623016},
      {"TAC2_a[y]", 321.20369711623016}, {"Bproj0_a", 308.28860790461306}, {"Bproj_a", 1617.771673941235},
      {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 53.18055456743453}}},
    {"revised_ec_arithmetic", "normal-season", {{"avgw_a[1]", 3.7}, {"Bobs_a", 150.0}, {"NRecobs_a", 132.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 251.53898609969238}, {"TAC2_before_a", 150.0},
      {"TAC2_after_a", 116.66666666666666}, {"TAC2_a[y]", 139.33930439284438},
      {"Bproj0_a", 127.36749104331648}, {"Bproj_a", 289.66481446051796}, {"NRec_star", 258.94447394339414},
      {"lambda", 0.15}, {"TAB2", 25.900895658926657}}},
    {"revised_band_arithmetic", "normal-season", {{"Bobs_a", 302.0}, {"NRecobs_a", 105.0}},
     {{"lam", 0.0}, {"TAC_s[y]", 224.0}, {"NRec_bc_a[y-1]", 204.1525103617643}, {"TAC2_before_a", 152.25},
      {"TAC2_after_a", 252.25}, {"TAC2_a[y]", 247.33615035191235}, {"Bproj0_a", 62.227360488938395},
      {"Bproj_a", 395.08615035191235}, {"NRec_star", 0.0}, {"lambda", 0.15}, {"TAB2", 42.10042255278685}}},
    // clang-format on
};
// In the normal season the formula gives 368.72, but the revised TAC may exceed the initial one by
// at most 100, so 262.5 + 100 = 362.5 stands. This limit comes after the reduction floor: with a
// Bobs_a of 150 the initial TAC is 16.67, and TAC2_after_a is 116.67 although the floor alone
// would be 262.5.
class RuleRevisedAnchovy : public RuleTable {};
TEST_P(RuleRevisedAnchovy, StageValues) {
  // Bproj0_a, Bproj_a, NRec_star and lambda are written again by the final rule, so after a whole
  // pass they would be the final rule's. In the normal season Bproj_a is 2775.29 at this stage and
  // 2631.81 after the final one.
  check(until::revised);
}
INSTANTIATE_TEST_SUITE_P(Cases, RuleRevisedAnchovy, testing::ValuesIn(revised_cases), case_name<rule_case>);

// Final anchovy TAC and TAB: bounds and floor, maximum increase, the increase
// band B1..B2, blending band, exceptional circumstances, the capped increment.
// Expected values: tests/reference/tidra_reference.py --cases ("final" table).
const rule_case final_cases[] = {
    // clang-format off
    {"normal_season", "normal-season", {},
     {{"TAC3_before_a", 450.0}, {"TAC3_after_a", 422.5}, {"TAC3_a[y]", 422.5},
      {"Bproj0_a", 105.91891147053344}, {"Bproj_a", 2631.8144459742994}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 9.0}, {"TAB3", 68.375}}},
    {"low_biomass_season", "low-biomass-season", {},
     {{"TAC3_before_a", 351.17340758650363}, {"TAC3_after_a", 250.74074074074073},
      {"TAC3_a[y]", 250.74074074074073}, {"Bproj0_a", 280.3789963501937}, {"Bproj_a", 549.8129192936342},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 9.0},
      {"TAB3", 42.61111111111111}}},
    {"anchovy_floor_above_max", "normal-season", {{"max_a", 200.0}, {"Bobs_a", 500.0}},
     {{"TAC3_before_a", 200.0}, {"TAC3_after_a", 254.29417486826162}, {"TAC3_a[y]", 262.5},
      {"Bproj0_a", 547.2477092644228}, {"Bproj_a", 1121.6088770133126}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0}, {"TAB3", 44.375}}},
    {"revised_max_reduction_last_at_tier", "normal-season", {{"Bobs_a", 350.0}, {"NRecobs_a", 200.0},
      {"TAC_a_lastyear", 350.0}},
     {{"TAC3_before_a", 262.5}, {"TAC3_after_a", 262.5}, {"TAC3_a[y]", 262.5},
      {"Bproj0_a", 119.15877540435012}, {"Bproj_a", 510.56359626997033}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0}, {"TAB3", 44.375}}},
    {"revised_formula_below_initial", "normal-season", {{"NRecobs_a", 100.0}},
     {{"TAC3_before_a", 262.5}, {"TAC3_after_a", 322.5}, {"TAC3_a[y]", 322.5}, {"Bproj0_a", 0.0},
      {"Bproj_a", 2525.8955345037657}, {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15},
      {"temp", 9.0}, {"TAB3", 53.375}}},
    {"revised_band", "normal-season", {{"Bobs_a", 350.0}, {"NRecobs_a", 100.0}},
     {{"TAC3_before_a", 257.6652117369114}, {"TAC3_after_a", 257.6652117369114},
      {"TAC3_a[y]", 257.6652117369114}, {"Bproj0_a", 0.0}, {"Bproj_a", 391.4048208656202}, {"NRec_star", 0.0},
      {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0}, {"TAB3", 43.649781760536705}}},
    {"revised_ec", "normal-season", {{"Bobs_a", 150.0}, {"NRecobs_a", 100.0}},
     {{"TAC3_before_a", 150.0}, {"TAC3_after_a", 129.42375543023843}, {"TAC3_a[y]", 69.42375543023842},
      {"Bproj0_a", 52.95945573526672}, {"Bproj_a", 200.42248075652742}, {"NRec_star", 261.3764005692838},
      {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0}, {"TAB3", 15.413563314535763}}},
    {"revised_ec_lifted", "normal-season", {{"Bobs_a", 150.0}, {"NRecobs_a", 100.0}, {"C_a1", 60.0}},
     {{"TAC3_before_a", 150.0}, {"TAC3_after_a", 76.66666666666666}, {"TAC3_a[y]", 16.666666666666664},
      {"Bproj0_a", 198.5979590072502}, {"Bproj_a", -44.36555645358703}, {"NRec_star", 423.6199050423452},
      {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0}, {"TAB3", 7.5}}},
    {"anchovy_ec_R_below_quarter", "normal-season", {{"Bobs_a", 60.0}, {"NRecobs_a", 100.0}, {"C_a1", 200.0}},
     {{"TAC3_before_a", 150.0}, {"TAC3_after_a", 60.0}, {"TAC3_a[y]", 0.0}, {"Bproj0_a", 569.3141491541172},
      {"Bproj_a", -777.2361865729314}, {"NRec_star", 909.3605511584873}, {"B1", 900.0}, {"B2", 1400.0},
      {"lambda", 0.15}, {"temp", 0.0}, {"TAB3", 5.0}}},
    {"anchovy_ec_R_above_quarter", "normal-season", {{"Bobs_a", 60.0}, {"NRecobs_a", 100.0}, {"C_a1", 150.0}},
     {{"TAC3_before_a", 150.0}, {"TAC3_after_a", 60.03730891512153}, {"TAC3_a[y]", 0.03730891512152654},
      {"Bproj0_a", 436.91550981595043}, {"Bproj_a", -554.7016072910092}, {"NRec_star", 761.8664561829768},
      {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0}, {"TAB3", 5.005596337268229}}},
    {"revised_ec_final_none", "normal-season", {{"Bobs_a", 150.0}, {"NRecobs_a", 100.0}, {"min_a", 0.0},
      {"alpha_ad", 0.1}},
     {{"TAC3_before_a", 91.22030181145483}, {"TAC3_after_a", 91.22030181145483},
      {"TAC3_a[y]", 91.22030181145483}, {"Bproj0_a", 156.7241498802199}, {"Bproj_a", 304.1871749014806},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0},
      {"TAB3", 18.683045271718225}}},
    {"lambda_gamma_above_r_y", "normal-season", {{"r_sur", 0.05}, {"r_com", 0.05}},
     {{"TAC3_before_a", 450.0}, {"TAC3_after_a", 422.5}, {"TAC3_a[y]", 422.5},
      {"Bproj0_a", 105.91891147053344}, {"Bproj_a", 2631.8144459742994}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.12227001388253089}, {"temp", 7.336200832951853},
      {"TAB3", 49.43207947711621}}},
    {"lambda_gamma_equals_r_y", "normal-season", {{"r_sur", 0.12227001388253089},
      {"r_com", 0.12227001388253089}},
     {{"TAC3_before_a", 450.0}, {"TAC3_after_a", 422.5}, {"TAC3_a[y]", 422.5},
      {"Bproj0_a", 105.91891147053344}, {"Bproj_a", 2631.8144459742994}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.12227001388253089}, {"temp", 7.336200832951853},
      {"TAB3", 56.6590808653693}}},
    {"final_increase_band", "normal-season", {{"Bobs_a", 1000.0}, {"NRecobs_a", 200.0}},
     {{"TAC3_before_a", 269.18645154833195}, {"TAC3_after_a", 310.9385026024444},
      {"TAC3_a[y]", 310.9385026024444}, {"Bproj0_a", 107.35508091102047}, {"Bproj_a", 1291.570738270809},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 7.265775390366656},
      {"TAB3", 51.640775390366656}}},
    {"final_below_increase_band", "normal-season", {{"Bobs_a", 500.0}},
     {{"TAC3_before_a", 364.6178520309481}, {"TAC3_after_a", 358.3236971162302},
      {"TAC3_a[y]", 358.3236971162302}, {"Bproj0_a", 256.6453143355001}, {"Bproj_a", 831.0064820843899},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 9.0},
      {"TAB3", 58.74855456743453}}},
    {"final_blend", "normal-season", {{"Bobs_a", 200.0}, {"NRecobs_a", 320.0}, {"alpha_ad", 2.0}},
     {{"TAC3_before_a", 450.0}, {"TAC3_after_a", 206.29629629629628}, {"TAC3_a[y]", 414.9861495259345},
      {"Bproj0_a", 105.91891147053344}, {"Bproj_a", 314.36738545288404}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 10.0}, {"TAB3", 36.94444444444444}}},
    {"final_ec", "normal-season", {{"Bobs_a", 320.0}, {"NRecobs_a", 320.0}, {"C_a1", 60.0},
      {"alpha_ad", 2.0}},
     {{"TAC3_before_a", 450.0}, {"TAC3_after_a", 332.5}, {"TAC3_a[y]", 355.32819300992765},
      {"Bproj0_a", 251.55741474251693}, {"Bproj_a", 215.94442574938523}, {"NRec_star", 637.2006071966144},
      {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 10.0}, {"TAB3", 55.875}}},
    {"final_literal_blend", "normal-season", {{"Bobs_a", 215.0}, {"NRecobs_a", 109.0}},
     {{"TAC3_before_a", 150.28544431412055}, {"TAC3_after_a", 150.28544431412055},
      {"TAC3_a[y]", 150.28544431412058}, {"Bproj0_a", 76.28731163218504}, {"Bproj_a", 303.03142030286256},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 4.263256414560601e-15},
      {"TAB3", 27.542816647118084}}},
    {"tab_ads_binding", "normal-season", {{"TAB_ads", 5.0}},
     {{"TAC3_before_a", 450.0}, {"TAC3_after_a", 422.5}, {"TAC3_a[y]", 422.5},
      {"Bproj0_a", 105.91891147053344}, {"Bproj_a", 2631.8144459742994}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 5.0}, {"TAB3", 64.375}}},
    {"tab_ads_negative", "normal-season", {{"TAB_ads", -2.0}, {"Bobs_a", 500.0}, {"NRecobs_a", 200.0}},
     {{"TAC3_before_a", 262.5}, {"TAC3_after_a", 262.5}, {"TAC3_a[y]", 262.5},
      {"Bproj0_a", 119.15877540435012}, {"Bproj_a", 693.5199431532399}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.15}, {"temp", -2.0}, {"TAB3", 42.375}}},
    {"final_bproj_at_B1", "normal-season", {{"Bobs_a", 1000.0}, {"NRecobs_a", 200.0},
      {"avgw_a[2]", 8.03210037796173}},
     {{"TAC3_before_a", 269.18645154833195}, {"TAC3_after_a", 269.18645154833195},
      {"TAC3_a[y]", 269.18645154833195}, {"Bproj0_a", 107.35508091102047}, {"Bproj_a", 900.0},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 1.0029677322497916},
      {"TAB3", 45.37796773224979}}},
    {"final_bproj_at_B2", "normal-season", {{"Bobs_a", 1000.0}, {"NRecobs_a", 200.0},
      {"avgw_a[2]", 13.098745091456747}},
     {{"TAC3_before_a", 269.18645154833195}, {"TAC3_after_a", 322.5}, {"TAC3_a[y]", 322.5},
      {"Bproj0_a", 107.35508091102047}, {"Bproj_a", 1400.0}, {"NRec_star", 0.0}, {"B1", 900.0},
      {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 9.0}, {"TAB3", 53.375}}},
    {"final_bproj_at_ec", "normal-season", {{"Bobs_a", 1000.0}, {"NRecobs_a", 200.0}, {"maxinc2_a", 2.0},
      {"avgw_a[2]", 1.952126721767707}},
     {{"TAC3_before_a", 269.18645154833195}, {"TAC3_after_a", 264.5}, {"TAC3_a[y]", 264.5},
      {"Bproj0_a", 107.35508091102047}, {"Bproj_a", 300.0}, {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0},
      {"lambda", 0.15}, {"temp", 0.3}, {"TAB3", 44.675}}},
    {"revised_arithmetic", "normal-season", {{"t", 2.1}, {"Bobs_a", 2283.0}, {"NRecobs_a", 170.0}},
     {{"TAC3_before_a", 315.8419291720684}, {"TAC3_after_a", 322.5}, {"TAC3_a[y]", 322.5}, {"Bproj0_a", 0.0},
      {"Bproj_a", 2749.102277701355}, {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15},
      {"temp", 9.0}, {"TAB3", 53.375}}},
    {"revised_tab_arithmetic", "normal-season", {{"t", 2.1}, {"Bobs_a", 382.0}, {"NRecobs_a", 280.0}},
     {{"TAC3_before_a", 330.89826825497886}, {"TAC3_after_a", 330.7349467540736},
      {"TAC3_a[y]", 330.7349467540736}, {"Bproj0_a", 210.25209634480194}, {"Bproj_a", 640.6876045455197},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 9.0},
      {"TAB3", 54.61024201311104}}},
    {"revised_weights_arithmetic", "normal-season", {{"avgw_a[1]", 3.7}, {"Bobs_a", 1020.0}},
     {{"TAC3_before_a", 392.58229647539247}, {"TAC3_after_a", 381.20369711623016},
      {"TAC3_a[y]", 381.20369711623016}, {"Bproj0_a", 191.7333115640672}, {"Bproj_a", 1501.216377600689},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 9.0},
      {"TAB3", 62.18055456743453}}},
    {"revised_ec_arithmetic", "normal-season", {{"avgw_a[1]", 3.7}, {"Bobs_a", 150.0}, {"NRecobs_a", 132.0}},
     {{"TAC3_before_a", 154.160509793368}, {"TAC3_after_a", 154.160509793368},
      {"TAC3_a[y]", 139.33930439284438}, {"Bproj0_a", 120.57372573764432}, {"Bproj_a", 282.8710491548458},
      {"NRec_star", 263.8124220021803}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0},
      {"TAB3", 25.900895658926657}}},
    {"final_band_arithmetic", "normal-season", {{"Bobs_a", 967.0}, {"NRecobs_a", 200.0}},
     {{"TAC3_before_a", 267.4117848816653}, {"TAC3_after_a", 306.4641718195765},
      {"TAC3_a[y]", 306.4641718195765}, {"Bproj0_a", 110.48792693695997}, {"Bproj_a", 1254.4531879824292},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 6.5946257729364754},
      {"TAB3", 50.969625772936475}}},
    {"revised_band_arithmetic", "normal-season", {{"Bobs_a", 302.0}, {"NRecobs_a", 105.0}},
     {{"TAC3_before_a", 247.33615035191235}, {"TAC3_after_a", 247.33615035191235},
      {"TAC3_a[y]", 247.33615035191235}, {"Bproj0_a", 0.0}, {"Bproj_a", 332.85878986297394},
      {"NRec_star", 0.0}, {"B1", 900.0}, {"B2", 1400.0}, {"lambda", 0.15}, {"temp", 0.0},
      {"TAB3", 42.10042255278685}}},
    // clang-format on
};
// The final TAC may exceed the revised one by at most 60, so the normal season's 450 is cut to
// 362.5 + 60 = 422.5. Where exceptional circumstances or the maximum would put it below the
// revised TAC, that TAC is the floor: in anchovy_floor_above_max the bounded value is 200 and the
// increase band gives 254.29, but the result is 262.5.
class RuleFinalAnchovy : public RuleTable {};
// From B1 = 900 to B2 = 1400 of projected biomass the TAC moves from its formula value to the full
// increase. With Bproj_a at 1291.57 the weight is 391.57 / 500 = 0.78314, so 269.186 + 0.78314 *
// (322.5 - 269.186) = 310.94. At B1 exactly the result is still 269.186, and at B2 exactly it is
// 322.5. The two rows on the ends use an avgw_a[2] chosen so that the projection comes out as
// 900.0 and 1400.0.
TEST_P(RuleFinalAnchovy, StageValues) {
  // The final rule is the last to write these values, so the state after the pass is already the
  // one wanted.
  check(until::final_rule);
}
// The added bycatch, temp, is lambda times the increase, capped by TAB_ads: 0.15 * 60 = 9 is below
// the cap of 10, while a cap of 5 gives 5 and a negative one of -2 gives -2, taking TAB3 below
// TAB2. In final_literal_blend two equal values are blended and the result is one last-bit step
// higher, so temp is 4.26e-15 and not 0. Rewriting the blend in an algebraically equal form can
// change that row.
INSTANTIATE_TEST_SUITE_P(Cases, RuleFinalAnchovy, testing::ValuesIn(final_cases), case_name<rule_case>);

// The limits of whole passes, among them inputs with a zero divisor that no
// step divides by (the step that would divide does not run).
// Expected values: tests/reference/tidra_reference.py --cases ("limits" table).
const rule_case limit_cases[] = {
    // clang-format off
    {"normal_season", "normal-season", {},
     {{"TAC_s[y]", 224.0}, {"TAC1_a[y]", 262.5}, {"TAC2_a[y]", 362.5}, {"TAC3_a[y]", 422.5},
      {"TAB1", 37.09587864416436}, {"TAB2", 59.375}, {"TAB3", 68.375}}},
    {"low_biomass_season", "low-biomass-season", {},
     {{"TAC_s[y]", 44.0}, {"TAC1_a[y]", 90.74074074074073}, {"TAC2_a[y]", 190.74074074074073},
      {"TAC3_a[y]", 250.74074074074073}, {"TAB1", 14.201688467614636}, {"TAB2", 33.61111111111111},
      {"TAB3", 42.61111111111111}}},
    {"final_literal_blend", "normal-season", {{"Bobs_a", 215.0}, {"NRecobs_a", 109.0}},
     {{"TAC_s[y]", 224.0}, {"TAC1_a[y]", 58.074074074074076}, {"TAC2_a[y]", 150.28544431412055},
      {"TAC3_a[y]", 150.28544431412058}, {"TAB1", 12.100717843252164}, {"TAB2", 27.54281664711808},
      {"TAB3", 27.542816647118084}}},
    {"zero_EC_s_not_divided", "normal-season", {{"EC_s", 0.0}},
     {{"TAC_s[y]", 224.0}, {"TAC1_a[y]", 262.5}, {"TAC2_a[y]", 362.5}, {"TAC3_a[y]", 422.5},
      {"TAB1", 37.09587864416436}, {"TAB2", 59.375}, {"TAB3", 68.375}}},
    {"zero_bstar_span_floor_above", "normal-season", {{"Bstar", 400.0}, {"EC_s", 400.0}},
     {{"TAC_s[y]", 224.0}, {"TAC1_a[y]", 262.5}, {"TAC2_a[y]", 362.5}, {"TAC3_a[y]", 422.5},
      {"TAB1", 37.09587864416436}, {"TAB2", 59.375}, {"TAB3", 68.375}}},
    {"zero_bstar_span_floor_not_binding", "normal-season", {{"Bstar", 400.0}, {"Bobs_s", 400.0},
      {"TAC_s_lastyear", 100.0}},
     {{"TAC_s[y]", 90.0}, {"TAC1_a[y]", 262.5}, {"TAC2_a[y]", 362.5}, {"TAC3_a[y]", 422.5},
      {"TAB1", 31.722138011504907}, {"TAB2", 59.375}, {"TAB3", 68.375}}},
    {"zero_EC_a_not_divided", "normal-season", {{"EC_a", 0.0}},
     {{"TAC_s[y]", 224.0}, {"TAC1_a[y]", 262.5}, {"TAC2_a[y]", 362.5}, {"TAC3_a[y]", 422.5},
      {"TAB1", 37.09587864416436}, {"TAB2", 59.375}, {"TAB3", 68.375}}},
    {"zero_anchovy_index_not_divided", "normal-season", {{"p", 0.0}, {"Bobs_a", 0.0}},
     {{"TAC_s[y]", 224.0}, {"TAC1_a[y]", 0.0}, {"TAC2_a[y]", 100.0}, {"TAC3_a[y]", 150.0}, {"TAB1", 5.0},
      {"TAB2", 20.0}, {"TAB3", 27.5}}},
    // clang-format on
};
// These rows mark how far a zero divisor can go unnoticed. With EC_s or EC_a at 0 a positive
// biomass is not below the threshold, so the ratio is not formed. With Bstar equal to EC_s the
// blend is skipped either because the biomass of the normal season lies above Bstar, or because
// last year's 100 gives a floor of 80, under the 90 already reached.
class RuleLimits : public RuleTable {};
TEST_P(RuleLimits, NineLimits) {
  // The sardine TAC is the topped-up one here: 44 for the low biomass season, where the sardine
  // table has 20.
  check(until::final_rule);
}
// In zero_anchovy_index_not_divided the initial TAC is 0 and the revised one 0 + 100. The final
// TAC is 150, within the limit of 160, and its bycatch is 20 + 0.15 * 50 = 27.5. Each row here has
// a counterpart among the stop cases in which the same divisor is reached.
INSTANTIATE_TEST_SUITE_P(Cases, RuleLimits, testing::ValuesIn(limit_cases), case_name<rule_case>);

// ----- TAC.out and the trace --------------------------------------------------

struct text_case {
  const char* name;
  const char* base;
  std::vector<named_value> changes;
  // The whole text of the summary, final newline included. Numbers appear with six significant
  // digits, so 37.09587864416436 reads 37.0959 and 190.7407 reads 190.741. These rows test order,
  // wording and format; the exact values are left to the other tables.
  const char* tac_out;
  // The lines in order, without newlines. Lines for exceptional circumstances come first, sardine
  // before anchovy, then the five of the final rule.
  std::vector<std::string> trace;
};

// Expected text: tests/reference/tidra_reference.py --cases (the "texts" of cases.json).
const text_case text_cases[] = {
    // clang-format off
    {"normal_season", "normal-season", {},
     "Sardine TAC: 224\n"
     "Initial anchovy TAC: 262.5\n"
     "Revised anchovy TAC: 362.5\n"
     "Final anchovy TAC: 422.5\n"
     "Additional season anchovy TAC: 60\n"
     "Initial sardine TAB: 37.0959\n"
     "Revised sardine TAB: 59.375\n"
     "Final sardine TAB: 68.375\n"
     "Additional season sardine TAB: 9\n",
     {
      "final TAC before: 450",
      "final TAC after max inc: 422.5",
      "Bproj: 105.919 2631.81",
      "900 2631.81 1400",
      "final TAC after: 422.5"}},
    {"low_biomass_season", "low-biomass-season", {},
     "Sardine TAC: 44\n"
     "Initial anchovy TAC: 90.7407\n"
     "Revised anchovy TAC: 190.741\n"
     "Final anchovy TAC: 250.741\n"
     "Additional season anchovy TAC: 60\n"
     "Initial sardine TAB: 14.2017\n"
     "Revised sardine TAB: 33.6111\n"
     "Final sardine TAB: 42.6111\n"
     "Additional season sardine TAB: 9\n",
     {
      "Sardine Exceptional Circumstances",
      "Anchovy Exceptional Circumstances",
      "final TAC before: 351.173",
      "final TAC after max inc: 250.741",
      "Bproj: 280.379 549.813",
      "900 549.813 1400",
      "final TAC after: 250.741"}},
    {"final_literal_blend", "normal-season", {{"Bobs_a", 215.0}, {"NRecobs_a", 109.0}},
     "Sardine TAC: 224\n"
     "Initial anchovy TAC: 58.0741\n"
     "Revised anchovy TAC: 150.285\n"
     "Final anchovy TAC: 150.285\n"
     "Additional season anchovy TAC: 2.84217e-14\n"
     "Initial sardine TAB: 12.1007\n"
     "Revised sardine TAB: 27.5428\n"
     "Final sardine TAB: 27.5428\n"
     "Additional season sardine TAB: 3.55271e-15\n",
     {
      "Anchovy Exceptional Circumstances",
      "final TAC before: 150.285",
      "final TAC after max inc: 150.285",
      "Bproj: 76.2873 303.031",
      "900 303.031 1400",
      "final TAC after: 150.285"}},
    {"final_increase_band", "normal-season", {{"Bobs_a", 1000.0}, {"NRecobs_a", 200.0}},
     "Sardine TAC: 224\n"
     "Initial anchovy TAC: 262.5\n"
     "Revised anchovy TAC: 262.5\n"
     "Final anchovy TAC: 310.939\n"
     "Additional season anchovy TAC: 48.4385\n"
     "Initial sardine TAB: 37.0959\n"
     "Revised sardine TAB: 44.375\n"
     "Final sardine TAB: 51.6408\n"
     "Additional season sardine TAB: 7.26578\n",
     {
      "final TAC before: 269.186",
      "final TAC after max inc: 269.186",
      "Bproj: 107.355 1291.57",
      "900 1291.57 1400",
      "final TAC after: 310.939"}},
    // clang-format on
};

// A separate fixture, since its rows carry text and not quantities. It runs one plain pass without
// run_until, because rules run again could add lines to the trace.
class RuleOutputText : public testing::TestWithParam<text_case> {};
TEST_P(RuleOutputText, TacOutAndTraceLines) {
  const text_case& c = GetParam();
  model_run r(inputs(c.base, c.changes));
  r.m.procedure_pass();
  // The additional season's lines are differences of the printed limits, final minus revised. In
  // final_literal_blend the bycatch line is therefore 3.55271e-15, the rounded TAB3 - TAB2, while
  // temp in the final table is 4.26e-15. Printing temp instead would fail this row.
  EXPECT_EQ(r.tac.str(), c.tac_out);
  // The line "after max inc" is taken before the increase band. For final_increase_band it shows
  // 269.186, where TAC3_after_a in the final table is 310.94; the band's effect appears first in
  // the last line. The middle line holds B1, Bproj_a and B2.
  EXPECT_EQ(r.trace.lines, c.trace);
}
INSTANTIATE_TEST_SUITE_P(Cases, RuleOutputText, testing::ValuesIn(text_cases), case_name<text_case>);

// A second pass in one run sets every limit afresh: the same block again, and
// the sardine top-up is added once, not twice.
TEST(RuleReportPassAgain, SecondPassRepeatsTheFirst) {
  // The low biomass season is needed because it has a top-up: in the normal season lam is 0, and a
  // top-up added twice would not show.
  model_run r(example("low-biomass-season"));
  r.m.procedure_pass();
  // Copied before the second pass, because the stream goes on growing: the second block is
  // appended to the first.
  const std::string first = r.tac.str();
  const double sardine = kit::value(r.m.season().TAC_s[r.m.season().y]);
  r.m.procedure_pass();
  EXPECT_EQ(r.tac.str(), first + first);
  // Checked on the value itself as well, since the text rounds to six digits. A pass that started
  // from the earlier 44 and not from a fresh 20 would show here.
  EXPECT_EQ(kit::value(r.m.season().TAC_s[r.m.season().y]), sardine);
}

// ----- where the procedure has no answer ----------------------------------------

std::string lower(std::string s) {
  // The lambda takes an unsigned char because tolower is undefined for negative values other than
  // EOF, and a plain char beyond ASCII may be negative.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

struct stop_case {
  const char* name;
  std::vector<named_value> changes;        // from the normal season
  // Fragments, each searched for on its own, so the wording and order of the message may change as
  // long as the input, the rule and the step are still named.
  std::vector<std::string> message_names;  // what the message must name (case aside)
};

// A divisor that is zero where its step divides by it, and limits that are
// not finite: the run stops (status 1) with a message naming the input or the
// limit and the step, and nothing reaches "TAC.out". The reference stops on
// the same inputs (tidra_reference.py --cases checks it).
const stop_case stop_cases[] = {
    // clang-format off
    {"zero_Bavg_a", {{"Bavg_a", 0.0}},
     {"Bavg_a", "initial anchovy"}},
    {"zero_NRecavg_a", {{"NRecavg_a", 0.0}},
     {"NRecavg_a", "revised anchovy", "index"}},
    {"zero_avgwc_a0", {{"avgwc_a0", 0.0}},
     {"avgwc_a0", "revised anchovy", "projection"}},
    {"zero_avgw_a1", {{"avgw_a[1]", 0.0}},
     {"avgw_a[1]", "revised anchovy", "projection"}},
    {"zero_EC_s_sardine_ec", {{"EC_s", 0.0}, {"Bobs_s", -10.0}},
     {"EC_s", "sardine", "exceptional"}},
    {"zero_bstar_span_blend", {{"Bstar", 400.0}, {"Bobs_s", 400.0}},
     {"Bstar", "EC_s", "sardine", "reduction"}},
    {"zero_EC_a_anchovy_ec", {{"EC_a", 0.0}, {"Bobs_a", -10.0}},
     {"EC_a", "initial anchovy", "exceptional"}},
    {"zero_anchovy_index_ec", {{"p", 0.0}, {"Bobs_a", 0.0}, {"C_a1", 100.0}},
     {"NRec_star", "revised anchovy", "exceptional"}},
    {"infinite_final_tac", {{"Bobs_a", 1e+308}, {"q", 1e+308}, {"max_a", 1e+308}, {"maxinc2_a", 1e+308}},
     {"Final anchovy TAC", "finite"}},
    {"infinite_sardine_tac", {{"TAC_s_lastyear", 1e+308}, {"maxred_s", -1.0}, {"tier_s", 1e+308}},
     {"Sardine TAC", "finite"}},
    // clang-format on
};

// Several rows are a limits row with one thing moved so that the division is reached. A Bobs_s of
// -10 lies below an EC_s of 0, so the ratio is formed. A Bobs_s of 400 with Bstar = EC_s = 400 and
// last year's 280 has a binding floor of 224 and needs the blend. A C_a1 of 100 turns
// zero_anchovy_index_not_divided into a stop that names NRec_star.
class RuleStops : public testing::TestWithParam<stop_case> {};
TEST_P(RuleStops, NamedStopAndNoLimitWritten) {
  const stop_case& c = GetParam();
  // Built outside the try block, so a stop during the preliminary calculations would not be taken
  // for the one expected from the pass. It also keeps r alive for the check of its output
  // afterwards.
  model_run r(inputs("normal-season", c.changes));
  try {
    r.m.procedure_pass();
    // Reached only if the pass returns. The failure does not leave the test, so the output is
    // still compared below. An exception of another type is not caught here and fails the test
    // through GoogleTest.
    ADD_FAILURE() << "the pass did not stop";
  } catch (const kit::run_stop& stop) {
    EXPECT_EQ(stop.status(), 1);
    for (const auto& name : c.message_names)
      EXPECT_NE(lower(stop.message()).find(lower(name)), std::string::npos)
          << "the message does not name " << name << ": " << stop.message();
  }
  // Holds only if the summary is written after every limit has been computed and found finite. The
  // infinite rows depend on it most: in infinite_sardine_tac a maxred_s of -1 doubles last year's
  // 1e308, past the largest double of about 1.8e308, and even the first line must not appear.
  EXPECT_EQ(r.tac.str(), "");
}
INSTANTIATE_TEST_SUITE_P(Cases, RuleStops, testing::ValuesIn(stop_cases), case_name<stop_case>);

}  // namespace
