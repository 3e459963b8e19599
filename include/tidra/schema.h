// The schema of a season, written once: the 38 inputs of the two data files
// in their order, the nine limits of "TAC.out", the stage values and flags
// the rules record, the thresholds the rules compare season quantities
// with, and the procedure's fixed quantities. Everything that lists inputs,
// limits or thresholds (the readers and their messages, the rules' season,
// the batch columns, the packages, the charts, the reports and the help
// texts) reads these tables.
//
// An input is a member of tidra::constraints (a control parameter,
// "TIDRA_Constraints.dat") or of tidra::survey (a survey input,
// "TIDRA_Survey.dat"). Both are templates over the shapes they hold their
// numbers in: the public structs hold plain doubles, the rules' season holds
// the series of the survey at their year's index and avgw_a indexed 1 and 2,
// as the kit's data objects do. The one table of inputs is a template over
// the same two structs, so that a member without its row, or a row without
// its member, does not compile.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tidra {

// ----- the inputs ----------------------------------------------------------

// The control parameters, in the order of "TIDRA_Constraints.dat": each a
// number N, avgw_a's two elements a vector V.
template <class N, class V>
struct basic_constraints {
  using number_type = N;
  using vector_type = V;
  N min_s{}, max_s{}, min_a{}, max_a{};
  N tier_s{}, tier_a{}, maxred_s{}, maxred_a{};
  N maxinc1_a{}, maxinc2_a{};
  N EC_s{}, EC_a{}, Bstar{};
  N beta{}, alpha{}, alpha_ad{}, delta{}, q{}, p{};
  N TAB_rh{}, TAB_ads{};
  N Bavg_a{}, NRecavg_a{}, avgwc_a0{};
  V avgw_a{};  // elements 1 and 2
};

// The season's survey data and last year's limits, in the order of
// "TIDRA_Survey.dat": each a number N, the survey series (one number of
// one year each) an S.
template <class N, class S>
struct basic_survey {
  using number_type = N;
  using series_type = S;
  N current_y{};
  S Bobs_s{}, Bobs_a{}, NRecobs_a{}, NRecobs_s{}, C_a0{}, t{};
  N TAC_s_lastyear{}, TAC_a_lastyear{}, C_a1{}, r_sur{}, r_com{};
};

// The inputs as plain numbers: the library's types. avgw_a[1] is element 0
// of constraints::avgw_a.
using constraints = basic_constraints<double, double[2]>;
using survey = basic_survey<double, double>;

// What the numbers of an input (or a limit) measure.
enum class unit_kind {
  mass,      // biomasses, catches in weight, TACs and their bounds
  numbers,   // recruitments and catches in numbers
  months,    // the time term
  ratio,     // the bycatch ratios
  fraction,  // shares and weights between 0 and 1
  factor,    // factors of the formulas
  weight,    // average weights of one fish
  year,      // the current year, which fixes the year's index
};

enum class input_kind { control_parameter, survey_input };

// The year whose index a survey series is held at: last year's,
// trunc(current_y - 1), or this year's, trunc(current_y). A number is of no
// year's index.
enum class input_year { none, last_year, this_year };

// How an input reaches the limits.
enum class input_route {
  thresholds,  // compared with a threshold, or a threshold, bound or limit itself
  projection,  // only through the projected anchovy biomass
  bycatch,     // only the bycatch allowances (the TABs)
  formula,     // scales a formula TAC; no threshold is compared with it
  year_index,  // fixes the year's index: no limit follows it
};

// One input: its name as the files' messages, the batch columns and the
// packages spell it, where it is held in C (the constraints) or S (the
// survey), and what it is.
template <class C, class S>
struct basic_input_field {
  using CN = typename C::number_type;
  using CV = typename C::vector_type;
  using SN = typename S::number_type;
  using SS = typename S::series_type;

  const char* name;
  input_kind kind = input_kind::control_parameter;
  input_year year = input_year::none;
  unit_kind unit = unit_kind::mass;
  input_route route = input_route::thresholds;
  const char* description = "";       // one line, in plain words
  const char* short_words = nullptr;  // shorter words for a title, where "the " + description is long
  CN C::*control = nullptr;           // a control parameter
  CV C::*control_vector = nullptr;    // an element of a control vector: element `element` (from 1)
  int element = 0;
  SN S::*survey_number = nullptr;  // a survey input of no year's index
  SS S::*survey_series = nullptr;  // a survey series, at its year's index

