// The season the rules evaluate: every input of the two files, held as the
// kit's data objects hold them (the survey series at their year's index,
// avgw_a indexed 1 and 2, each bounds-checked with the kit's messages), and
// every quantity the rules compute, as the kit's variables.
//
// One type for the program and the library: the program's model holds one
// and registers its quantities with the kit by name (computed_fields), the
// library builds one on the stack for each evaluation. The inputs are filled
// by the schema (tidra/schema.h), row by row: the season's inputs are the
// schema's own structs, so that each has its row or the schema does not
// compile.
//
// A block of seasons (lane_season, below) holds the same inputs and
// quantities over lanes, one season a lane, so that the same rules evaluate
// it: each lane holds its own season's values at this year's and last
// year's index, the only two the rules read.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "inputs/model_data.h"
#include "kit/lanes.h"
#include "kit/variables.h"
#include "rules/divisor.h"
#include "tidra/schema.h"

namespace tidra::core {

// A computed quantity over the years trunc(current_y - 1) .. trunc(current_y):
// one or two of them, bounds-checked as the kit's vectors of variables are.
class year_values {
 public:
  void rebase(int lo, int hi) {
    lo_ = lo;
    hi_ = hi;
  }
  year_values& operator=(double v) {
    v_[0] = v_[1] = v;
    return *this;
  }
  kit::dvariable& operator[](int i) { return v_[offset(i)]; }
  const kit::dvariable& operator[](int i) const { return v_[offset(i)]; }
  // The elements, for the kit's registry.
  kit::dvariable* begin() { return v_; }
  kit::dvariable* end() { return v_ + size(); }
  std::size_t size() const { return static_cast<std::size_t>(hi_ - lo_ + 1); }

 private:
  std::size_t offset(int i) const {
    if (i < lo_ || i > hi_) [[unlikely]]
      kit::variable_index_stop(i, lo_);
    return static_cast<std::size_t>(i - lo_);
  }
  int lo_ = 0, hi_ = -1;
  kit::dvariable v_[2];
};

// A survey series: the one year the data part places it at. Indexed at any
// other year it stops as the kit's vector of doubles does.
class one_year {
 public:
  void place(int at, double v) {
    at_ = at;
    v_ = v;
  }
  double operator[](int i) const {
    if (i != at_) [[unlikely]]
      kit::value_index_stop(i, at_, at_);
    return v_;
  }

 private:
  int at_ = 0;
  double v_ = 0;
};

// avgw_a: the weights of ages 1 and 2, indexed from 1.
class ages_1_2 {
 public:
  void place(int element, double v) { v_[element - 1] = v; }
  double operator[](int i) const {
    if (i < 1 || i > 2) [[unlikely]]
      kit::value_index_stop(i, 1, 2);
    return v_[i - 1];
  }

 private:
  double v_[2] = {0, 0};
};

// The inputs in the kit's shapes.
using season_constraints = basic_constraints<double, ages_1_2>;
using season_survey = basic_survey<double, one_year>;

// The quantities the rules compute, in the order in which the model
// declares them; every one 0 to begin with. V is a variable, Y a vector of
// them over the two years.
template <class V, class Y>
struct basic_computed_quantities {
  V gamma;
  Y NRec_bc_a, TAC_s;
  V TAC_before_s, TAC_after_s, TAC_EC_s, DeclareEC_s, Delta;
  Y TAC1_a;
  V TAC1_before_a, TAC1_after_a;
  Y TAC2_a;
  V TAC2_before_a, TAC2_after_a;
  Y TAC3_a;
  V TAC3_before_a, TAC3_after_a, B1, B2, TAB1, TAB2, TAB3, r_y, lambda, Bproj_a, Bproj0_a, NRec_star,
      Crit_Rec, lam, temp;
};
using computed_quantities = basic_computed_quantities<kit::dvariable, year_values>;

// What the rules decided, recorded or not: the exceptional circumstances, as
// the season's kind of flags.
template <class E>
struct basic_decisions {
  E ec;
};
using decisions = basic_decisions<exceptional_circumstances>;

struct season : season_constraints, season_survey, computed_quantities {
  // The season's value types, as the rules take them (rules/stages.h): a
  // computed quantity, an input, a decision.
  using variable = kit::dvariable;
  using data = double;
  using mask = bool;
  using decisions = core::decisions;
  using record = rule_steps;  // the rules' path, where it is recorded

  // The inputs of c and s, every computed quantity 0 (Crit_Rec too, until
  // the preliminary calculation). A current year outside the range of the
  // indices ends the run (kit::domain_stop) before anything is set.
  season(const constraints& c, const survey& s, on_refused_divisor on_refusal);

