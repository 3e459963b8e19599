#include "curve/sweep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "outputs/csv_cells.h"

namespace curve {

const std::vector<swept_input>& sweepable_inputs() {
  // Inputs that reach the rules only through the projected biomass, and
  // the bycatch ratios, which set only the TABs.
  static const std::string projected =
      " reaches the thresholds of the rules only through the projected biomass: none to draw.";
  static const std::string tabs_only = " sets only the bycatch allowances (the TABs), not the TACs.";
  static const std::string formula = " scales a formula TAC: the rules compare no threshold with it.";
  using u = unit_kind;
  static const std::vector<swept_input> inputs = {
      {"Bobs_s", false, "sardine biomass of last year's survey", u::mass, ""},
      {"Bobs_a", false, "anchovy biomass of last year's survey", u::mass, ""},
      {"NRecobs_a", false, "anchovy recruitment of this year's recruit survey", u::numbers,
       "NRecobs_a" + projected},
      {"NRecobs_s", false, "sardine recruitment of this year's recruit survey", u::numbers, ""},
      {"C_a0", false, "catch of anchovy recruits this year", u::numbers, "C_a0" + projected},
      {"t", false, "time term of the back-calculation of anchovy recruitment", u::months, "t" + projected},
      {"TAC_s_lastyear", false, "last year's sardine TAC", u::mass, ""},
      {"TAC_a_lastyear", false, "last year's anchovy TAC", u::mass, ""},
      {"C_a1", false, "catch of one-year-old anchovy", u::numbers, "C_a1" + projected},
      {"r_sur", false, "bycatch ratio of juvenile sardine to anchovy in the survey", u::ratio,
       "r_sur" + tabs_only},
      {"r_com", false, "bycatch ratio of juvenile sardine to anchovy in the commercial catch", u::ratio,
       "r_com" + tabs_only},
      {"min_s", true, "smallest sardine TAC", u::mass, ""},
      {"max_s", true, "largest sardine TAC", u::mass, ""},
      {"min_a", true, "smallest anchovy TAC", u::mass, ""},
      {"max_a", true, "largest anchovy TAC", u::mass, ""},
      {"tier_s", true, "sardine tier of last year's TAC", u::mass, ""},
      {"tier_a", true, "anchovy tier of last year's TAC", u::mass, ""},
      {"maxred_s", true, "largest fraction by which the sardine TAC may fall", u::fraction, ""},
      {"maxred_a", true, "largest fraction by which an anchovy TAC may fall", u::fraction, ""},
      {"maxinc1_a", true, "largest increase of the revised over the initial anchovy TAC", u::mass, ""},
      {"maxinc2_a", true, "largest increase of the final over the revised anchovy TAC", u::mass, ""},
      {"EC_s", true, "sardine threshold of exceptional circumstances", u::mass, ""},
      {"EC_a", true, "anchovy threshold of exceptional circumstances", u::mass, ""},
      {"Bstar", true, "sardine biomass above which the reduction limit applies in full", u::mass, ""},
      {"beta", true, "share of last year's sardine survey biomass taken as the TAC", u::fraction,
       "beta" + formula},
      {"alpha", true, "factor of the initial and revised anchovy TACs", u::factor, "alpha" + formula},
      {"alpha_ad", true, "factor of the final anchovy TAC", u::factor, "alpha_ad" + formula},
      {"delta", true, "factor of the initial anchovy TAC", u::factor, "delta" + formula},
      {"q", true, "factor of all three anchovy TACs", u::factor, "q" + formula},
      {"p", true, "weight of recruitment in the anchovy index", u::fraction, "p" + formula},
      {"TAB_rh", true, "constant term of the initial and revised sardine bycatch allowances", u::mass,
       "TAB_rh" + tabs_only},
      {"TAB_ads", true, "largest increase of the sardine bycatch allowance for the additional season",
       u::mass, "TAB_ads" + tabs_only},
      {"Bavg_a", true, "average anchovy biomass", u::mass, "Bavg_a" + formula},
      {"NRecavg_a", true, "average anchovy recruitment", u::numbers, "NRecavg_a" + formula},
      {"avgwc_a0", true, "average weight of an anchovy recruit in the catch", u::weight,
       "avgwc_a0" + projected},
      {"avgw_a[1]", true, "average weight of an anchovy recruit in the projection", u::weight,
       "avgw_a[1]" + projected},
      {"avgw_a[2]", true, "average weight of an older anchovy in the projection", u::weight,
       "avgw_a[2]" + projected},
  };
  return inputs;
}

std::string title_words(const swept_input& input) {
  static const std::vector<std::pair<std::string, std::string>> shorter = {
      {"Bobs_s", "last year's sardine survey biomass"},  {"Bobs_a", "last year's anchovy survey biomass"},
      {"NRecobs_a", "this year's anchovy recruitment"},  {"NRecobs_s", "this year's sardine recruitment"},
      {"C_a0", "this year's catch of anchovy recruits"}, {"TAC_s_lastyear", "last year's sardine TAC"},
      {"TAC_a_lastyear", "last year's anchovy TAC"},
  };
  for (const auto& [name, words] : shorter)
    if (name == input.name) return words;
  return "the " + input.description;
}

const swept_input* find_sweepable(const std::string& name) {
  for (const auto& in : sweepable_inputs())
    if (in.name == name) return &in;
  return nullptr;
}

const swept_input* described_input(const std::string& name) {
  static const swept_input year = {"current_y", false, "current year of the procedure", unit_kind::year,
                                   "current_y fixes the year's index: no limit follows it."};
  return name == year.name ? &year : find_sweepable(name);
}

std::string refusal(const std::string& name) {
  std::string names;
  for (const auto& in : sweepable_inputs()) names += (names.empty() ? "" : ", ") + in.name;
  const std::string why = name == "current_y"
                              ? "current_y is the year: it fixes the year's index and no limit follows it"
                              : "\"" + name + "\" is not an input of the procedure";
  return "Error: " + why + "; the input to sweep is one of " + names;
}

const std::vector<limit>& all_limits() {
  using L = tidra::tac_limits;
  static const std::vector<limit> limits = {
      {"TAC_s", "Sardine TAC", &L::TAC_s, false},
      {"TAC1_a", "Initial anchovy TAC", &L::TAC1_a, false},
      {"TAC2_a", "Revised anchovy TAC", &L::TAC2_a, false},
      {"TAC3_a", "Final anchovy TAC", &L::TAC3_a, false},
      {"TAC_add_a", "Additional season anchovy TAC", &L::TAC_add_a, false},
      {"TAB1", "Initial sardine TAB", &L::TAB1, true},
      {"TAB2", "Revised sardine TAB", &L::TAB2, true},
      {"TAB3", "Final sardine TAB", &L::TAB3, true},
      {"TAB_add", "Additional season sardine TAB", &L::TAB_add, true},
  };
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

// One evaluation of the season with `input` at `x`.
struct point_evaluator {
  tidra::constraints c;
  tidra::survey s;
  std::string input;
  tidra::evaluator procedure;
  tidra::evaluation last;

  step at(double x) {
    set_input(c, s, input, x);
    last = procedure.evaluate(c, s, tidra::evaluation_options{.trace = false});
    step st;
    st.x = x;
    st.ok = last.ok;
    if (last.ok) {
      st.limits = last.value.limits;
      st.path = path_of(last.value);
    } else {
      st.cause = tidra::error_cause(last.failure.message);
    }
    return st;
  }
};

}  // namespace

std::vector<step> sweep(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                        const sweep_range& range) {
  std::vector<step> steps;
  if (find_sweepable(input) == nullptr || range.steps < 1) return steps;
  steps.reserve(static_cast<std::size_t>(range.steps) + 1);
  point_evaluator ev{c, s, input, {}, {}};
  for (int i = 0; i <= range.steps; ++i) steps.push_back(ev.at(sweep_point(range, i)));
  return steps;
}

std::vector<step> refine(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                         const sweep_range& range, const std::vector<step>& grid,
                         const std::vector<double>& exact) {
  point_evaluator ev{c, s, input, {}, {}};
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
  } else if (input == "EC_s" || input == "Bstar") {
    t = {{"Bobs_s", s.Bobs_s}};
  } else if (input == "EC_a") {
    t = {{"Bobs_a - Delta", s.Bobs_a - transition_band}, {"Bobs_a", s.Bobs_a}};
  } else if (input == "tier_s") {
    t = {{"TAC_s_lastyear", s.TAC_s_lastyear}};
  } else if (input == "tier_a") {
    t = {{"TAC_a_lastyear", s.TAC_a_lastyear}};
  }
  std::stable_sort(t.begin(), t.end(), [](const threshold& a, const threshold& b) { return a.x < b.x; });
  return t;
}

