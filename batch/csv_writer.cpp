/*
 * Sends a whole buffer to a descriptor or throws run_failure.
 */
#include "batch/csv_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace batch {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw run_failure(std::string("Error writing the output: ") + std::strerror(errno));
    }
    // A write of 300 out of 1000 bytes leaves 700 for the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace batch
