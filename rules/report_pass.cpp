// The report pass: where the season's limits are computed, once per
// estimation phase, after the kit's minimization.
#include <fstream>

#include "kit/run_stop.h"
#include "rules/model.h"

namespace tidra {

void model_parameters::report() {
  ++report_passes_;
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

void model_parameters::apply_rules(revised_values* revised) {
  // Every pass starts afresh: last year's TACs in place, this year's empty.
  const int last = c1();  // trunc(current_y - 1), from the double
  TAC_s = 0.0;
  TAC_s[last] = TAC_s_lastyear;
  TAC1_a = 0.0;
  TAC2_a = 0.0;
  TAC2_a[last] = TAC_a_lastyear;
  TAC3_a = 0.0;
  TAB1 = 0.0;
  TAB2 = 0.0;
  TAB3 = 0.0;
  y = c();

  // The bycatch ratio of juvenile sardine: a logistic curve in last year's
  // sardine biomass, 0.15 at 2000 and between 0.1 and 0.2.
  const double x = (Bobs_s[y - 1] - 2000.0) * (-0.0025);
  const double e = kit::guarded_exp(x);
  gamma = 0.1 / (e + 1.0) + 0.1;

  sardine_and_initial_anchovy_rules();
  // The second bycatch ratio, the mean of the survey's and the fishery's.
  r_y = (r_sur + r_com) * 0.5;
  revised_anchovy_rule();
  if (revised)
    *revised = {kit::value(Bproj0_a), kit::value(Bproj_a), kit::value(NRec_star), kit::value(lambda)};
  final_anchovy_rule();
}

void model_parameters::sardine_and_initial_anchovy_rules() {
  sardine_tac_rule();
  initial_anchovy_rule();
}

tac_limits model_parameters::limits() const {
  const int yr = year_index(current_y, "current_y");
  tac_limits l;
  l.TAC_s = kit::value(TAC_s[yr]);
  l.TAC1_a = kit::value(TAC1_a[yr]);
  l.TAC2_a = kit::value(TAC2_a[yr]);
  l.TAC3_a = kit::value(TAC3_a[yr]);
  l.TAC_add_a = kit::value(TAC3_a[yr] - TAC2_a[yr]);
  l.TAB1 = kit::value(TAB1);
  l.TAB2 = kit::value(TAB2);
  l.TAB3 = kit::value(TAB3);
  l.TAB_add = kit::value(TAB3 - TAB2);
  return l;
}

void model_parameters::tac_summary_writer() {
  write_tac_summary(tac_out(), limits(), tac_name());
}

}  // namespace tidra
