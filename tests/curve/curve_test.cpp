// The sweep, its CSV and its chart, on seasons held in memory: the points of
// a range, the CSV's values against the library's own evaluation bit for
// bit, the error cells, the thresholds of each input, and where the chart
// puts its lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "curve/chart.h"
#include "curve/rule_chart.h"
#include "curve/sweep.h"
#include "curve/table.h"
#include "support/example_seasons.h"
#include "support/sweep_names.h"
#include "tidra/format.h"
#include "tidra/procedure.h"
#include "tidra/schema.h"

namespace {

using example_seasons::normal_survey;
// Returns the constraints by value, so a test can change a field of its copy without touching the
// season another test starts from.
tidra::constraints normal_constraints() {
  return example_seasons::constraints();
}

// Collects characters into a cell and closes it at a comma outside quotes. Empty cells are kept,
// so n commas outside quotes give n + 1 cells. The quotes themselves are dropped, and an opening
// quote needs its closing one on the same line.
std::vector<std::string> split(const std::string& line) {
  // The cells of a CSV line whose only quoted cell is the last.
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      cell += line.substr(i + 1, end - i - 1);
      // Leaves i on the closing quote, and the loop's own increment steps past it. A comma inside
      // the quotes is therefore never seen as a separator.
      i = end;
    } else if (line[i] == ',') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  // The last cell has no comma after it. It is pushed even when empty, so a row that ends in a
  // comma still yields its empty error cell.
  cells.push_back(cell);
  return cells;
}

// getline drops the newline and gives no extra empty line for one at the end of the text, so the
// size of the result is the number of rows.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Parses a whole cell as a double. from_chars ignores the locale and rounds correctly, so a number
// printed with enough digits comes back bit for bit. An empty cell, or text left over after the
// number, fails the test but still returns a value, since gtest's ASSERT macros cannot be used in
// a function that returns one.
double read_back(const std::string& cell) {
  double v = 0;
  const auto r = std::from_chars(cell.data(), cell.data() + cell.size(), v);
  EXPECT_EQ(r.ec, std::errc{}) << cell;
  EXPECT_EQ(r.ptr, cell.data() + cell.size()) << cell;
  return v;
}

TEST(SweepPoints, BothEndsExactAndEveryPointInOrder) {
  struct range_case {
    double from, to;
    int steps;
  };
  // Ranges whose ends a product of the step would miss by a bit.
  for (const range_case rc : std::vector<range_case>{{0, 4000, 400},
                                                     {0.1, 0.7, 3},
                                                     {0.1, 0.3, 7},
                                                     {-2.5, 1e-3, 9},
                                                     {1e-9, 3e9, 1},
                                                     {17.38, 20.1, 1000}}) {
    const curve::sweep_range r{rc.from, rc.to, rc.steps};
    // Exact equality is meant here and on the next line: the ends must be the given doubles
    // themselves, not values that rounding brings close to them.
    EXPECT_EQ(curve::sweep_point(r, 0), rc.from);
    EXPECT_EQ(curve::sweep_point(r, rc.steps), rc.to);
    // Strictly rising also rules out two neighbouring points that round to the same double.
    for (int i = 1; i <= rc.steps; ++i) EXPECT_LT(curve::sweep_point(r, i - 1), curve::sweep_point(r, i));
  }
  const curve::sweep_range r{0, 4000, 400};
  // N steps give N + 1 points, because both ends are included: 400 steps, 401 points.
  EXPECT_EQ(curve::sweep(normal_constraints(), normal_survey(), "Bobs_a", r).size(), 401u);
  // The spacing is 4000 / 400 = 10, so point 210 is exactly 2100, which is the normal season's own
  // Bobs_a.
  EXPECT_EQ(curve::sweep_point(r, 210), 2100);
}

TEST(SweepPoints, ThePointsOfAWideRangeAreFiniteAndWithinIt) {
  struct range_case {
    double from, to;
    int steps;
  };
  // (to - from) × i overflows for these, but to - from does not.
  constexpr double most = std::numeric_limits<double>::max();
  // The largest double is about 1.8e308. In the first case 1e308 × 2 is already past it at point
  // 2; in the second the span, 1.7e308, still fits, but twice it does not.
  for (const range_case rc : std::vector<range_case>{
           {0, 1e308, 3}, {-1e308, 7e307, 7}, {0, most, 1000000}, {-most / 2, most / 2, 999}}) {
    const curve::sweep_range r{rc.from, rc.to, rc.steps};
    // Starts below every finite double, so the rising check holds for point 0 without a special
    // case.
    double before = -std::numeric_limits<double>::infinity();
    for (int i = 0; i <= rc.steps; ++i) {
      const double x = curve::sweep_point(r, i);
      // ASSERT leaves the test at the first bad point. With EXPECT, the case of a million steps
      // could print a failure for each of its points.
      ASSERT_TRUE(std::isfinite(x)) << i;
      ASSERT_GE(x, rc.from) << i;
      ASSERT_LE(x, rc.to) << i;
      ASSERT_GT(x, before) << i;
      before = x;
    }
    EXPECT_EQ(curve::sweep_point(r, rc.steps), rc.to);
  }
  // Where nothing overflows, the points are those of from + (to − from) × i / N.
  const curve::sweep_range r{0, 4000, 400};
  // Whole multiples of 10 are exact in a double, so the comparison needs no tolerance.
  for (int i = 0; i <= 400; ++i) EXPECT_EQ(curve::sweep_point(r, i), 10.0 * i);
}

// Every step of the CSV, read back, is the library's evaluation of the
// season with the input at that point, to the last bit.
void expect_csv_is_the_library(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                               const curve::sweep_range& r) {
  const std::string csv = curve::curve_csv(input, curve::sweep(c, s, input, r));
  const auto rows = lines(csv);
  // One header row plus r.steps + 1 points: 400 steps make 402 rows. A mismatch returns from this
  // helper before a row that does not exist is indexed, though the calling test goes on.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(r.steps) + 2);
  EXPECT_EQ(rows[0], input + ",TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add,error");
  for (int i = 0; i <= r.steps; ++i) {
    // Row 0 is the header, so step i stands in row i + 1.
    const auto cells = split(rows[static_cast<std::size_t>(i) + 1]);
    // Eleven cells: the input's value, nine limits and the error.
    ASSERT_EQ(cells.size(), 11u) << rows[static_cast<std::size_t>(i) + 1];
    const double x = read_back(cells[0]);
    // Comparing bits is stricter than ==, which takes 0 and -0 as equal. It also shows that the
    // printed text loses nothing of the point.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(curve::sweep_point(r, i)));
    // Fresh copies for each step, so that the value set at one point cannot remain for the next.
    // Both are needed because the input may belong to either structure.
    tidra::constraints at_c = c;
    tidra::survey at = s;
    curve::set_input(at_c, at, input, x);
    const tidra::evaluation ev = tidra::evaluate(at_c, at);
    // A point the library refuses must leave cells 1 to 9 empty and give some cause in cell 10.
    // What the cause says is tested elsewhere.
    if (!ev.ok) {
      for (std::size_t k = 1; k < 10; ++k) EXPECT_EQ(cells[k], "");
      EXPECT_NE(cells[10], "");
      continue;
    }
    const tidra::tac_limits& l = ev.value.limits;
    // The order here must follow the header's columns, since the values are matched by position:
    // expected[k] belongs to cells[k + 1].
    const double expected[] = {l.TAC_s, l.TAC1_a, l.TAC2_a, l.TAC3_a, l.TAC_add_a,
                               l.TAB1,  l.TAB2,   l.TAB3,   l.TAB_add};
    for (std::size_t k = 0; k < 9; ++k)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(read_back(cells[k + 1])),
                std::bit_cast<std::uint64_t>(expected[k]))
          << input << " = " << cells[0] << ", column " << k + 1;
    EXPECT_EQ(cells[10], "");
  }
}