  // The preliminary calculation: the critical sardine recruitment of the
  // top-up.
  void preliminary_calculations() { Crit_Rec = critical_recruitment; }

  // The bounds of the year vectors: trunc(current_y) and trunc(current_y - 1).
  int c() const { return c_; }
  int c1() const { return c1_; }

  int y = 0;  // the current-year index, set by the report pass
  // E, the factor that carries recruits back (rules/stages.h), once a pass.
  double E = 0;
  // What a refused divisor does (tidra::require_divisor): the program's
  // model stops at once; the library's season records the first one in
  // `refused` and goes on, its limits thrown away.
  on_refused_divisor on_refusal;
  mutable refused_divisor refused;

 private:
  // One input into its place: row I of the schema, from the plain structs.
  template <std::size_t I>
  void place(const constraints& c, const survey& s) {
    constexpr const auto& to = schema_words::input_table<season_constraints, season_survey>[I];
    const double v = inputs[I].of(c, s);
    if constexpr (to.control != nullptr)
      this->*to.control = v;
    else if constexpr (to.control_vector != nullptr)
      (this->*to.control_vector).place(to.element, v);
    else if constexpr (to.survey_number != nullptr)
      this->*to.survey_number = v;
    else
      (this->*to.survey_series).place(to.year == input_year::last_year ? c1_ : c_, v);
  }
  template <std::size_t... I>
  void place_all(const constraints& c, const survey& s, std::index_sequence<I...>) {
    (place<I>(c, s), ...);
  }
  // The computed vectors over the two years.
  template <std::size_t... I>
  void rebase_all(std::index_sequence<I...>);

  int c_ = 0, c1_ = 0;
};

// The computed quantities by name, in the order of the model's declaration:
// what the model registers with the kit, and what a look at every quantity
// reads.
struct computed_field {
  const char* name;
  kit::dvariable computed_quantities::*scalar = nullptr;
  year_values computed_quantities::*vector = nullptr;
};
inline constexpr computed_field computed_fields[] = {
    {"gamma", &computed_quantities::gamma},
    {"NRec_bc_a", nullptr, &computed_quantities::NRec_bc_a},
    {"TAC_s", nullptr, &computed_quantities::TAC_s},
    {"TAC_before_s", &computed_quantities::TAC_before_s},
    {"TAC_after_s", &computed_quantities::TAC_after_s},
    {"TAC_EC_s", &computed_quantities::TAC_EC_s},
    {"DeclareEC_s", &computed_quantities::DeclareEC_s},
    {"Delta", &computed_quantities::Delta},
    {"TAC1_a", nullptr, &computed_quantities::TAC1_a},
    {"TAC1_before_a", &computed_quantities::TAC1_before_a},
    {"TAC1_after_a", &computed_quantities::TAC1_after_a},
    {"TAC2_a", nullptr, &computed_quantities::TAC2_a},
    {"TAC2_before_a", &computed_quantities::TAC2_before_a},
    {"TAC2_after_a", &computed_quantities::TAC2_after_a},
    {"TAC3_a", nullptr, &computed_quantities::TAC3_a},
    {"TAC3_before_a", &computed_quantities::TAC3_before_a},
    {"TAC3_after_a", &computed_quantities::TAC3_after_a},
    {"B1", &computed_quantities::B1},
    {"B2", &computed_quantities::B2},
    {"TAB1", &computed_quantities::TAB1},
    {"TAB2", &computed_quantities::TAB2},
    {"TAB3", &computed_quantities::TAB3},
    {"r_y", &computed_quantities::r_y},
    {"lambda", &computed_quantities::lambda},
    {"Bproj_a", &computed_quantities::Bproj_a},
    {"Bproj0_a", &computed_quantities::Bproj0_a},
    {"NRec_star", &computed_quantities::NRec_star},
    {"Crit_Rec", &computed_quantities::Crit_Rec},
    {"lam", &computed_quantities::lam},
    {"temp", &computed_quantities::temp},
};

// Every computed quantity is in the table, once: a quantity without its
// row would not be registered with the kit, nor saved and restored around
// the kit's derivative steps.
consteval bool computed_fields_cover_the_quantities() {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < std::size(computed_fields); ++i) {
    const computed_field& a = computed_fields[i];
    if ((a.scalar == nullptr) == (a.vector == nullptr)) return false;
    bytes += a.scalar ? sizeof(kit::dvariable) : sizeof(year_values);
    for (std::size_t j = 0; j < i; ++j) {
      const computed_field& b = computed_fields[j];
      if ((a.scalar && a.scalar == b.scalar) || (a.vector && a.vector == b.vector)) return false;
    }
  }
  return bytes == sizeof(computed_quantities);
}
static_assert(computed_fields_cover_the_quantities(),
              "each computed quantity is registered once by its name");

