// What the R and the Python package show of one season beyond its limits,
// built once here so that both convert the same content: the explanation
// (tidra-explain's record, as rows and fields) and the curve (tidra-curve's
// sweep, refined at the rules' breakpoints).
#pragma once

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/season_table.h"
#include "curve/sweep.h"

namespace season_table {

// ----- the explanation ----------------------------------------------------------

struct stage_row {
  std::string limit;  // "TAC1_a"
  std::string label;  // "Initial anchovy TAC"
  std::string stage;  // "maximum reduction"
  double value = 0;   // after the stage
  bool applies = false;
  std::string why;
  bool decides = false;  // the stage that decided the limit, from the rules' record: one per limit
};

struct biomass_row {
  std::string biomass;  // "Bobs_a", "Bproj_a (final rule)"
  double value = 0;
  std::string threshold;  // "EC_a + Delta"
  double threshold_value = 0;
  const char* side = "";  // "below", "at" or "above"
};

struct season_row {
  int y = 0;
  double gamma = 0, r_y = 0, Delta = 0, EC_a_plus_Delta = 0;
};

struct explained {
  bool ok = false;
  std::string error;                       // when not ok: why, on one line in the user's terms
  std::array<double, limit_count> limits;  // as limit_names; NaN when not ok
  std::array<int, 4> flags;                // as flag_names(): 0 or 1; -1 when not ok
  std::vector<stage_row> stages;           // by limit in the rules' order, each limit's stages in order
  season_row season;                       // when ok
  std::vector<biomass_row> biomass;        // when ok
  std::vector<std::string> warnings;       // the reader's, with a directory (without "Warning: ")
  std::string json;                        // the tidra-explain --json document
};

// One season given as named values (as one_season takes them), or a working
// directory read as tidra-explain reads it. A season that cannot be
// evaluated, or a directory whose inputs cannot be read, is an explanation
// that is not ok, with the reason. Nothing is written to the error stream.
explained explain_season(const std::vector<std::pair<std::string, double>>& season,
                         const constraint_values& constraints, std::string (*shown)(double) = nullptr);
explained explain_directory(const std::string& directory, std::string (*shown)(double) = nullptr);

// ----- the curve ------------------------------------------------------------------

struct curve_points {
  std::string input;
  std::vector<curve::step> points;           // the grid and the refined points, in order of x
  std::vector<curve::threshold> thresholds;  // those the rules compare the input with
  double own = 0;                            // the season's own value of the input
};

// The limits of the season with `input` swept from `from` to `to` in
// `steps` steps, refined as tidra-curve refines its chart: the points of the
// grid, and between them the breakpoints (a jump as two points at the same
// place, a kink at its own) and each threshold with the doubles on both
// sides. Refused as tidra-curve refuses them (input_error): an input that
// cannot be swept, a span that is not finite or not increasing, steps
// outside 1 to 1000000.
// A point's cause is in the user's terms (in_users_words, with `shown`).
curve_points sweep_curve(const std::vector<std::pair<std::string, double>>& season,
                         const constraint_values& constraints, const std::string& input, double from,
                         double to, long long steps, std::string (*shown)(double) = nullptr);

// ----- the grid -------------------------------------------------------------------

struct grid_cells {
  std::string x, y;
  std::vector<double> x_values, y_values;  // the points of each input's sweep
  std::vector<curve::step> cells;          // as curve::grid_sweep holds them: x fastest, row by row of y
};

// The limits of the season at every cell of a grid, `x` swept from `from`
// to `to` in `steps` steps at each point of `y` from `y_from` to `y_to` in
// `y_steps`: the cells of tidra-curve --by, in the order of its CSV.
// Refused as tidra-curve refuses them (input_error), in the words of the
// arguments `x_words` and `y_words` name ({"from", "to", "steps"} for x):
// an input that cannot be swept, y the same input as x, a span that is not
// finite or not increasing, steps outside 1 to 1000000 (y's 1 to 100000),
// more than 250000 cells.
struct range_words {
  std::string input, from, to, steps;
};
grid_cells sweep_grid_cells(const std::vector<std::pair<std::string, double>>& season,
                            const constraint_values& constraints, const std::string& x, double from,
                            double to, long long steps, const std::string& y, double y_from, double y_to,
                            long long y_steps, const range_words& x_words, const range_words& y_words,
                            std::string (*shown)(double) = nullptr);

}  // namespace season_table
