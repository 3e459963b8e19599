#include "common/season_story.h"

#include <cmath>
#include <sstream>

#include "explain/explanation.h"
#include "tidra/format.h"

namespace season_table {

namespace {

const char* side_of(double value, double threshold) {
  return value < threshold ? "below" : value > threshold ? "above" : "at";
}

explained from_record(const explain::explanation& e, const std::string& error) {
  explained x;
  x.limits.fill(std::numeric_limits<double>::quiet_NaN());
  x.flags.fill(-1);
  for (const auto& in : e.inputs)
    for (const auto& w : in.warnings) x.warnings.push_back(without_warning_prefix(w));
  x.json = explain::json_report(e);
  if (!e.ok()) {
    x.error = error;
    return x;
  }
  x.ok = true;
  for (std::size_t k = 0; k < limit_count; ++k) x.limits[k] = e.summary.*tidra::limit_fields[k].value;
  // The flags of the very season explained (the explanation keeps its
  // inputs): the same evaluation, the same bits.
  const tidra::limits_evaluation l = tidra::evaluate_limits(e.constraints, e.survey);
  for (std::size_t k = 0; k < x.flags.size(); ++k) x.flags[k] = l.ec.*tidra::flag_fields[k].value ? 1 : 0;
  for (const auto& story : e.limits)
    for (std::size_t i = 0; i < story.stages.size(); ++i) {
      const auto& st = story.stages[i];
      x.stages.push_back(
          {story.name, story.label, st.name, st.value, st.applies, st.why, i == story.decided_stage});
    }
  x.season = {e.values.y, e.values.gamma, e.values.r_y, e.values.Delta, e.values.EC_a_plus_Delta};
  for (const auto& b : e.biomass)
    for (const auto& t : b.thresholds)
      x.biomass.push_back({b.name, b.value, t.name, t.value, side_of(b.value, t.value)});
  return x;
}

}  // namespace

explained explain_season(const std::vector<std::pair<std::string, double>>& season,
                         const constraint_values& constraints, std::string (*shown)(double)) {
  tidra::season_inputs in;
  std::tie(in.c, in.s) = one_season(season, constraints);
  // The inputs as given (from no file), in the order of the two files.
  for (const auto& f : tidra::constraint_inputs) in.origins.push_back({f.name, f.of(in.c), "", 0, {}});
  for (const auto& f : tidra::survey_inputs) in.origins.push_back({f.name, f.of(in.s), "", 0, {}});
  const explain::explanation e = explain::explain_season(in, "");
  return from_record(e, e.failure ? failure_cause(*e.failure, in.c, in.s, shown) : "");
}

explained explain_directory(const std::string& directory, std::string (*shown)(double)) {
  // The reader's warnings stay with the inputs: nothing is written to the
  // error stream.
  const explain::explanation e = explain::explain_directory(directory);
  std::string error;
  if (e.read_error) {
    error = *e.read_error;
    if (error.rfind("Error: ", 0) == 0) error.erase(0, 7);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
  } else if (e.failure) {
    error = failure_cause(*e.failure, e.constraints, e.survey, shown);
  }
  return from_record(e, error);
}

namespace {
// A number as the program writes one (six significant digits).
std::string number_text(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}
}  // namespace

curve_points sweep_curve(const std::vector<std::pair<std::string, double>>& season,
                         const constraint_values& constraints, const std::string& input, double from,
                         double to, long long steps, std::string (*shown)(double)) {
  if (curve::find_sweepable(input) == nullptr) {
    std::string why = curve::refusal(input);
    if (why.rfind("Error: ", 0) == 0) why.erase(0, 7);
    throw input_error(why);
  }
  if (!std::isfinite(from) || !std::isfinite(to)) throw input_error("from and to must be finite numbers");
  if (!(from < to)) throw input_error("from must be below to");
  if (!std::isfinite(to - from))
    throw input_error("the span from " + number_text(from) + " to " + number_text(to) +
                      " is too large for a double");
  if (steps < 1 || steps > 1000000) throw input_error("steps must be a whole number from 1 to 1000000");
  if (!curve::points_apart({from, to, static_cast<int>(steps)}))
    throw input_error("from " + number_text(from) + " to " + number_text(to) + " the " +
                      std::to_string(steps + 1) + " points of " + std::to_string(steps) +
                      " steps cannot all be told apart as doubles; take fewer steps or a wider span");
  const auto [c, s] = one_season(season, constraints);
  curve_points cp;
  cp.input = input;
  const curve::sweep_range range{from, to, static_cast<int>(steps)};
  cp.thresholds = curve::thresholds(input, c, s);
  std::vector<double> exact;
  for (const auto& t : cp.thresholds) exact.push_back(t.x);
  cp.points = curve::refine(c, s, input, range, curve::sweep(c, s, input, range), exact);
  for (auto& p : cp.points)
    if (!p.ok) p.cause = in_users_words(std::move(p.cause), shown);
  cp.own = curve::own_value(c, s, input);
  return cp;
}

}  // namespace season_table

