// tidra: the sardine-anchovy harvest-control management procedure as a
// library call.
//
// One call evaluates the whole procedure for one season: the sardine TAC,
// the initial, revised and final anchovy TACs, the three sardine bycatch
// allowances and the additional-season limits, with every stage value the
// rules set. It runs the very rules of the `tidra` program, prints nothing,
// opens no file, never ends the process and keeps no state between calls:
// evaluations on different threads are independent. A season it cannot
// evaluate (an input that is not a finite number, a zero or non-finite
// divisor, a limit that is not finite, a year outside the range of indices)
// comes back as an error that names the input or quantity
// and the step, never as a number.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tidra/values.h"

namespace tidra {

struct result {
  tac_limits limits;
  stage_values stages;
  exceptional_circumstances ec;
  rule_steps steps;
  std::vector<std::string> trace;  // the trace lines of a run, without line ends
};

struct error {
  std::string message;  // the whole message, as the program would write it
  std::string subject;  // the input, quantity or limit concerned ("Bavg_a", "Final anchovy TAC")
  std::string step;     // the step of the procedure ("the initial anchovy TAC")
};

struct evaluation {
  bool ok = false;
  result value;   // when ok
  error failure;  // when not
};

struct evaluation_options {
  bool trace = true;  // fill result::trace
  // Fill result::stages and result::steps, the rules' path. With trace and
  // steps both false only the nine limits and the exceptional-circumstances
  // flags are computed (the rest of the result stays 0), and an evaluator
  // that has evaluated once allocates nothing more.
  bool steps = true;
};

// The nine limits and the exceptional-circumstances flags of a season and
// nothing more: the same bits and the same failure as evaluate() with trace
// and steps off, without the rest of a result to fill.
struct limits_evaluation {
  bool ok = false;
  tac_limits limits;             // when ok (0 when not)
  exceptional_circumstances ec;  // when ok
  error failure;                 // when not
};

// Evaluates the procedure for one season.
evaluation evaluate(const constraints& c, const survey& s, const evaluation_options& options = {});

// The limits and flags of one season.
limits_evaluation evaluate_limits(const constraints& c, const survey& s);

// Many seasons as columns, the shape a table of simulations holds: for each
// input, its values at data[0], data[stride], data[2 * stride], ... A
// stride of 0 gives every season the one value at data[0] (a control
// parameter held for the whole study); a row-major table of k numbers a
// season has stride k.
struct input_column {
  const double* data = nullptr;
  std::ptrdiff_t stride = 0;
};
struct season_columns {
  std::size_t count = 0;              // the number of seasons
  input_column input[inputs.size()];  // in the order of tidra::inputs
};

// Where the limits and flags of columns of seasons go: for each limit (in
// the order of tidra::limit_fields) and flag (tidra::flag_fields), `count`
// values at out[0], out[1], ...; a null column is not written. A season that
// fails has NaN limits and false flags, and is listed among the failures.
struct limit_columns {
  double* limit[std::size(limit_fields)] = {};
  bool* flag[std::size(flag_fields)] = {};
};
struct season_failure {
  std::size_t season = 0;  // its index among the columns, from 0
  error failure;           // as limits() would give it
};

// The same, for many seasons on one thread: an evaluator keeps its working
// storage from one call to the next. One evaluator serves one thread at a
// time; give each thread its own.
class evaluator {
 public:
  evaluator();
  ~evaluator();
  evaluator(evaluator&&) noexcept;
  evaluator& operator=(evaluator&&) noexcept;
  evaluator(const evaluator&) = delete;
  evaluator& operator=(const evaluator&) = delete;

  evaluation evaluate(const constraints& c, const survey& s, const evaluation_options& options = {});
  // The limits and flags only, allocating nothing once the evaluator has
  // evaluated (unless the season fails: its message is a string).
  limits_evaluation limits(const constraints& c, const survey& s);
  // The limits and flags of every season of the columns: each season's
  // bits and failure exactly those of limits() on it alone. The failures
  // are appended to `failures` in the order of the seasons.
  void limits(const season_columns& in, const limit_columns& out, std::vector<season_failure>& failures);
  // The evaluation of every season of the columns, with its stage values
  // and the rules' path but no trace lines: out[i] exactly evaluate() on
  // season i alone with trace off. `out` is resized to the seasons; its
  // evaluations' storage is used again from one call to the next.
  void evaluate(const season_columns& in, std::vector<evaluation>& out);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace tidra
