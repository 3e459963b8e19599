// The procedure over a table of seasons held in memory as columns of
// doubles, one row per season: what the R and the Python package call. The
// columns are the caller's own arrays, read in place; the limits (and the
// stage values) are written straight into the caller's arrays. No number
// passes through text on the way.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tidra/procedure.h"

namespace season_table {

// Bad input to a whole call: a missing survey column, an unknown or
// missing constraint, a value that is not a finite number. The message
// names the column (and the row, for a value), without "Error: " and
// without a line end.
class input_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

enum class role { survey, constraint, key };

// What a column of that name is: a survey input, a constraint it overrides
// for its row, or a key carried through.
role role_of(const std::string& name);

// The nine limits, named as tidra-batch names its columns, in that order.
inline constexpr const char* limit_names[] = {"TAC_s", "TAC1_a", "TAC2_a", "TAC3_a", "TAC_add_a",
                                              "TAB1",  "TAB2",   "TAB3",   "TAB_add"};
inline constexpr std::size_t limit_count = std::size(limit_names);
// The stage values: the year index "y" first (an integer), then the doubles
// (their count), then the exceptional-circumstances flags, as tidra-batch
// --stages names them.
std::vector<std::string> stage_double_names();
std::vector<std::string> flag_names();

// The constraints of a call: named values (as read_constraints gives them,
// or as a user writes them) merged over nothing. Every name must be a
// constraint's and every value finite; constraints that are neither given
// here nor columns of the table are an error, named.
struct constraint_values {
  std::vector<std::pair<std::string, double>> given;
};

struct input_column {
  std::string name;
  const double* values = nullptr;  // `rows` doubles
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

// A row the procedure could not evaluate: its limits (and stages) are missing,
// and this is why (the library's message in one line, without "Error: ").
struct row_failure {
  std::size_t row = 0;  // 0-based
  std::string cause;
};

// Checks the whole input first (input_error), then evaluates every row,
// on `threads` threads each taking one contiguous block of rows, so the
// result is the same for any number of threads. Holds no lock and calls
// back into nothing: a binding may run it with its interpreter released.
std::vector<row_failure> evaluate(const table_in& in, const table_out& out, unsigned threads = 1);

// The constraints and the survey of one season given as named values (a
// survey input or a constraint each; a constraint given here overrides
// `constraints`), for the calls that take one season.
std::pair<tidra::constraints, tidra::survey> one_season(
    const std::vector<std::pair<std::string, double>>& season, const constraint_values& constraints);

// The named values of the two data files, read by tidra's reader with its
// checks. An input that cannot be read is an input_error with tidra's
// message; the reader's warnings are returned, one line each.
struct read_values {
  std::vector<std::pair<std::string, double>> values;
  std::vector<std::string> warnings;
};
read_values read_constraints_file(const std::string& path);
read_values read_survey_file(const std::string& path);

}  // namespace season_table