TEST(SweepCsv, ValuesAreTheLibrarysEvaluationForTheExamples) {
  const auto c = normal_constraints();
  // A season with both biomasses under their thresholds, 300 below EC_s = 400 and 250 below EC_a =
  // 300, so the sweeps that use it run under exceptional circumstances unless the swept input
  // lifts them.
  tidra::survey low = normal_survey();
  low.Bobs_s = 300;
  low.Bobs_a = 250;
  expect_csv_is_the_library(c, normal_survey(), "Bobs_a", {0, 4000, 400});
  expect_csv_is_the_library(c, normal_survey(), "Bobs_s", {0, 3000, 300});
  expect_csv_is_the_library(c, normal_survey(), "NRecobs_a", {0, 1000, 250});
  expect_csv_is_the_library(c, low, "Bobs_a", {0, 1000, 200});
  // Steps of 0.5 pass over Crit_Rec = 17.38 between 17 and 17.5, so rows on both sides of it are
  // compared.
  expect_csv_is_the_library(c, low, "NRecobs_s", {0, 40, 80});
  expect_csv_is_the_library(c, low, "TAC_a_lastyear", {0, 700, 70});
}

TEST(SweepCsv, ValuesAreTheLibrarysEvaluationForGeneratedSeasons) {
  // The fixed seed repeats the same seasons on each run with a given standard library, so a
  // failure can be reproduced. Adding or moving a draw below changes all the values drawn after
  // it.
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto& inputs = curve::sweepable_inputs();
  for (int n = 0; n < 12; ++n) {
    tidra::constraints c = normal_constraints();
    tidra::survey s = normal_survey();
    c.EC_a = 100 + 600 * u(rng);
    c.EC_s = 100 + 800 * u(rng);
    // The draw is not negative, so Bstar does not fall below EC_s here. The order of the two
    // assignments matters, because this one reads the EC_s just drawn.
    c.Bstar = c.EC_s + 1500 * u(rng);
    c.maxred_a = u(rng) * 0.5;
    s.Bobs_s = 3000 * u(rng);
    s.Bobs_a = 3000 * u(rng);
    s.NRecobs_a = 800 * u(rng);
    s.NRecobs_s = 40 * u(rng);
    s.TAC_a_lastyear = 600 * u(rng);
    // n walks through the inputs from the start of the list; the remainder begins again if the
    // list holds fewer than twelve.
    const std::string& input = inputs[static_cast<std::size_t>(n) % inputs.size()].name;
    const double own = curve::own_value(c, s, input);
    // Spans the season's own value, and the added 1 on each side keeps the range from being empty
    // when that value is 0: it is then -1 to 1. An own value of 2100 gives 629 to 3571.
    expect_csv_is_the_library(c, s, input, {own * 0.3 - 1, own * 1.7 + 1, 37});
  }
}

// The steps of a sweep, evaluated many at a time, are those of each point
// evaluated alone: limits bit for bit, path and cause; for every input, on
// a span that reaches 0 (where some divide) and crosses its thresholds.
curve::step alone(tidra::constraints c, tidra::survey s, const std::string& input, double x) {
  // c and s are parameters taken by value, so setting the input here changes nothing for the
  // caller.
  curve::set_input(c, s, input, x);
  // The trace is not compared, so it is switched off. The limits and stages are expected to be the
  // same without it.
  const tidra::evaluation ev = tidra::evaluate(c, s, {.trace = false});
  curve::step st;
  st.x = x;
  st.ok = ev.ok;
  if (ev.ok) {
    // On failure the limits and the path keep the defaults of a new step. step_differences
    // compares them as well, so a failed step of a sweep must also carry those defaults and no
    // leftover numbers.
    st.limits = ev.value.limits;
    st.path = curve::path_of(ev.value);
  } else {
    // The step holds the cause drawn from the message and not the message itself, so the expected
    // one is reduced in the same way before they are compared.
    st.cause = tidra::error_cause(ev.failure.message);
  }
  return st;
}

// Returns an empty string when the steps agree, and otherwise names what differs. Compared with
// "", a failure then prints the differing fields at once.
std::string step_differences(const curve::step& got, const curve::step& want) {
  std::string diff;
  if (std::bit_cast<std::uint64_t>(got.x) != std::bit_cast<std::uint64_t>(want.x)) diff += " x";
  if (got.ok != want.ok || got.cause != want.cause) diff += " cause " + got.cause + " / " + want.cause;
  if (got.path != want.path) diff += " path";
  // The table gives a member pointer for each limit, so one loop reads the same field from both
  // steps. A limit added to the table is compared without a change here.
  for (const auto& f : tidra::limit_fields)
    if (std::bit_cast<std::uint64_t>(got.limits.*f.value) !=
        std::bit_cast<std::uint64_t>(want.limits.*f.value))
      diff += std::string(" ") + f.name;
  return diff;
}

TEST(SweepSteps, EveryInputsStepsAreThoseOfEachPointAlone) {
  tidra::survey low = normal_survey();
  low.Bobs_s = 300;
  low.Bobs_a = 250;
  // The first season lies above the sardine and anchovy thresholds and the second below them, so
  // an input is swept in both regimes.
  for (const tidra::survey& s : {normal_survey(), low}) {
    for (const auto& in : curve::sweepable_inputs()) {
      const double own = curve::own_value(normal_constraints(), s, in.name);
      // For an own value that is not negative, the range starts at 0 and has its middle just past
      // that value; the added 1 keeps it from being empty at 0. An own value of 2100 gives 0 to
      // 4201.
      const curve::sweep_range range{0.0, 2.0 * own + 1.0, 53};
      const std::vector<curve::step> steps = curve::sweep(normal_constraints(), s, in.name, range);
      // 53 steps give 54 points. The size must hold before the loop indexes steps by i.
      ASSERT_EQ(steps.size(), 54u) << in.name;
      for (int i = 0; i <= range.steps; ++i)
        EXPECT_EQ(step_differences(steps[static_cast<std::size_t>(i)],
                                   alone(normal_constraints(), s, in.name, curve::sweep_point(range, i))),
                  "")
            << in.name << " step " << i;
    }
  }
}