namespace season_table {

namespace {
// One input's range refused as tidra-curve refuses it, in the words of the
// arguments that gave it.
void check_range(const range_words& w, double from, double to, long long steps, long long max_steps) {
  if (!std::isfinite(from) || !std::isfinite(to))
    throw input_error(w.from + " and " + w.to + " must be finite numbers");
  if (!(from < to)) throw input_error(w.from + " must be below " + w.to);
  if (!std::isfinite(to - from))
    throw input_error("the span from " + number_text(from) + " to " + number_text(to) +
                      " is too large for a double");
  if (steps < 1 || steps > max_steps)
    throw input_error(w.steps + " must be a whole number from 1 to " + std::to_string(max_steps));
  if (!curve::points_apart({from, to, static_cast<int>(steps)}))
    throw input_error("from " + number_text(from) + " to " + number_text(to) + " the " +
                      std::to_string(steps + 1) + " points of " + std::to_string(steps) + " " + w.steps +
                      " cannot all be told apart as doubles; take fewer " + w.steps + " or a wider span");
}

void check_sweepable(const std::string& input) {
  if (curve::find_sweepable(input) != nullptr) return;
  std::string why = curve::refusal(input);
  if (why.rfind("Error: ", 0) == 0) why.erase(0, 7);
  throw input_error(why);
}

// tidra-curve's bound on a heat map's points.
constexpr long long max_grid_cells = 250000;
}  // namespace

grid_cells sweep_grid_cells(const std::vector<std::pair<std::string, double>>& season,
                            const constraint_values& constraints, const std::string& x, double from,
                            double to, long long steps, const std::string& y, double y_from, double y_to,
                            long long y_steps, const range_words& x_words, const range_words& y_words,
                            std::string (*shown)(double)) {
  check_sweepable(x);
  check_range(x_words, from, to, steps, 1000000);
  check_sweepable(y);
  if (y == x) throw input_error(y_words.input + " must name another input than " + x);
  check_range(y_words, y_from, y_to, y_steps, 100000);
  if ((steps + 1) * (y_steps + 1) > max_grid_cells)
    throw input_error("a grid of " + std::to_string(steps + 1) + " by " + std::to_string(y_steps + 1) +
                      " points is too large; at most " + std::to_string(max_grid_cells) + " points");
  const auto [c, s] = one_season(season, constraints);
  const curve::sweep_range xr{from, to, static_cast<int>(steps)};
  const curve::sweep_range yr{y_from, y_to, static_cast<int>(y_steps)};
  curve::grid_sweep g = curve::sweep_grid(c, s, x, xr, y, yr);
  grid_cells out;
  out.x = x;
  out.y = y;
  for (int i = 0; i <= xr.steps; ++i) out.x_values.push_back(curve::sweep_point(xr, i));
  for (int j = 0; j <= yr.steps; ++j) out.y_values.push_back(curve::sweep_point(yr, j));
  out.cells = std::move(g.cells);
  for (auto& p : out.cells)
    if (!p.ok) p.cause = in_users_words(std::move(p.cause), shown);
  return out;
}

}  // namespace season_table
