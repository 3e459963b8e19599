// The report pass: where the season's limits are computed, once per
// estimation phase, after the kit's minimization. The rules themselves are
// the procedure core (rules/procedure_core.h), run here on the model's
// season; the program writes limits and the trace, and records no path.
#include <fstream>

#include "kit/run_stop.h"
#include "rules/model.h"
#include "rules/procedure_core.h"

namespace tidra {

void model_parameters::report() {
  // The report file is created empty; this model has nothing to report in it.
  const std::string name = adprogram_name() + "." + report_suffix();
  std::ofstream report_file(name, std::ios::out | std::ios::trunc);
  if (!report_file) throw kit::run_stop(1, "error trying to open report file" + adprogram_name() + ".rep\n");
  procedure_pass();
}

void model_parameters::procedure_pass() {
  apply_rules();
  tac_summary_writer();
}

void model_parameters::apply_rules() {
  core::apply_rules<core::limits_only>(season_, unrecorded_, *trace_);
}

// Each rule on its own, on the state the earlier ones left.
void model_parameters::sardine_and_initial_anchovy_rules() {
  sardine_tac_rule();
  initial_anchovy_rule();
}
void model_parameters::sardine_tac_rule() {
  core::decisions d;
  core::sardine_tac<core::limits_only>(season_, unrecorded_, *trace_, d);
}
void model_parameters::initial_anchovy_rule() {
  core::decisions d;
  core::initial_anchovy<core::limits_only>(season_, unrecorded_, *trace_, d);
}
void model_parameters::revised_anchovy_rule() {
  core::decisions d;
  core::revised_anchovy<core::limits_only>(season_, unrecorded_, d);
}
void model_parameters::final_anchovy_rule() {
  core::decisions d;
  core::final_anchovy<core::limits_only>(season_, unrecorded_, *trace_, d);
}

tac_limits model_parameters::limits() const {
  return core::limits(season_, season_.c());
}

void model_parameters::tac_summary_writer() {
  write_tac_summary(tac_out(), limits(), tac_name());
}

}  // namespace tidra
