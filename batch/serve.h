// The co-process (--serve): every record answered with its output line as
// soon as its bytes are in, one line back for each line sent, on one thread.
#pragma once

#include "batch/record_source.h"
#include "batch/run.h"

namespace batch {

// The exit status, as run() gives it.
int serve(record_source& source, const run_settings& settings, const tidra::constraints& constraints);

}  // namespace batch
