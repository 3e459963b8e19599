// tidra: the sardine-anchovy harvest-control management procedure as a
// library call.
//
// One call evaluates the whole procedure for one season: the sardine TAC,
// the initial, revised and final anchovy TACs, the three sardine bycatch
// allowances and the additional-season limits, with every stage value the
// rules set. It runs the very rules of the `tidra` program, prints nothing,
// opens no file, never ends the process and keeps no state between calls:
// evaluations on different threads are independent. A season it cannot
// evaluate (an input that is not a finite number, a zero or non-finite
// divisor, a limit that is not finite, a year outside the range of indices)
// comes back as an error that names the input or quantity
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

// How each rule reached its limit, recorded by the rules as they ran: the
// value after every stage, in the rules' order, and the branch each stage
// took. A stage that did not apply leaves the value as it was; the
// quantities of a stage that was not reached are 0.
enum class reduction_branch : unsigned char {
  not_needed,   // the TAC was not below the floor
  floored,      // the TAC was raised to the floor
  blended,      // sardine, Bobs_s from EC_s to Bstar: the floor blended in by biomass
  exceptional,  // sardine, Bobs_s below EC_s: no floor; exceptional circumstances follow
};

// The formula value and the bounds around it, in their order.
struct bounds_steps {
  double formula = 0;
  bool raised_to_min = false;
  double after_min = 0;
  bool raised_to_floor = false;  // the earlier TAC as a floor (revised and final anchovy TACs)
  double after_floor = 0;
  bool capped_at_max = false;
  double bounded = 0;  // the TAC before the constraints that follow
};

// The maximum reduction against last year's TAC.
struct reduction_steps {
  bool from_tier = false;  // last year's TAC above the tier: the floor comes from the tier
  double floor = 0;        // (1 - maxred) times last year's TAC, or times the tier
  reduction_branch branch = reduction_branch::not_needed;
  double weight = 0;  // blended: (Bobs_s - EC_s) / (Bstar - EC_s), the floor's share
  double after = 0;
};

// A linear move between two values by biomass across a band of width Delta.
struct band_steps {
  bool applied = false;
  double weight = 0;  // (biomass - EC_a) / Delta: the share of the constrained value
  double after = 0;
};

// The exceptional-circumstances scaling: ((ratio - 0.25) / 0.75)^2, 0 below a quarter.
struct exceptional_steps {
  bool applied = false;
  double ratio = 0;                  // biomass / threshold, or I(NRec_bc_a) / I(NRec_star)
  double index = 0, index_star = 0;  // anchovy rules: I(NRec_bc_a) and I(NRec_star)
  double NRec_star = 0;              // anchovy rules: the recruitment that projects to EC_a
  double after = 0;
};

// The biomass projection of the revised and final anchovy TACs.
struct projection_steps {
  double recruits_unclipped = 0;  // Bproj0_a before it is kept from going below 0
  bool clipped = false;
  double recruits = 0;  // Bproj0_a
  double biomass = 0;   // Bproj_a
};

struct sardine_tac_steps {
  bounds_steps bounds;  // formula: Bobs_s x beta
  reduction_steps reduction;
  exceptional_steps ec;      // after: the scaled TAC TAC_EC_s
  double after_rule = 0;     // after the sardine rule: half the scaled TAC under exceptional circumstances
  bool topped_up = false;    // the revised anchovy rule's top-up under sardine exceptional circumstances
  bool full_top_up = false;  // NRecobs_s above Crit_Rec: lam is 1.2
  double lam = 0, top_up = 0;
  double final_value = 0;
};

struct initial_anchovy_steps {
  bounds_steps bounds;
  reduction_steps reduction;
  band_steps band;  // EC_a < Bobs_a < EC_a + Delta: the reduction limit eased in
  exceptional_steps ec;
  double final_value = 0;
  double TAB = 0;  // gamma x TAC1_a + TAB_rh
};

struct revised_anchovy_steps {
  double NRec_bc = 0, index = 0;  // the back-calculated recruitment and I(NRec_bc_a)
  bounds_steps bounds;            // floor: the initial TAC
  reduction_steps reduction;
  bool increase_capped = false;  // at the initial TAC + maxinc1_a
  double after_increase = 0;
  projection_steps projection;
  band_steps band;
  exceptional_steps ec;
  bool floored = false;  // lifted back to the initial TAC
  double final_value = 0;
  bool lambda_from_gamma = false;  // gamma > r_y
  double lambda = 0;
  double TAB = 0;
};

