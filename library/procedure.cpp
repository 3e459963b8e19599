// The procedure as a library call: the procedure core on a season of plain
// values, with every stop turned into an error value. No kit shell (command
// state, run driver, registry of named variables) is built.
#include "tidra/procedure.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <sstream>

#include "inputs/model_data.h"
#include "kit/run_stop.h"
#include "kit/variables.h"
#include "outputs/tac_summary.h"
#include "outputs/trace.h"
#include "rules/procedure_core.h"

namespace tidra {

namespace {

using core::Q;

// Quantities over the years trunc(current_y - 1) .. trunc(current_y): one or
// two of them, bounds-checked as the kit's vectors of variables are.
class year_values {
 public:
  void rebase(int lo, int hi) {
    lo_ = lo;
    hi_ = hi;
  }
  year_values& operator=(double v) {
    v_[0] = v_[1] = v;
    return *this;
  }
  Q& operator[](int i) { return v_[offset(i)]; }
  const Q& operator[](int i) const { return v_[offset(i)]; }

 private:
  std::size_t offset(int i) const {
    if (i < lo_ || i > hi_) [[unlikely]]
      out_of_bounds(i);
    return static_cast<std::size_t>(i - lo_);
  }
  [[noreturn]] void out_of_bounds(int i) const {
    if (i < lo_) throw kit::run_stop(1, "array bound exceeded -- index too low in prevariable::operator[]");
    throw kit::run_stop(1, "array bound exceeded -- index too high in prevariable::operator[]");
  }
  int lo_ = 0, hi_ = -1;
  Q v_[2];
};

// The year index, the data part's check inline for the years it accepts.
inline int index_of_year(double year, const char* what) {
  if (year > -1e9 && year < 1e9) [[likely]]
    return static_cast<int>(std::trunc(year));
  return year_index(year, what);
}

// One season for the core: the inputs and the computed quantities under the
// model's names, as plain values.
struct plain_season {
  // Constraints.
  double min_s = 0, max_s = 0, min_a = 0, max_a = 0, tier_s = 0, tier_a = 0, maxred_s = 0, maxred_a = 0;
  double maxinc1_a = 0, maxinc2_a = 0, EC_s = 0, EC_a = 0, Bstar = 0, beta = 0, alpha = 0, alpha_ad = 0;
  double delta = 0, q = 0, p = 0, TAB_rh = 0, TAB_ads = 0, Bavg_a = 0, NRecavg_a = 0, avgwc_a0 = 0;
  kit::dvector avgw_a{1, 2};
  // Survey: the series hold their one year, as the data part places them.
  double current_y = 0;
  kit::dvector Bobs_s{0, 0}, Bobs_a{0, 0}, NRecobs_a{0, 0}, NRecobs_s{0, 0}, C_a0{0, 0}, t{0, 0};
  double TAC_s_lastyear = 0, TAC_a_lastyear = 0, C_a1 = 0, r_sur = 0, r_com = 0;
  int y = 0;
  int c() const { return c_; }
  int c1() const { return c1_; }

  // Computed quantities.
  Q gamma, TAC_before_s, TAC_after_s, TAC_EC_s, DeclareEC_s, Delta;
  Q TAC1_before_a, TAC1_after_a, TAC2_before_a, TAC2_after_a, TAC3_before_a, TAC3_after_a;
  Q B1, B2, TAB1, TAB2, TAB3, r_y, lambda, Bproj_a, Bproj0_a, NRec_star, lam, temp;
  Q Crit_Rec = critical_recruitment;
  year_values NRec_bc_a, TAC_s, TAC1_a, TAC2_a, TAC3_a;

  // The inputs of a season. The quantities need no clearing: the pass sets
  // each before it reads it, and the year vectors start at 0.
  void assign(const constraints& k, const survey& s) {
    // The indices first: a year outside their range changes nothing.
    const int cy = index_of_year(s.current_y, "current_y");
    const int cy1 = index_of_year(s.current_y - 1.0, "current_y - 1");
    c_ = cy;
    c1_ = cy1;
    min_s = k.min_s, max_s = k.max_s, min_a = k.min_a, max_a = k.max_a;
    tier_s = k.tier_s, tier_a = k.tier_a, maxred_s = k.maxred_s, maxred_a = k.maxred_a;
    maxinc1_a = k.maxinc1_a, maxinc2_a = k.maxinc2_a, EC_s = k.EC_s, EC_a = k.EC_a, Bstar = k.Bstar;
    beta = k.beta, alpha = k.alpha, alpha_ad = k.alpha_ad, delta = k.delta, q = k.q, p = k.p;
    TAB_rh = k.TAB_rh, TAB_ads = k.TAB_ads, Bavg_a = k.Bavg_a, NRecavg_a = k.NRecavg_a;
    avgwc_a0 = k.avgwc_a0;
    avgw_a[1] = k.avgw_a[0];
    avgw_a[2] = k.avgw_a[1];
    current_y = s.current_y;
    const struct {
      kit::dvector& v;
      int at;
      double value;
    } series[] = {{Bobs_s, c1_, s.Bobs_s},      {Bobs_a, c1_, s.Bobs_a}, {NRecobs_a, c_, s.NRecobs_a},
                  {NRecobs_s, c_, s.NRecobs_s}, {C_a0, c_, s.C_a0},      {t, c_, s.t}};
    for (const auto& e : series) {
      if (e.v.indexmin() != e.at) e.v.rebase(e.at, e.at);
      e.v[e.at] = e.value;
    }
    TAC_s_lastyear = s.TAC_s_lastyear, TAC_a_lastyear = s.TAC_a_lastyear, C_a1 = s.C_a1;
    r_sur = s.r_sur, r_com = s.r_com;

    for (year_values* v : {&NRec_bc_a, &TAC_s, &TAC1_a, &TAC2_a, &TAC3_a}) {
      v->rebase(c1_, c_);
      *v = 0.0;
    }
  }

