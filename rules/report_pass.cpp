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

tac_limits model_parameters::limits() const {
  return core::limits(season_, season_.c());
}

void model_parameters::tac_summary_writer() {
  write_tac_summary(tac_out(), limits(), tac_name());
}

}  // namespace tidra