namespace {

const std::vector<std::string> sardine_on = {"TAC_s", "TAC2_a", "TAC3_a", "TAC_add_a",
                                             "TAB2",  "TAB3",   "TAB_add"};
const std::vector<std::string> anchovy_on = {"TAC1_a", "TAC2_a", "TAC3_a", "TAC_add_a",
                                             "TAB1",   "TAB2",   "TAB3",   "TAB_add"};
const std::vector<std::string> revised_on = {"TAC2_a", "TAC3_a", "TAC_add_a", "TAB2", "TAB3", "TAB_add"};
const std::vector<std::string> final_on = {"TAC3_a", "TAC_add_a", "TAB3", "TAB_add"};

// Each contour's quantity minus its threshold, in the order of
// contour_quantities().
std::vector<double> contour_values(const tidra::constraints& c, const tidra::survey& s,
                                   const tidra::result& r) {
  const double top = c.EC_a + transition_band;
  const auto& st = r.stages;
  return {s.Bobs_s - c.EC_s,
          s.Bobs_s - c.Bstar,
          s.NRecobs_s - critical_recruitment,
          s.TAC_s_lastyear - c.tier_s,
          s.Bobs_a - c.EC_a,
          s.Bobs_a - top,
          s.TAC_a_lastyear - c.tier_a,
          st.Bproj_a_revised - c.EC_a,
          st.Bproj_a_revised - top,
          st.Bproj_a - c.EC_a,
          st.Bproj_a - top,
          st.Bproj_a - st.B1,
          st.Bproj_a - st.B2};
}

}  // namespace

