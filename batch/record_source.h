// The survey CSV read in order through the CSV reader: the header, up to
// the line end that completes it (where the batch's parts begin), and for
// the co-process every record as soon as its bytes are in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/csv_reader.h"
#include "batch/input_file.h"

namespace batch {

class record_source {
 public:
  explicit record_source(input_file& in);

  const std::string& name() const { return in_.name(); }
  bool ended() const { return ended_; }
  bool has_header() const { return reader_.has_header(); }
  const std::vector<std::string>& header() const { return reader_.header(); }
  void keep_blank_lines() { reader_.keep_blank_lines(); }

  // Reads until the header is in, and not a byte further: after it the
  // input is at a place where a record may begin.
  void read_header();
  // The bytes after the header: how many come before them, and those read
  // already (for input read in order).
  std::uint64_t header_bytes() const { return in_.bytes_read() - (held_ - taken_); }
  std::string_view read_after_header() const {
    return std::string_view(buffer_.data() + taken_, held_ - taken_);
  }

  // Reads once, whatever the input holds now, and takes all of it: the
  // records it completes go to `into`, which then holds complete records
  // only.
  void read_available(record_store& into);

 private:
  void pull(record_store& into);
  void feed(record_store& into, std::size_t n);

  input_file& in_;
  csv_reader reader_;
  std::vector<char> buffer_;
  std::size_t held_ = 0;
  std::size_t taken_ = 0;
  std::uint64_t fed_ = 0;  // bytes fed to the reader before those of buffer_ from taken_
  bool ended_ = false;
};

// The reader's failure as the run reports it, naming the input.
[[noreturn]] void fail_reading(const std::string& name, const std::exception& e);

}  // namespace batch
