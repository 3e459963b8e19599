// The rule's curve: the nine limits of one season evaluated again and again
// with one input stepped from one value to another (or two inputs over a
// grid), every other input as the season has it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tidra/procedure.h"

namespace curve {

// What the numbers of an input measure, for the words of its axis.
enum class unit_kind {
  mass,      // biomasses, catches in weight, TACs and their bounds: the --units of the chart
  numbers,   // recruitments and catches in numbers
  months,    // the time term
  ratio,     // the bycatch ratios
  fraction,  // shares and weights between 0 and 1
  factor,    // factors of the formulas
  weight,    // average weights of one fish
  year,      // the current year, which fixes the year's index
};

// An input a curve can step through, with the words its axis carries.
struct swept_input {
  std::string name;         // as in the input files' order ("Bobs_a", "maxinc1_a", "avgw_a[1]")
  bool control = false;     // a control parameter of TIDRA_Constraints.dat, not a survey input
  std::string description;  // what it is, in plain words ("anchovy biomass of last year's survey")
  unit_kind unit = unit_kind::mass;
  std::string note;  // for an input with no threshold of its own: how it reaches the limits
};

// The input as a title names it: shorter where it can be ("last year's
// anchovy survey biomass"), else "the " and its description.
std::string title_words(const swept_input& input);

// The inputs that can be swept: the survey inputs in the order of
// "TIDRA_Survey.dat" but `current_y`, which only fixes the year's index, then
// the control parameters in the order of "TIDRA_Constraints.dat".
const std::vector<swept_input>& sweepable_inputs();

// The input of that name, or nullptr; `refusal` says why a name is not one
// (the year, an unknown name), with the names that are.
const swept_input* find_sweepable(const std::string& name);
std::string refusal(const std::string& name);

// The words of any of the 38 inputs of the two files: the sweepable ones
// and the year `current_y`, which no sweep takes; nullptr for a name that
// is no input. Pages that show every input read their words here.
const swept_input* described_input(const std::string& name);

// One of the nine limits, named as tidra-batch's columns name it and in the
// words of "TAC.out".
struct limit {
  std::string name;   // "TAC3_a"
  std::string words;  // "Final anchovy TAC"
  double tidra::tac_limits::*value = nullptr;
  bool tab = false;  // a bycatch allowance, not a TAC
};
// The nine, in the order of "TAC.out".
const std::vector<limit>& all_limits();
const limit* find_limit(const std::string& name);
// The four TACs a chart draws unless told otherwise.
const std::vector<std::string>& default_limits();

// From `from` to `to` in `steps` equal steps: steps + 1 points, both ends
// included. Point i is from + (to − from) × i / steps, except that point 0 is
// `from` and point `steps` is `to`, exactly; where (to − from) × steps would
// overflow, from + (to − from) × (i / steps). Every point is finite and lies
// in [from, to] when from and to − from are finite.
struct sweep_range {
  double from = 0;
  double to = 0;
  int steps = 0;
};
double sweep_point(const sweep_range& range, int i);
// Whether the range's points are each a double of its own: a span holding
// fewer doubles than points would give rows that repeat one value.
bool points_apart(const sweep_range& range);

// The limits at one point, or the cause the procedure could not give them.
struct step {
  double x = 0;
  bool ok = false;
  tidra::tac_limits limits;
  std::string cause;       // when not ok: the evaluation's message in one line, without "Error: "
  std::uint64_t path = 0;  // the branches the rules took there (path_of); 0 when not ok
  bool refined = false;    // a point the refinement added between two points of the grid
};

// The branches the rules took in an evaluation, one bit each: which bound
// held, which floor, band, increase limit and exceptional-circumstances
// scaling applied, and whether that scaling reached 0. Two points with the
// same path lie on the same smooth piece of every limit.
std::uint64_t path_of(const tidra::result& r);

// The season with `input` set to `value` (in the constraints or the survey).
void set_input(tidra::constraints& c, tidra::survey& s, const std::string& input, double value);
// The value the season itself has for `input`.
double own_value(const tidra::constraints& c, const tidra::survey& s, const std::string& input);

// Evaluates the season at every point of the range with `input` set to it.
std::vector<step> sweep(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                        const sweep_range& range);

// The grid's steps with the breakpoints added: wherever two neighbouring
// steps took different paths, points are added by bisection until the change
// of path lies between two points less than `precision` × (to − from) apart,
// so that a jump is drawn vertical at its place and a kink at its own; and
// each of `exact` inside the range is evaluated at that value and at the
// doubles on both sides of it. The result is in order of x; the added steps
// are marked `refined`.
inline constexpr double refinement_precision = 1e-12;
std::vector<step> refine(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                         const sweep_range& range, const std::vector<step>& grid,
                         const std::vector<double>& exact = {});

// A value of the swept input at which the rules change course.
struct threshold {
  std::string label;  // "EC_a + Delta"
  double x = 0;
};

// The thresholds the rules compare the swept input with, lowest first:
// EC_s and Bstar for the sardine biomass, EC_a and EC_a + Delta for the
// anchovy biomass, Crit_Rec for the sardine recruitment (the top-up under
// sardine exceptional circumstances), the tiers for last year's TACs; and,
// for those control parameters, the season's values they are compared with
// (the sardine biomass for EC_s and Bstar, the anchovy biomass for EC_a,
// last year's TACs for the tiers). The anchovy recruitment, the catches and
// the time term reach the rules only through the projected biomass: they
// have none of their own.
std::vector<threshold> thresholds(const std::string& input, const tidra::constraints& c,
                                  const tidra::survey& s);

// The width of the anchovy transition band above EC_a and the critical
// sardine recruitment, fixed by the procedure.
inline constexpr double transition_band = tidra::band_width;
inline constexpr double critical_recruitment = tidra::critical_recruitment;

// A sweep of two inputs over a grid: `x` steps through `x_range` and, at
// every one of its points, `y` through `y_range`. Cell (i, j) is the season
// with x at point i and y at point j; `cells` holds them row by row of y
// (index j × (x steps + 1) + i).
struct grid_sweep {
  std::string x, y;
  sweep_range x_range, y_range;
  std::vector<step> cells;
  // The quantities the rules compare with their thresholds, at every cell:
  // see `contour_quantities`.
  std::vector<std::vector<double>> quantities;
  const step& at(int i, int j) const {
    return cells[static_cast<std::size_t>(j) * static_cast<std::size_t>(x_range.steps + 1) +
                 static_cast<std::size_t>(i)];
  }
};
grid_sweep sweep_grid(const tidra::constraints& c, const tidra::survey& s, const std::string& x,
                      const sweep_range& x_range, const std::string& y, const sweep_range& y_range);

// A quantity the rules compare with a threshold, for the contour lines of a
// heat map: where it crosses its threshold, a rule changes course.
// The contours fall into families, each drawn in a colour and a dash of its
// own: the surveys and last year's TACs against their thresholds, the
// projected biomass of the revised rule, that of the final rule against EC_a
// and EC_a + Delta, and against the ends of its increase band.
enum class contour_family { survey, revised_projection, final_projection, increase_band };
struct contour_quantity {
  std::string label;                // "projected biomass of the final rule = B1"
  std::vector<std::string> limits;  // the limits that follow it
  contour_family family = contour_family::survey;
};
// The contours: biomass against EC_s and Bstar, the anchovy survey biomass
// against EC_a and EC_a + Delta, the projected biomass of the revised and of
// the final rule against EC_a and EC_a + Delta (and B1 and B2 in the final
// rule), the sardine recruitment against Crit_Rec, last year's TACs against
// the tiers. `grid_sweep::quantities[k][cell]` is quantity k minus its
// threshold at that cell (0 where the cell could not be evaluated).
const std::vector<contour_quantity>& contour_quantities();

}  // namespace curve
