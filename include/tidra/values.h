// tidra's value types: the schema of a season (its inputs, limits, stage
// values and thresholds, tidra/schema.h) and the record of the rules' path.
// Included by tidra/procedure.h; the layers below the library (the data
// part, the outputs, the rules) use these types without the library call.
#pragma once

#include <array>
#include <bit>
#include <cstddef>

#include "tidra/schema.h"

namespace tidra {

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

// The record's value types, R: one season's record holds a flag as a bool,
// a value as a double, a count as an int and a branch as a
// reduction_branch, each 0 (or false, or not_needed) to begin with. The
// library's evaluation of columns of seasons records a block of them at
// once, in value types of its own, with the same fields.
struct season_record_types {
  using flag = bool;
  using number = double;
  using count = int;
  using branch = reduction_branch;
};

// The formula value and the bounds around it, in their order.
template <class R = season_record_types>
struct basic_bounds_steps {
  typename R::number formula{};
  typename R::flag raised_to_min{};
  typename R::number after_min{};
  typename R::flag raised_to_floor{};  // the earlier TAC as a floor (revised and final anchovy TACs)
  typename R::number after_floor{};
  typename R::flag capped_at_max{};
  typename R::number bounded{};  // the TAC before the constraints that follow

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    f(records.formula...);
    f(records.raised_to_min...);
    f(records.after_min...);
    f(records.raised_to_floor...);
    f(records.after_floor...);
    f(records.capped_at_max...);
    f(records.bounded...);
  }
};
using bounds_steps = basic_bounds_steps<>;

// The maximum reduction against last year's TAC.
template <class R = season_record_types>
struct basic_reduction_steps {
  typename R::flag from_tier{};  // last year's TAC above the tier: the floor comes from the tier
  typename R::number floor{};    // (1 - maxred) times last year's TAC, or times the tier
  typename R::branch branch{};   // not_needed to begin with
  typename R::number weight{};   // blended: (Bobs_s - EC_s) / (Bstar - EC_s), the floor's share
  typename R::number after{};

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    f(records.from_tier...);
    f(records.floor...);
    f(records.branch...);
    f(records.weight...);
    f(records.after...);
  }
};
using reduction_steps = basic_reduction_steps<>;

// A linear move between two values by biomass across a band of width Delta.
template <class R = season_record_types>
struct basic_band_steps {
  typename R::flag applied{};
  typename R::number weight{};  // (biomass - EC_a) / Delta: the share of the constrained value
  typename R::number after{};

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    f(records.applied...);
    f(records.weight...);
    f(records.after...);
  }
};
using band_steps = basic_band_steps<>;

// The exceptional-circumstances scaling: ((ratio - 0.25) / 0.75)^2, 0 below a quarter.
template <class R = season_record_types>
struct basic_exceptional_steps {
  typename R::flag applied{};
  typename R::number ratio{};                // biomass / threshold, or I(NRec_bc_a) / I(NRec_star)
  typename R::number index{}, index_star{};  // anchovy rules: I(NRec_bc_a) and I(NRec_star)
  typename R::number NRec_star{};            // anchovy rules: the recruitment that projects to EC_a
  typename R::number after{};

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    f(records.applied...);
    f(records.ratio...);
    f(records.index...);
    f(records.index_star...);
    f(records.NRec_star...);
    f(records.after...);
  }
};
using exceptional_steps = basic_exceptional_steps<>;

// The biomass projection of the revised and final anchovy TACs.
template <class R = season_record_types>
struct basic_projection_steps {
  typename R::number recruits_unclipped{};  // Bproj0_a before it is kept from going below 0
  typename R::flag clipped{};
  typename R::number recruits{};  // Bproj0_a
  typename R::number biomass{};   // Bproj_a

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    f(records.recruits_unclipped...);
    f(records.clipped...);
    f(records.recruits...);
    f(records.biomass...);
  }
};
using projection_steps = basic_projection_steps<>;