template <std::size_t... I>
void season::rebase_all(std::index_sequence<I...>) {
  const auto rebase = [this](const computed_field& f) {
    if (f.vector) (this->*f.vector).rebase(c1_, c_);
  };
  (rebase(computed_fields[I]), ...);
}

inline season::season(const constraints& c, const survey& s, on_refused_divisor mode) : on_refusal(mode) {
  // The indices first: a year outside their range changes nothing.
  c_ = year_index(s.current_y, "current_y");
  c1_ = year_index(s.current_y - 1.0, "current_y - 1");
  place_all(c, s, std::make_index_sequence<inputs.size()>{});
  rebase_all(std::make_index_sequence<std::size(computed_fields)>{});
}

// ----- a block of seasons ---------------------------------------------------

// The year a block's rules index with, the same in every lane: this year
// (m.y), or last year (m.y - 1). Each lane holds its own season's values at
// its own two years. A type of each instruction set I, as everything a
// set's kernel compiles is (library/block_kernel.h).
template <class I>
struct lane_year {
  int back = 0;  // 0: this year, 1: last year
};
template <class I>
constexpr lane_year<I> operator-(lane_year<I> y, int years) {
  return {y.back + years};
}

// A computed quantity over a block's two years, indexed by the year Y.
template <class V, class Y>
class lane_year_values {
 public:
  lane_year_values& operator=(double v) {
    v_[0] = v_[1] = v;
    return *this;
  }
  V& operator[](Y y) { return v_[y.back]; }
  const V& operator[](Y y) const { return v_[y.back]; }

 private:
  V v_[2];  // this year, last year
};

// A survey series of a block: each lane's number at its season's year.
template <class D, class Y>
class lane_series {
 public:
  // Provided, so that a value-initialised series is not zeroed as a whole
  // first: GCC 12 compiles that zeroing, without optimisation, outside the
  // kernel's instruction set and fails on it (the lanes start at 0 anyway).
  lane_series() {}
  void place(const D& v) { v_ = v; }
  const D& operator[](Y) const { return v_; }

 private:
  D v_;
};

// avgw_a of a block, indexed from 1.
template <class D>
class lane_ages_1_2 {
 public:
  lane_ages_1_2() {}  // as lane_series's
  void place(int element, const D& v) { v_[element - 1] = v; }
  const D& operator[](int i) const { return v_[i - 1]; }

 private:
  D v_[2];
};

// The exceptional circumstances of a block: each flag of
// tidra::exceptional_circumstances as a mask of the lanes.
template <class M>
struct lane_flags {
  M sardine, anchovy_initial, anchovy_revised, anchovy_final;
};
// Each flag's mask by the flag (tidra::flag_fields).
template <class M>
struct lane_flag_member {
  bool exceptional_circumstances::*flag;
  M lane_flags<M>::*mask;
};
template <class M>
inline constexpr lane_flag_member<M> lane_flag_members[] = {
    {&exceptional_circumstances::sardine, &lane_flags<M>::sardine},
    {&exceptional_circumstances::anchovy_initial, &lane_flags<M>::anchovy_initial},
    {&exceptional_circumstances::anchovy_revised, &lane_flags<M>::anchovy_revised},
    {&exceptional_circumstances::anchovy_final, &lane_flags<M>::anchovy_final},
};
// The mask of flag_fields[k].
template <class M>
constexpr M lane_flags<M>::*lane_flag_of(std::size_t k) {
  for (const auto& f : lane_flag_members<M>)
    if (f.flag == flag_fields[k].value) return f.mask;
  return nullptr;
}
consteval bool lane_flags_cover_the_flags() {
  for (std::size_t k = 0; k < std::size(flag_fields); ++k)
    if (lane_flag_of<bool>(k) == nullptr) return false;
  return std::size(lane_flag_members<bool>) == std::size(flag_fields) &&
         sizeof(lane_flags<bool>) == sizeof(exceptional_circumstances);
}
static_assert(lane_flags_cover_the_flags(), "each flag has its mask in a block");

// The record of a block's path (tidra::rule_steps over lanes): each field
// the W lanes' values, as doubles, the flags 0 or 1. A block records
// rarely (a look at every stage value, not the limits alone), so a field
// is written lane by lane, in memory, rather than kept in registers.
template <int W, class I>
struct lane_field {
  double lane[static_cast<std::size_t>(W)] = {};

