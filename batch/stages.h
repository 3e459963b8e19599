// The values of an evaluation as output columns: the nine limits, the stage
// values and the exceptional-circumstances flags, by the library's tables of
// names.
#pragma once

#include <cstddef>
#include <iterator>

#include "tidra/procedure.h"

namespace batch {

using tidra::flag_fields;
using tidra::limit_fields;
using tidra::stage_fields;
using tidra::stage_y_name;

// Cells after the keys: limits, stages (y, the doubles, the flags), error.
inline constexpr std::size_t value_cell_count(bool stages) {
  return std::size(limit_fields) + (stages ? 1 + std::size(stage_fields) + std::size(flag_fields) : 0);
}

}  // namespace batch
