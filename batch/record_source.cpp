#include "batch/record_source.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "batch/columns.h"

namespace batch {

void fail_reading(const std::string& name, const std::exception& e) {
  throw run_failure("Error reading " + name + ": " + e.what());
}

record_source::record_source(input_file& in) : in_(in), buffer_(std::size_t{1} << 18) {}

void record_source::read_header() {
  record_store none;
  while (!reader_.has_header() && !ended_) {
    // pull() overwrites the buffer from its start, so it has to wait until the bytes held are all
    // taken.
    if (held_ == taken_) pull(none);
    if (ended_) break;
    // Up to the next line end, so that the one that completes the header
    // is the last byte fed.
    const char* const begin = buffer_.data() + taken_;
    const char* const end = buffer_.data() + held_;
    const char* const line_end = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
    // With "a,b\n1,2" held, 4 bytes are fed and "1,2" stays for read_after_header().
    feed(none, static_cast<std::size_t>(line_end - begin) + (line_end != end ? 1 : 0));
  }
  reader_.detach(none);
}

void record_source::read_available(record_store& into) {
  if (!ended_ && held_ == taken_) pull(into);
  if (!ended_) feed(into, held_ - taken_);
  reader_.detach(into);
}

void record_source::pull(record_store& into) {
  held_ = in_.read(buffer_.data(), buffer_.size());
  taken_ = 0;
  if (held_ == 0) {
    try {
      reader_.finish(into);
    } catch (const std::runtime_error& e) {
      fail_reading(in_.name(), e);
    }
    ended_ = true;
  }
}

void record_source::feed(record_store& into, std::size_t n) {
  try {
    reader_.feed(std::string_view(buffer_.data() + taken_, n), into);
  } catch (const row_error& e) {
    // A row too long inside a quoted field: followed through the rest of
    // the buffer and of the input, to tell a quote never closed.
    std::size_t from = taken_ + static_cast<std::size_t>(e.at() - fed_);
    fail_reading(in_.name(), settle(e, [&]() -> std::string_view {
                   if (from < held_) {
                     const std::string_view held(buffer_.data() + from, held_ - from);
                     from = held_;
                     return held;
                   }
                   return std::string_view(buffer_.data(), in_.read(buffer_.data(), buffer_.size()));
                 }));
  } catch (const std::runtime_error& e) {
    fail_reading(in_.name(), e);
  }
  taken_ += n;
  fed_ += n;
}

}  // namespace batch