  // A control parameter.
  constexpr basic_input_field(const char* n, CN C::*m, unit_kind u, input_route r, const char* d,
                              const char* words = nullptr)
      : name(n), unit(u), route(r), description(d), short_words(words), control(m) {}
  // Element `e` (from 1) of a control vector.
  constexpr basic_input_field(const char* n, CV C::*m, int e, unit_kind u, input_route r, const char* d,
                              const char* words = nullptr)
      : name(n), unit(u), route(r), description(d), short_words(words), control_vector(m), element(e) {}
  // A survey input of no year's index.
  constexpr basic_input_field(const char* n, SN S::*m, unit_kind u, input_route r, const char* d,
                              const char* words = nullptr)
      : name(n),
        kind(input_kind::survey_input),
        unit(u),
        route(r),
        description(d),
        short_words(words),
        survey_number(m) {}
  // A survey series, held at the index of `y`.
  constexpr basic_input_field(const char* n, SS S::*m, input_year y, unit_kind u, input_route r,
                              const char* d, const char* words = nullptr)
      : name(n),
        kind(input_kind::survey_input),
        year(y),
        unit(u),
        route(r),
        description(d),
        short_words(words),
        survey_series(m) {}

  // The kit's name of the data object ("avgw_a" for "avgw_a[1]").
  constexpr std::string_view object() const {
    const std::string_view n(name);
    return n.substr(0, n.find('['));
  }

  // The input's number in the plain structs (only for C = constraints and S
  // = survey).
  constexpr double& of(C& c, S& s) const {
    if (control) return c.*control;
    if (control_vector) return (c.*control_vector)[element - 1];
    if (survey_number) return s.*survey_number;
    return s.*survey_series;
  }
  constexpr double of(const C& c, const S& s) const {
    if (control) return c.*control;
    if (control_vector) return (c.*control_vector)[element - 1];
    if (survey_number) return s.*survey_number;
    return s.*survey_series;
  }
  // A control parameter's number, or a survey input's.
  constexpr double& of(C& c) const { return control ? c.*control : (c.*control_vector)[element - 1]; }
  constexpr double of(const C& c) const { return control ? c.*control : (c.*control_vector)[element - 1]; }
  constexpr double& of(S& s) const { return survey_number ? s.*survey_number : s.*survey_series; }
  constexpr double of(const S& s) const { return survey_number ? s.*survey_number : s.*survey_series; }
};

