#include "batch/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/columns.h"
#include "kit/faults.h"

namespace batch {

input_file::input_file(const std::string& path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    name_ = "standard input";
  } else {
    name_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw run_failure("Error: cannot open " + path + ": " + std::strerror(errno));
    owned_ = true;
  }
  struct stat st {};
  // Pipes, terminals and empty files leave here with size_ 0, which also makes readable_at_offsets
  // false.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  // Standard input may arrive partly read: with 1000 bytes and the offset at 200, start_ is 200
  // and size_ 800.
  start_ = at > 0 && at <= st.st_size ? static_cast<std::uint64_t>(at) : 0;
  size_ = static_cast<std::uint64_t>(st.st_size) - start_;
}

input_file::~input_file() {
  if (owned_) ::close(fd_);
}

std::size_t input_file::read(char* buf, std::size_t size) {
  while (!ended_) {
    // A request to stop ends a wait for input: the wait is on the input and
    // on the pipe the request is written to, so that none comes between a
    // look at the flag and the read.
    if (const int stop_fd = kit::stop_request_fd(); stop_fd >= 0) {
      pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0 && errno != EINTR)
        throw run_failure("Error reading " + name_ + ": " + std::strerror(errno));
    }
    if (const int sig = kit::stop_requested(); sig != 0) throw read_interrupted(sig);
    const ssize_t n = ::read(fd_, buf, size);
    if (n > 0) {
      bytes_read_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (n == 0)
      ended_ = true;
    else if (errno != EINTR)
      throw run_failure("Error reading " + name_ + ": " + std::strerror(errno));
  }
  return 0;
}

std::size_t input_file::read_at(char* buf, std::size_t size, std::uint64_t offset) const {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, buf + got, size - got, static_cast<off_t>(start_ + offset + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw run_failure("Error reading " + name_ + ": " + std::strerror(errno));
    }
  }
  return got;
}

}  // namespace batch
