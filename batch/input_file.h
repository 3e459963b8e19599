// The survey CSV as tidra-batch opens it: a named file or standard input,
// read in order from where reading starts, or (a regular file) read at any
// offset by the workers, each its own part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace batch {

// A read that waited for input ended on a request to stop the run
// (kit::stop_requested()); the run turns it into its message, which counts
// the rows written.
struct read_interrupted : std::exception {
  explicit read_interrupted(int sig) : signal(sig) {}
  const char* what() const noexcept override { return "the read was interrupted"; }
  int signal;
};

class input_file {
 public:
  // "-" is standard input; a file that cannot be opened is a run failure.
  explicit input_file(const std::string& path);
  ~input_file();
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  // The file's name in messages: as given, or "standard input".
  const std::string& name() const { return name_; }
  // The bytes a regular file held from where reading started; 0 when the
  // size is not known (a pipe, a terminal).
  std::uint64_t size() const { return size_; }
  // Whether the workers may read the file at offsets of their own: a named
  // regular file. Standard input is read in order even when it is one, so
  // that whatever shares its offset finds it where reading ended.
  bool readable_at_offsets() const { return owned_ && size_ > 0; }

  // In order: up to `size` bytes; 0 at the end of the input, and ever
  // after (a terminal is not asked twice). Throws read_interrupted when a
  // stop is requested while it waits.
  std::size_t read(char* buf, std::size_t size);
  bool ended() const { return ended_; }
  // The bytes read in order so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

  // At an offset from where reading started, on any thread: up to `size`
  // bytes, fewer only at the end of the file.
  std::size_t read_at(char* buf, std::size_t size, std::uint64_t offset) const;

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool ended_ = false;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t start_ = 0;  // the file's offset where reading started
  std::string name_;
};

}  // namespace batch
