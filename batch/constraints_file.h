// The constraints file of tidra-batch: read as tidra reads
// "TIDRA_Constraints.dat", with the kit's data-file reader and the same
// checks and messages.
#pragma once

#include <string>

#include "tidra/procedure.h"

namespace batch {

// The 26 control parameters of the file at `path`, in their order. A file
// that cannot be opened or read ends the run (kit::run_stop, with tidra's
// message, which names the file as `path`); a number with trailing
// characters is pointed out on the error stream.
tidra::constraints read_constraints_file(const std::string& path);

}  // namespace batch
