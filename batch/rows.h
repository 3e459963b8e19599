// One record of the input through the procedure: its cells read as numbers
// into a season (and the constraints it overrides), the season evaluated,
// and its output line written: the keys, the values, and the error cell,
// which names the row and the cause when the row cannot be evaluated.
#pragma once

#include <array>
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

  // Without --stages the rows go through the procedure a block at a time:
  // the numbers of a block's rows side by side, the limits of all of them
  // in one call. A row that does not read as a season, or that the
  // procedure refuses, is left to process(), which words its failure with
  // its row number.
  static constexpr std::size_t block_rows = 256;
  bool in_blocks() const { return !options_.stages; }
  // Reads records [begin, end) of `store` (at most block_rows of them) and
  // evaluates those that read as seasons.
  void evaluate_block(const record_store& store, std::size_t begin, std::size_t end);
  // Appends the output line of the block's record `i` (from 0) to `out`
  // when it was evaluated; false, writing nothing, when it failed.
  bool put_evaluated(const record_store& store, const record_store::record& r, std::size_t i,
                     std::string& out);

 private:
  // The keys of record `r`, carried through.
  void put_keys(std::string& out, bool& first, const record_store& store,
                const record_store::record& r) const;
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

  // The block: for each column, where its number goes in a row of
  // `numbers_` (-1 for a key) and, for a constraint, the file's value that
  // an empty cell leaves; each evaluated row's `width_` numbers, one
  // after the other; for each of the block's records, its row among them
  // (-1 when it failed).
  std::vector<std::ptrdiff_t> slot_;
  std::vector<double> file_value_;
  std::size_t width_ = 0;
  std::vector<double> numbers_;
  std::array<double, tidra::inputs.size()> fixed_{};  // the constraints no column overrides
  std::vector<std::ptrdiff_t> evaluated_;
  std::vector<double> limits_;  // limit k of evaluated row i at k * block_rows + i
  tidra::season_columns seasons_;
  tidra::limit_columns limit_columns_;
  std::vector<tidra::season_failure> failures_;
};

}  // namespace batch
