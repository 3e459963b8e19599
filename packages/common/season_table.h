// The procedure over a table of seasons held in memory as columns of
// doubles, one row per season: what the R and the Python package call. The
// columns are the caller's own arrays, read in place; the limits (and the
// stage values) are written straight into the caller's arrays. No number
// passes through text on the way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tidra/columns.h"
#include "tidra/procedure.h"

namespace season_table {

// Bad input to a whole call: a missing survey column, a column name refused
// (twice, near an input, an output's), an unknown or missing constraint, a
// constraint that is not a finite number, a number of threads out of range.
// The message names the column or argument, without "Error: " and without
// a line end.
class input_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A row that could not be evaluated, in strict mode: the lowest such row,
// whatever the number of threads. what() is "row N: cause", N as the caller
// numbers rows (table_in::first_row_number).
class row_error : public std::runtime_error {
 public:
  row_error(std::size_t row, std::string cause, const std::string& message)
      : std::runtime_error(message), row_(row), cause_(std::move(cause)) {}
  std::size_t row() const noexcept { return row_; }  // 0-based
  const std::string& cause() const noexcept { return cause_; }

 private:
  std::size_t row_;
  std::string cause_;
};

// The evaluation was stopped because the caller's poll asked for it (an
// interrupt): the outputs are partly written and must not be used.
class interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

enum class role { survey, constraint, key };

// What a column of that name is: a survey input, a constraint it overrides
// for its row, or a key carried through (a name refused as too near an
// input counts as a key here; check_columns refuses it).
role role_of(const std::string& name);

// The nine limits, named as tidra-batch names its columns, in that order.
inline constexpr std::size_t limit_count = std::size(tidra::limit_fields);
inline constexpr std::array<const char*, limit_count> limit_names = [] {
  std::array<const char*, limit_count> names{};
  for (std::size_t k = 0; k < limit_count; ++k) names[k] = tidra::limit_fields[k].name;
  return names;
}();
// The stage values: the year index "y" first (an integer), then the doubles
// (their count), then the exceptional-circumstances flags, as tidra-batch
// --stages names them.
std::vector<std::string> stage_double_names();
std::vector<std::string> flag_names();
// The columns a result adds after the caller's: the limits, with `stages`
// "y", the stage values and the flags, then "error".
std::vector<std::string> output_names(bool stages);

// The caller's column names, all of them (keys too), checked as tidra-batch
// checks its header: each once, none refused as too near an input, no key
// named like an output column, every survey input there. Throws
// input_error: "the survey names the column sim twice (columns 0 and 3)",
// "the survey has a column Beta, which differs from the input beta only in
// case; ...". Column numbers start at `first_column`. Returns the role of
// each column.
std::vector<role> check_columns(const std::vector<std::string>& names, bool stages, std::size_t first_column);

// The constraints of a call: named values (as read_constraints gives them,
// or as a user writes them). Every name must be a constraint's, once, and
// every value finite (one set for every row: a hole there is the call's
// error, named); constraints that are neither given here nor columns of the
// table are an error, named.
struct constraint_values {
  std::vector<std::pair<std::string, double>> given;
};

struct input_column {
  std::string name;
  const double* values = nullptr;  // `rows` doubles, `stride` doubles apart
  // 1 for a contiguous column; 0 for one value broadcast to every row;
  // more for every n-th double of a larger array.
  std::ptrdiff_t stride = 1;
};

struct table_in {
  std::size_t rows = 0;
  std::vector<input_column> columns;  // survey inputs and constraints only; keys stay with the caller
  constraint_values constraints;
  // The row number shown in messages for row 0 (1 in R, 0 in Python).
  std::size_t first_row_number = 1;
  // How a value that is not finite is shown in a message ("NaN", or R's "NA").
  std::string (*shown)(double) = nullptr;
};

// Where the values go: each pointer `rows` long. The stage arrays may all be
// null (no stages); if `y` is set, every stage array must be.
struct table_out {
  std::array<double*, limit_count> limits{};
  int* y = nullptr;
  std::vector<double*> stages;  // as stage_double_names()
  std::vector<int*> flags;      // as flag_names(), 0 or 1
  // What a row that failed gets in place of its doubles (R's NA is a NaN
  // of its own) and of its year index and flags.
  double missing = std::numeric_limits<double>::quiet_NaN();
  int missing_int = std::numeric_limits<int>::min();
};

// The largest number of threads a call may ask for, as tidra-batch allows.
inline constexpr long long max_threads = 4096;
// The number of threads asked for, checked: a whole number from 1 to
// max_threads, else input_error naming `threads`.
unsigned checked_threads(long long threads);

struct evaluate_options {
  unsigned threads = 1;  // from 1 to max_threads (checked)
  // Stop at the first row that cannot be evaluated (the lowest, whatever
  // the number of threads) and throw row_error for it.
  bool strict = false;
  // Called on the calling thread every few milliseconds while the rows are
  // evaluated (between blocks of rows on one thread; while waiting for the
  // workers on several). Returning true stops the evaluation soon, and
  // evaluate throws `interrupted`. Anything it throws stops the evaluation
  // too and goes on to the caller.
  std::function<bool()> poll = {};
};

// The rows that failed: their limits (and stages) are missing. Each distinct
// cause is kept once; a failed row refers to its cause by index.
struct failures {
  std::vector<std::size_t> rows;        // 0-based, in order
  std::vector<std::uint32_t> cause_of;  // for each of `rows`: an index into `causes`
  std::vector<std::string> causes;      // the distinct causes, in the order they first occur
  std::size_t size() const { return rows.size(); }
};

// Checks the constraints and the input columns first (input_error), then
// evaluates every row, on `threads` threads each taking one contiguous block
// of rows, so the result is the same for any number of threads. A row with
// a missing or non-finite input is a failed row, its cause naming the input
// ("the input Bobs_a is missing (NaN)", "the input C_a1 is Inf, not a
// finite number"). Holds no lock and calls back into nothing but `poll`: a
// binding may run it with its interpreter released. An exception in a
// worker (out of memory) stops the others and is thrown here, on the
// calling thread.
failures evaluate(const table_in& in, const table_out& out, const evaluate_options& options = {});

// The constraints and the survey of one season given as named values (a
// survey input or a constraint each; a constraint given here overrides
// `constraints`), for the calls that take one season. Names are checked as
// check_columns checks them; values that are not finite are kept, for the
// evaluation to refuse.
std::pair<tidra::constraints, tidra::survey> one_season(
    const std::vector<std::pair<std::string, double>>& season, const constraint_values& constraints);

// A cause of the library's (tidra::error_cause) in the user's terms: a limit
// named by its label in a sentence with its column ("the revised sardine
// TAB (TAB2) is not a finite number"), a value that is not a finite number
// shown by `shown` (nullptr: "NaN", "Inf", "-Inf") in place of the C
// library's "-nan" and "inf".
std::string in_users_words(std::string cause, std::string (*shown)(double) = nullptr);

// The cause of an evaluation's failure on one line, in the user's terms: a
// missing or non-finite input as evaluate() says it (with `shown` showing
// the value; nullptr: "NaN", "Inf", "-Inf"), anything else the library's
// message without "Error: " and without its advice.
std::string failure_cause(const tidra::error& failure, const tidra::constraints& c, const tidra::survey& s,
                          std::string (*shown)(double) = nullptr);

// The named values of the two data files, read by tidra's reader with its
// checks. An input that cannot be read is an input_error with tidra's
// message; the reader's warnings are returned, one line each, and nothing
// is written to the error stream.
struct read_values {
  std::vector<std::pair<std::string, double>> values;
  std::vector<std::string> warnings;
};
read_values read_constraints_file(const std::string& path);
// A warning of the reader without its "Warning: ", for the languages that
// say that themselves.
std::string without_warning_prefix(const std::string& warning);
read_values read_survey_file(const std::string& path);

}  // namespace season_table