 private:
  int c_ = 0, c1_ = 0;
};

// The first input that is not a finite number, as an error; false when every
// input is finite.
bool refuse_non_finite(const constraints& c, const survey& s, evaluation& ev) {
  // A double is NaN or infinite when its exponent bits are all set: one
  // test over all the inputs, and the name looked for only when it fails.
  constexpr std::uint64_t exponent = 0x7ff0000000000000u;
  std::uint64_t all_set = 0;
  for (const auto& f : constraint_inputs)
    all_set |= (std::bit_cast<std::uint64_t>(f.of(c)) & exponent) == exponent;
  for (const auto& f : survey_inputs)
    all_set |= (std::bit_cast<std::uint64_t>(f.of(s)) & exponent) == exponent;
  if (!all_set) [[likely]]
    return false;
  const char* name = nullptr;
  double value = 0;
  for (const auto& f : constraint_inputs)
    if (!name && !std::isfinite(f.of(c))) name = f.name, value = f.of(c);
  for (const auto& f : survey_inputs)
    if (!name && !std::isfinite(f.of(s))) name = f.name, value = f.of(s);
  if (!name) return false;
  std::ostringstream text;
  text << value;
  ev.failure = {std::string("Error: input ") + name + " is not a finite number (" + text.str() +
                    "); no limit can be computed from these inputs\n",
                name, "the inputs"};
  return true;
}

// The stage values, read from the record of the rules' path.
stage_values stages_of(const rule_steps& r) {
  stage_values st;
  const auto& sardine = r.sardine_tac;
  const auto& initial = r.initial_anchovy;
  const auto& revised = r.revised_anchovy;
  const auto& final_rule = r.final_anchovy;
  st.y = r.y;
  st.gamma = r.gamma;
  st.r_y = r.r_y;
  st.TAC_before_s = sardine.bounds.bounded;
  st.TAC_after_s = sardine.reduction.after;
  st.TAC_EC_s = sardine.ec.after;
  st.TAC1_before_a = initial.bounds.bounded;
  st.TAC1_after_a = initial.reduction.after;
  st.lam = sardine.lam;
  st.NRec_bc_a = revised.NRec_bc;
  st.TAC2_before_a = revised.bounds.bounded;
  st.TAC2_after_a = revised.after_increase;
  st.Bproj0_a_revised = revised.projection.recruits;
  st.Bproj_a_revised = revised.projection.biomass;
  st.NRec_star_revised = revised.ec.NRec_star;
  st.lambda_revised = revised.lambda;
  st.TAC3_before_a = final_rule.bounds.bounded;
  st.TAC3_after_a = final_rule.after_increase_band;
  st.B1 = final_rule.B1;
  st.B2 = final_rule.B2;
  st.Bproj0_a = final_rule.projection.recruits;
  st.Bproj_a = final_rule.projection.biomass;
  st.NRec_star = final_rule.ec.NRec_star;
  st.lambda = final_rule.lambda;
  st.temp = final_rule.increment;
  return st;
}

}  // namespace

struct evaluator::state {
  memory_sink lines;
  null_sink no_lines;
  plain_season season;
  rule_steps unrecorded;  // never written: the limits-only pass records nothing
};

evaluator::evaluator() : state_(std::make_unique<state>()) {}
evaluator::~evaluator() = default;
evaluator::evaluator(evaluator&&) noexcept = default;
evaluator& evaluator::operator=(evaluator&&) noexcept = default;

evaluation evaluator::evaluate(const constraints& c, const survey& s, const evaluation_options& options) {
  evaluation ev;
  if (refuse_non_finite(c, s, ev)) return ev;
  state& st = *state_;
  st.lines.lines.clear();
  line_sink& sink = options.trace ? static_cast<line_sink&>(st.lines) : st.no_lines;
  try {
    plain_season& m = st.season;
    m.assign(c, s);
    core::decisions d;
    if (options.steps) {
      d = core::apply_rules<core::with_record>(m, ev.value.steps, sink);
      ev.value.stages = stages_of(ev.value.steps);
    } else {
      d = core::apply_rules<core::limits_only>(m, st.unrecorded, sink);
    }
    ev.value.ec = d.ec;
    ev.value.limits = core::limits(m, m.c());
    check_limits(ev.value.limits);
    if (options.trace) ev.value.trace = std::move(st.lines.lines);
    ev.ok = true;
  } catch (const kit::domain_stop& stop) {
    ev = evaluation{};
    ev.failure = {stop.message(), stop.subject(), stop.step()};
  } catch (const kit::run_stop& stop) {
    // The kit's own stops (an index outside a vector's range).
    ev = evaluation{};
    ev.failure = {stop.message(), "", ""};
  } catch (const std::bad_alloc&) {
    ev = evaluation{};
    ev.failure = {"Error: out of memory\n", "", ""};
  }
  return ev;
}

evaluation evaluate(const constraints& c, const survey& s, const evaluation_options& options) {
  evaluator e;
  return e.evaluate(c, s, options);
}

}  // namespace tidra
