// The management procedure called from C++: what an operating model does
// once a simulated year, after it has generated that year's survey.
//
// Build it against an installed tidra (see CMakeLists.txt). It evaluates the
// season of examples/normal-season, prints the nine limits as "TAC.out"
// shows them, then shows what a season the procedure cannot evaluate gives.
#include <tidra/procedure.h>

#include <iostream>

int main() {
  // The control parameters (TIDRA_Constraints.dat), fixed for a whole
  // simulation.
  const tidra::constraints control{.min_s = 90,
                                   .max_s = 500,
                                   .min_a = 150,
                                   .max_a = 450,  // TAC bounds
                                   .tier_s = 300,
                                   .tier_a = 350,
                                   .maxred_s = 0.2,
                                   .maxred_a = 0.25,
                                   .maxinc1_a = 100,
                                   .maxinc2_a = 60,
                                   .EC_s = 400,
                                   .EC_a = 300,
                                   .Bstar = 1200,  // exceptional-circumstances thresholds
                                   .beta = 0.12,
                                   .alpha = 0.9,
                                   .alpha_ad = 1.1,
                                   .delta = 0.8,
                                   .q = 220,
                                   .p = 0.6,
                                   .TAB_rh = 5,
                                   .TAB_ads = 10,
                                   .Bavg_a = 1800,
                                   .NRecavg_a = 250,
                                   .avgwc_a0 = 1.5,
                                   .avgw_a = {4, 12}};

  // One season (TIDRA_Survey.dat). An operating model fills this from its
  // simulated surveys and from the limits it set the year before.
  const tidra::survey season{.current_y = 26,
                             .Bobs_s = 1500,
                             .Bobs_a = 2100,  // last year's survey biomasses
                             .NRecobs_a = 320,
                             .NRecobs_s = 20,
                             .C_a0 = 15,
                             .t = 1.5,
                             .TAC_s_lastyear = 280,
                             .TAC_a_lastyear = 400,
                             .C_a1 = 5,
                             .r_sur = 0.12,
                             .r_com = 0.18};

  // One evaluator for the whole simulation: it keeps its working storage
  // from one season to the next and gives the same results as a fresh
  // tidra::evaluate. Give each thread its own. The trace lines the program
  // prints are not needed here.
  tidra::evaluator procedure;
  const tidra::evaluation_options quiet{.trace = false};

  const tidra::evaluation ev = procedure.evaluate(control, season, quiet);
  if (!ev.ok) {
    std::cerr << ev.failure.message;
    return 1;
  }
  // The limits, with the default six significant digits of "TAC.out";
  // ev.value.stages holds every intermediate value for closer study.
  const tidra::tac_limits& tac = ev.value.limits;
  std::cout << "Sardine TAC: " << tac.TAC_s << "\n"
            << "Initial anchovy TAC: " << tac.TAC1_a << "\n"
            << "Revised anchovy TAC: " << tac.TAC2_a << "\n"
            << "Final anchovy TAC: " << tac.TAC3_a << "\n"
            << "Additional season anchovy TAC: " << tac.TAC_add_a << "\n"
            << "Initial sardine TAB: " << tac.TAB1 << "\n"
            << "Revised sardine TAB: " << tac.TAB2 << "\n"
            << "Final sardine TAB: " << tac.TAB3 << "\n"
            << "Additional season sardine TAB: " << tac.TAB_add << "\n";

  // A season outside the procedure's domain (here a zero divisor) is not an
  // exception and does not end the program: it comes back with ok == false,
  // the message the program would print, and failure.subject ("Bavg_a") and
  // failure.step to act on. The evaluator can go on with the next season.
  tidra::constraints broken = control;
  broken.Bavg_a = 0;
  const tidra::evaluation bad = procedure.evaluate(broken, season, quiet);
  if (bad.ok) {
    std::cerr << "expected an error for Bavg_a = 0\n";
    return 1;
  }
  std::cout << bad.failure.message;  // ends with a line end
  return 0;
}
