#include "batch/constraints_file.h"

#include <sys/stat.h>

#include "inputs/season_files.h"
#include "kit/ad_comm.h"
#include "kit/run_stop.h"

namespace batch {

tidra::constraints read_constraints_file(const std::string& path) {
  // A directory would open as a stream that fails when read.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw kit::run_stop(1, "Error: the constraints file " + path + " is a directory\n");
  kit::ad_comm comm(kit::ad_comm::in_memory_t{}, "tidra-batch");
  tidra::constraints c;
  tidra::read_constraints(comm, path, c);
  return c;
}

}  // namespace batch
