// The values of an evaluation as output columns: the nine limits, the stage
// values (named as in tidra::stage_values) and the exceptional-circumstances
// flags.
#pragma once

#include <cstddef>
#include <iterator>

#include "tidra/procedure.h"

namespace batch {

struct limit_field {
  const char* name;
  double tidra::tac_limits::*value;
};
inline constexpr limit_field limit_fields[] = {
    {"TAC_s", &tidra::tac_limits::TAC_s},         {"TAC1_a", &tidra::tac_limits::TAC1_a},
    {"TAC2_a", &tidra::tac_limits::TAC2_a},       {"TAC3_a", &tidra::tac_limits::TAC3_a},
    {"TAC_add_a", &tidra::tac_limits::TAC_add_a}, {"TAB1", &tidra::tac_limits::TAB1},
    {"TAB2", &tidra::tac_limits::TAB2},           {"TAB3", &tidra::tac_limits::TAB3},
    {"TAB_add", &tidra::tac_limits::TAB_add}};

// The year index comes first among the stages; it is an integer.
inline constexpr const char* stage_y_name = "y";

struct stage_field {
  const char* name;
  double tidra::stage_values::*value;
};
inline constexpr stage_field stage_fields[] = {
    {"gamma", &tidra::stage_values::gamma},
    {"r_y", &tidra::stage_values::r_y},
    {"TAC_before_s", &tidra::stage_values::TAC_before_s},
    {"TAC_after_s", &tidra::stage_values::TAC_after_s},
    {"TAC_EC_s", &tidra::stage_values::TAC_EC_s},
    {"TAC1_before_a", &tidra::stage_values::TAC1_before_a},
    {"TAC1_after_a", &tidra::stage_values::TAC1_after_a},
    {"lam", &tidra::stage_values::lam},
    {"NRec_bc_a", &tidra::stage_values::NRec_bc_a},
    {"TAC2_before_a", &tidra::stage_values::TAC2_before_a},
    {"TAC2_after_a", &tidra::stage_values::TAC2_after_a},
    {"Bproj0_a_revised", &tidra::stage_values::Bproj0_a_revised},
    {"Bproj_a_revised", &tidra::stage_values::Bproj_a_revised},
    {"NRec_star_revised", &tidra::stage_values::NRec_star_revised},
    {"lambda_revised", &tidra::stage_values::lambda_revised},
    {"TAC3_before_a", &tidra::stage_values::TAC3_before_a},
    {"TAC3_after_a", &tidra::stage_values::TAC3_after_a},
    {"B1", &tidra::stage_values::B1},
    {"B2", &tidra::stage_values::B2},
    {"Bproj0_a", &tidra::stage_values::Bproj0_a},
    {"Bproj_a", &tidra::stage_values::Bproj_a},
    {"NRec_star", &tidra::stage_values::NRec_star},
    {"lambda", &tidra::stage_values::lambda},
    {"temp", &tidra::stage_values::temp},
};

struct flag_field {
  const char* name;
  bool tidra::exceptional_circumstances::*value;
};
inline constexpr flag_field flag_fields[] = {
    {"EC_sardine", &tidra::exceptional_circumstances::sardine},
    {"EC_anchovy_initial", &tidra::exceptional_circumstances::anchovy_initial},
    {"EC_anchovy_revised", &tidra::exceptional_circumstances::anchovy_revised},
    {"EC_anchovy_final", &tidra::exceptional_circumstances::anchovy_final},
};

// Cells after the keys: limits, stages (y, the doubles, the flags), error.
inline constexpr std::size_t value_cell_count(bool stages) {
  return std::size(limit_fields) + (stages ? 1 + std::size(stage_fields) + std::size(flag_fields) : 0);
}

}  // namespace batch
