// tidra: the sardine-anchovy harvest-control management procedure as a
// library call.
//
// One call evaluates the whole procedure for one season: the sardine TAC,
// the initial, revised and final anchovy TACs, the three sardine bycatch
// allowances and the additional-season limits, with every stage value the
// rules set. It runs the very rules of the `tidra` program, prints nothing,
// opens no file, never ends the process and keeps no state between calls:
// evaluations on different threads are independent. A season it cannot
// evaluate (a zero divisor, a limit that is not finite, a year outside the
// range of indices) comes back as an error that names the input or quantity
// and the step, never as a number.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tidra {

// The procedure's control parameters, in the order of "TIDRA_Constraints.dat".
struct constraints {
  double min_s = 0, max_s = 0, min_a = 0, max_a = 0;
  double tier_s = 0, tier_a = 0, maxred_s = 0, maxred_a = 0;
  double maxinc1_a = 0, maxinc2_a = 0;
  double EC_s = 0, EC_a = 0, Bstar = 0;
  double beta = 0, alpha = 0, alpha_ad = 0, delta = 0, q = 0, p = 0;
  double TAB_rh = 0, TAB_ads = 0;
  double Bavg_a = 0, NRecavg_a = 0, avgwc_a0 = 0;
  double avgw_a[2] = {0, 0};  // elements 1 and 2
};

// The season's survey data and last year's limits, in the order of
// "TIDRA_Survey.dat". Bobs_s and Bobs_a are last year's survey biomasses;
// NRecobs_a, NRecobs_s, C_a0 and t belong to the current year.
struct survey {
  double current_y = 0;
  double Bobs_s = 0, Bobs_a = 0, NRecobs_a = 0, NRecobs_s = 0, C_a0 = 0, t = 0;
  double TAC_s_lastyear = 0, TAC_a_lastyear = 0, C_a1 = 0, r_sur = 0, r_com = 0;
};

// The nine limits, as the lines of "TAC.out".
struct tac_limits {
  double TAC_s = 0;      // sardine TAC
  double TAC1_a = 0;     // initial anchovy TAC
  double TAC2_a = 0;     // revised anchovy TAC
  double TAC3_a = 0;     // final anchovy TAC
  double TAC_add_a = 0;  // additional-season anchovy TAC: final minus revised
  double TAB1 = 0;       // initial sardine bycatch allowance
  double TAB2 = 0;       // revised sardine bycatch allowance
  double TAB3 = 0;       // final sardine bycatch allowance
  double TAB_add = 0;    // additional-season sardine TAB: final minus revised
};

// Every value the rules set on the way, named as in the rules. The
// projection, NRec_star and lambda are set by the revised rule and again by
// the final rule: both are kept.
struct stage_values {
  int y = 0;  // the current-year index
  double gamma = 0, r_y = 0;
  // Sardine TAC rule.
  double TAC_before_s = 0, TAC_after_s = 0, TAC_EC_s = 0;
  // Initial anchovy TAC.
  double TAC1_before_a = 0, TAC1_after_a = 0;
  // Revised anchovy TAC (lam only under sardine exceptional circumstances).
  double lam = 0, NRec_bc_a = 0, TAC2_before_a = 0, TAC2_after_a = 0;
  double Bproj0_a_revised = 0, Bproj_a_revised = 0, NRec_star_revised = 0, lambda_revised = 0;
  // Final anchovy TAC.
  double TAC3_before_a = 0, TAC3_after_a = 0, B1 = 0, B2 = 0;
  double Bproj0_a = 0, Bproj_a = 0, NRec_star = 0, lambda = 0, temp = 0;
};

// Which exceptional circumstances applied.
struct exceptional_circumstances {
  bool sardine = false;          // sardine biomass below EC_s (DeclareEC_s)
  bool anchovy_initial = false;  // anchovy survey biomass below EC_a
  bool anchovy_revised = false;  // projected biomass of the revised rule below EC_a
  bool anchovy_final = false;    // projected biomass of the final rule below EC_a
};

struct result {
  tac_limits limits;
  stage_values stages;
  exceptional_circumstances ec;
  std::vector<std::string> trace;  // the trace lines of a run, without line ends
};

struct error {
  std::string message;  // the whole message, as the program would write it
  std::string subject;  // the input, quantity or limit concerned ("Bavg_a", "Final anchovy TAC")
  std::string step;     // the step of the procedure ("the initial anchovy TAC")
};

struct evaluation {
  bool ok = false;
  result value;   // when ok
  error failure;  // when not
};

struct evaluation_options {
  bool trace = true;  // fill result::trace
};

// Evaluates the procedure for one season.
evaluation evaluate(const constraints& c, const survey& s, const evaluation_options& options = {});

// The same, for many seasons on one thread: an evaluator keeps its working
// storage from one call to the next. One evaluator serves one thread at a
// time; give each thread its own.
class evaluator {
 public:
  evaluator();
  ~evaluator();
  evaluator(evaluator&&) noexcept;
  evaluator& operator=(evaluator&&) noexcept;
  evaluator(const evaluator&) = delete;
  evaluator& operator=(const evaluator&) = delete;

  evaluation evaluate(const constraints& c, const survey& s, const evaluation_options& options = {});

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The names of the inputs, in the order of the two files ("avgw_a[1]" and
// "avgw_a[2]" for the vector), and access to a field by its name (nullptr
// for an unknown name): for tools that read inputs by column name.
const std::vector<std::string>& constraint_names();
const std::vector<std::string>& survey_names();
double* constraint_field(constraints& c, const std::string& name);
double* survey_field(survey& s, const std::string& name);

}  // namespace tidra