// The same for a grid's cells and the quantities of its contours.
TEST(SweepSteps, AGridsCellsAndQuantitiesAreThoseOfEachCellAlone) {
  // 21 points along x, 125 apart, and 7 along y, 200 apart. The y input is a constraint and the x
  // input a survey value, so the two axes change different structures.
  const curve::sweep_range xr{0, 2500, 20}, yr{0, 1200, 6};
  const auto g = curve::sweep_grid(normal_constraints(), normal_survey(), "Bobs_a", xr, "EC_a", yr);
  ASSERT_EQ(g.cells.size(), 21u * 7u);
  for (int j = 0; j <= yr.steps; ++j) {
    tidra::constraints c = normal_constraints();
    // Set once for a row. The loop over x changes only copies of the survey, so c stays right for
    // the whole row.
    c.EC_a = curve::sweep_point(yr, j);
    for (int i = 0; i <= xr.steps; ++i) {
      // Quantities are stored row by row with x running fastest: cell (3, 2) is at 2 × 21 + 3 =
      // 45.
      const std::size_t k = static_cast<std::size_t>(j) * 21 + static_cast<std::size_t>(i);
      const double x = curve::sweep_point(xr, i);
      EXPECT_EQ(step_differences(g.at(i, j), alone(c, normal_survey(), "Bobs_a", x)), "") << i << " " << j;
      tidra::survey s = normal_survey();
      s.Bobs_a = x;
      const tidra::evaluation ev = tidra::evaluate(c, s, {.trace = false});
      // g.quantities and tidra::thresholds share their order, so q indexes both. Reordering one
      // without the other would compare a quantity with the wrong row.
      for (std::size_t q = 0; q < std::size(tidra::thresholds); ++q) {
        const auto& row = tidra::thresholds[q];
        // The expected value is the signed distance from the threshold, positive above it, so a
        // contour lies where the sign changes. A cell that cannot be evaluated is expected to hold
        // 0.
        const double want =
            ev.ok ? row.quantity_value(c, s, ev.value.stages) - row.threshold_value(c, s, ev.value.stages)
                  : 0.0;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(g.quantities[q][k]), std::bit_cast<std::uint64_t>(want))
            << row.quantity << " = " << row.threshold << " at " << i << " " << j;
      }
    }
  }
}

TEST(SweepCsv, AStepWithAZeroDivisorGetsItsCauseAndNoNumbers) {
  // Bstar equal to EC_s: the sardine blend between them divides by zero,
  // and only at a biomass of exactly 400, where the floor binds.
  tidra::constraints c = normal_constraints();
  c.Bstar = c.EC_s;
  // The spacing is 10, so 400 is hit exactly, at step 40. A grid that passed over it would show no
  // failure at all.
  const auto steps = curve::sweep(c, normal_survey(), "Bobs_s", {0, 3000, 300});
  std::size_t failed = 0;
  for (const auto& st : steps)
    if (!st.ok) {
      ++failed;
      EXPECT_EQ(st.x, 400);
      EXPECT_EQ(st.cause, "the sardine maximum-reduction blend divides by Bstar - EC_s, which is 0");
    }
  // One failure alone: the neighbours at 390 and 410 must be evaluated although Bstar equals EC_s
  // there too.
  EXPECT_EQ(failed, 1u);
  const auto rows = lines(curve::curve_csv("Bobs_s", steps));
  // Step 40 is row 41, after the header. The ten commas enclose nine empty limits, and the cause
  // is quoted because it contains a comma itself.
  EXPECT_EQ(rows[41],
            "400,,,,,,,,,,\"the sardine maximum-reduction blend divides by Bstar - EC_s, which is 0\"");
  // The row after the failure holds numbers again, so an error does not end the sweep.
  EXPECT_EQ(rows[42].substr(0, 4), "410,");
  // Bavg_a zero: no step at all can be evaluated.
  c = normal_constraints();
  c.Bavg_a = 0;
  // The divisor does not depend on the swept Bobs_a, so the cause is the same at 0, 5 and 10.
  for (const auto& st : curve::sweep(c, normal_survey(), "Bobs_a", {0, 10, 2})) {
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.cause, "the initial anchovy TAC divides by Bavg_a, which is 0");
  }
}

TEST(SweepInputs, EveryInputButTheYearAndUnknownNamesAreRefused) {
  EXPECT_NE(curve::find_sweepable("Bobs_a"), nullptr);
  EXPECT_NE(curve::find_sweepable("r_com"), nullptr);
  EXPECT_NE(curve::find_sweepable("beta"), nullptr);
  EXPECT_NE(curve::find_sweepable("avgw_a[2]"), nullptr);
  EXPECT_EQ(curve::find_sweepable("current_y"), nullptr);
  // Names are matched with their case: bobs_a is not Bobs_a.
  EXPECT_EQ(curve::find_sweepable("bobs_a"), nullptr);
  // An input that is a list is swept one element at a time, so avgw_a[2] is accepted and the bare
  // name is refused.
  EXPECT_EQ(curve::find_sweepable("avgw_a"), nullptr);
  // The tail shared by both refusals. It is built by the helper, so the expected messages need no
  // list of names written out here.
  const std::string names = sweep_names();
  EXPECT_EQ(curve::refusal("current_y"),
            "Error: current_y is the year: it fixes the year's index and no limit follows it" + names);
  EXPECT_EQ(curve::refusal("bobs_a"), "Error: \"bobs_a\" is not an input of the procedure" + names);
  // Every input of the two files but the year is on offer, and each is one
  // the library can set: in the survey or in the constraints, as its kind says.
  std::vector<std::string> all = tidra::survey_names();
  // Relies on the year being the first survey name. If that order changed, this would remove
  // another input and the comparison at the end would fail.
  all.erase(all.begin());  // current_y
  all.insert(all.end(), tidra::constraint_names().begin(), tidra::constraint_names().end());
  std::vector<std::string> offered;
  for (const auto& in : curve::sweepable_inputs()) {
    offered.push_back(in.name);
    tidra::survey s;
    tidra::constraints c;
    // A field lookup returns null for a name its structure lacks. With the next line, this shows
    // that a name is found in exactly the structure its control flag tells.
    EXPECT_EQ(tidra::survey_field(s, in.name) != nullptr, !in.control) << in.name;
    EXPECT_EQ(tidra::constraint_field(c, in.name) != nullptr, in.control) << in.name;
  }
  // Comparing whole lists also checks the order, survey inputs before constraints, and would show
  // a name offered twice.
  EXPECT_EQ(offered, all);
}