namespace schema_words {
using enum unit_kind;
using enum input_year;
using enum input_route;

// Every input, once, in the order of the two files: "TIDRA_Constraints.dat"
// first, then "TIDRA_Survey.dat". A row: the name, the member, for a series
// the year of its index, the unit, how it reaches the limits, and what it
// is in one line (and, where a title would be long, shorter words).
template <class C, class S>
inline constexpr basic_input_field<C, S> input_table[] = {
    {"min_s", &C::min_s, mass, thresholds, "smallest sardine TAC"},
    {"max_s", &C::max_s, mass, thresholds, "largest sardine TAC"},
    {"min_a", &C::min_a, mass, thresholds, "smallest anchovy TAC"},
    {"max_a", &C::max_a, mass, thresholds, "largest anchovy TAC"},
    {"tier_s", &C::tier_s, mass, thresholds, "sardine tier of last year's TAC"},
    {"tier_a", &C::tier_a, mass, thresholds, "anchovy tier of last year's TAC"},
    {"maxred_s", &C::maxred_s, fraction, thresholds, "largest fraction by which the sardine TAC may fall"},
    {"maxred_a", &C::maxred_a, fraction, thresholds, "largest fraction by which an anchovy TAC may fall"},
    {"maxinc1_a", &C::maxinc1_a, mass, thresholds,
     "largest increase of the revised over the initial anchovy TAC"},
    {"maxinc2_a", &C::maxinc2_a, mass, thresholds,
     "largest increase of the final over the revised anchovy TAC"},
    {"EC_s", &C::EC_s, mass, thresholds, "sardine threshold of exceptional circumstances"},
    {"EC_a", &C::EC_a, mass, thresholds, "anchovy threshold of exceptional circumstances"},
    {"Bstar", &C::Bstar, mass, thresholds, "sardine biomass above which the reduction limit applies in full"},
    {"beta", &C::beta, fraction, formula, "share of last year's sardine survey biomass taken as the TAC"},
    {"alpha", &C::alpha, factor, formula, "factor of the initial and revised anchovy TACs"},
    {"alpha_ad", &C::alpha_ad, factor, formula, "factor of the final anchovy TAC"},
    {"delta", &C::delta, factor, formula, "factor of the initial anchovy TAC"},
    {"q", &C::q, factor, formula, "factor of all three anchovy TACs"},
    {"p", &C::p, fraction, formula, "weight of recruitment in the anchovy index"},
    {"TAB_rh", &C::TAB_rh, mass, bycatch,
     "constant term of the initial and revised sardine bycatch allowances"},
    {"TAB_ads", &C::TAB_ads, mass, bycatch,
     "largest increase of the sardine bycatch allowance for the additional season"},
    {"Bavg_a", &C::Bavg_a, mass, formula, "average anchovy biomass"},
    {"NRecavg_a", &C::NRecavg_a, numbers, formula, "average anchovy recruitment"},
    {"avgwc_a0", &C::avgwc_a0, weight, projection, "average weight of an anchovy recruit in the catch"},
    {"avgw_a[1]", &C::avgw_a, 1, weight, projection,
     "average weight of an anchovy recruit in the projection"},
    {"avgw_a[2]", &C::avgw_a, 2, weight, projection, "average weight of an older anchovy in the projection"},

    {"current_y", &S::current_y, year, year_index, "current year of the procedure"},
    {"Bobs_s", &S::Bobs_s, last_year, mass, thresholds, "sardine biomass of last year's survey",
     "last year's sardine survey biomass"},
    {"Bobs_a", &S::Bobs_a, last_year, mass, thresholds, "anchovy biomass of last year's survey",
     "last year's anchovy survey biomass"},
    {"NRecobs_a", &S::NRecobs_a, this_year, numbers, projection,
     "anchovy recruitment of this year's recruit survey", "this year's anchovy recruitment"},
    {"NRecobs_s", &S::NRecobs_s, this_year, numbers, thresholds,
     "sardine recruitment of this year's recruit survey", "this year's sardine recruitment"},
    {"C_a0", &S::C_a0, this_year, numbers, projection, "catch of anchovy recruits this year",
     "this year's catch of anchovy recruits"},
    {"t", &S::t, this_year, months, projection, "time term of the back-calculation of anchovy recruitment"},
    {"TAC_s_lastyear", &S::TAC_s_lastyear, mass, thresholds, "last year's sardine TAC",
     "last year's sardine TAC"},
    {"TAC_a_lastyear", &S::TAC_a_lastyear, mass, thresholds, "last year's anchovy TAC",
     "last year's anchovy TAC"},
    {"C_a1", &S::C_a1, numbers, projection, "catch of one-year-old anchovy"},
    {"r_sur", &S::r_sur, ratio, bycatch, "bycatch ratio of juvenile sardine to anchovy in the survey"},
    {"r_com", &S::r_com, ratio, bycatch,
     "bycatch ratio of juvenile sardine to anchovy in the commercial catch"},
};
}  // namespace schema_words

using input_field = basic_input_field<constraints, survey>;

// The 38 inputs in file order, and the two files' shares of them.
inline constexpr std::span<const input_field> inputs = schema_words::input_table<constraints, survey>;
inline constexpr std::size_t constraint_count = [] {
  std::size_t n = 0;
  for (const input_field& f : inputs) n += f.kind == input_kind::control_parameter ? 1 : 0;
  return n;
}();
inline constexpr std::span<const input_field> constraint_inputs = inputs.first(constraint_count);
inline constexpr std::span<const input_field> survey_inputs = inputs.subspan(constraint_count);