const std::vector<contour_quantity>& contour_quantities() {
  static const std::vector<contour_quantity> q = {
      {"sardine biomass = EC_s", sardine_on},
      {"sardine biomass = Bstar", {"TAC_s"}},
      {"sardine recruitment = Crit_Rec", sardine_on},
      {"last year's sardine TAC = tier_s", {"TAC_s"}},
      {"anchovy biomass = EC_a", anchovy_on},
      {"anchovy biomass = EC_a + Delta", anchovy_on},
      {"last year's anchovy TAC = tier_a", anchovy_on},
      {"projected biomass (revised) = EC_a", revised_on, contour_family::revised_projection},
      {"projected biomass (revised) = EC_a + Delta", revised_on, contour_family::revised_projection},
      {"projected biomass (final) = EC_a", final_on, contour_family::final_projection},
      {"projected biomass (final) = EC_a + Delta", final_on, contour_family::final_projection},
      {"projected biomass (final) = B1", final_on, contour_family::increase_band},
      {"projected biomass (final) = B2", final_on, contour_family::increase_band},
  };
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
  point_evaluator ev{c, s, x, {}, {}};
  for (int j = 0; j <= y_range.steps; ++j) {
    set_input(ev.c, ev.s, y, sweep_point(y_range, j));
    for (int i = 0; i <= x_range.steps; ++i) {
      const std::size_t k = g.cells.size();
      g.cells.push_back(ev.at(sweep_point(x_range, i)));
      if (!ev.last.ok) continue;
      const std::vector<double> v = contour_values(ev.c, ev.s, ev.last.value);
      for (std::size_t q = 0; q < v.size(); ++q) g.quantities[q][k] = v[q];
    }
  }
  return g;
}

}  // namespace curve