template <class R = season_record_types>
struct basic_sardine_tac_steps {
  basic_bounds_steps<R> bounds;  // formula: Bobs_s x beta
  basic_reduction_steps<R> reduction;
  basic_exceptional_steps<R> ec;  // after: the scaled TAC TAC_EC_s
  typename R::number
      after_rule{};  // after the sardine rule: half the scaled TAC under exceptional circumstances
  typename R::flag topped_up{};  // the revised anchovy rule's top-up under sardine exceptional circumstances
  typename R::flag full_top_up{};  // NRecobs_s above Crit_Rec: lam is 1.2
  typename R::number lam{}, top_up{};
  typename R::number final_value{};

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    basic_bounds_steps<R>::fields(f, records.bounds...);
    basic_reduction_steps<R>::fields(f, records.reduction...);
    basic_exceptional_steps<R>::fields(f, records.ec...);
    f(records.after_rule...);
    f(records.topped_up...);
    f(records.full_top_up...);
    f(records.lam...);
    f(records.top_up...);
    f(records.final_value...);
  }
};
using sardine_tac_steps = basic_sardine_tac_steps<>;

template <class R = season_record_types>
struct basic_initial_anchovy_steps {
  basic_bounds_steps<R> bounds;
  basic_reduction_steps<R> reduction;
  basic_band_steps<R> band;  // EC_a < Bobs_a < EC_a + Delta: the reduction limit eased in
  basic_exceptional_steps<R> ec;
  typename R::number final_value{};
  typename R::number TAB{};  // gamma x TAC1_a + TAB_rh

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    basic_bounds_steps<R>::fields(f, records.bounds...);
    basic_reduction_steps<R>::fields(f, records.reduction...);
    basic_band_steps<R>::fields(f, records.band...);
    basic_exceptional_steps<R>::fields(f, records.ec...);
    f(records.final_value...);
    f(records.TAB...);
  }
};
using initial_anchovy_steps = basic_initial_anchovy_steps<>;

template <class R = season_record_types>
struct basic_revised_anchovy_steps {
  typename R::number NRec_bc{}, index{};  // the back-calculated recruitment and I(NRec_bc_a)
  basic_bounds_steps<R> bounds;           // floor: the initial TAC
  basic_reduction_steps<R> reduction;
  typename R::number increase_cap{};   // the initial TAC + maxinc1_a
  typename R::flag increase_capped{};  // the TAC was above it: cut to it
  typename R::number after_increase{};
  basic_projection_steps<R> projection;
  basic_band_steps<R> band;
  basic_exceptional_steps<R> ec;
  typename R::flag floored{};  // lifted back to the initial TAC
  typename R::number final_value{};
  typename R::flag lambda_from_gamma{};  // gamma > r_y
  typename R::number lambda{};
  typename R::number TAB{};

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    f(records.NRec_bc...);
    f(records.index...);
    basic_bounds_steps<R>::fields(f, records.bounds...);
    basic_reduction_steps<R>::fields(f, records.reduction...);
    f(records.increase_cap...);
    f(records.increase_capped...);
    f(records.after_increase...);
    basic_projection_steps<R>::fields(f, records.projection...);
    basic_band_steps<R>::fields(f, records.band...);
    basic_exceptional_steps<R>::fields(f, records.ec...);
    f(records.floored...);
    f(records.final_value...);
    f(records.lambda_from_gamma...);
    f(records.lambda...);
    f(records.TAB...);
  }
};
using revised_anchovy_steps = basic_revised_anchovy_steps<>;

