#include "curve/sweep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "tidra/format.h"

namespace curve {

namespace {

// The words of an input, from its row.
swept_input words_of(const tidra::input_field& f) {
  swept_input in{f.name,
                 f.kind == tidra::input_kind::control_parameter,
                 f.description,
                 f.unit,
                 "",
                 f.short_words ? f.short_words : ""};
  switch (f.route) {
    case tidra::input_route::thresholds:
      break;
    case tidra::input_route::projection:
      in.note =
          in.name + " reaches the thresholds of the rules only through the projected biomass: none to draw.";
      break;
    case tidra::input_route::bycatch:
      in.note = in.name + " sets only the bycatch allowances (the TABs), not the TACs.";
      break;
    case tidra::input_route::formula:
      in.note = in.name + " scales a formula TAC: the rules compare no threshold with it.";
      break;
    case tidra::input_route::year_index:
      in.note = in.name + " fixes the year's index: no limit follows it.";
      break;
  }
  return in;
}

// Every input's words: the survey inputs, then the control parameters.
const std::vector<swept_input>& described_inputs() {
  static const std::vector<swept_input> inputs = [] {
    std::vector<swept_input> v;
    for (const auto& f : tidra::survey_inputs) v.push_back(words_of(f));
    for (const auto& f : tidra::constraint_inputs) v.push_back(words_of(f));
    return v;
  }();
  return inputs;
}

}  // namespace

const std::vector<swept_input>& sweepable_inputs() {
  static const std::vector<swept_input> inputs = [] {
    std::vector<swept_input> v;
    for (const auto& in : described_inputs())
      if (tidra::find_input(in.name)->route != tidra::input_route::year_index) v.push_back(in);
    return v;
  }();
  return inputs;
}

std::string title_words(const swept_input& input) {
  return input.short_words.empty() ? "the " + input.description : input.short_words;
}

const swept_input* find_sweepable(const std::string& name) {
  for (const auto& in : sweepable_inputs())
    if (in.name == name) return &in;
  return nullptr;
}

const swept_input* described_input(const std::string& name) {
  for (const auto& in : described_inputs())
    if (in.name == name) return &in;
  return nullptr;
}

std::string refusal(const std::string& name) {
  std::string names;
  for (const auto& in : sweepable_inputs()) names += (names.empty() ? "" : ", ") + in.name;
  const tidra::input_field* f = tidra::find_input(name);
  const std::string why = f && f->route == tidra::input_route::year_index
                              ? name + " is the year: it fixes the year's index and no limit follows it"
                              : "\"" + name + "\" is not an input of the procedure";
  return "Error: " + why + "; the input to sweep is one of " + names;
}

const std::vector<limit>& all_limits() {
  static const std::vector<limit> limits = [] {
    std::vector<limit> v;
    for (const auto& f : tidra::limit_fields) v.push_back({f.name, f.label, f.value, f.bycatch});
    return v;
  }();
  return limits;
}

const limit* find_limit(const std::string& name) {
  for (const auto& l : all_limits())
    if (l.name == name) return &l;
  return nullptr;
}

const std::vector<std::string>& default_limits() {
  static const std::vector<std::string> names = {"TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"};
  return names;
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

bool points_apart(const sweep_range& range) {
  for (int i = 0; i < range.steps; ++i)
    if (!(sweep_point(range, i) < sweep_point(range, i + 1))) return false;
  return true;
}

namespace {

struct path_bits {
  std::uint64_t bits = 0;
  int n = 0;
  void add(bool b) {
    if (b) bits |= std::uint64_t{1} << n;
    ++n;
  }
  void bounds(const tidra::bounds_steps& b) {
    add(b.raised_to_min);
    add(b.raised_to_floor);
    add(b.capped_at_max);
  }
  void reduction(const tidra::reduction_steps& r) {
    add(r.from_tier);
    add(r.branch == tidra::reduction_branch::floored);
    add(r.branch == tidra::reduction_branch::blended);
    add(r.branch == tidra::reduction_branch::exceptional);
  }
  void ec(const tidra::exceptional_steps& e) {
    add(e.applied);
    add(e.applied && e.ratio < 0.25);
  }
};

}  // namespace

std::uint64_t path_of(const tidra::result& r) {
  path_bits p;
  p.add(true);  // an evaluated step differs from one that failed
  const auto& sa = r.steps.sardine_tac;
  p.bounds(sa.bounds);
  p.reduction(sa.reduction);
  p.ec(sa.ec);
  p.add(sa.topped_up);
  p.add(sa.full_top_up);
  const auto& in = r.steps.initial_anchovy;
  p.bounds(in.bounds);
  p.reduction(in.reduction);
  p.add(in.band.applied);
  p.ec(in.ec);
  const auto& rv = r.steps.revised_anchovy;
  p.bounds(rv.bounds);
  p.reduction(rv.reduction);
  p.add(rv.increase_capped);
  p.add(rv.projection.clipped);
  p.add(rv.band.applied);
  p.ec(rv.ec);
  p.add(rv.floored);
  p.add(rv.lambda_from_gamma);
  const auto& fi = r.steps.final_anchovy;
  p.bounds(fi.bounds);
  p.add(fi.increase_capped);
  p.add(fi.projection.clipped);
  p.add(fi.increase_band == 1);
  p.add(fi.increase_band == 2);
  p.add(fi.band.applied);
  p.ec(fi.ec);
  p.add(fi.floored);
  p.add(fi.lambda_from_gamma);
  p.add(fi.capped_by_TAB_ads);
  return p.bits;
}

void set_input(tidra::constraints& c, tidra::survey& s, const std::string& input, double value) {
  if (double* f = tidra::survey_field(s, input)) *f = value;
  if (double* f = tidra::constraint_field(c, input)) *f = value;
}

double own_value(const tidra::constraints& c, const tidra::survey& s, const std::string& input) {
  tidra::constraints cc = c;
  tidra::survey ss = s;
  if (const double* f = tidra::survey_field(ss, input)) return *f;
  if (const double* f = tidra::constraint_field(cc, input)) return *f;
  return 0.0;
}

namespace {

// The step of an evaluation at x.
step step_of(double x, const tidra::evaluation& ev) {
  step st;
  st.x = x;
  st.ok = ev.ok;
  if (ev.ok) {
    st.limits = ev.value.limits;
    st.path = path_of(ev.value);
  } else {
    st.cause = tidra::error_cause(ev.failure.message);
  }
  return st;
}

// One evaluation of the season with `input` at `x`.
struct point_evaluator {
  tidra::constraints c;
  tidra::survey s;
  std::string input;
  tidra::evaluator procedure;

  step at(double x) {
    set_input(c, s, input, x);
    return step_of(x, procedure.evaluate(c, s, tidra::evaluation_options{.trace = false}));
  }
};

// The season as columns of one value each, but the inputs swept: many
// points evaluated at once, as the season alone would give each
// (tidra::evaluator over columns).
class swept_columns {
 public:
  swept_columns(const tidra::constraints& c, const tidra::survey& s) {
    for (std::size_t k = 0; k < tidra::inputs.size(); ++k) own_[k] = tidra::inputs[k].of(c, s);
  }
  // The input of that name at `values[i]` in season i.
  void sweep(const std::string& input, const std::vector<double>& values) {
    swept_[index_of(input)] = &values;
  }
  // The input of that name at one value in every season.
  void hold(const std::string& input, double value) {
    const std::size_t k = index_of(input);
    swept_[k] = nullptr;
    own_[k] = value;
  }
  // The evaluations of `count` seasons, the swept inputs from `from` on.
  const std::vector<tidra::evaluation>& evaluate(std::size_t from, std::size_t count) {
    tidra::season_columns in;
    in.count = count;
    for (std::size_t k = 0; k < tidra::inputs.size(); ++k)
      in.input[k] =
          swept_[k] ? tidra::input_column{swept_[k]->data() + from, 1} : tidra::input_column{&own_[k], 0};
    procedure_.evaluate(in, evaluations_);
    return evaluations_;
  }

 private:
  static std::size_t index_of(const std::string& input) {
    return static_cast<std::size_t>(tidra::find_input(input) - tidra::inputs.data());
  }
  double own_[tidra::inputs.size()];
  const std::vector<double>* swept_[tidra::inputs.size()] = {};
  tidra::evaluator procedure_;
  std::vector<tidra::evaluation> evaluations_;
};

// Points evaluated at once: enough for whole blocks, few enough that their
// evaluations stay small.
constexpr std::size_t points_at_once = 1024;

}  // namespace

std::vector<step> sweep(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                        const sweep_range& range) {
  std::vector<step> steps;
  if (find_sweepable(input) == nullptr || range.steps < 1) return steps;
  const std::size_t n = static_cast<std::size_t>(range.steps) + 1;
  steps.reserve(n);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = sweep_point(range, static_cast<int>(i));
  swept_columns season(c, s);
  season.sweep(input, x);
  for (std::size_t from = 0; from < n; from += points_at_once) {
    const std::size_t count = std::min(points_at_once, n - from);
    const std::vector<tidra::evaluation>& ev = season.evaluate(from, count);
    for (std::size_t i = 0; i < count; ++i) steps.push_back(step_of(x[from + i], ev[i]));
  }
  return steps;
}

std::vector<step> refine(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                         const sweep_range& range, const std::vector<step>& grid,
                         const std::vector<double>& exact) {
  point_evaluator ev{c, s, input, {}};
  const double closest = (range.to - range.from) * refinement_precision;
  std::vector<step> added;
  // At most this many points between two neighbours of the grid, so that a
  // path that changes at every double cannot keep the refinement going.
  constexpr int budget = 400;
  std::function<void(const step&, const step&, int&)> bisect = [&](const step& a, const step& b, int& left) {
    if (a.path == b.path || b.x - a.x <= closest || left <= 0) return;
    const double m = a.x + (b.x - a.x) / 2;
    if (!(m > a.x && m < b.x)) return;  // no double between them
    --left;
    step mid = ev.at(m);
    mid.refined = true;
    added.push_back(mid);
    bisect(a, mid, left);
    bisect(mid, b, left);
  };
  for (std::size_t i = 1; i < grid.size(); ++i) {
    int left = budget;
    bisect(grid[i - 1], grid[i], left);
  }
  // The thresholds themselves, and the doubles beside them: a rule that
  // changes course exactly at its threshold shows it there.
  for (const double x : exact) {
    if (!(x >= range.from && x <= range.to)) continue;
    for (const double at : {std::nextafter(x, -INFINITY), x, std::nextafter(x, INFINITY)}) {
      if (!(at >= range.from && at <= range.to)) continue;
      step st = ev.at(at);
      st.refined = true;
      added.push_back(st);
    }
  }
  std::vector<step> all = grid;
  all.insert(all.end(), added.begin(), added.end());
  std::stable_sort(all.begin(), all.end(), [](const step& a, const step& b) { return a.x < b.x; });
  // A threshold that is also a point of the grid is kept once, as the grid's.
  all.erase(std::unique(all.begin(), all.end(), [](const step& a, const step& b) { return a.x == b.x; }),
            all.end());
  return all;
}

std::vector<threshold> thresholds(const std::string& input, const tidra::constraints& c,
                                  const tidra::survey& s) {
  std::vector<threshold> t;
  const tidra::stage_values none;  // the input's own thresholds need no stage value
  // The thresholds the input is compared with.
  for (const auto& row : tidra::thresholds)
    if (input == row.quantity) t.push_back({row.threshold, row.threshold_value(c, s, none)});
  // The control parameter that sets thresholds: where the inputs compared
  // with them stand, less the thresholds' offsets (the lower one first).
  for (auto row = std::rbegin(tidra::thresholds); row != std::rend(tidra::thresholds); ++row) {
    if (row->set_by == nullptr || input != row->set_by || tidra::find_input(row->quantity) == nullptr)
      continue;
    const double x = row->quantity_value(c, s, none);
    if (row->offset_name)
      t.push_back({std::string(row->quantity) + " - " + row->offset_name, x - row->offset});
    else
      t.push_back({row->quantity, x});
  }
  std::stable_sort(t.begin(), t.end(), [](const threshold& a, const threshold& b) { return a.x < b.x; });
  return t;
}

namespace {

// A contour's quantity minus its threshold.
double contour_value(const tidra::threshold_field& row, const tidra::constraints& c, const tidra::survey& s,
                     const tidra::result& r) {
  return row.quantity_value(c, s, r.stages) - row.threshold_value(c, s, r.stages);
}

// The field of `input` in the season.
double* field_of(tidra::constraints& c, tidra::survey& s, const std::string& input) {
  if (double* f = tidra::survey_field(s, input)) return f;
  return tidra::constraint_field(c, input);
}

// The family of a contour: the surveys and last year's TACs, the projected
// biomass of the revised rule, that of the final rule against the blending
// band, and against the increase band above it.
contour_family family_of(const tidra::threshold_field& row) {
  if (row.what != tidra::compared_quantity::projected_biomass) return contour_family::survey;
  if (row.rule == tidra::comparing_rule::revised_anchovy) return contour_family::revised_projection;
  return row.offset > tidra::band_width ? contour_family::increase_band : contour_family::final_projection;
}

// The limit names of a row, split at its spaces.
std::vector<std::string> limit_names(const char* names) {
  std::vector<std::string> out;
  const std::string_view all(names);
  for (std::size_t begin = 0; begin < all.size();) {
    const std::size_t end = std::min(all.find(' ', begin), all.size());
    out.emplace_back(all.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

}  // namespace

const std::vector<contour_quantity>& contour_quantities() {
  static const std::vector<contour_quantity> q = [] {
    std::vector<contour_quantity> v;
    for (const auto& row : tidra::thresholds)
      v.push_back(
          {std::string(row.quantity_words) + " = " + row.threshold, limit_names(row.limits), family_of(row)});
    return v;
  }();
  return q;
}

grid_sweep sweep_grid(const tidra::constraints& c, const tidra::survey& s, const std::string& x,
                      const sweep_range& x_range, const std::string& y, const sweep_range& y_range) {
  grid_sweep g{x, y, x_range, y_range, {}, {}};
  if (find_sweepable(x) == nullptr || find_sweepable(y) == nullptr || x_range.steps < 1 || y_range.steps < 1)
    return g;
  const std::size_t n =
      static_cast<std::size_t>(x_range.steps + 1) * static_cast<std::size_t>(y_range.steps + 1);
  g.cells.reserve(n);
  g.quantities.assign(contour_quantities().size(), std::vector<double>(n, 0.0));
  const std::size_t nx = static_cast<std::size_t>(x_range.steps) + 1;
  std::vector<double> xs(nx);
  for (std::size_t i = 0; i < nx; ++i) xs[i] = sweep_point(x_range, static_cast<int>(i));
  swept_columns season(c, s);
  // A row of the grid at a time: y held at its point, x swept (and x's
  // value taken where the two are one input).
  for (int j = 0; j <= y_range.steps; ++j) {
    const double yv = sweep_point(y_range, j);
    season.hold(y, yv);
    season.sweep(x, xs);
    // The season of cell (i, j), for the quantities' thresholds: x's field
    // found once, set at each cell.
    tidra::constraints cc = c;
    tidra::survey ss = s;
    set_input(cc, ss, y, yv);
    double* const x_field = field_of(cc, ss, x);
    for (std::size_t from = 0; from < nx; from += points_at_once) {
      const std::size_t count = std::min(points_at_once, nx - from);
      const std::vector<tidra::evaluation>& ev = season.evaluate(from, count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = g.cells.size();
        g.cells.push_back(step_of(xs[from + i], ev[i]));
        if (!ev[i].ok) continue;
        *x_field = xs[from + i];
        std::size_t q = 0;
        for (const auto& row : tidra::thresholds)
          g.quantities[q++][k] = contour_value(row, cc, ss, ev[i].value);
      }
    }
  }
  return g;
}

}  // namespace curve