  // Lane i of a value the rules record: a quantity's, a decision's, or a
  // number or branch the same in every lane. Members, so that each set's
  // copy has a name of its own (library/block_kernel.h).
  static double of(const kit::lanes<W, I>& v, int i) { return v[i]; }
  static double of(const kit::data_lanes<W, I>& v, int i) { return v[i]; }
  static double of(const kit::lane_mask<W, I>& m, int i) { return m[i] ? 1.0 : 0.0; }
  template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  static double of(T v, int) { return static_cast<double>(v); }
  // The year a block indexes with is this year in every lane's own years:
  // the record's year index is each season's, filled in by record_lane.
  static double of(lane_year<I>, int) { return 0.0; }
};
template <int W, class I>
struct lane_record_types {
  using flag = lane_field<W, I>;
  using number = lane_field<W, I>;
  using count = lane_field<W, I>;
  using branch = lane_field<W, I>;
};
template <int W, class I>
using lane_record = basic_rule_steps<lane_record_types<W, I>>;

// The record of a block, lane by lane (rules/stages.h's note and note_if).
template <int W, class I, class V>
void record_value(lane_field<W, I>& field, const V& v) {
  for (int i = 0; i < W; ++i) field.lane[i] = lane_field<W, I>::of(v, i);
}
template <int W, class I, class V>
void record_value_where(const kit::lane_mask<W, I>& applies, lane_field<W, I>& field, const V& v) {
  for (int i = 0; i < W; ++i)
    if (applies[i]) field.lane[i] = lane_field<W, I>::of(v, i);
}

// Lane i of a block's record, as a season's record, its year index `y`.
template <int W, class I>
void record_lane(const lane_record<W, I>& from, int i, int y, rule_steps& to) {
  rule_steps::fields(
      [i]<class T>(const lane_field<W, I>& f, T& field) {
        if constexpr (std::is_enum_v<T>)
          field = static_cast<T>(static_cast<std::underlying_type_t<T>>(f.lane[i]));
        else
          field = static_cast<T>(f.lane[i]);
      },
      from, to);
  to.y = y;
}

// W seasons, one a lane, of the instruction set I: the inputs as data lanes
// in the schema's structs, the computed quantities as lanes of variables,
// each 0 to begin with. The inputs come from `input(k)`, the lanes of
// tidra::inputs[k]. The year index and the rules' other checks are the
// block evaluation's: a lane that fails one is told by the scalar season.
template <int W, class I>
struct lane_season
    : basic_constraints<kit::data_lanes<W, I>, lane_ages_1_2<kit::data_lanes<W, I>>>,
      basic_survey<kit::data_lanes<W, I>, lane_series<kit::data_lanes<W, I>, lane_year<I>>>,
      basic_computed_quantities<kit::lanes<W, I>, lane_year_values<kit::lanes<W, I>, lane_year<I>>> {
  using variable = kit::lanes<W, I>;
  using data = kit::data_lanes<W, I>;
  using mask = kit::lane_mask<W, I>;
  using decisions = basic_decisions<lane_flags<mask>>;
  using record = lane_record<W, I>;
  using block_constraints = basic_constraints<data, lane_ages_1_2<data>>;
  using block_survey = basic_survey<data, lane_series<data, lane_year<I>>>;
  // The schema's table over the block's structs, whole before a row of it
  // is read in a constant expression (clang asks for its length first).
  static_assert(std::size(schema_words::input_table<block_constraints, block_survey>) == inputs.size());

  template <class Input>
  explicit lane_season(const Input& input) {
    place_all(input, std::make_index_sequence<inputs.size()>{});
  }

  void preliminary_calculations() { this->Crit_Rec = critical_recruitment; }

  lane_year<I> c() const { return {0}; }
  lane_year<I> c1() const { return {1}; }

  lane_year<I> y;
  data E;
  // The lanes whose seasons the rules refused a divisor.
  mutable mask refused;

 private:
  template <std::size_t K, class Input>
  void place(const Input& input) {
    constexpr const auto& to = schema_words::input_table<block_constraints, block_survey>[K];
    const data v = input(K);
    if constexpr (to.control != nullptr)
      this->*to.control = v;
    else if constexpr (to.control_vector != nullptr)
      (this->*to.control_vector).place(to.element, v);
    else if constexpr (to.survey_number != nullptr)
      this->*to.survey_number = v;
    else
      (this->*to.survey_series).place(v);
  }
  template <class Input, std::size_t... K>
  void place_all(const Input& input, std::index_sequence<K...>) {
    (place<K>(input), ...);
  }
};

}  // namespace tidra::core