namespace schema_checks {
// The table and the structs hold the same inputs: every number of the
// structs is one row's, and no row's number is another's.
consteval bool rows_cover_the_structs() {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if ((inputs[i].kind == input_kind::control_parameter) != (i < constraint_count)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      const input_field& a = inputs[i];
      const input_field& b = inputs[j];
      const bool same =
          (a.control && a.control == b.control) ||
          (a.control_vector && a.control_vector == b.control_vector && a.element == b.element) ||
          (a.survey_number && a.survey_number == b.survey_number) ||
          (a.survey_series && a.survey_series == b.survey_series);
      if (same || std::string_view(a.name) == b.name) return false;
    }
  }
  return true;
}
static_assert(rows_cover_the_structs(), "each input has one row of its own, the constraints first");
static_assert(sizeof(constraints) == constraint_count * sizeof(double),
              "every control parameter has its row");
static_assert(sizeof(survey) == survey_inputs.size() * sizeof(double), "every survey input has its row");
}  // namespace schema_checks

// The names of the inputs, in the order of the two files ("avgw_a[1]" and
// "avgw_a[2]" for the vector), an input by its name (nullptr for an unknown
// name), and access to a field by its name (nullptr for an unknown name):
// for tools that read inputs by column name.
const std::vector<std::string>& constraint_names();
const std::vector<std::string>& survey_names();
const input_field* find_input(std::string_view name);
double* constraint_field(constraints& c, const std::string& name);
double* survey_field(survey& s, const std::string& name);

// ----- the limits ----------------------------------------------------------

// The nine limits, as the lines of "TAC.out" (see limit_fields).
struct tac_limits {
  double TAC_s = 0;
  double TAC1_a = 0;
  double TAC2_a = 0;
  double TAC3_a = 0;
  double TAC_add_a = 0;
  double TAB1 = 0;
  double TAB2 = 0;
  double TAB3 = 0;
  double TAB_add = 0;
};

// A limit: its short name (as tidra-batch's columns and the packages name
// it), its line in "TAC.out" (the label before ": "), what it is and its
// unit, and whether it is a bycatch allowance rather than a catch.
struct limit_field {
  const char* name;
  double tac_limits::*value;
  const char* label;  // "Sardine TAC": the line of "TAC.out" is label + ": " + the number
  const char* description;
  unit_kind unit = unit_kind::mass;
  bool bycatch = false;  // a TAB, not a TAC
};
inline constexpr limit_field limit_fields[] = {
    {"TAC_s", &tac_limits::TAC_s, "Sardine TAC", "sardine total allowable catch of the season"},
    {"TAC1_a", &tac_limits::TAC1_a, "Initial anchovy TAC",
     "initial anchovy total allowable catch, from last year's survey"},
    {"TAC2_a", &tac_limits::TAC2_a, "Revised anchovy TAC",
     "revised anchovy total allowable catch, from this year's recruit survey"},
    {"TAC3_a", &tac_limits::TAC3_a, "Final anchovy TAC",
     "final anchovy total allowable catch, from the projected biomass"},
    {"TAC_add_a", &tac_limits::TAC_add_a, "Additional season anchovy TAC",
     "anchovy catch of the additional season: the final minus the revised TAC"},
    {"TAB1", &tac_limits::TAB1, "Initial sardine TAB",
     "initial total allowable bycatch of juvenile sardine in the anchovy fishery", unit_kind::mass, true},
    {"TAB2", &tac_limits::TAB2, "Revised sardine TAB", "revised total allowable bycatch of juvenile sardine",
     unit_kind::mass, true},
    {"TAB3", &tac_limits::TAB3, "Final sardine TAB", "final total allowable bycatch of juvenile sardine",
     unit_kind::mass, true},
    {"TAB_add", &tac_limits::TAB_add, "Additional season sardine TAB",
     "bycatch allowance of the additional season: the final minus the revised TAB", unit_kind::mass, true},
};
static_assert(sizeof(tac_limits) == std::size(limit_fields) * sizeof(double), "every limit has its row");

// The limit of that short name, or nullptr.
const limit_field* find_limit(std::string_view name);

// ----- the stage values and flags -------------------------------------------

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

// ----- the fixed quantities --------------------------------------------------

