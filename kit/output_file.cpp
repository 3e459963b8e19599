/*
 * Sends a run's output to file descriptors through a buffer that remembers the first failed write.
 * Full buffers, flushes and line ends on a terminal all lead to one draining routine, whose stored
 * errno is later turned into a run_stop for standard output. A result file is locked before it is
 * emptied and then registered with the fault handlers; its destructor flushes first and empties
 * the file again if an exception is unwinding.
 */
#include "kit/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>

#include "kit/faults.h"
#include "kit/run_stop.h"

namespace kit {

fd_buffer::fd_buffer(int fd) : fd_(fd), line_ends_(::isatty(fd) == 1) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

fd_buffer::~fd_buffer() {
  drain();
}

bool fd_buffer::drain() {
  const char* at = pbase();
  const char* const end = pptr();
  // A write may take only part of the range: if 5000 of 8192 bytes go out, the next pass sends the
  // remaining 3192.
  while (failure_ == 0 && at < end) {
    const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      failure_ = errno;
    else
      at += n;
  }
  // The buffer is reset even after a failure, so unsent bytes are dropped.
  setp(buffer_, buffer_ + sizeof buffer_);
  return failure_ == 0;
}

fd_buffer::int_type fd_buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  // An eof argument asks only for the drain; not_eof reports success without storing a character.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  if (line_ends_ && traits_type::to_char_type(c) == '\n' && !drain()) return traits_type::eof();
  return c;
}

std::streamsize fd_buffer::xsputn(const char* s, std::streamsize n) {
  std::streamsize put = 0;
  while (put < n) {
    if (pptr() == epptr() && !drain()) break;
    const auto room = static_cast<std::streamsize>(epptr() - pptr());
    const std::streamsize take = std::min(room, n - put);
    std::memcpy(pptr(), s + put, static_cast<std::size_t>(take));
    pbump(static_cast<int>(take));
    put += take;
  }
  // A failed drain here does not change the returned count; it shows in failure_ and at the next
  // drain.
  if (line_ends_ && put > 0 && std::memchr(s, '\n', static_cast<std::size_t>(put)) != nullptr) drain();
  return put;
}

int fd_buffer::sync() {
  return drain() ? 0 : -1;
}

void fail_writes_rather_than_signal() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void watch_standard_output() {
  // Never destroyed: std::cout may be flushed at exit, after every static.
  static fd_buffer* const out = [] {
    std::cout.flush();
    auto* b = new fd_buffer(STDOUT_FILENO);
    std::cout.rdbuf(b);
    return b;
  }();
  (void)out;
}

void check_standard_output() {
  std::cout.flush();
  // If std::cout is on another kind of buffer, the cast gives null and only the stream state is
  // tested.
  const auto* b = dynamic_cast<const fd_buffer*>(std::cout.rdbuf());
  const int err = b != nullptr ? b->failure() : 0;
  if (err != 0 || !std::cout)
    throw run_stop(1, std::string("Error writing standard output: ") +
                          (err != 0 ? std::strerror(err) : "the write failed") + "\n");
}

void result_file::open(const std::string& path) {
  // O_TRUNC is left out because another run may still hold the file; cutting it before the lock
  // would destroy that run's results.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    throw run_stop(1, "Error: cannot create " + path + ": " + std::strerror(err) + "\n");
  }
  // A signal while this run waits ends it with the others' clean-up, and
  // leaves the file to the run that holds it.
  detail::install_fault_handlers();
  int locked = ::flock(fd, LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EWOULDBLOCK) {
    std::cerr << "Waiting for another run to finish with " << path << "\n" << std::flush;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  // Only a regular file has a length to cut (the name may lead to a device).
  struct stat st {};
  if (locked != 0 || ::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
    const int err = errno;
    ::close(fd);
    throw run_stop(1, "Error: cannot create " + path + ": " + std::strerror(err) + "\n");
  }
  fd_ = fd;
  slot_ = detail::register_emptied_file(fd);
  // The destructor compares against this count, so a file opened during an earlier unwinding is
  // not mistaken for a failed one.
  uncaught_at_open_ = std::uncaught_exceptions();
  buffer_ = new fd_buffer(fd);
  stream_.rdbuf(buffer_);
}

result_file::~result_file() {
  if (fd_ < 0) return;
  // Buffered bytes must go out before the truncation below, or they would land in the emptied
  // file.
  stream_.flush();
  stream_.rdbuf(nullptr);
  delete buffer_;
  // A run that ends on an error takes its results back, still under the
  // lock, so no other run sees them.
  if (std::uncaught_exceptions() > uncaught_at_open_) {
    const int emptied = ::ftruncate(fd_, 0);
    (void)emptied;
  }
  // The slot is released before the close, after which the descriptor number can be reused.
  detail::release_doomed_file(slot_);
  ::close(fd_);
}

}  // namespace kit
