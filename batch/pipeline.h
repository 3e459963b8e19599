// The batch run: after the header, the input in parts (see part.h) that
// workers parse and evaluate, and whose lines are written in input order.
// A named file is cut into byte ranges that each worker reads itself;
// standard input (or any stream) is read here, a part at a time, and each
// part handed out as it is read.
#pragma once

#include "batch/input_file.h"
#include "batch/record_source.h"
#include "batch/run.h"

namespace batch {

// The exit status, as run() gives it.
int run_batch(input_file& in, record_source& source, const run_settings& settings,
              const tidra::constraints& constraints);

}  // namespace batch
