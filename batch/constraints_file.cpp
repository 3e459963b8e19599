#include "batch/constraints_file.h"

#include <iostream>

#include "kit/run_stop.h"
#include "tidra/season_files.h"

namespace batch {

tidra::constraints read_constraints_file(const std::string& path) {
  // The reader's warnings go to standard error as tidra writes them.
  const tidra::constraints_reading read = tidra::read_constraints_file(path);
  for (const auto& w : tidra::reading_warnings(read.origins)) std::cerr << w << '\n';
  if (!read.ok) throw kit::run_stop(1, read.message);
  return read.values;
}

}  // namespace batch
