// Every field of the record of the rules' path (tidra::rule_steps), by the
// name the tests give it ("revised_anchovy.band.weight"): a list of the
// tests' own, written apart from the record's visitor (rule_steps::fields),
// so that a record compared or read through it shows a field the visitor
// skips or copies twice as a field that differs, not as one left out of
// both sides. A compile-time check below shows that the list itself holds
// every field once.
#pragma once

#include <array>
#include <bit>
#include <cstddef>

#include "tidra/values.h"

namespace record_fields {

// f(name, the field of each record...), field by field in the record's
// order.
template <class F, class... T>
constexpr void each(F&& f, T&... records) {
#define FIELD(path) f(#path, records.path...);
  // clang-format off
  FIELD(y) FIELD(gamma) FIELD(r_y) FIELD(Delta) FIELD(EC_a_plus_Delta)
  FIELD(sardine_tac.bounds.formula) FIELD(sardine_tac.bounds.raised_to_min)
  FIELD(sardine_tac.bounds.after_min) FIELD(sardine_tac.bounds.raised_to_floor)
  FIELD(sardine_tac.bounds.after_floor) FIELD(sardine_tac.bounds.capped_at_max)
  FIELD(sardine_tac.bounds.bounded)
  FIELD(sardine_tac.reduction.from_tier) FIELD(sardine_tac.reduction.floor)
  FIELD(sardine_tac.reduction.branch) FIELD(sardine_tac.reduction.weight) FIELD(sardine_tac.reduction.after)
  FIELD(sardine_tac.ec.applied) FIELD(sardine_tac.ec.ratio) FIELD(sardine_tac.ec.index)
  FIELD(sardine_tac.ec.index_star) FIELD(sardine_tac.ec.NRec_star) FIELD(sardine_tac.ec.after)
  FIELD(sardine_tac.after_rule) FIELD(sardine_tac.topped_up) FIELD(sardine_tac.full_top_up)
  FIELD(sardine_tac.lam) FIELD(sardine_tac.top_up) FIELD(sardine_tac.final_value)
  FIELD(initial_anchovy.bounds.formula) FIELD(initial_anchovy.bounds.raised_to_min)
  FIELD(initial_anchovy.bounds.after_min) FIELD(initial_anchovy.bounds.raised_to_floor)
  FIELD(initial_anchovy.bounds.after_floor) FIELD(initial_anchovy.bounds.capped_at_max)
  FIELD(initial_anchovy.bounds.bounded)
  FIELD(initial_anchovy.reduction.from_tier) FIELD(initial_anchovy.reduction.floor)
  FIELD(initial_anchovy.reduction.branch) FIELD(initial_anchovy.reduction.weight)
  FIELD(initial_anchovy.reduction.after)
  FIELD(initial_anchovy.band.applied) FIELD(initial_anchovy.band.weight) FIELD(initial_anchovy.band.after)
  FIELD(initial_anchovy.ec.applied) FIELD(initial_anchovy.ec.ratio) FIELD(initial_anchovy.ec.index)
  FIELD(initial_anchovy.ec.index_star) FIELD(initial_anchovy.ec.NRec_star) FIELD(initial_anchovy.ec.after)
  FIELD(initial_anchovy.final_value) FIELD(initial_anchovy.TAB)
  FIELD(revised_anchovy.NRec_bc) FIELD(revised_anchovy.index)
  FIELD(revised_anchovy.bounds.formula) FIELD(revised_anchovy.bounds.raised_to_min)
  FIELD(revised_anchovy.bounds.after_min) FIELD(revised_anchovy.bounds.raised_to_floor)
  FIELD(revised_anchovy.bounds.after_floor) FIELD(revised_anchovy.bounds.capped_at_max)
  FIELD(revised_anchovy.bounds.bounded)
  FIELD(revised_anchovy.reduction.from_tier) FIELD(revised_anchovy.reduction.floor)
  FIELD(revised_anchovy.reduction.branch) FIELD(revised_anchovy.reduction.weight)
  FIELD(revised_anchovy.reduction.after)
  FIELD(revised_anchovy.increase_cap) FIELD(revised_anchovy.increase_capped)
  FIELD(revised_anchovy.after_increase)
  FIELD(revised_anchovy.projection.recruits_unclipped) FIELD(revised_anchovy.projection.clipped)
  FIELD(revised_anchovy.projection.recruits) FIELD(revised_anchovy.projection.biomass)
  FIELD(revised_anchovy.band.applied) FIELD(revised_anchovy.band.weight) FIELD(revised_anchovy.band.after)
  FIELD(revised_anchovy.ec.applied) FIELD(revised_anchovy.ec.ratio) FIELD(revised_anchovy.ec.index)
  FIELD(revised_anchovy.ec.index_star) FIELD(revised_anchovy.ec.NRec_star) FIELD(revised_anchovy.ec.after)
  FIELD(revised_anchovy.floored) FIELD(revised_anchovy.final_value) FIELD(revised_anchovy.lambda_from_gamma)
  FIELD(revised_anchovy.lambda) FIELD(revised_anchovy.TAB)
  FIELD(final_anchovy.index)
  FIELD(final_anchovy.bounds.formula) FIELD(final_anchovy.bounds.raised_to_min)
  FIELD(final_anchovy.bounds.after_min) FIELD(final_anchovy.bounds.raised_to_floor)
  FIELD(final_anchovy.bounds.after_floor) FIELD(final_anchovy.bounds.capped_at_max)
  FIELD(final_anchovy.bounds.bounded)
  FIELD(final_anchovy.increase_cap) FIELD(final_anchovy.increase_capped)
  FIELD(final_anchovy.after_increase)
  FIELD(final_anchovy.projection.recruits_unclipped) FIELD(final_anchovy.projection.clipped)
  FIELD(final_anchovy.projection.recruits) FIELD(final_anchovy.projection.biomass)
  FIELD(final_anchovy.increase_band) FIELD(final_anchovy.B1) FIELD(final_anchovy.B2) FIELD(final_anchovy.D)
  FIELD(final_anchovy.after_increase_band)
  FIELD(final_anchovy.band.applied) FIELD(final_anchovy.band.weight) FIELD(final_anchovy.band.after)
  FIELD(final_anchovy.ec.applied) FIELD(final_anchovy.ec.ratio) FIELD(final_anchovy.ec.index)
  FIELD(final_anchovy.ec.index_star) FIELD(final_anchovy.ec.NRec_star) FIELD(final_anchovy.ec.after)
  FIELD(final_anchovy.floored) FIELD(final_anchovy.final_value) FIELD(final_anchovy.lambda_from_gamma)
  FIELD(final_anchovy.lambda) FIELD(final_anchovy.X) FIELD(final_anchovy.capped_by_TAB_ads)
  FIELD(final_anchovy.increment) FIELD(final_anchovy.TAB)
  // clang-format on
#undef FIELD
}

// The list holds every field once, as the record's visitor does.
static_assert(tidra::record_check::visits_every_field_once([](auto&& f, auto& r) {
                each([&f](const char*, double& field) { f(field); }, r);
              }),
              "the tests' list holds each field of the record once");

}  // namespace record_fields
