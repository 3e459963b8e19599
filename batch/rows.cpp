/*
 * Turns a record's cells into doubles, has the evaluator compute the limits, and writes the output
 * line. The constructor fixes where each column's number goes; evaluate_block() and
 * put_evaluated() use that for many rows at once, process() for a single row. A block's results
 * stay in evaluated_ and limits_ until the next evaluate_block(), so its lines have to be put
 * before then. Evaluated rows are written through put_keys() and put_values(), which share the
 * flag `first` to place the commas.
 */
#include "batch/rows.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "batch/csv_writer.h"
#include "batch/stages.h"
#include "tidra/format.h"

namespace batch {

cell_read read_cell(std::string_view cell, double& value) {
  // A cell that is one finite number and nothing else, rounded to the
  // nearest double as std::from_chars rounds it, takes fast_float's quicker
  // way; anything else (blanks, a '+', a failure) the longer way below,
  // which tells the kinds of failure apart.
  double v = 0;
  if (const auto fast = fast_float::from_chars(cell.data(), cell.data() + cell.size(), v);
      fast.ec == std::errc() && fast.ptr == cell.data() + cell.size() && std::isfinite(v)) {
    value = v;
    return cell_read::ok;
  }
  cell = trim_blanks(cell);
  if (cell.empty()) return cell_read::missing;
  const char* first = cell.data();
  const char* const last = first + cell.size();
  // std::from_chars takes no leading '+', so one is skipped, but not before a second sign: "+5"
  // reads as 5, while "+-5" stays whole and is not a number.
  if (*first == '+' && cell.size() > 1 && first[1] != '+' && first[1] != '-') ++first;
  const auto [end, ec] = std::from_chars(first, last, v);
  // Checked before ec: a parse that stops early ("1,5" at the comma) or never starts (end stays at
  // first) leaves characters over.
  if (end != last) return cell_read::not_number;
  if (ec == std::errc::result_out_of_range) {
    // A number in decimal form beyond the range of a double, one way or the
    // other: the C library tells which (the locale is the classic one).
    const std::string text(first, last);
    v = std::strtod(text.c_str(), nullptr);
    // "1e999" comes back as infinity and is refused; "1e-999" comes back as 0 and goes on as an
    // ordinary number.
    if (std::isinf(v)) return cell_read::too_large;
  } else if (ec != std::errc()) {
    return cell_read::not_number;
  }
  if (!std::isfinite(v)) return cell_read::not_finite;
  value = v;
  return cell_read::ok;
}

// The pointers in targets_ and in the block's columns lead into this object's own members, so a
// copied processor would read and write the first one's. The layout is held by reference and must
// outlive the processor.
row_processor::row_processor(const layout& l, const tidra::constraints& file_constraints,
                             const output_options& options)
    : layout_(l), file_constraints_(file_constraints), options_(options), constraints_(file_constraints) {
  for (const auto& c : l.columns) {
    switch (c.kind) {
      case column::role::key:
        targets_.push_back(nullptr);
        break;
      case column::role::survey:
        targets_.push_back(tidra::survey_field(survey_, c.input));
        break;
      case column::role::constraint:
        targets_.push_back(tidra::constraint_field(constraints_, c.input));
        break;
    }
  }
  // With --stages the block's storage stays empty, so evaluate_block() may be called only when
  // in_blocks() is true.
  if (!in_blocks()) return;
  // The block's seasons as columns: an input the header has is read from
  // its place in each row of numbers; a constraint it does not have is the
  // file's one value for every season.
  const tidra::survey no_survey{};
  for (const auto& c : l.columns) {
    // Columns key, survey, constraint get the slots -1, 0, 1 and leave width_ at 2.
    slot_.push_back(c.kind == column::role::key ? -1 : static_cast<std::ptrdiff_t>(width_++));
    file_value_.push_back(
        c.kind == column::role::constraint ? tidra::find_input(c.input)->of(file_constraints) : 0.0);
  }
  numbers_.resize(block_rows * std::max<std::size_t>(width_, 1));
  evaluated_.resize(block_rows);
  limits_.resize(std::size(tidra::limit_fields) * block_rows);
  for (std::size_t k = 0; k < tidra::inputs.size(); ++k) {
    const tidra::input_field& f = tidra::inputs[k];
    // j stops at the first column of this name that holds a number, or at the column count when
    // there is none. A key of the same name is passed over, its slot being -1.
    std::size_t j = 0;
    while (j < l.columns.size() && !(slot_[j] >= 0 && l.columns[j].input == f.name)) ++j;
    if (j < l.columns.size()) {
      // The second number is the step from one season to the next: with width_ 3 and slot 1, the
      // input is at numbers_[1], [4], [7]. The step 0 below keeps every season on the same value.
      // These pointers need numbers_ to keep its size from here on.
      seasons_.input[k] = {numbers_.data() + slot_[j], static_cast<std::ptrdiff_t>(width_)};
    } else {
      fixed_[k] = f.of(file_constraints, no_survey);
      seasons_.input[k] = {&fixed_[k], 0};
    }
  }
  for (std::size_t k = 0; k < std::size(tidra::limit_fields); ++k)
    limit_columns_.limit[k] = limits_.data() + k * block_rows;
}

namespace {

// Writes the comma before a cell rather than after it, so a line without key columns does not
// begin with one.
void separate(std::string& out, bool& first) {
  if (!first) out += ',';
  first = false;
}

}  // namespace

void row_processor::put_keys(std::string& out, bool& first, const record_store& store,
                             const record_store::record& r) const {
  const std::size_t n = layout_.columns.size();
  for (std::size_t j = 0; j < n; ++j) {
    if (targets_[j] != nullptr) continue;
    separate(out, first);
    // A record too short to have this key still gets its empty cell, which keeps the later cells
    // of a failed row under their headings.
    if (j < r.field_count) append_cell(out, store.field(r, j));
  }
}

// Packs the rows that read as seasons one after the other, so the evaluator sees no gaps. If the
// second of three records does not read, evaluated_ becomes 0, -1, 1 and count 2.
void row_processor::evaluate_block(const record_store& store, std::size_t begin, std::size_t end) {
  const std::size_t n = layout_.columns.size();
  std::size_t count = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const record_store::record& r = store[i];
    evaluated_[i - begin] = -1;
    if (r.field_count != n || n == 0) continue;
    double* const row = numbers_.data() + count * width_;
    bool read = true;
    for (std::size_t j = 0; j < n && read; ++j) {
      const std::ptrdiff_t at = slot_[j];
      if (at < 0) continue;
      switch (read_cell(store.field(r, j), row[at])) {
        case cell_read::ok:
          break;
        case cell_read::missing:
          // An empty override leaves the constraint of the file.
          if (layout_.columns[j].kind == column::role::constraint) {
            // read_cell() sets nothing for a missing cell, and this place may still hold a number
            // from an earlier row or block.
            row[at] = file_value_[j];
            break;
          }
          read = false;
          break;
        case cell_read::not_number:
        case cell_read::not_finite:
        case cell_read::too_large:
          read = false;
          break;
      }
    }
    // count moves on only for a row read whole; the numbers of one given up halfway are
    // overwritten by the next.
    if (read) evaluated_[i - begin] = static_cast<std::ptrdiff_t>(count++);
  }
  seasons_.count = count;
  failures_.clear();
  evaluator_.limits(seasons_, limit_columns_, failures_);
  // A season the procedure refused: process() evaluates it again, alone,
  // for its message.
  if (failures_.empty()) return;
  // One pass over both lists is enough as long as failures_ is in rising order of season, as the
  // rows in evaluated_ are. With evaluated_ 0, -1, 1 and a failure of season 1, the third record
  // becomes -1.
  std::size_t f = 0;
  for (std::size_t i = 0; i < end - begin && f < failures_.size(); ++i)
    if (evaluated_[i] == static_cast<std::ptrdiff_t>(failures_[f].season)) {
      evaluated_[i] = -1;
      ++f;
    }
}

