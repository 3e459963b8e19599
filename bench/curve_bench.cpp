// tidra-curve's evaluations: a sweep of one input and a grid of two, through
// the evaluation of columns (curve::sweep, curve::sweep_grid), against what
// the curve did before and a user would write, each point evaluated alone
// (evaluator::evaluate, trace off, and its path), and against the floor,
// the limits alone over the same columns (evaluator::limits): what any
// sweep must compute at least, without the stage values and the path.
//
// On the normal example: Bobs_a from 0 to 3000 in 10^5 steps, and Bobs_a by
// Bobs_s over 301 × 301 points. The steps are first checked to be the same
// either way. Each round times every method in turn; the figures are the
// least of the rounds, in nanoseconds a point, with the ratios.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "curve/sweep.h"
#include "example_season.h"
#include "tidra/procedure.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_of(clock_type::time_point from) {
  return std::chrono::duration<double>(clock_type::now() - from).count();
}

// The step at x of a point evaluated alone, as the curve made it before.
curve::step step_alone(double x, const tidra::evaluation& ev) {
  curve::step st;
  st.x = x;
  st.ok = ev.ok;
  if (ev.ok) {
    st.limits = ev.value.limits;
    st.path = curve::path_of(ev.value);
  }
  return st;
}

// The points of a sweep, each evaluated alone, as the curve did before.
std::vector<curve::step> one_by_one(const tidra::constraints& c, const tidra::survey& s,
                                    const std::string& input, const curve::sweep_range& range) {
  std::vector<curve::step> steps;
  tidra::evaluator e;
  tidra::constraints cc = c;
  tidra::survey ss = s;
  for (int i = 0; i <= range.steps; ++i) {
    const double x = curve::sweep_point(range, i);
    curve::set_input(cc, ss, input, x);
    steps.push_back(step_alone(x, e.evaluate(cc, ss, {.trace = false})));
  }
  return steps;
}

// The limits alone over the same columns: the input swept, the others one
// value for all.
double limits_alone(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                    const curve::sweep_range& range) {
  const std::size_t n = static_cast<std::size_t>(range.steps) + 1;
  std::vector<double> x(n), own(tidra::inputs.size());
  for (std::size_t i = 0; i < n; ++i) x[i] = curve::sweep_point(range, static_cast<int>(i));
  tidra::season_columns in;
  in.count = n;
  for (std::size_t k = 0; k < tidra::inputs.size(); ++k) {
    own[k] = tidra::inputs[k].of(c, s);
    in.input[k] =
        tidra::inputs[k].name == input ? tidra::input_column{x.data(), 1} : tidra::input_column{&own[k], 0};
  }
  std::vector<double> limits(n * std::size(tidra::limit_fields));
  tidra::limit_columns out;
  for (std::size_t k = 0; k < std::size(tidra::limit_fields); ++k) out.limit[k] = limits.data() + k * n;
  std::vector<tidra::season_failure> failures;
  tidra::evaluator e;
  e.limits(in, out, failures);
  return limits[n - 1];
}

// The grid's cells each alone, with the quantities of its contours, as
// the curve made them before.
double grid_one_by_one(const tidra::constraints& c, const tidra::survey& s, const std::string& x,
                       const curve::sweep_range& x_range, const std::string& y,
                       const curve::sweep_range& y_range) {
  const std::size_t n =
      static_cast<std::size_t>(x_range.steps + 1) * static_cast<std::size_t>(y_range.steps + 1);
  std::vector<curve::step> cells;
  cells.reserve(n);
  std::vector<std::vector<double>> quantities(std::size(tidra::thresholds), std::vector<double>(n));
  tidra::constraints cc = c;
  tidra::survey ss = s;
  tidra::evaluator e;
  for (int j = 0; j <= y_range.steps; ++j) {
    curve::set_input(cc, ss, y, curve::sweep_point(y_range, j));
    for (int i = 0; i <= x_range.steps; ++i) {
      const double xv = curve::sweep_point(x_range, i);
      curve::set_input(cc, ss, x, xv);
      const tidra::evaluation ev = e.evaluate(cc, ss, {.trace = false});
      const std::size_t k = cells.size();
      cells.push_back(step_alone(xv, ev));
      if (!ev.ok) continue;
      std::size_t q = 0;
      for (const auto& row : tidra::thresholds)
        quantities[q++][k] =
            row.quantity_value(cc, ss, ev.value.stages) - row.threshold_value(cc, ss, ev.value.stages);
    }
  }
  return quantities[0][n - 1] + static_cast<double>(cells.size());
}

bool same_steps(const std::vector<curve::step>& a, const std::vector<curve::step>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].ok != b[i].ok || a[i].path != b[i].path ||
        std::memcmp(&a[i].limits, &b[i].limits, sizeof(tidra::tac_limits)) != 0)
      return false;
  return true;
}

}  // namespace

int main() {
  const tidra::constraints c = bench::example_constraints();
  const tidra::survey s = bench::example_survey();
  const curve::sweep_range line{0.0, 3000.0, 100000};
  const curve::sweep_range side{0.0, 3000.0, 300}, by{0.0, 2000.0, 300};
  if (!same_steps(curve::sweep(c, s, "Bobs_a", line), one_by_one(c, s, "Bobs_a", line))) {
    std::fprintf(stderr, "the sweep's steps differ from those of each point alone\n");
    return 1;
  }
  const double line_points = line.steps + 1.0;
  const double grid_points = (side.steps + 1.0) * (by.steps + 1.0);
  double best[5] = {1e300, 1e300, 1e300, 1e300, 1e300};
  double sink = 0;
  for (int round = 0; round < 7; ++round) {
    auto t = clock_type::now();
    sink += static_cast<double>(curve::sweep(c, s, "Bobs_a", line).size());
    best[0] = std::min(best[0], seconds_of(t));
    t = clock_type::now();
    sink += static_cast<double>(one_by_one(c, s, "Bobs_a", line).size());
    best[1] = std::min(best[1], seconds_of(t));
    t = clock_type::now();
    sink += limits_alone(c, s, "Bobs_a", line);
    best[2] = std::min(best[2], seconds_of(t));
    t = clock_type::now();
    sink += static_cast<double>(curve::sweep_grid(c, s, "Bobs_a", side, "Bobs_s", by).cells.size());
    best[3] = std::min(best[3], seconds_of(t));
    t = clock_type::now();
    sink += grid_one_by_one(c, s, "Bobs_a", side, "Bobs_s", by);
    best[4] = std::min(best[4], seconds_of(t));
  }
  const double ns = 1e9;
  std::printf(
      "sweep of 10^5 points:   columns %6.1f ns a point, each alone %6.1f (%.2fx), limits alone %5.1f "
      "(columns %.2fx it)\n",
      best[0] * ns / line_points, best[1] * ns / line_points, best[1] / best[0], best[2] * ns / line_points,
      best[0] / best[2]);
  std::printf("grid of 301 x 301:      columns %6.1f ns a cell, each alone %6.1f (%.2fx)\n",
              best[3] * ns / grid_points, best[4] * ns / grid_points, best[4] / best[3]);
  return sink > 0 ? 0 : 1;
}