// The critical sardine recruitment of the top-up (Crit_Rec), the width of
// the anchovy bands above EC_a (Delta), the ends of the final rule's
// increase band above EC_a + Delta (B1 and B2), and the anchovy's natural
// mortality a year, with which the rules carry recruits and biomass
// through the months.
inline constexpr double critical_recruitment = 17.38;
inline constexpr double band_width = 100.0;
inline constexpr double increase_band_start = 500.0;
inline constexpr double increase_band_end = 1000.0;
inline constexpr double natural_mortality = 0.9;

// ----- the thresholds ----------------------------------------------------------

// The rule that compares a quantity with a threshold.
enum class comparing_rule { sardine_tac, initial_anchovy, revised_anchovy, final_anchovy };

// What kind of quantity is compared.
enum class compared_quantity { survey_biomass, projected_biomass, recruitment, last_years_tac };

// A threshold at which a rule changes course, and the season quantity the
// rule compares with it: an input, or a value the rules compute (a stage
// value, as stage_fields name it).
struct threshold_field {
  const char* quantity;        // "Bobs_s", "Bproj_a_revised"
  const char* quantity_label;  // the quantity as a report names it: "Bobs_s", "Bproj_a (revised rule)"
  const char* quantity_words;  // in words: "sardine biomass", "projected biomass (revised)"
  compared_quantity what;
  comparing_rule rule;
  const char* threshold;  // "EC_s", "EC_a + Delta", "B1", "Crit_Rec", "tier_s"
  // The control parameter the threshold moves with (nullptr for a fixed
  // one), and for a threshold compared with an input, how far it lies above
  // that parameter: the input at the threshold is the parameter's value
  // plus `offset`, the parameter at the threshold the input's minus it.
  const char* set_by;
  const char* offset_name;  // "Delta", or nullptr for none
  double offset;
  // The limits that follow the quantity's side of the threshold, by short
  // name, separated by spaces.
  const char* limits;
  // The two values, from the season's inputs and the stage values of its
  // evaluation.
  double (*quantity_value)(const constraints&, const survey&, const stage_values&);
  double (*threshold_value)(const constraints&, const survey&, const stage_values&);
};

