// The rule's curve: the nine limits of one season evaluated again and again
// with one survey input stepped from one value to another, every other input
// as the season has it.
#pragma once

#include <string>
#include <vector>

#include "tidra/procedure.h"

namespace curve {

// A survey input a curve can step through, with the words its axis carries.
struct swept_input {
  std::string name;         // as in the survey file ("Bobs_a")
  std::string description;  // what it is, for the axis ("anchovy biomass of last year's survey")
  std::string unit;         // "as in the input files", "numbers", "months", "ratio"
  std::string note;         // for an input with no threshold of its own: how it reaches the limits
};

// The inputs that can be swept, in the order of "TIDRA_Survey.dat": every
// survey input but `current_y`, which only fixes the year's index.
const std::vector<swept_input>& sweepable_inputs();

// The input of that name, or nullptr; `refusal` says why a name is not one
// (the year, a control parameter, an unknown name), with the names that are.
const swept_input* find_sweepable(const std::string& name);
std::string refusal(const std::string& name);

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

// The limits at one point, or the cause the procedure could not give them.
struct step {
  double x = 0;
  bool ok = false;
  tidra::tac_limits limits;
  std::string cause;  // when not ok: the evaluation's message in one line, without "Error: "
};

// Evaluates the season at every point of the range with `input` set to it.
std::vector<step> sweep(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                        const sweep_range& range);

// The value the season itself has for `input`.
double own_value(const tidra::survey& s, const std::string& input);

// A value of the swept input at which the rules change course.
struct threshold {
  std::string label;  // "EC_a + Delta"
  double x = 0;
};

// The thresholds the rules compare the swept input with, lowest first:
// EC_s and Bstar for the sardine biomass, EC_a and EC_a + Delta for the
// anchovy biomass, Crit_Rec for the sardine recruitment (the top-up under
// sardine exceptional circumstances), the tiers for last year's TACs. The
// anchovy recruitment, the catches and the time term reach the rules only
// through the projected biomass: they have none of their own.
std::vector<threshold> thresholds(const std::string& input, const tidra::constraints& c);

// The width of the anchovy transition band above EC_a and the critical
// sardine recruitment, fixed by the procedure.
inline constexpr double transition_band = 100.0;
inline constexpr double critical_recruitment = 17.38;

}  // namespace curve
