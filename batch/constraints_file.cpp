#include "batch/constraints_file.h"

#include "inputs/season_files.h"
#include "kit/ad_comm.h"

namespace batch {

tidra::constraints read_constraints_file(const std::string& path) {
  // The kit's reader refuses what is not a regular file (a directory, a
  // FIFO, a device) by name, as tidra's own run does.
  kit::ad_comm comm(kit::ad_comm::in_memory_t{}, "tidra-batch");
  tidra::constraints c;
  tidra::read_constraints(comm, path, c);
  return c;
}

}  // namespace batch