// For a survey input the lines stand at the control values it is compared with. For a control
// parameter the comparison is solved the other way round: Bobs_a = 2100 meets EC_a + Delta, with
// Delta 100, where EC_a is 2000.
TEST(SweepThresholds, EachInputGetsTheValuesTheRulesCompareItWith) {
  tidra::constraints c = normal_constraints();
  c.Bstar = 350;  // below EC_s: the lines come lowest first
  // Joins label and value in the order returned, so a wrong order fails as well as a wrong value.
  // It captures c by reference and therefore sees the Bstar set above.
  const auto label_list = [&](const std::string& input) {
    std::string s;
    for (const auto& t : curve::thresholds(input, c, normal_survey()))
      s += t.label + "=" + curve::shortest(t.x) + ";";
    return s;
  };
  EXPECT_EQ(label_list("Bobs_s"), "Bstar=350;EC_s=400;");
  EXPECT_EQ(label_list("Bobs_a"), "EC_a=300;EC_a + Delta=400;");
  EXPECT_EQ(label_list("NRecobs_s"), "Crit_Rec=17.38;");
  EXPECT_EQ(label_list("TAC_s_lastyear"), "tier_s=300;");
  EXPECT_EQ(label_list("TAC_a_lastyear"), "tier_a=350;");
  // An input that no rule compares with a threshold gets an empty list, not an error.
  EXPECT_EQ(label_list("NRecobs_a"), "");
  EXPECT_EQ(label_list("r_sur"), "");
  // The control parameters that are thresholds: the season's values they meet.
  EXPECT_EQ(label_list("EC_a"), "Bobs_a - Delta=2000;Bobs_a=2100;");
  EXPECT_EQ(label_list("EC_s"), "Bobs_s=1500;");
  EXPECT_EQ(label_list("Bstar"), "Bobs_s=1500;");
  EXPECT_EQ(label_list("tier_a"), "TAC_a_lastyear=400;");
  EXPECT_EQ(label_list("tier_s"), "TAC_s_lastyear=280;");
  EXPECT_EQ(label_list("beta"), "");
}

TEST(SweepThresholds, TheBandWidthAndTheCriticalRecruitmentAreTheRules) {
  // The increase band sits 500 and 1000 above EC_a + Delta.
  tidra::constraints c = normal_constraints();
  // 123.25 is a sum of powers of two and so exact in binary. The expected sums below can then be
  // compared with ==.
  c.EC_a = 123.25;
  const auto ev = tidra::evaluate(c, normal_survey());
  ASSERT_TRUE(ev.ok);
  EXPECT_EQ(ev.value.stages.B1, (c.EC_a + curve::transition_band) + 500);
  EXPECT_EQ(ev.value.stages.B2, (c.EC_a + curve::transition_band) + 1000);
  // Under sardine exceptional circumstances the top-up factor reaches 1.2
  // just above Crit_Rec and not at it.
  tidra::survey s = normal_survey();
  s.Bobs_s = 300;
  // The next double above the critical value: the closest a season can come to it from above.
  s.NRecobs_s = std::nextafter(curve::critical_recruitment, 100.0);
  const auto above = tidra::evaluate(normal_constraints(), s);
  // A relative step of 1e-9 below the critical value, about 1.7e-8 at 17.38. The factor must still
  // be under 1.2 there, so the threshold is pinned closely from both sides.
  s.NRecobs_s = curve::critical_recruitment * (1 - 1e-9);
  const auto below = tidra::evaluate(normal_constraints(), s);
  ASSERT_TRUE(above.ok && below.ok);
  EXPECT_EQ(above.value.stages.lam, 1.2);
  EXPECT_LT(below.value.stages.lam, 1.2);
}

