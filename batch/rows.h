// One record of the input through the procedure: its cells read as numbers
// into a season (and the constraints it overrides), the season evaluated,
// and its output line written: the keys, the values, and the error cell,
// which names the row and the cause when the row cannot be evaluated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/columns.h"
#include "batch/csv_reader.h"
#include "tidra/procedure.h"

namespace batch {

// How a cell read as a number.
enum class cell_read {
  ok,
  missing,     // empty, or blanks only
  not_number,  // not a number as a whole ("abc", "12x", "1,5")
  not_finite,  // "inf", "nan"
  too_large,   // beyond the range of a double ("1e999")
};

// The whole cell, blanks around it allowed, as std::from_chars reads a double
// (a leading '+' is taken too); a number too small for a double reads as 0.
// `value` is set only when the cell reads ok.
cell_read read_cell(std::string_view cell, double& value);

// One per thread: it holds its own evaluator and working season (on cache
// lines of its own).
class alignas(64) row_processor {
 public:
  row_processor(const layout& l, const tidra::constraints& file_constraints, const output_options& options);
  row_processor(const row_processor&) = delete;
  row_processor& operator=(const row_processor&) = delete;

  // Appends the output line of record `r`, row `row` of the input, with its
  // line end, to `out`; false when the row failed.
  bool process(const record_store& store, const record_store::record& r, std::uint64_t row, std::string& out);

 private:
  bool fail(std::string& out, bool& first);
  // The failure of row `row` as its output line; false.
  bool refuse(std::string& out, bool& first, std::uint64_t row, const tidra::error& failure);
  // The nine limits, and with --stages the stage values and flags of
  // `staged` (the whole result, of which `limits` are the limits).
  void put_values(std::string& out, bool& first, const tidra::tac_limits& limits,
                  const tidra::result* staged) const;

  const layout& layout_;
  const tidra::constraints file_constraints_;
  const output_options options_;
  tidra::constraints constraints_;
  tidra::survey survey_;
  std::vector<double*> targets_;  // per column: where its number goes; nullptr for a key
  tidra::evaluator evaluator_;
  std::string cause_;
};

}  // namespace batch
