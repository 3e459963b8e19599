#include "kit/file_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "kit/output_file.h"
#include "kit/run_stop.h"

namespace kit {

int rewrite_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) err = errno;
  for (off_t at = 0; err == 0 && static_cast<std::size_t>(at) < bytes.size();) {
    const ssize_t n = ::pwrite(fd, bytes.data() + at, bytes.size() - static_cast<std::size_t>(at), at);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written would repeat the loop for ever, so that counts as EIO; 4 of 10 taken
    // leaves 6.
    if (n <= 0)
      err = n < 0 ? errno : EIO;
    else
      at += n;
  }
  // A device or a pipe has no length to cut.
  if (err == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

int write_whole_file(const std::string& path, std::string_view bytes, bool* created) {
  if (created != nullptr) *created = false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  if (created != nullptr) *created = true;
  int err = 0;
  for (std::size_t at = 0; err == 0 && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      err = n < 0 ? errno : EIO;
    else
      at += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  struct stat st {};
  if (err != 0 && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const int emptied = ::truncate(path.c_str(), 0);
    (void)emptied;
  }
  return err;
}

void write_output(const std::string& path, std::string_view bytes) {
  if (path == "-") {
    watch_standard_output();
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check_standard_output();
    return;
  }
  bool created = false;
  if (const int err = write_whole_file(path, bytes, &created); err != 0)
    throw run_stop(1, (created ? "Error writing " + path + ": " : "Error: cannot create " + path + ": ") +
                          std::strerror(err) + "\n");
}

}  // namespace kit
