#include "season_table.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include "batch/stages.h"
#include "inputs/season_files.h"
#include "kit/ad_comm.h"
#include "kit/run_stop.h"
#include "outputs/csv_cells.h"

namespace season_table {

namespace {

bool is_survey(const std::string& name) {
  for (const auto& n : tidra::survey_names())
    if (n == name) return true;
  return false;
}

bool is_constraint(const std::string& name) {
  for (const auto& n : tidra::constraint_names())
    if (n == name) return true;
  return false;
}

std::string default_shown(double v) {
  return std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf";
}

// A whole message of the reader on one line: without its "Error: " and its
// line end (the rest, advice included, stays).
std::string one_line(std::string message) {
  constexpr std::string_view prefix = "Error: ";
  if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// The constraints of a call: those given, over which the columns go.
// Returns the constraints with every one either given or a column.
tidra::constraints base_constraints(const constraint_values& given, const std::vector<std::string>& columns) {
  tidra::constraints c;
  std::vector<bool> have(tidra::constraint_names().size(), false);
  for (const auto& [name, value] : given.given) {
    double* field = tidra::constraint_field(c, name);
    if (!field) {
      const std::string hint = is_survey(name) ? " (it is a survey input: give it as a column)" : "";
      throw input_error("constraints: \"" + name + "\" is not the name of a constraint" + hint);
    }
    if (!std::isfinite(value))
      throw input_error("constraints: " + name + " is " + default_shown(value) + ", not a finite number");
    *field = value;
    for (std::size_t k = 0; k < have.size(); ++k)
      if (tidra::constraint_names()[k] == name) have[k] = true;
  }
  for (const auto& name : columns)
    for (std::size_t k = 0; k < have.size(); ++k)
      if (tidra::constraint_names()[k] == name) have[k] = true;
  std::string missing;
  std::size_t count = 0;
  for (std::size_t k = 0; k < have.size(); ++k)
    if (!have[k]) {
      if (count < 5) missing += (count ? ", " : "") + tidra::constraint_names()[k];
      ++count;
    }
  if (count)
    throw input_error("constraints: " + std::to_string(count) + " of the " + std::to_string(have.size()) +
                      " constraints are neither given nor columns: " + missing + (count > 5 ? ", ..." : ""));
  return c;
}

struct bound_column {
  double* field;  // in the row's constraints or survey
  const double* values;
};

}  // namespace

role role_of(const std::string& name) {
  if (is_survey(name)) return role::survey;
  if (is_constraint(name)) return role::constraint;
  return role::key;
}

std::vector<std::string> stage_double_names() {
  std::vector<std::string> names;
  for (const auto& f : batch::stage_fields) names.emplace_back(f.name);
  return names;
}

std::vector<std::string> flag_names() {
  std::vector<std::string> names;
  for (const auto& f : batch::flag_fields) names.emplace_back(f.name);
  return names;
}

std::vector<row_failure> evaluate(const table_in& in, const table_out& out, unsigned threads) {
  std::vector<std::string> names;
  for (const auto& col : in.columns) {
    if (role_of(col.name) == role::key)
      throw input_error("column " + col.name + " is neither a survey input nor a constraint");
    for (const auto& n : names)
      if (n == col.name) throw input_error("column " + col.name + " is given twice");
    names.push_back(col.name);
  }
  for (const auto& s : tidra::survey_names()) {
    bool found = false;
    for (const auto& n : names) found = found || n == s;
    if (!found) throw input_error("the survey has no column " + s);
  }
  const tidra::constraints base = base_constraints(in.constraints, names);
  // Every value is checked before any row is evaluated: a table with a
  // hole in it is refused as a whole, naming the first hole.
  const auto shown = in.shown ? in.shown : default_shown;
  // Column by column first (a pass the compiler vectorises), and only where
  // a hole is found row by row for the first of them.
  bool holes = false;
  for (const auto& col : in.columns) {
    bool finite = true;
    for (std::size_t i = 0; i < in.rows; ++i) finite &= std::isfinite(col.values[i]);
    holes |= !finite;
  }
  for (std::size_t i = 0; holes && i < in.rows; ++i)
    for (const auto& col : in.columns)
      if (!std::isfinite(col.values[i]))
        throw input_error("column " + col.name + ", row " + std::to_string(i + in.first_row_number) + ": " +
                          shown(col.values[i]) + " is not a finite number");

  const bool stages = out.y != nullptr;
  const auto block = [&](std::size_t begin, std::size_t end, std::vector<row_failure>& failures) {
    tidra::constraints c = base;
    tidra::survey s;
    std::vector<bound_column> bound;
    for (const auto& col : in.columns) {
      double* field = role_of(col.name) == role::survey ? tidra::survey_field(s, col.name)
                                                        : tidra::constraint_field(c, col.name);
      bound.push_back({field, col.values});
    }
    tidra::evaluator evaluator;
    // A row that fails: NA everywhere.
    const auto missing_row = [&](std::size_t i) {
      for (std::size_t k = 0; k < limit_count; ++k) out.limits[k][i] = out.missing;
      if (stages) {
        out.y[i] = out.missing_int;
        for (auto* p : out.stages) p[i] = out.missing;
        for (auto* p : out.flags) p[i] = out.missing_int;
      }
    };
    if (!stages) {
      // The limits only: nothing of the rules' path is recorded or filled.
      for (std::size_t i = begin; i < end; ++i) {
        for (const auto& b : bound) *b.field = b.values[i];
        const tidra::limits_evaluation ev = evaluator.limits(c, s);
        if (ev.ok) [[likely]] {
          for (std::size_t k = 0; k < limit_count; ++k)
            out.limits[k][i] = ev.limits.*batch::limit_fields[k].value;
        } else {
          missing_row(i);
          failures.push_back({i, tidra::error_cause(ev.failure.message)});
        }
      }
      return;
    }
    const tidra::evaluation_options options{.trace = false, .steps = true};
    for (std::size_t i = begin; i < end; ++i) {
      for (const auto& b : bound) *b.field = b.values[i];
      const tidra::evaluation ev = evaluator.evaluate(c, s, options);
      if (ev.ok) {
        const tidra::tac_limits& l = ev.value.limits;
        for (std::size_t k = 0; k < limit_count; ++k) out.limits[k][i] = l.*batch::limit_fields[k].value;
        out.y[i] = ev.value.stages.y;
        for (std::size_t k = 0; k < out.stages.size(); ++k)
          out.stages[k][i] = ev.value.stages.*batch::stage_fields[k].value;
        for (std::size_t k = 0; k < out.flags.size(); ++k)
          out.flags[k][i] = ev.value.ec.*batch::flag_fields[k].value ? 1 : 0;
      } else {
        missing_row(i);
        failures.push_back({i, tidra::error_cause(ev.failure.message)});
      }
    }
  };

  if (threads <= 1 || in.rows < 2) {
    std::vector<row_failure> failures;
    block(0, in.rows, failures);
    return failures;
  }
  const std::size_t n = std::min<std::size_t>(threads, in.rows);
  std::vector<std::vector<row_failure>> parts(n);
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < n; ++t)
      workers.emplace_back([&, t] { block(in.rows * t / n, in.rows * (t + 1) / n, parts[t]); });
  }
  std::vector<row_failure> failures;
  for (auto& p : parts)
    for (auto& f : p) failures.push_back(std::move(f));
  return failures;
}