struct final_anchovy_steps {
  double index = 0;
  bounds_steps bounds;           // floor: the revised TAC
  bool increase_capped = false;  // at the revised TAC + maxinc2_a
  double after_increase = 0;
  projection_steps projection;
  // The increase band: 0 with Bproj_a at or below B1, 1 between B1 and B2
  // (the increase widened), 2 from B2 on (the full maxinc2_a).
  int increase_band = 0;
  double B1 = 0, B2 = 0;  // the band's ends: EC_a + Delta + 500 and + 1000
  double D = 0;           // the increase allowed before the band
  double after_increase_band = 0;
  band_steps band;
  exceptional_steps ec;
  bool floored = false;  // lifted back to the revised TAC
  double final_value = 0;
  bool lambda_from_gamma = false;
  double lambda = 0;
  double X = 0;  // lambda x (TAC3_a - TAC2_a)
  bool capped_by_TAB_ads = false;
  double increment = 0;  // temp
  double TAB = 0;
};

struct rule_steps {
  int y = 0;                   // the current-year index
  double gamma = 0, r_y = 0;   // the two bycatch ratios
  double Delta = 0;            // the width of the bands above EC_a
  double EC_a_plus_Delta = 0;  // the top of those bands
  sardine_tac_steps sardine_tac;
  initial_anchovy_steps initial_anchovy;
  revised_anchovy_steps revised_anchovy;
  final_anchovy_steps final_anchovy;
};

struct result {
  tac_limits limits;
  stage_values stages;
  exceptional_circumstances ec;
  rule_steps steps;
  std::vector<std::string> trace;  // the trace lines of a run, without line ends
};

// ----- the tables of names ---------------------------------------------------
// Each input and each output value by its name and its place in the structs
// above, in the order of the files and of the output columns: the one list
// the readers, the name lookups, the batch columns and the reports use.

// An input: a member of T, or element `index` of one of its arrays
// (avgw_a[1] is element 0 of constraints::avgw_a).
template <class T>
struct input_field {
  const char* name;
  double T::*member = nullptr;
  double (T::*array)[2] = nullptr;
  int index = 0;
  constexpr double& of(T& x) const { return member ? x.*member : (x.*array)[index]; }
  constexpr double of(const T& x) const { return member ? x.*member : (x.*array)[index]; }
};

inline constexpr input_field<constraints> constraint_inputs[] = {
    {"min_s", &constraints::min_s},
    {"max_s", &constraints::max_s},
    {"min_a", &constraints::min_a},
    {"max_a", &constraints::max_a},
    {"tier_s", &constraints::tier_s},
    {"tier_a", &constraints::tier_a},
    {"maxred_s", &constraints::maxred_s},
    {"maxred_a", &constraints::maxred_a},
    {"maxinc1_a", &constraints::maxinc1_a},
    {"maxinc2_a", &constraints::maxinc2_a},
    {"EC_s", &constraints::EC_s},
    {"EC_a", &constraints::EC_a},
    {"Bstar", &constraints::Bstar},
    {"beta", &constraints::beta},
    {"alpha", &constraints::alpha},
    {"alpha_ad", &constraints::alpha_ad},
    {"delta", &constraints::delta},
    {"q", &constraints::q},
    {"p", &constraints::p},
    {"TAB_rh", &constraints::TAB_rh},
    {"TAB_ads", &constraints::TAB_ads},
    {"Bavg_a", &constraints::Bavg_a},
    {"NRecavg_a", &constraints::NRecavg_a},
    {"avgwc_a0", &constraints::avgwc_a0},
    {"avgw_a[1]", nullptr, &constraints::avgw_a, 0},
    {"avgw_a[2]", nullptr, &constraints::avgw_a, 1},
};