// `i` counts from the block's begin, not from the start of the store. The test comes before any
// writing, so after false the caller can hand the same `out` to process().
bool row_processor::put_evaluated(const record_store& store, const record_store::record& r, std::size_t i,
                                  std::string& out) {
  const std::ptrdiff_t at = evaluated_[i];
  if (at < 0) return false;
  bool first = true;
  put_keys(out, first, store, r);
  tidra::tac_limits limits;
  for (std::size_t k = 0; k < std::size(tidra::limit_fields); ++k)
    limits.*tidra::limit_fields[k].value = limits_[k * block_rows + static_cast<std::size_t>(at)];
  put_values(out, first, limits, nullptr);
  out += ",\n";  // the error cell, empty
  return true;
}

bool row_processor::process(const record_store& store, const record_store::record& r, std::uint64_t row,
                            std::string& out) {
  const std::size_t n = layout_.columns.size();
  bool first = true;
  // The keys go out before anything can fail, so a failed row's line carries them too.
  put_keys(out, first, store, r);
  cause_.clear();
  if (r.field_count == 0) {
    cause_ = "row " + std::to_string(row) + " is a blank line where a season of " + std::to_string(n) +
             " fields was expected";
    return fail(out, first);
  }
  if (r.field_count != n) {
    cause_ = "row " + std::to_string(row) + ": " + std::to_string(r.field_count) +
             (r.field_count == 1 ? " field" : " fields") + " where the header has " + std::to_string(n);
    return fail(out, first);
  }
  // The last row's overrides are still in constraints_; without this reset an empty override would
  // take that row's value instead of the file's. survey_ needs no reset, since a missing survey
  // cell fails the row.
  if (layout_.overrides) constraints_ = file_constraints_;
  for (std::size_t j = 0; j < n; ++j) {
    double* const target = targets_[j];
    if (target == nullptr) continue;
    const std::string_view cell = store.field(r, j);
    const column& c = layout_.columns[j];
    const char* problem = nullptr;
    switch (read_cell(cell, *target)) {
      case cell_read::ok:
        // Goes on to the next column; the cases that break out of the switch reach the failure
        // below it.
        continue;
      case cell_read::missing:
        // An empty override leaves the constraint of the file.
        if (c.kind == column::role::constraint) continue;
        cause_ = "row " + std::to_string(row) + ": column " + c.input + " is missing";
        return fail(out, first);
      case cell_read::not_number:
        problem = "is not a number";
        break;
      case cell_read::not_finite:
        problem = "is not a finite number";
        break;
      case cell_read::too_large:
        problem = "is too large for a double";
        break;
    }
    cause_ = "row " + std::to_string(row) + ": column " + c.input + ": \"" +
             tidra::shown_field(std::string(cell)) + "\" " + problem;
    return fail(out, first);
  }
  // Without --stages only the limits are written: the rules' path is not
  // recorded, and no result beyond the limits is filled.
  if (options_.stages) {
    const tidra::evaluation ev =
        evaluator_.evaluate(constraints_, survey_, tidra::evaluation_options{.trace = false, .steps = true});
    if (!ev.ok) return refuse(out, first, row, ev.failure);
    put_values(out, first, ev.value.limits, &ev.value);
  } else {
    const tidra::limits_evaluation ev = evaluator_.limits(constraints_, survey_);
    if (!ev.ok) [[unlikely]]
      return refuse(out, first, row, ev.failure);
    put_values(out, first, ev.limits, nullptr);
  }
  out += ",\n";  // the error cell, empty
  return true;
}

