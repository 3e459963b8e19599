#include "batch/csv_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kit/faults.h"

namespace batch {

namespace {

// The bytes of `text` (which begins with a row) through its last whole row:
// through the last line end outside quotes, as the cells are quoted.
std::size_t whole_rows(std::string_view text) {
  std::size_t through = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"')
      quoted = !quoted;
    else if (text[i] == '\n' && !quoted)
      through = i + 1;
  }
  return through;
}

}  // namespace

void write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n >= 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    const int err = errno;
    // A full disk or the file-size limit took part of a row: the file is
    // cut back to the last whole row, so that no cut row passes for one.
    struct stat st {};
    if (written > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const off_t at = ::lseek(fd, 0, SEEK_CUR);
      if (at >= static_cast<off_t>(written)) {
        const std::size_t keep = whole_rows(bytes.substr(0, written));
        const int cut = ::ftruncate(fd, at - static_cast<off_t>(written - keep));
        (void)cut;
      }
    }
    throw run_failure(std::string("Error writing standard output: ") + std::strerror(err));
  }
}

run_failure interrupted_failure(int signal, bool header_written, std::uint64_t rows) {
  const std::string interrupted =
      std::string("Error: the run was interrupted (") + kit::stop_signal_name(signal);
  if (!header_written) return run_failure(interrupted + ") before it wrote anything");
  return run_failure(interrupted + "): the output holds the header and the first " + std::to_string(rows) +
                     (rows == 1 ? " row" : " rows") + ", each whole");
}

}  // namespace batch