inline constexpr input_field<survey> survey_inputs[] = {
    {"current_y", &survey::current_y},
    {"Bobs_s", &survey::Bobs_s},
    {"Bobs_a", &survey::Bobs_a},
    {"NRecobs_a", &survey::NRecobs_a},
    {"NRecobs_s", &survey::NRecobs_s},
    {"C_a0", &survey::C_a0},
    {"t", &survey::t},
    {"TAC_s_lastyear", &survey::TAC_s_lastyear},
    {"TAC_a_lastyear", &survey::TAC_a_lastyear},
    {"C_a1", &survey::C_a1},
    {"r_sur", &survey::r_sur},
    {"r_com", &survey::r_com},
};

struct limit_field {
  const char* name;
  double tac_limits::*value;
};
inline constexpr limit_field limit_fields[] = {
    {"TAC_s", &tac_limits::TAC_s},         {"TAC1_a", &tac_limits::TAC1_a},
    {"TAC2_a", &tac_limits::TAC2_a},       {"TAC3_a", &tac_limits::TAC3_a},
    {"TAC_add_a", &tac_limits::TAC_add_a}, {"TAB1", &tac_limits::TAB1},
    {"TAB2", &tac_limits::TAB2},           {"TAB3", &tac_limits::TAB3},
    {"TAB_add", &tac_limits::TAB_add}};

// The stage values, after the year index stage_values::y (an integer).
struct stage_field {
  const char* name;
  double stage_values::*value;
};
inline constexpr const char* stage_y_name = "y";
inline constexpr stage_field stage_fields[] = {
    {"gamma", &stage_values::gamma},
    {"r_y", &stage_values::r_y},
    {"TAC_before_s", &stage_values::TAC_before_s},
    {"TAC_after_s", &stage_values::TAC_after_s},
    {"TAC_EC_s", &stage_values::TAC_EC_s},
    {"TAC1_before_a", &stage_values::TAC1_before_a},
    {"TAC1_after_a", &stage_values::TAC1_after_a},
    {"lam", &stage_values::lam},
    {"NRec_bc_a", &stage_values::NRec_bc_a},
    {"TAC2_before_a", &stage_values::TAC2_before_a},
    {"TAC2_after_a", &stage_values::TAC2_after_a},
    {"Bproj0_a_revised", &stage_values::Bproj0_a_revised},
    {"Bproj_a_revised", &stage_values::Bproj_a_revised},
    {"NRec_star_revised", &stage_values::NRec_star_revised},
    {"lambda_revised", &stage_values::lambda_revised},
    {"TAC3_before_a", &stage_values::TAC3_before_a},
    {"TAC3_after_a", &stage_values::TAC3_after_a},
    {"B1", &stage_values::B1},
    {"B2", &stage_values::B2},
    {"Bproj0_a", &stage_values::Bproj0_a},
    {"Bproj_a", &stage_values::Bproj_a},
    {"NRec_star", &stage_values::NRec_star},
    {"lambda", &stage_values::lambda},
    {"temp", &stage_values::temp},
};

struct flag_field {
  const char* name;
  bool exceptional_circumstances::*value;
};
inline constexpr flag_field flag_fields[] = {
    {"EC_sardine", &exceptional_circumstances::sardine},
    {"EC_anchovy_initial", &exceptional_circumstances::anchovy_initial},
    {"EC_anchovy_revised", &exceptional_circumstances::anchovy_revised},
    {"EC_anchovy_final", &exceptional_circumstances::anchovy_final},
};

// The procedure's fixed quantities: the critical sardine recruitment of the
// top-up (Crit_Rec), the width of the anchovy bands above EC_a (Delta), and
// the ends of the final rule's increase band above EC_a + Delta (B1, B2).
inline constexpr double critical_recruitment = 17.38;
inline constexpr double band_width = 100.0;
inline constexpr double increase_band_start = 500.0;
inline constexpr double increase_band_end = 1000.0;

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
  // Fill result::stages and result::steps, the rules' path. With trace and
  // steps both false only the nine limits and the exceptional-circumstances
  // flags are computed (the rest of the result stays 0), and an evaluator
  // that has evaluated once allocates nothing more.
  bool steps = true;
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
// for an unknown name): for tools that read inputs by column name. Both
// come from constraint_inputs and survey_inputs.
const std::vector<std::string>& constraint_names();
const std::vector<std::string>& survey_names();
double* constraint_field(constraints& c, const std::string& name);
double* survey_field(survey& s, const std::string& name);

}  // namespace tidra
