// The procedure as a library call: the rules of the program on a model held
// in memory, with every stop turned into an error value.
#include "tidra/procedure.h"

#include <cmath>
#include <new>
#include <sstream>

#include "kit/run_stop.h"
#include "outputs/tac_summary.h"
#include "outputs/trace.h"
#include "rules/model.h"

namespace tidra {

struct evaluator::state {
  std::ostringstream unused_tac;  // the library writes no summary
  memory_sink lines;
  null_sink no_lines;
  std::unique_ptr<model_parameters> model;
};

evaluator::evaluator() : state_(std::make_unique<state>()) {}
evaluator::~evaluator() = default;
evaluator::evaluator(evaluator&&) noexcept = default;
evaluator& evaluator::operator=(evaluator&&) noexcept = default;

namespace {

// The first input that is not a finite number, as an error; false when every
// input is finite.
bool refuse_non_finite(const constraints& c, const survey& s, evaluation& ev) {
  const double* const k = &c.min_s;
  const double* const v = &s.current_y;
  static_assert(sizeof(constraints) == 26 * sizeof(double) && sizeof(survey) == 12 * sizeof(double));
  const char* name = nullptr;
  double value = 0;
  for (std::size_t i = 0; i < 26 && !name; ++i)
    if (!std::isfinite(k[i])) name = constraint_names()[i].c_str(), value = k[i];
  for (std::size_t i = 0; i < 12 && !name; ++i)
    if (!std::isfinite(v[i])) name = survey_names()[i].c_str(), value = v[i];
  if (!name) return false;
  std::ostringstream text;
  text << value;
  ev.failure = {std::string("Error: input ") + name + " is not a finite number (" + text.str() +
                    "); no limit can be computed from these inputs\n",
                name, "the inputs"};
  return true;
}

void collect_flags(const model_parameters& m, const model_parameters::revised_values& revised, result& r) {
  const int y = m.y;
  const double EC_a = m.EC_a;
  r.ec.sardine = m.DeclareEC_s == 1.0;
  r.ec.anchovy_initial = m.Bobs_a[y - 1] < EC_a;
  r.ec.anchovy_revised = revised.Bproj_a < EC_a;
  r.ec.anchovy_final = m.Bproj_a < EC_a;
  r.limits = m.limits();
}

void collect(const model_parameters& m, const model_parameters::revised_values& revised, result& r) {
  const int y = m.y;
  auto& st = r.stages;
  st.y = y;
  st.gamma = kit::value(m.gamma);
  st.r_y = kit::value(m.r_y);
  st.TAC_before_s = kit::value(m.TAC_before_s);
  st.TAC_after_s = kit::value(m.TAC_after_s);
  st.TAC_EC_s = kit::value(m.TAC_EC_s);
  st.TAC1_before_a = kit::value(m.TAC1_before_a);
  st.TAC1_after_a = kit::value(m.TAC1_after_a);
  st.lam = kit::value(m.lam);
  st.NRec_bc_a = kit::value(m.NRec_bc_a[y - 1]);
  st.TAC2_before_a = kit::value(m.TAC2_before_a);
  st.TAC2_after_a = kit::value(m.TAC2_after_a);
  st.Bproj0_a_revised = revised.Bproj0_a;
  st.Bproj_a_revised = revised.Bproj_a;
  st.NRec_star_revised = revised.NRec_star;
  st.lambda_revised = revised.lambda;
  st.TAC3_before_a = kit::value(m.TAC3_before_a);
  st.TAC3_after_a = kit::value(m.TAC3_after_a);
  st.B1 = kit::value(m.B1);
  st.B2 = kit::value(m.B2);
  st.Bproj0_a = kit::value(m.Bproj0_a);
  st.Bproj_a = kit::value(m.Bproj_a);
  st.NRec_star = kit::value(m.NRec_star);
  st.lambda = kit::value(m.lambda);
  st.temp = kit::value(m.temp);
  collect_flags(m, revised, r);
}

}  // namespace

evaluation evaluator::evaluate(const constraints& c, const survey& s, const evaluation_options& options) {
  evaluation ev;
  state& st = *state_;
  st.lines.lines.clear();
  line_sink& sink = options.trace ? static_cast<line_sink&>(st.lines) : st.no_lines;
  if (refuse_non_finite(c, s, ev)) return ev;
  try {
    if (!st.model) {
      st.model = std::make_unique<model_parameters>(c, s, st.unused_tac, sink);
    } else {
      st.model->reset(c, s);
      st.model->set_trace(sink);
    }
    model_parameters& m = *st.model;
    m.preliminary_calculations();
    model_parameters::revised_values revised;
    if (options.steps) {
      // The rules record their path straight into the result.
      m.record_steps_in(ev.value.steps);
      m.apply_rules(&revised);
      m.record_steps_in_model();
      collect(m, revised, ev.value);
    } else {
      m.apply_rules(&revised);
      collect_flags(m, revised, ev.value);
    }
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
  if (!ev.ok) st.model.reset();  // the next season starts from a model built afresh
  return ev;
}

evaluation evaluate(const constraints& c, const survey& s, const evaluation_options& options) {
  evaluator e;
  return e.evaluate(c, s, options);
}

}  // namespace tidra