inline constexpr threshold_field thresholds[] = {
    {"Bobs_s", "Bobs_s", "sardine biomass", compared_quantity::survey_biomass, comparing_rule::sardine_tac,
     "EC_s", "EC_s", nullptr, 0.0, "TAC_s TAC2_a TAC3_a TAC_add_a TAB2 TAB3 TAB_add",
     [](const constraints&, const survey& s, const stage_values&) { return s.Bobs_s; },
     [](const constraints& c, const survey&, const stage_values&) { return c.EC_s; }},
    {"Bobs_s", "Bobs_s", "sardine biomass", compared_quantity::survey_biomass, comparing_rule::sardine_tac,
     "Bstar", "Bstar", nullptr, 0.0, "TAC_s",
     [](const constraints&, const survey& s, const stage_values&) { return s.Bobs_s; },
     [](const constraints& c, const survey&, const stage_values&) { return c.Bstar; }},
    {"NRecobs_s", "NRecobs_s", "sardine recruitment", compared_quantity::recruitment,
     comparing_rule::revised_anchovy, "Crit_Rec", nullptr, nullptr, 0.0,
     "TAC_s TAC2_a TAC3_a TAC_add_a TAB2 TAB3 TAB_add",
     [](const constraints&, const survey& s, const stage_values&) { return s.NRecobs_s; },
     [](const constraints&, const survey&, const stage_values&) { return critical_recruitment; }},
    {"TAC_s_lastyear", "TAC_s_lastyear", "last year's sardine TAC", compared_quantity::last_years_tac,
     comparing_rule::sardine_tac, "tier_s", "tier_s", nullptr, 0.0, "TAC_s",
     [](const constraints&, const survey& s, const stage_values&) { return s.TAC_s_lastyear; },
     [](const constraints& c, const survey&, const stage_values&) { return c.tier_s; }},
    {"Bobs_a", "Bobs_a", "anchovy biomass", compared_quantity::survey_biomass,
     comparing_rule::initial_anchovy, "EC_a", "EC_a", nullptr, 0.0,
     "TAC1_a TAC2_a TAC3_a TAC_add_a TAB1 TAB2 TAB3 TAB_add",
     [](const constraints&, const survey& s, const stage_values&) { return s.Bobs_a; },
     [](const constraints& c, const survey&, const stage_values&) { return c.EC_a; }},
    {"Bobs_a", "Bobs_a", "anchovy biomass", compared_quantity::survey_biomass,
     comparing_rule::initial_anchovy, "EC_a + Delta", "EC_a", "Delta", band_width,
     "TAC1_a TAC2_a TAC3_a TAC_add_a TAB1 TAB2 TAB3 TAB_add",
     [](const constraints&, const survey& s, const stage_values&) { return s.Bobs_a; },
     [](const constraints& c, const survey&, const stage_values&) { return c.EC_a + band_width; }},
    {"TAC_a_lastyear", "TAC_a_lastyear", "last year's anchovy TAC", compared_quantity::last_years_tac,
     comparing_rule::initial_anchovy, "tier_a", "tier_a", nullptr, 0.0,
     "TAC1_a TAC2_a TAC3_a TAC_add_a TAB1 TAB2 TAB3 TAB_add",
     [](const constraints&, const survey& s, const stage_values&) { return s.TAC_a_lastyear; },
     [](const constraints& c, const survey&, const stage_values&) { return c.tier_a; }},
    {"Bproj_a_revised", "Bproj_a (revised rule)", "projected biomass (revised)",
     compared_quantity::projected_biomass, comparing_rule::revised_anchovy, "EC_a", "EC_a", nullptr, 0.0,
     "TAC2_a TAC3_a TAC_add_a TAB2 TAB3 TAB_add",
     [](const constraints&, const survey&, const stage_values& st) { return st.Bproj_a_revised; },
     [](const constraints& c, const survey&, const stage_values&) { return c.EC_a; }},
    {"Bproj_a_revised", "Bproj_a (revised rule)", "projected biomass (revised)",
     compared_quantity::projected_biomass, comparing_rule::revised_anchovy, "EC_a + Delta", "EC_a", "Delta",
     band_width, "TAC2_a TAC3_a TAC_add_a TAB2 TAB3 TAB_add",
     [](const constraints&, const survey&, const stage_values& st) { return st.Bproj_a_revised; },
     [](const constraints& c, const survey&, const stage_values&) { return c.EC_a + band_width; }},
    {"Bproj_a", "Bproj_a (final rule)", "projected biomass (final)", compared_quantity::projected_biomass,
     comparing_rule::final_anchovy, "EC_a", "EC_a", nullptr, 0.0, "TAC3_a TAC_add_a TAB3 TAB_add",
     [](const constraints&, const survey&, const stage_values& st) { return st.Bproj_a; },
     [](const constraints& c, const survey&, const stage_values&) { return c.EC_a; }},
    {"Bproj_a", "Bproj_a (final rule)", "projected biomass (final)", compared_quantity::projected_biomass,
     comparing_rule::final_anchovy, "EC_a + Delta", "EC_a", "Delta", band_width,
     "TAC3_a TAC_add_a TAB3 TAB_add",
     [](const constraints&, const survey&, const stage_values& st) { return st.Bproj_a; },
     [](const constraints& c, const survey&, const stage_values&) { return c.EC_a + band_width; }},
    {"Bproj_a", "Bproj_a (final rule)", "projected biomass (final)", compared_quantity::projected_biomass,
     comparing_rule::final_anchovy, "B1", "EC_a", "Delta + 500", band_width + increase_band_start,
     "TAC3_a TAC_add_a TAB3 TAB_add",
     [](const constraints&, const survey&, const stage_values& st) { return st.Bproj_a; },
     [](const constraints&, const survey&, const stage_values& st) { return st.B1; }},
    {"Bproj_a", "Bproj_a (final rule)", "projected biomass (final)", compared_quantity::projected_biomass,
     comparing_rule::final_anchovy, "B2", "EC_a", "Delta + 1000", band_width + increase_band_end,
     "TAC3_a TAC_add_a TAB3 TAB_add",
     [](const constraints&, const survey&, const stage_values& st) { return st.Bproj_a; },
     [](const constraints&, const survey&, const stage_values& st) { return st.B2; }},
};

}  // namespace tidra