bool row_processor::refuse(std::string& out, bool& first, std::uint64_t row, const tidra::error& failure) {
  cause_ = "row " + std::to_string(row) + ": " + tidra::error_cause(failure.message);
  return fail(out, first);
}

void row_processor::put_values(std::string& out, bool& first, const tidra::tac_limits& limits,
                               const tidra::result* staged) const {
  if (options_.style == number_style::shortest) {
    // Room for every cell at its longest, so that the numbers are written
    // straight into the line.
    constexpr std::size_t longest = 25;  // a comma and "-2.2250738585072014e-308"
    const std::size_t at = out.size();
    // Grows the line to its greatest possible length first: nine limits alone take 9 * 25 = 225
    // bytes. The resize after the last cell cuts off what was not used.
    out.resize(at + longest * value_cell_count(options_.stages));
    char* p = out.data() + at;
    auto put = [&](double v) {
      if (!first) *p++ = ',';
      first = false;
      // One byte of the 25 is the comma's, which leaves 24 for the number, the length of the
      // longest one.
      p = std::to_chars(p, p + longest - 1, v).ptr;
    };
    for (const auto& f : limit_fields) put(limits.*f.value);
    if (staged != nullptr) {
      const tidra::result& value = *staged;
      *p++ = ',';
      p = std::to_chars(p, p + longest - 1, value.stages.y).ptr;
      for (const auto& f : stage_fields) put(value.stages.*f.value);
      for (const auto& f : flag_fields) {
        *p++ = ',';
        *p++ = value.ec.*f.value ? '1' : '0';
      }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return;
  }
  // The other number styles go through append_value(), cell by cell, in the same order of columns
  // as above.
  for (const auto& f : limit_fields) {
    separate(out, first);
    append_value(out, limits.*f.value, options_.style);
  }
  if (staged == nullptr) return;
  const tidra::result& value = *staged;
  separate(out, first);
  char buf[16];
  const auto y = std::to_chars(buf, buf + sizeof buf, value.stages.y);
  out.append(buf, y.ptr);
  for (const auto& f : stage_fields) {
    out += ',';
    append_value(out, value.stages.*f.value, options_.style);
  }
  for (const auto& f : flag_fields) {
    out += ',';
    out += value.ec.*f.value ? '1' : '0';
  }
}

bool row_processor::fail(std::string& out, bool& first) {
  // Each call stands for one empty value cell. After a key "7" and without --stages, nine commas
  // are written here and a tenth before the cause, so the cause lands in the error column.
  for (std::size_t k = 0; k < value_cell_count(options_.stages); ++k) separate(out, first);
  separate(out, first);
  append_cell(out, cause_);
  out += '\n';
  return false;
}

}  // namespace batch
