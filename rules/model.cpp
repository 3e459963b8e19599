/*
 * Builds the model around one season object, which the rules read and write and the kit sees
 * through names registered at construction. A command-line run and an in-memory model differ in
 * their bases and trace sink, then share the same registration. The preliminary calculation must
 * run before the rules, and the limits are set later, in the report pass.
 */
#include "rules/model.h"

#include <iostream>

#include "rules/procedure_core.h"

namespace tidra {

model_parameters::model_parameters(long array_memory_bytes, int argc, const char* const* argv)
    : tac_out_file(argc, argv),
      kit::ad_comm(argc, argv),
      model_data(static_cast<kit::ad_comm&>(*this), limits_file.stream()),
      kit::function_minimizer(static_cast<kit::ad_comm&>(*this), array_memory_bytes),
      season_(constraint_values(), survey_values(), on_refused_divisor::stop),
      stdout_sink_(std::cout),
      trace_(&stdout_sink_) {
  allocate_quantities();
}

// Only the address of `trace` is kept, so the sink must outlive the model.
model_parameters::model_parameters(const constraints& c, const survey& s, std::ostream& tac_out,
                                   line_sink& trace)
    : tac_out_file(),
      kit::ad_comm(kit::ad_comm::in_memory_t{}, "tidra"),
      model_data(c, s, tac_out),
      kit::function_minimizer(static_cast<kit::ad_comm&>(*this), kit::function_minimizer::in_memory_t{}),
      season_(constraint_values(), survey_values(), on_refused_divisor::stop),
      stdout_sink_(std::cout),
      trace_(&trace) {
  allocate_quantities();
}

void model_parameters::allocate_quantities() {
  initializationfunction();
  // The season's quantities, each by its name, as the kit's named variables
  // would be: the kit saves and restores them around its derivative steps,
  // and its array memory holds the vectors.
  auto& v = variables();
  // Each table entry points to either a scalar or a year vector; only vectors claim array memory,
  // by their size in bytes.
  for (const auto& q : core::computed_fields) {
    if (q.scalar) {
      v.add(q.name, season_.*q.scalar);
      continue;
    }
    core::year_values& series = season_.*q.vector;
    v.claim_array_memory(series.size() * sizeof(kit::dvariable), q.name);
    v.add_vector(q.name, series);
  }
  f.allocate(v, "f");
  f1.allocate(v, 1, "f1");
}

// Registration is not repeated. Results of an earlier preliminary_calculations() are lost, so call
// it again before applying the rules.
void model_parameters::reset(const constraints& c, const survey& s) {
  assign(c, s);
  season_ = core::season(c, s, on_refused_divisor::stop);
  variables().zero_all();
}

void model_parameters::preliminary_calculations() {
  season_.preliminary_calculations();
}

void model_parameters::userfunction() {
  f = 0.0;
}

}  // namespace tidra
