// The readers of the two data files that tidra's data part and the public
// reading (tidra/season_files.h) share: the kit's data-file reader with the
// checks and messages of tidra.
#pragma once

#include <string>

#include "inputs/input_checker.h"
#include "kit/ad_comm.h"
#include "tidra/season_files.h"
#include "tidra/values.h"

namespace tidra {

// Each switches the current data file of `comm` to `file` and reads its numbers in the schema's
// order, with the checks of tidra; `seen`, if given, sees every number kept, and the warnings go
// to standard error as they are found unless `print_warnings` is false. The survey reader stops on
// a current year outside the range of year indices as soon as it has read it. An input that cannot
// be read ends the run (kit::run_stop, with tidra's message).
void read_constraints(kit::ad_comm& comm, const std::string& file, constraints& c,
                      const input_checker::observer& seen = {}, bool print_warnings = true);
void read_survey(kit::ad_comm& comm, const std::string& file, survey& s,
                 const input_checker::observer& seen = {}, bool print_warnings = true);

}  // namespace tidra
