#include "curve/sweep.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "outputs/csv_cells.h"

namespace curve {

const std::vector<swept_input>& sweepable_inputs() {
  // Inputs that reach the rules only through the projected biomass, and
  // the bycatch ratios, which set only the TABs.
  static const std::string projected =
      " reaches the thresholds of the rules only through the projected biomass: none to draw.";
  static const std::string tabs_only =
      " sets only the bycatch allowances (the TABs of the CSV), not the TACs.";
  static const std::vector<swept_input> inputs = {
      {"Bobs_s", "sardine biomass of last year's survey", "as in the input files", ""},
      {"Bobs_a", "anchovy biomass of last year's survey", "as in the input files", ""},
      {"NRecobs_a", "anchovy recruitment of this year's recruit survey", "numbers", "NRecobs_a" + projected},
      {"NRecobs_s", "sardine recruitment of this year's recruit survey", "as in the input files", ""},
      {"C_a0", "catch of anchovy recruits this year", "numbers", "C_a0" + projected},
      {"t", "time term of the back-calculation of anchovy recruitment", "months", "t" + projected},
      {"TAC_s_lastyear", "last year's sardine TAC", "as in the input files", ""},
      {"TAC_a_lastyear", "last year's anchovy TAC", "as in the input files", ""},
      {"C_a1", "catch of one-year-old anchovy", "numbers", "C_a1" + projected},
      {"r_sur", "bycatch ratio of juvenile sardine to anchovy in the survey", "ratio", "r_sur" + tabs_only},
      {"r_com", "bycatch ratio of juvenile sardine to anchovy in the commercial catch", "ratio",
       "r_com" + tabs_only},
  };
  return inputs;
}

const swept_input* find_sweepable(const std::string& name) {
  for (const auto& in : sweepable_inputs())
    if (in.name == name) return &in;
  return nullptr;
}

std::string refusal(const std::string& name) {
  std::string names;
  for (const auto& in : sweepable_inputs()) names += (names.empty() ? "" : ", ") + in.name;
  std::string why;
  if (name == "current_y")
    why = "current_y is the year: it fixes the year's index and no limit follows it";
  else if (std::find(tidra::constraint_names().begin(), tidra::constraint_names().end(), name) !=
           tidra::constraint_names().end())
    why = name + " is a control parameter of TIDRA_Constraints.dat, not a survey input";
  else
    why = "\"" + name + "\" is not an input of the procedure";
  return "Error: " + why + "; the input to sweep is one of " + names;
}

double sweep_point(const sweep_range& range, int i) {
  if (i <= 0) return range.from;
  if (i >= range.steps) return range.to;
  const double span = range.to - range.from;
  const double n = static_cast<double>(range.steps);
  // (to - from) × i overflows where the span is near the largest double:
  // then the fraction i / N comes first, and the product stays within the span.
  const double x = std::isfinite(span * n) ? range.from + span * static_cast<double>(i) / n
                                           : range.from + span * (static_cast<double>(i) / n);
  // Rounding never takes a point outside the range.
  return std::clamp(x, range.from, range.to);
}

std::vector<step> sweep(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                        const sweep_range& range) {
  tidra::survey season = s;
  double* const field = tidra::survey_field(season, input);
  std::vector<step> steps;
  if (field == nullptr || range.steps < 1) return steps;
  steps.reserve(static_cast<std::size_t>(range.steps) + 1);
  tidra::evaluator procedure;
  for (int i = 0; i <= range.steps; ++i) {
    step st;
    st.x = sweep_point(range, i);
    *field = st.x;
    const tidra::evaluation ev = procedure.evaluate(c, season, tidra::evaluation_options{.trace = false});
    st.ok = ev.ok;
    if (ev.ok)
      st.limits = ev.value.limits;
    else
      st.cause = tidra::error_cause(ev.failure.message);
    steps.push_back(std::move(st));
  }
  return steps;
}

double own_value(const tidra::survey& s, const std::string& input) {
  tidra::survey season = s;
  const double* const field = tidra::survey_field(season, input);
  return field == nullptr ? 0.0 : *field;
}

std::vector<threshold> thresholds(const std::string& input, const tidra::constraints& c) {
  std::vector<threshold> t;
  if (input == "Bobs_s") {
    t = {{"EC_s", c.EC_s}, {"Bstar", c.Bstar}};
  } else if (input == "Bobs_a") {
    t = {{"EC_a", c.EC_a}, {"EC_a + Delta", c.EC_a + transition_band}};
  } else if (input == "NRecobs_s") {
    t = {{"Crit_Rec", critical_recruitment}};
  } else if (input == "TAC_s_lastyear") {
    t = {{"tier_s", c.tier_s}};
  } else if (input == "TAC_a_lastyear") {
    t = {{"tier_a", c.tier_a}};
  }
  std::stable_sort(t.begin(), t.end(), [](const threshold& a, const threshold& b) { return a.x < b.x; });
  return t;
}

}  // namespace curve