TEST(ChartText, SpecialCharactersAndBadBytesAreMadeSafe) {
  // All five characters that XML reserves are escaped, quotes included, so the result can stand in
  // an attribute as well as in text.
  EXPECT_EQ(curve::xml_text("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  // Valid UTF-8 beyond ASCII passes through unchanged.
  EXPECT_EQ(curve::xml_text("Bahía/été"), "Bahía/été");
  // A byte that cannot be part of UTF-8 becomes U+FFFD, the three bytes EF BF BD, and the text
  // around it stays. In the cases below the replacement is made per bad byte, so a wrong sequence
  // of three bytes gives three of them.
  EXPECT_EQ(curve::xml_text(std::string("x\xff") + "y"), "x\xEF\xBF\xBDy");
  EXPECT_EQ(curve::xml_text(std::string("\xC3")), "\xEF\xBF\xBD");                  // cut short
  EXPECT_EQ(curve::xml_text(std::string("\xC0\xAF")), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong '/'
  EXPECT_EQ(curve::xml_text(std::string("\xED\xA0\x80")),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  // A control character such as 0x01 is not allowed in XML 1.0 and is replaced, while a tab is
  // allowed and kept. The literal is split because a hex escape takes in all hex digits that
  // follow, and b is one.
  EXPECT_EQ(curve::xml_text(std::string("a\x01"
                                        "b\tc")),
            "a\xEF\xBF\xBD"
            "b\tc");
}

TEST(ChartTicks, RoundValuesInsideTheSpan) {
  const auto joined = [](const std::vector<double>& v) {
    std::string s;
    for (const double x : v) s += curve::shortest(x) + " ";
    return s;
  };
  // The third argument is the number of intervals aimed at: 4000 / 8 is 500, already a round step.
  EXPECT_EQ(joined(curve::nice_ticks(0, 4000, 8)), "0 500 1000 1500 2000 2500 3000 3500 4000 ");
  // 26 / 8 is 3.25, and the step becomes 5. The ends of the span are not round here, so the ticks
  // start at 20 and stop at 40, inside it.
  EXPECT_EQ(joined(curve::nice_ticks(17, 43, 8)), "20 25 30 35 40 ");
  // The last tick must print as plain 0. A step count that drifted would leave a tiny remainder or
  // a -0 in the text.
  EXPECT_EQ(joined(curve::nice_ticks(-2.5, 0.001, 8)), "-2.5 -2 -1.5 -1 -0.5 0 ");
  // In doubles 7 × 0.1 comes out just above 0.7, so a strict end test could lose the last tick.
  // Only the count is compared, not the digits of the values.
  EXPECT_EQ(curve::nice_ticks(0.1, 0.7, 8).size(), 7u);  // 0.1 to 0.7 by 0.1
  // An empty span has no step to choose and gives no ticks.
  EXPECT_TRUE(curve::nice_ticks(1, 1, 8).empty());
}

// The crafted chart: Bobs_a from 0 to 1000, EC_a 300, this season 250.
curve::chart_request crafted_chart(const std::string& directory) {
  tidra::constraints c = normal_constraints();
  tidra::survey s = normal_survey();
  s.Bobs_a = 250;
  curve::chart_request rq;
  // find_sweepable returns null for an unknown name, so it may be dereferenced here only because
  // Bobs_a is on offer.
  rq.input = *curve::find_sweepable("Bobs_a");
  rq.style.directory = directory;
  rq.range = {0, 1000, 100};
  rq.steps = curve::sweep(c, s, "Bobs_a", rq.range);
  rq.thresholds = curve::thresholds("Bobs_a", c, s);
  rq.own_value = 250;
  // The season's own limits come from an evaluation of their own and not from the nearest step, so
  // the marks are right even where no step falls on the own value.
  const auto own = tidra::evaluate(c, s);
  rq.own_ok = own.ok;
  rq.own_limits = own.value.limits;
  return rq;
}

// The words of the chart: every tag taken for a blank, blanks run together.
std::string words_of(const std::string& svg) {
  std::string out;
  bool in_tag = false;
  for (const char ch : svg) {
    // The flag is raised before the character is looked at and lowered after, so both angle
    // brackets of a tag turn into blanks. With either test moved, a bracket would reach the words.
    if (ch == '<') in_tag = true;
    const char shown = in_tag || ch == '\n' ? ' ' : ch;
    if (ch == '>') in_tag = false;
    // Drops a blank at the start or after another blank. "<b>a</b><i>b</i>" becomes "a b " with
    // one blank at the end, which lets a test search for a sentence with a blank on both sides.
    // Entities such as &apos; stay as they are.
    if (shown != ' ' || (!out.empty() && out.back() != ' ')) out += shown;
  }
  return out;
}

// Formats a pixel position with two decimals. The tests look for it as text in the SVG, so it must
// give the same digits as the chart does.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

TEST(Chart, ThresholdsAndTheSeasonsValueStandWhereTheyBelong) {
  const curve::chart_request rq = crafted_chart("examples/<x&y>");
  const std::string svg = curve::chart_svg(rq);
  const curve::plot_area area = curve::plot_area_of(rq);
  const double span = area.right - area.left;
  // Positions follow from the range 0 to 1000: 300 stands at 0.3 of the plot's width, 300 + 100 at
  // 0.4, and the season's 250 at 0.25.
  const std::string ec = px(area.left + 0.3 * span), band = px(area.left + 0.4 * span),
                    own = px(area.left + 0.25 * span);
  // The chart's own mapping must agree with this fraction of the width, since later tests use
  // x_position for the expected places.
  EXPECT_EQ(ec, px(curve::x_position(rq, 300)));
  for (const auto& [cls, x, label] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"threshold", ec, "EC_a = 300"},
           {"threshold", band, "EC_a + Delta = 400"},
           {"own-value", own, "this season: 250"}}) {
    // data-x and x1 are required to be the same text, so the place a reader of the attribute gets
    // is the place where the line is drawn.
    const std::string group = "<g class=\"" + cls + "\" data-x=\"" + x + "\"><line x1=\"" + x + "\"";
    const auto at = svg.find(group);
    ASSERT_NE(at, std::string::npos) << group;
    const auto end = svg.find("</g>", at);
    // Searches the group of this line alone. A label that had been put on another line would not
    // be accepted.
    EXPECT_NE(svg.substr(at, end - at).find(">" + label + "</text>"), std::string::npos) << label;
  }
  // The season's own TACs are marked on the curves at its value.
  EXPECT_NE(svg.find("<g id=\"own-limits\"><circle cx=\"" + own + "\""), std::string::npos);
  // The directory was chosen with <, & and > in it: they must appear escaped, and the next check
  // makes sure that the raw form is nowhere in the chart.
  EXPECT_NE(svg.find("working directory examples/&lt;x&amp;y&gt;"), std::string::npos);
  EXPECT_EQ(svg.find("<x&y>"), std::string::npos);
  EXPECT_NE(
      svg.find(">Anchovy biomass of last year&apos;s survey, Bobs_a (as in the input files)</tspan></text>"),
      std::string::npos);
  EXPECT_NE(svg.find(">TAC (as in the input files)</tspan></text>"), std::string::npos);
}

TEST(Chart, LinesOutsideTheSweepAreNamedAndNotDrawn) {
  curve::chart_request rq = crafted_chart("d");
  // Starts above both the season's value 250 and EC_a = 300, while EC_a + Delta = 400 stays
  // inside. One chart thus shows lines left out and a line still drawn.
  rq.range = {350, 1000, 65};
  // normal_survey differs from the crafted season only in Bobs_a, and that is the input being
  // swept, so the steps are the same for both.
  rq.steps = curve::sweep(normal_constraints(), normal_survey(), "Bobs_a", rq.range);
  const std::string svg = curve::chart_svg(rq);
  EXPECT_EQ(svg.find("<g class=\"own-value\""), std::string::npos);
  EXPECT_EQ(svg.find("<g id=\"own-limits\""), std::string::npos);
  const std::string words = words_of(svg);
  // The blanks around the sentence make it match as a whole, not as the end or start of a longer
  // one.
  EXPECT_NE(words.find(" This season&apos;s Bobs_a, 250, lies outside the sweep. "), std::string::npos)
      << words;
  EXPECT_NE(words.find(" Outside the sweep: EC_a = 300. "), std::string::npos) << words;
  EXPECT_NE(svg.find("<g class=\"threshold\" data-x=\"" + px(curve::x_position(rq, 400)) + "\">"),
            std::string::npos);
}

TEST(Chart, AFailedStepIsAGapNotANumber) {
  tidra::constraints c = normal_constraints();
  c.Bstar = c.EC_s;
  curve::chart_request rq;
  rq.input = *curve::find_sweepable("Bobs_s");
  // Nine points 100 apart, with the failing 400 among them and points on both sides of it.
  rq.range = {0, 800, 8};
  rq.steps = curve::sweep(c, normal_survey(), "Bobs_s", rq.range);
  rq.thresholds = curve::thresholds("Bobs_s", c, normal_survey());
  rq.own_value = 1500;
  const std::string svg = curve::chart_svg(rq);
  // The sardine curve: 0 to 300, a gap at 400, then 500 to 800.
  const std::string x400 = px(curve::x_position(rq, 400)), x300 = px(curve::x_position(rq, 300)),
                    x500 = px(curve::x_position(rq, 500));
  const auto at = svg.find("data-name=\"TAC_s\"><path d=\"M");
  ASSERT_NE(at, std::string::npos);
  // The fixed part searched for is 28 characters long, so 45 characters on is past the quote that
  // opens the path's data. The next quote from there closes it, provided the path is longer than
  // that, as with these points.
  const std::string path = svg.substr(at, svg.find("\"", at + 45) - at);
  EXPECT_EQ(path.find(x400 + " "), std::string::npos) << path;
  // The curve runs to 300 by a line command, and the next check wants a move command at 500. A
  // line to 500 would bridge the gap with values nobody evaluated.
  EXPECT_NE(path.find(" L" + x300 + " "), std::string::npos) << path;
  EXPECT_NE(path.find(" M" + x500 + " "), std::string::npos) << path;
  EXPECT_NE(svg.find("<g id=\"failed-steps\""), std::string::npos);
  EXPECT_NE(words_of(svg).find(" 1 of 9 steps could not be evaluated; the CSV names the cause. "),
            std::string::npos);
}

}  // namespace

namespace {

// The lowest and highest pixel rows of a curve's path, and its point count.
struct path_extent {
  // Start values beyond any pixel row, so that the first point replaces both. SVG rows grow
  // downwards: top is the smallest number and the highest value on the chart.
  double top = 1e9, bottom = -1e9;
  std::size_t points = 0;
};
path_extent extent_of(const std::string& svg, const std::string& series) {
  path_extent e;
  const auto at = svg.find("data-name=\"" + series + "\"><path d=\"");
  // A missing curve returns no points and the start values; the tests notice it by the point
  // count.
  if (at == std::string::npos) return e;
  const auto begin = svg.find("d=\"", at) + 3;
  std::istringstream in(svg.substr(begin, svg.find('"', begin) - begin));
  // "M x y L x y ...": a command glued to each x.
  for (std::string x, y; in >> x >> y;) {
    // Only y is converted. x still carries its command letter, as in "M10 20 L30 40", which gives
    // the rows 20 and 40.
    const double row = std::stod(y);
    e.top = std::min(e.top, row);
    e.bottom = std::max(e.bottom, row);
    ++e.points;
  }
  return e;
}

TEST(Chart, AFineSweepDrawsTheSameCurveWithFewPoints) {
  curve::chart_request coarse = crafted_chart("d");
  coarse.range = {0, 4000, 400};
  coarse.steps = curve::sweep(normal_constraints(), normal_survey(), "Bobs_a", coarse.range);
  curve::chart_request fine = coarse;
  fine.range = {0, 4000, 200000};
  fine.steps = curve::sweep(normal_constraints(), normal_survey(), "Bobs_a", fine.range);
  const std::string a = curve::chart_svg(coarse), b = curve::chart_svg(fine);
  // 200001 steps drawn point by point would need far more text than this, so the size shows that
  // the curves were thinned.
  EXPECT_LT(b.size(), 400000u);
  // The initial TAC lies at 0 and at its floor 262.5 on whole stretches:
  // both charts reach the same rows.
  const auto ea = extent_of(a, "TAC1_a"), eb = extent_of(b, "TAC1_a");
  // The coarse sweep is drawn with all of its 401 points, so thinning sets in only above that.
  EXPECT_EQ(ea.points, 401u);
  // The bound is 9760 points, against 200001 steps.
  EXPECT_LT(eb.points, 4u * 4 * 610);
  // The rows must be equal and not just near: thinning may drop points but must keep the curve's
  // highest and lowest.
  EXPECT_EQ(ea.top, eb.top);
  EXPECT_EQ(ea.bottom, eb.bottom);
}

}  // namespace

namespace {

TEST(ChartTicks, LargeValuesAreLabelledInScientificFormAndSmallOnesWithTheirDecimals) {
  curve::chart_request rq = crafted_chart("d");
  rq.input = *curve::find_sweepable("NRecobs_a");
  rq.range = {0, 4e6, 8};
  rq.steps = curve::sweep(normal_constraints(), normal_survey(), "NRecobs_a", rq.range);
  // The crafted chart's thresholds belong to Bobs_a and would be drawn on the wrong axis here.
  rq.thresholds = {};
  std::string svg = curve::chart_svg(rq);
  // The tag on both sides makes the label match whole. Without it, 0 would also be found at the
  // end of a longer number.
  for (const char* label : {">0</text>", ">5e+05</text>", ">1.5e+06</text>", ">4e+06</text>"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  rq.input = *curve::find_sweepable("r_sur");
  rq.range = {0.1, 0.3, 8};
  rq.steps = curve::sweep(normal_constraints(), normal_survey(), "r_sur", rq.range);
  svg = curve::chart_svg(rq);
  // Ticks 0.05 apart need two decimals, and all labels get the same number of them: 0.10, not 0.1.
  for (const char* label : {">0.10</text>", ">0.15</text>", ">0.30</text>"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
}

}  // namespace

namespace {

// Two neighbouring steps of a refined sweep around `x`: the last below it
// and the first at or above it.
std::pair<curve::step, curve::step> around(const std::vector<curve::step>& steps, double x) {
  // Strictly below on the left, at or above on the right: a step exactly at x is returned as the
  // second of the pair.
  for (std::size_t i = 1; i < steps.size(); ++i)
    if (steps[i - 1].x < x && steps[i].x >= x) return {steps[i - 1], steps[i]};
  ADD_FAILURE() << "no steps around " << x;
  // The failure has been recorded by now. The caller goes on with two default steps, so further
  // failures after this one mean nothing.
  return {};
}

TEST(Refinement, AJumpIsBracketedAtItsThresholdToThePrecision) {
  // The sardine TAC falls from the exceptional-circumstances rule to min_s
  // where Bobs_s reaches EC_s = 400; the grid (0 to 3000 in 7 steps) steps
  // over it and no threshold is given to evaluate exactly.
  const curve::sweep_range r{0, 3000, 7};
  // The spacing is about 428.6, so the jump at 400 falls between the first two points, 0 and
  // 428.6.
  const auto grid = curve::sweep(normal_constraints(), normal_survey(), "Bobs_s", r);
  const auto refined = curve::refine(normal_constraints(), normal_survey(), "Bobs_s", r, grid);
  const auto [below, above] = around(refined, 400);
  // The precision is relative to the span of the sweep, so the allowed bracket is 3000 times it.
  EXPECT_LE(above.x - below.x, 3000 * curve::refinement_precision);
  // A drop this large across so narrow a bracket is a jump and not a slope. The differing paths on
  // the next line show that a rule changed between the two steps.
  EXPECT_GT(below.limits.TAC_s - above.limits.TAC_s, 5);
  EXPECT_NE(below.path, above.path);
  // The grid's own steps are all there, in order, and only they are not refined.
  std::vector<double> kept;
  for (const auto& st : refined) {
    if (!st.refined) kept.push_back(st.x);
    EXPECT_TRUE(st.ok);
  }
  // The sizes must agree before the loop below reads kept at the grid's indices.
  ASSERT_EQ(kept.size(), grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) EXPECT_EQ(kept[i], grid[i].x);
  for (std::size_t i = 1; i < refined.size(); ++i) EXPECT_LT(refined[i - 1].x, refined[i].x);
  // The CSV of the refined sweep is the grid's.
  EXPECT_EQ(curve::curve_csv("Bobs_s", refined), curve::curve_csv("Bobs_s", grid));
}

TEST(Refinement, AKinkIsFoundAtItsPlace) {
  // Swept maxinc1_a: the revised TAC is the initial TAC + maxinc1_a until
  // the increase no longer binds, at the revised TAC that the rule gives
  // without the limit, minus the initial TAC.
  tidra::constraints free = normal_constraints();
  // Far above any increase in this season, so the limit does not bind and TAC2_a is what the rule
  // gives without it.
  free.maxinc1_a = 1e6;
  const auto unlimited = tidra::evaluate(free, normal_survey());
  ASSERT_TRUE(unlimited.ok);
  const double kink = unlimited.value.limits.TAC2_a - unlimited.value.limits.TAC1_a;
  // Keeps the kink well inside the sweep of 0 to 300. If the example season changed so that it
  // moved out, the test would stop here and not at a misleading bracket.
  ASSERT_GT(kink, 1);
  ASSERT_LT(kink, 299);
  const curve::sweep_range r{0, 300, 3};
  const auto refined = curve::refine(normal_constraints(), normal_survey(), "maxinc1_a", r,
                                     curve::sweep(normal_constraints(), normal_survey(), "maxinc1_a", r));
  const auto [below, above] = around(refined, kink);
  EXPECT_LE(above.x - below.x, 2 * 300 * curve::refinement_precision);
  EXPECT_LE(kink - below.x, 300 * curve::refinement_precision * 2);
  // Exact equality holds because the expected value is the same sum of the same two doubles.
  EXPECT_EQ(below.limits.TAC2_a, below.limits.TAC1_a + below.x);  // the limit binds below the kink
  EXPECT_EQ(above.limits.TAC2_a, unlimited.value.limits.TAC2_a);  // and not above it
}

TEST(Refinement, AThresholdIsEvaluatedAtItsValueAndTheDoublesBesideIt) {
  // At EC_a exactly neither the band nor exceptional circumstances apply:
  // the initial TAC stands at its floor there and only there.
  const curve::sweep_range r{0, 1000, 13};
  // Steps of about 76.9 put the nearest points at 230.8 and 307.7, so the grid alone does not
  // touch 300.
  const auto grid = curve::sweep(normal_constraints(), normal_survey(), "Bobs_a", r);
  // Two thresholds are passed: 300 lies in the sweep and must be evaluated exactly, 5000 lies
  // beyond its end and must add no step.
  const auto refined = curve::refine(normal_constraints(), normal_survey(), "Bobs_a", r, grid, {300, 5000});
  std::vector<double> at_floor;
  for (const auto& st : refined)
    if (st.x > 250 && st.x < 350 && st.limits.TAC1_a == 262.5) at_floor.push_back(st.x);
  EXPECT_EQ(at_floor, std::vector<double>{300});
  const auto [below, at] = around(refined, 300);
  // The neighbour is the largest double below 300, so the two sides of the threshold are one bit
  // apart.
  EXPECT_EQ(below.x, std::nextafter(300.0, 0.0));
  // On that side exceptional circumstances apply, and the TAC has already dropped from its floor
  // of 262.5.
  EXPECT_LT(below.limits.TAC1_a, 151);
  EXPECT_EQ(at.x, 300);
  for (const auto& st : refined) EXPECT_LE(st.x, 1000);  // 5000 lies outside
}

TEST(HeatMap, EveryCellIsTheLibrarysEvaluationAtItsPoint) {
  const curve::sweep_range xr{0, 2500, 10}, yr{0, 800, 8};
  curve::heatmap_request hm;
  hm.x = *curve::find_sweepable("Bobs_a");
  hm.y = *curve::find_sweepable("NRecobs_a");
  hm.grid = curve::sweep_grid(normal_constraints(), normal_survey(), "Bobs_a", xr, "NRecobs_a", yr);
  hm.limit = "TAC3_a";
  hm.own_x = 2100;
  hm.own_y = 320;
  const std::string svg = curve::heatmap_svg(hm);
  std::size_t cells = 0;
  // Walks over the rectangles from the start of the cell group, one search from behind the last.
  for (std::size_t at = svg.find("<rect x=", svg.find("id=\"cells\"")); at != std::string::npos;
       at = svg.find("<rect x=", at + 1)) {
    const auto attribute = [&](const std::string& name) {
      // Looks for name=" from this rectangle on; the 2 skips the equals sign and the quote.
      const auto begin = svg.find(name + "=\"", at) + name.size() + 2;
      return svg.substr(begin, svg.find('"', begin) - begin);
    };
    // A rectangle that closes before its first data-value is not a cell, so the walk is done. The
    // count after the loop shows if it ended too early.
    if (svg.find("data-value", at) > svg.find("/>", at)) break;  // past the cells
    tidra::survey s = normal_survey();
    // The point is read from the cell itself and evaluated anew, so a value put in the wrong cell
    // fails even if it occurs elsewhere on the map.
    s.Bobs_a = read_back(attribute("data-x"));
    s.NRecobs_a = read_back(attribute("data-y"));
    const auto ev = tidra::evaluate(normal_constraints(), s);
    ASSERT_TRUE(ev.ok);
    EXPECT_EQ(attribute("data-value"), curve::shortest(ev.value.limits.TAC3_a))
        << s.Bobs_a << " " << s.NRecobs_a;
    ++cells;
  }
  // 10 and 8 steps give 11 × 9 = 99 cells.
  EXPECT_EQ(cells, 11u * 9u);
  // The contour of the anchovy biomass at EC_a is the vertical line at 300.
  const auto contour =
      svg.find("<g class=\"contour\" data-name=\"anchovy biomass = EC_a\" data-family=\"0\"><path d=\"M");
  ASSERT_NE(contour, std::string::npos);
  EXPECT_NE(svg.find("id=\"own-point\""), std::string::npos);
}

// A square whose corners lie on alternate sides of a threshold (a saddle)
// is crossed twice: both of its segments are drawn.
TEST(HeatMap, ASaddleSquareGetsBothOfItsSegments) {
  curve::heatmap_request hm;
  hm.x = *curve::find_sweepable("Bobs_a");
  hm.y = *curve::find_sweepable("NRecobs_a");
  // One step on each axis gives two by two cells, which is a single square for the contours.
  hm.grid = curve::sweep_grid(normal_constraints(), normal_survey(), "Bobs_a", {0, 2500, 1}, "NRecobs_a",
                              {0, 800, 1});
  hm.limit = "TAC3_a";
  const auto& q = curve::contour_quantities();
  // The size of the list stands for "none found yet", so the first quantity that TAC3_a follows is
  // taken and later ones are not.
  std::size_t saddle = q.size();
  for (std::size_t k = 0; k < q.size(); ++k) {
    const bool follows = std::find(q[k].limits.begin(), q[k].limits.end(), "TAC3_a") != q[k].limits.end();
    if (follows && saddle == q.size()) {
      saddle = k;
      hm.grid.quantities[k] = {1, -1, -1, 1};  // cells (0,0), (1,0), (0,1), (1,1)
    } else {
      // Equal signs at all four corners mean no crossing, so the saddle is the one contour to be
      // drawn.
      hm.grid.quantities[k] = {1, 1, 1, 1};  // no contour
    }
  }
  ASSERT_LT(saddle, q.size());
  const std::string svg = curve::heatmap_svg(hm);
  const auto at = svg.find("<g class=\"contour\" data-name=\"" + q[saddle].label + "\"");
  ASSERT_NE(at, std::string::npos) << svg;
  const auto begin = svg.find(" d=\"", at) + 4;
  const std::string path = svg.substr(begin, svg.find('"', begin) - begin);
  // A segment is one move and one line, so two segments have two of each. Joining them into one
  // path would leave a single M.
  EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 2) << path;
  EXPECT_EQ(std::count(path.begin(), path.end(), 'L'), 2) << path;
}

TEST(HeatMap, ContourQuantitiesAreTheRulesComparisons) {
  // At the season's own point: each quantity minus its threshold.
  const auto g = curve::sweep_grid(normal_constraints(), normal_survey(), "Bobs_a", {2100, 2200, 1},
                                   "NRecobs_a", {320, 400, 1});
  const auto ev = tidra::evaluate(normal_constraints(), normal_survey());
  ASSERT_TRUE(ev.ok);
  const auto& q = curve::contour_quantities();
  const auto value = [&](const std::string& label) {
    // Index 0 is cell (0, 0), where the grid starts at the season's own Bobs_a = 2100 and
    // NRecobs_a = 320. The other cells exist because a sweep has at least one step.
    for (std::size_t k = 0; k < q.size(); ++k)
      if (q[k].label == label) return g.quantities[k][0];
    ADD_FAILURE() << label;
    return 0.0;
  };
  EXPECT_EQ(value("anchovy biomass = EC_a"), 2100 - 300);
  EXPECT_EQ(value("sardine biomass = Bstar"), 1500 - 1200);
  EXPECT_EQ(value("projected biomass (final) = B2"), ev.value.stages.Bproj_a - ev.value.stages.B2);
  EXPECT_EQ(value("projected biomass (revised) = EC_a"), ev.value.stages.Bproj_a_revised - 300);
}

// WCAG's relative luminance of an sRGB colour "#rrggbb".
double luminance(const std::string& hex) {
  double sum = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int c = 0; c < 3; ++c) {
    // Skips the # and takes two hex digits per channel: green, c = 1, starts at character 3.
    // Dividing by 255 maps ff to 1.
    const double v = std::stoi(hex.substr(1 + 2 * static_cast<std::size_t>(c), 2), nullptr, 16) / 255.0;
    // Undoes the sRGB transfer curve, which is linear near black, before the channels are
    // weighted, because luminance adds in linear light.
    sum += weights[c] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}

TEST(ChartStyle, EveryLimitHasItsOwnColourAndLineAtLeast3To1AgainstWhite) {
  std::vector<std::string> seen;
  for (const auto& l : curve::all_limits()) {
    const curve::line_style s = curve::style_of(l.name);
    // White has luminance 1, so the numerator is 1 + 0.05. A ratio of 3 allows the colour a
    // luminance of at most 1.05 / 3 - 0.05 = 0.3.
    EXPECT_GE(1.05 / (luminance(s.colour) + 0.05), 3.0) << l.name << " " << s.colour;
    // Two limits may share a colour if their dashes differ; what must be unique is the pair.
    const std::string key = std::string(s.colour) + "/" + s.dash;
    EXPECT_EQ(std::find(seen.begin(), seen.end(), key), seen.end()) << l.name;
    seen.push_back(key);
  }
}

TEST(ChartText, DefaultTitlesSayInWordsWhatIsDrawn) {
  const auto& bobs_a = *curve::find_sweepable("Bobs_a");
  // An empty list of limits stands for all of them.
  EXPECT_EQ(curve::default_title({}, bobs_a),
            "Sardine and anchovy TACs against last year's anchovy survey biomass");
  EXPECT_EQ(curve::default_title({"TAC3_a"}, bobs_a),
            "Final anchovy TAC against last year's anchovy survey biomass");
  // Several limits of one kind are joined under a plural, while a single one, as above, keeps its
  // own name.
  EXPECT_EQ(curve::default_title({"TAB1", "TAB2", "TAB_add"}, *curve::find_sweepable("maxinc2_a")),
            "Sardine TABs against the largest increase of the final over the revised anchovy TAC");
  EXPECT_EQ(curve::default_title({"TAB2", "TAB3"}, bobs_a),
            "Sardine TABs against last year's anchovy survey biomass");
  EXPECT_EQ(curve::default_title({"TAC2_a", "TAC3_a"}, bobs_a),
            "Anchovy TACs against last year's anchovy survey biomass");
  EXPECT_EQ(curve::default_title({"TAC_s", "TAB1"}, *curve::find_sweepable("t")),
            "Sardine TAC and initial sardine TAB against the time term of the back-calculation of anchovy "
            "recruitment");
  EXPECT_EQ(
      curve::default_title({"TAC2_a"}, bobs_a, curve::find_sweepable("NRecobs_a")),
      "Revised anchovy TAC over last year's anchovy survey biomass and this year's anchovy recruitment");
  EXPECT_EQ(curve::unit_words(curve::unit_kind::mass, ""), "as in the input files");
  EXPECT_EQ(curve::unit_words(curve::unit_kind::mass, "thousand t"), "thousand t");
  // The mass unit given by the user is ignored for counts, which would be mislabelled by it.
  EXPECT_EQ(curve::unit_words(curve::unit_kind::numbers, "thousand t"), "numbers");
}

TEST(RuleChart, InlineForAPageWithItsOwnIdsAndRefusalsAsExceptions) {
  curve::chart_style style;
  style.standalone = false;
  const std::string svg =
      curve::rule_chart_svg(normal_constraints(), normal_survey(), "Bobs_a", {0, 1000, 50}, style);
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the svg element.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);  // no XML declaration first
  // Without a prefix of its own, the chart derives one from the input, with the underscore turned
  // into a hyphen. Ids are shared by a whole HTML page, so two inline charts with the same id
  // could clip each other.
  EXPECT_NE(svg.find("<clipPath id=\"curve-Bobs-a-plot\">"), std::string::npos);
  EXPECT_NE(svg.find("clip-path=\"url(#curve-Bobs-a-plot)\""), std::string::npos);
  EXPECT_EQ(svg.find(" id=\"plot\""), std::string::npos);
  // The season is marked: Bobs_a 2100 lies outside, and the legend says so.
  EXPECT_NE(words_of(svg).find("This season&apos;s Bobs_a, 2100, lies outside the sweep."),
            std::string::npos);
  // A given prefix replaces the derived one.
  style.id_prefix = "a-";
  const std::string own =
      curve::rule_chart_svg(normal_constraints(), normal_survey(), "Bobs_a", {0, 4000, 50}, style);
  EXPECT_NE(own.find("<g id=\"a-own-limits\">"), std::string::npos);
  // A default style makes a file of its own, so the XML declaration must come first.
  curve::chart_style file;
  EXPECT_EQ(curve::rule_chart_svg(normal_constraints(), normal_survey(), "EC_a", {0, 500, 5}, file)
                .rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0),
            0u);
  EXPECT_THROW(curve::rule_chart_svg(normal_constraints(), normal_survey(), "current_y", {0, 1, 1}),
               std::invalid_argument);
  // Refused because the range is empty, and in the next case because it has no steps.
  EXPECT_THROW(curve::rule_chart_svg(normal_constraints(), normal_survey(), "Bobs_a", {1, 1, 1}),
               std::invalid_argument);
  EXPECT_THROW(curve::rule_chart_svg(normal_constraints(), normal_survey(), "Bobs_a", {0, 1, 0}),
               std::invalid_argument);
  // One unknown name is enough for a refusal, even beside a valid one.
  style.limits = {"TAC3_a", "TAC9_a"};
  EXPECT_THROW(curve::rule_chart_svg(normal_constraints(), normal_survey(), "Bobs_a", {0, 1, 1}, style),
               std::invalid_argument);
  // Clears the bad name again, so that the width is the one thing left to refuse below.
  style.limits = {};
  style.width = 300;
  EXPECT_THROW(curve::rule_chart_svg(normal_constraints(), normal_survey(), "Bobs_a", {0, 1, 1}, style),
               std::invalid_argument);
}

}  // namespace
