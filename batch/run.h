// A run of tidra-batch: the survey CSV read in parts evaluated across
// threads (or, as a co-process, each record answered as soon as it is
// read), and the output written in input order.
#pragma once

#include <string>

#include "batch/columns.h"
#include "batch/progress.h"
#include "tidra/procedure.h"

namespace batch {

class record_source;

struct run_settings {
  std::string survey_path = "-";  // "-": standard input
  output_options output;
  unsigned threads = 1;
  bool strict = false;                               // stop at the first row that fails
  bool serve = false;                                // answer each record at once, flushed
  progress_mode progress = progress_mode::terminal;  // not with `serve`: a co-process has no end to near
};

// Refuses (run_failure) a standard output that is a file the run reads: the
// survey CSV (also as standard input) or the constraints file. Appended to
// the CSV, the output would be read back as more records until the disk
// fills. Only a regular file can be one of them.
void refuse_output_into_an_input(const std::string& constraints_path, const std::string& survey_path);

// The exit status: 0 when every row was evaluated, 2 when some row failed.
// A failure of the run itself is thrown (run_failure).
int run(const run_settings& settings, const tidra::constraints& constraints);

// The columns of the header `source` has read; an input without a header
// is a run failure.
layout header_layout(const record_source& source, const output_options& options);

}  // namespace batch
