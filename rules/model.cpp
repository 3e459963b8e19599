#include "rules/model.h"

#include <iostream>

#include "rules/procedure_core.h"

namespace tidra {

model_parameters::model_parameters(long array_memory_bytes, int argc, const char* const* argv)
    : tac_out_file(argc, argv),
      kit::ad_comm(argc, argv),
      model_data(static_cast<kit::ad_comm&>(*this), limits_file.stream()),
      kit::function_minimizer(static_cast<kit::ad_comm&>(*this), array_memory_bytes),
      stdout_sink_(std::cout),
      trace_(&stdout_sink_) {
  allocate_quantities();
}

model_parameters::model_parameters(const constraints& c, const survey& s, std::ostream& tac_out,
                                   line_sink& trace)
    : tac_out_file(),
      kit::ad_comm(kit::ad_comm::in_memory_t{}),
      model_data(c, s, tac_out),
      kit::function_minimizer(static_cast<kit::ad_comm&>(*this), kit::function_minimizer::in_memory_t{}),
      stdout_sink_(std::cout),
      trace_(&trace) {
  allocate_quantities();
}

void model_parameters::allocate_quantities() {
  initializationfunction();
  auto& v = variables();
  const int lo = c1();
  const int hi = c();
  gamma.allocate(v, "gamma");
  NRec_bc_a.allocate(v, lo, hi, "NRec_bc_a");
  TAC_s.allocate(v, lo, hi, "TAC_s");
  TAC_before_s.allocate(v, "TAC_before_s");
  TAC_after_s.allocate(v, "TAC_after_s");
  TAC_EC_s.allocate(v, "TAC_EC_s");
  DeclareEC_s.allocate(v, "DeclareEC_s");
  Delta.allocate(v, "Delta");
  TAC1_a.allocate(v, lo, hi, "TAC1_a");
  TAC1_before_a.allocate(v, "TAC1_before_a");
  TAC1_after_a.allocate(v, "TAC1_after_a");
  TAC2_a.allocate(v, lo, hi, "TAC2_a");
  TAC2_before_a.allocate(v, "TAC2_before_a");
  TAC2_after_a.allocate(v, "TAC2_after_a");
  TAC3_a.allocate(v, lo, hi, "TAC3_a");
  TAC3_before_a.allocate(v, "TAC3_before_a");
  TAC3_after_a.allocate(v, "TAC3_after_a");
  B1.allocate(v, "B1");
  B2.allocate(v, "B2");
  TAB1.allocate(v, "TAB1");
  TAB2.allocate(v, "TAB2");
  TAB3.allocate(v, "TAB3");
  r_y.allocate(v, "r_y");
  lambda.allocate(v, "lambda");
  Bproj_a.allocate(v, "Bproj_a");
  Bproj0_a.allocate(v, "Bproj0_a");
  NRec_star.allocate(v, "NRec_star");
  Crit_Rec.allocate(v, "Crit_Rec");
  lam.allocate(v, "lam");
  temp.allocate(v, "temp");
  f.allocate(v, "f");
  f1.allocate(v, 1, "f1");
}

void model_parameters::reset(const constraints& c, const survey& s) {
  assign(c, s);
  for (auto* v : {&NRec_bc_a, &TAC_s, &TAC1_a, &TAC2_a, &TAC3_a}) v->rebase(c1(), this->c());
  variables().zero_all();
}

void model_parameters::preliminary_calculations() {
  Crit_Rec = critical_recruitment;
}

void model_parameters::userfunction() {
  f = 0.0;
}

}  // namespace tidra
