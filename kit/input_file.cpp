#include "kit/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kit {
namespace {

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string size_text(std::size_t limit) {
  std::string s = std::to_string(limit) + " bytes";
  // 16777216 also gets "(16 MiB)"; 1000, not a whole number of MiB, stays "1000 bytes".
  if (limit % (std::size_t{1} << 20) == 0) s += " (" + std::to_string(limit >> 20) + " MiB)";
  return s;
}

}  // namespace

input_file read_input_file(const std::string& path, std::size_t limit) {
  input_file f;
  // Non-blocking, so that opening a FIFO does not wait for a writer; a
  // regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    f.error = errno;
    return f;
  }
  struct stat st {};
  // Stays so unless the read loop ends without a reason, so a failing branch need only set
  // `reason`.
  f.state = input_file::status::refused;
  if (::fstat(fd, &st) != 0) {
    f.reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    f.reason = std::string("it is ") + kind_of(st.st_mode) + ", not a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    f.reason = "it holds more than " + size_text(limit) + ", the most an input file may hold";
  } else {
    // One byte more than the limit tells a file that grew since.
    f.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
      // A full buffer must grow first: a read of zero bytes would return 0 and pass for the end of
      // the file. With limit 10000 and a size of 100, a growing file takes the buffer from 101 to
      // 4298, then to 10001 bytes.
      if (got == f.bytes.size()) {
        if (got > limit) break;
        f.bytes.resize(std::min(limit + 1, got * 2 + 4096));
      }
      const ssize_t n = ::read(fd, f.bytes.data() + got, f.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        f.reason = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (f.reason.empty() && got > limit)
      f.reason = "it holds more than " + size_text(limit) + ", the most an input file may hold";
    f.bytes.resize(got);
    if (f.reason.empty()) f.state = input_file::status::read;
  }
  ::close(fd);
  if (f.state != input_file::status::read) f.bytes.clear();
  return f;
}

std::string refusal_message(const std::string& name, const input_file& file) {
  return "Error: cannot read " + name + ": " + file.reason + "\n";
}

std::string working_directory_refusal(const std::string& dir) {
  const std::string named = "Error: the working directory " + dir;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int err = errno;
    // A name with a file among its leading parts ("a.dat/x") names nothing
    // either.
    if (err == ENOENT || err == ENOTDIR) return named + " does not exist\n";
    return named + " cannot be read: " + std::strerror(err) + "\n";
  }
  // Something stands at the name, but not a directory: say what it is.
  if (!S_ISDIR(st.st_mode))
    return named + (S_ISREG(st.st_mode) ? " is a file, not a directory\n" : " is not a directory\n");
  // The run opens its files in it by name: that takes the right to search
  // it (listing it is not needed), which a look at its "." entry tries.
  const std::string dot = dir + (dir.back() == '/' ? "." : "/.");
  if (::stat(dot.c_str(), &st) != 0) return named + " cannot be read: " + std::strerror(errno) + "\n";
  return "";
}

}  // namespace kit