template <class R = season_record_types>
struct basic_final_anchovy_steps {
  typename R::number index{};
  basic_bounds_steps<R> bounds;        // floor: the revised TAC
  typename R::number increase_cap{};   // the revised TAC + maxinc2_a
  typename R::flag increase_capped{};  // the TAC was above it: cut to it
  typename R::number after_increase{};
  basic_projection_steps<R> projection;
  // The increase band: 0 with Bproj_a at or below B1, 1 between B1 and B2
  // (the increase widened), 2 from B2 on (the full maxinc2_a).
  typename R::count increase_band{};
  typename R::number B1{}, B2{};  // the band's ends: EC_a + Delta + 500 and + 1000
  typename R::number D{};         // the increase allowed before the band
  typename R::number after_increase_band{};
  basic_band_steps<R> band;
  basic_exceptional_steps<R> ec;
  typename R::flag floored{};  // lifted back to the revised TAC
  typename R::number final_value{};
  typename R::flag lambda_from_gamma{};
  typename R::number lambda{};
  typename R::number X{};  // lambda x (TAC3_a - TAC2_a)
  typename R::flag capped_by_TAB_ads{};
  typename R::number increment{};  // temp
  typename R::number TAB{};

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    f(records.index...);
    basic_bounds_steps<R>::fields(f, records.bounds...);
    f(records.increase_cap...);
    f(records.increase_capped...);
    f(records.after_increase...);
    basic_projection_steps<R>::fields(f, records.projection...);
    f(records.increase_band...);
    f(records.B1...);
    f(records.B2...);
    f(records.D...);
    f(records.after_increase_band...);
    basic_band_steps<R>::fields(f, records.band...);
    basic_exceptional_steps<R>::fields(f, records.ec...);
    f(records.floored...);
    f(records.final_value...);
    f(records.lambda_from_gamma...);
    f(records.lambda...);
    f(records.X...);
    f(records.capped_by_TAB_ads...);
    f(records.increment...);
    f(records.TAB...);
  }
};
using final_anchovy_steps = basic_final_anchovy_steps<>;

template <class R = season_record_types>
struct basic_rule_steps {
  typename R::count y{};                 // the current-year index
  typename R::number gamma{}, r_y{};     // the two bycatch ratios
  typename R::number Delta{};            // the width of the bands above EC_a
  typename R::number EC_a_plus_Delta{};  // the top of those bands
  basic_sardine_tac_steps<R> sardine_tac;
  basic_initial_anchovy_steps<R> initial_anchovy;
  basic_revised_anchovy_steps<R> revised_anchovy;
  basic_final_anchovy_steps<R> final_anchovy;

  // f(the field of each record...), field by field in order.
  template <class F, class... T>
  static constexpr void fields(F&& f, T&&... records) {
    f(records.y...);
    f(records.gamma...);
    f(records.r_y...);
    f(records.Delta...);
    f(records.EC_a_plus_Delta...);
    basic_sardine_tac_steps<R>::fields(f, records.sardine_tac...);
    basic_initial_anchovy_steps<R>::fields(f, records.initial_anchovy...);
    basic_revised_anchovy_steps<R>::fields(f, records.revised_anchovy...);
    basic_final_anchovy_steps<R>::fields(f, records.final_anchovy...);
  }
};
using rule_steps = basic_rule_steps<>;

// The record's every field is visited by `fields`, once: a field left out
// would not reach a record copied from a block's, and one visited twice
// would be copied in another's place. Checked on a record whose fields are
// all doubles, which then holds them without padding, as an array: each
// visit numbers the field it is given (1, 2, ...), and every place of the
// array, every field's offset, then holds a number of its own.
namespace record_check {
struct one_type {
  using flag = double;
  using number = double;
  using count = double;
  using branch = double;
};
using numbered = basic_rule_steps<one_type>;
inline constexpr std::size_t places = sizeof(numbered) / sizeof(double);
static_assert(places * sizeof(double) == sizeof(numbered), "the record's fields are doubles alone");
// Whether visit(f, r) calls f once on each field of r.
template <class Visit>
consteval bool visits_every_field_once(Visit visit) {
  numbered r{};
  std::size_t visits = 0;
  visit([&visits](double& field) { field = static_cast<double>(++visits); }, r);
  if (visits != places) return false;
  const auto layout = std::bit_cast<std::array<double, places>>(r);
  std::array<bool, places> numbered_once{};
  for (const double v : layout) {
    if (!(v >= 1.0 && v <= static_cast<double>(places))) return false;  // a field not visited
    const auto k = static_cast<std::size_t>(v) - 1;
    if (numbered_once[k]) return false;
    numbered_once[k] = true;
  }
  return true;
}
static_assert(visits_every_field_once([](auto&& f, numbered& r) { numbered::fields(f, r); }),
              "each field of the record is visited once");
}  // namespace record_check

}  // namespace tidra