std::pair<tidra::constraints, tidra::survey> one_season(
    const std::vector<std::pair<std::string, double>>& season, const constraint_values& constraints) {
  std::vector<std::string> names;
  tidra::survey s;
  for (const auto& [name, value] : season) {
    if (role_of(name) == role::key)
      throw input_error("\"" + name + "\" is neither a survey input nor a constraint");
    if (!std::isfinite(value))
      throw input_error(name + " is " + default_shown(value) + ", not a finite number");
    names.push_back(name);
  }
  for (const auto& n : tidra::survey_names()) {
    bool found = false;
    for (const auto& m : names) found = found || m == n;
    if (!found) throw input_error("the season has no value for the survey input " + n);
  }
  tidra::constraints c = base_constraints(constraints, names);
  for (const auto& [name, value] : season)
    *(role_of(name) == role::survey ? tidra::survey_field(s, name) : tidra::constraint_field(c, name)) =
        value;
  return {c, s};
}

namespace {

// The reader writes its warnings to the error stream as tidra does; here
// they are the caller's to show, so the stream is held aside while it
// reads. The bindings read only while they hold their interpreter's lock.
class warnings_aside {
 public:
  warnings_aside() : old_(std::cerr.rdbuf(held_.rdbuf())) {}
  ~warnings_aside() { std::cerr.rdbuf(old_); }
  warnings_aside(const warnings_aside&) = delete;
  warnings_aside& operator=(const warnings_aside&) = delete;

 private:
  std::ostringstream held_;
  std::streambuf* old_;
};

template <class Read>
read_values read_file(const std::vector<std::string>& names, Read read) {
  read_values r;
  kit::ad_comm comm(kit::ad_comm::in_memory_t{}, "tidra");
  try {
    warnings_aside aside;
    read(comm, [&](const tidra::checked_number& n) {
      r.values.emplace_back(names[static_cast<std::size_t>(n.position - 1)], n.value);
      r.warnings.insert(r.warnings.end(), n.warnings.begin(), n.warnings.end());
    });
  } catch (const kit::run_stop& stop) {
    throw input_error(one_line(stop.message()));
  }
  return r;
}

}  // namespace

read_values read_constraints_file(const std::string& path) {
  return read_file(tidra::constraint_names(), [&](kit::ad_comm& comm, const auto& seen) {
    tidra::constraints c;
    tidra::read_constraints(comm, path, c, seen);
  });
}

read_values read_survey_file(const std::string& path) {
  return read_file(tidra::survey_names(), [&](kit::ad_comm& comm, const auto& seen) {
    tidra::survey s;
    tidra::read_survey(comm, path, s, seen);
  });
}

}  // namespace season_table
