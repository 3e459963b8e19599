#include "batch/rows.h"

#include <fast_float/fast_float.h>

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
  if (*first == '+' && cell.size() > 1 && first[1] != '+' && first[1] != '-') ++first;
  const auto [end, ec] = std::from_chars(first, last, v);
  if (end != last) return cell_read::not_number;
  if (ec == std::errc::result_out_of_range) {
    // A number in decimal form beyond the range of a double, one way or the
    // other: the C library tells which (the locale is the classic one).
    const std::string text(first, last);
    v = std::strtod(text.c_str(), nullptr);
    if (std::isinf(v)) return cell_read::too_large;
  } else if (ec != std::errc()) {
    return cell_read::not_number;
  }
  if (!std::isfinite(v)) return cell_read::not_finite;
  value = v;
  return cell_read::ok;
}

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
}

namespace {

void separate(std::string& out, bool& first) {
  if (!first) out += ',';
  first = false;
}

}  // namespace

bool row_processor::process(const record_store& store, const record_store::record& r, std::uint64_t row,
                            std::string& out) {
  const std::size_t n = layout_.columns.size();
  bool first = true;
  for (std::size_t j = 0; j < n; ++j) {
    if (targets_[j] != nullptr) continue;
    separate(out, first);
    if (j < r.field_count) append_cell(out, store.field(r, j));
  }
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
  if (layout_.overrides) constraints_ = file_constraints_;
  for (std::size_t j = 0; j < n; ++j) {
    double* const target = targets_[j];
    if (target == nullptr) continue;
    const std::string_view cell = store.field(r, j);
    const column& c = layout_.columns[j];
    const char* problem = nullptr;
    switch (read_cell(cell, *target)) {
      case cell_read::ok:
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
    out.resize(at + longest * value_cell_count(options_.stages));
    char* p = out.data() + at;
    auto put = [&](double v) {
      if (!first) *p++ = ',';
      first = false;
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
  for (std::size_t k = 0; k < value_cell_count(options_.stages); ++k) separate(out, first);
  separate(out, first);
  append_cell(out, cause_);
  out += '\n';
  return false;
}

}  // namespace batch
