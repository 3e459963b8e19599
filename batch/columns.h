// The columns of tidra-batch: what each column of the input header is (a
// survey input, a constraint it overrides, or a key carried through), and
// the columns of the output.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/run_stop.h"

namespace batch {

// A failure of the whole run: its message (one line, given without the
// line end) goes to the error stream and the exit status is 1, through the
// program's one catch.
class run_failure : public kit::run_stop {
 public:
  explicit run_failure(const std::string& message) : kit::run_stop(1, message + "\n") {}
};

enum class number_style {
  shortest,  // the shortest text that reads back as the same double
  tac,       // as "TAC.out" writes them: six significant digits
  digits17,  // 17 significant digits: exact for every reader, also those that round the shortest form
};

struct output_options {
  bool stages = false;  // every stage value and the exceptional-circumstances flags too
  number_style style = number_style::shortest;
};

struct column {
  enum class role { key, survey, constraint };
  role kind = role::key;
  std::string header;  // as the header has it
  std::string input;   // the survey input or constraint, for those roles
};

struct layout {
  std::vector<column> columns;  // in header order
  bool overrides = false;       // some column overrides a constraint
};

// The columns of a header read from `source` (a file name, or "standard
// input"). A header without every survey input, with a name twice, with a
// key named like an output column or like an input but for the case of its
// letters ("Beta"), with "avgw_a" without its index, or with semicolons in
// place of commas is a run failure.
layout read_layout(const std::vector<std::string>& header, const std::string& source,
                   const output_options& options);

// The output columns after the keys: the limits (and the stages and flags),
// then "error".
std::vector<std::string> value_columns(const output_options& options);

// The header line of the output, with its line end.
std::string output_header(const layout& l, const output_options& options);

// Blanks (spaces and tabs) around a cell do not count (around a name, the
// classification of the columns does not count them either).
std::string_view trim_blanks(std::string_view s);

}  // namespace batch
