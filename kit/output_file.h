// The run's outputs that must be whole or not at all: standard output, and a
// result file held under a lock while the run writes it.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace kit {

// A stream buffer over a file descriptor: the bytes go out at each flush,
// when the buffer is full and, on a terminal, at each line end. The first
// write that fails is remembered with its reason (errno), and nothing is
// written after it.
class fd_buffer : public std::streambuf {
 public:
  explicit fd_buffer(int fd);
  ~fd_buffer() override;
  fd_buffer(const fd_buffer&) = delete;
  fd_buffer& operator=(const fd_buffer&) = delete;

  // errno of the first failed write, 0 while every write went through.
  int failure() const { return failure_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool drain();

  int fd_;
  bool line_ends_ = false;
  int failure_ = 0;
  char buffer_[8192];
};

// For a program that runs without the kit's fault handlers: a write that
// meets a pipe whose reader has gone or the file-size limit fails (EPIPE,
// EFBIG) and is reported as any failed write is, with its exit status,
// rather than ending the process by SIGPIPE or SIGXFSZ without a word.
void fail_writes_rather_than_signal();

// Puts std::cout on an fd_buffer over standard output, once per process
// (later calls do nothing).
void watch_standard_output();
// Flushes std::cout and ends the run (run_stop, status 1) when a write to
// standard output failed: a trace that did not reach its reader is a failed
// run, as a limit that did not reach its file is.
void check_standard_output();

// A file of the run's results, created or emptied when the run starts and
// held under an exclusive lock (flock) until it is closed, so that runs in
// one directory never mix their results: a run that finds the file locked
// says so once on the error stream and waits for it. A run that ends on an
// error (unwinding) or on a fatal signal leaves it empty. New files get 0666
// less the umask.
class result_file {
 public:
  // Nothing is opened until open().
  result_file() = default;
  ~result_file();
  result_file(const result_file&) = delete;
  result_file& operator=(const result_file&) = delete;

  // Creates or opens `path`, waits for its lock, then empties it. Ends the
  // run (run_stop) when it cannot be created.
  void open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  std::ostream& stream() { return stream_; }

 private:
  int fd_ = -1;
  int slot_ = -1;
  int uncaught_at_open_ = 0;
  fd_buffer* buffer_ = nullptr;
  std::ostream stream_{nullptr};
};

}  // namespace kit
