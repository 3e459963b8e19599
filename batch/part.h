// The unit of work of a batch run is a *part*: a stretch of the survey CSV
// after its header. One worker finds a part's rows, parses them and
// evaluates them into their output lines; the parts are written in input
// order. The other words are the CSV's: a *row* is one of its records,
// numbered from 1 after the header (row 0), and a *line end* is a carriage
// return or a line feed.
//
// A part begins where a row may begin: right after a line end outside any
// quoted field. A worker finds that place without reading the input before
// its part by a guess: the first line end in the part's range, as if no
// quoted field held it. The guess is proven when the part before has been
// parsed from its own proven beginning: it holds when that part's last row
// ends exactly there. Where it does not (a quoted field with a line end in
// it runs across the place), the part is parsed again from where the part
// before ended, before it is written. Without a double quote in the text
// before it, every line end is outside quotes, and the guess is sure.
//
// A part's rows are numbered from 1 while it is parsed; the row a message
// names is that number after the rows of the parts before it, known once
// those parts are parsed: only a failed row needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "batch/csv_reader.h"
#include "batch/input_file.h"
#include "batch/rows.h"

namespace batch {

// Bytes that are not set to anything before they are read into.
class byte_buffer {
 public:
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_.get(), size_); }
  void clear() { size_ = 0; }
  // Room for `n` more bytes after size(), kept from one use to the next.
  char* reserve_more(std::size_t n);
  void grow_by(std::size_t n) { size_ += n; }
  void shrink_to(std::size_t n) { size_ = n; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// The first line end in `text` at or after `from`; npos when none.
std::size_t find_line_end(std::string_view text, std::size_t from);
// The last line end in `text`; npos when none.
std::size_t find_last_line_end(std::string_view text);

struct part {
  // Set when the part is handed out. Offsets count from where the input
  // begins, its header included.
  std::uint64_t range_begin = 0,
                range_end = 0;  // a named file: the rows that begin in this range are its own
  bool last = false;            // the input ends with the part
  byte_buffer bytes;            // its text, from offset bytes_at
  std::uint64_t bytes_at = 0;

  // Set when it is parsed.
  bool empty_range = false;     // no line end in its range: no row begins in it
  std::uint64_t starts_at = 0;  // where its first row begins (guessed or proven)
  std::uint64_t ends_at = 0;    // where the next part's rows begin, if its own beginning holds
  record_store records;
  // A row too long, a quote never closed; the offset of a row too long
  // inside a quoted field (row_error::at()) counts from where the input
  // begins.
  std::optional<row_error> failed_reading;

  // Set when it is evaluated.
  std::string text;                    // the output lines
  std::size_t failed_through = 0;      // the text through the first failed row's line; text.size() when none
  std::uint64_t first_failed_row = 0;  // its number within the part
  bool any_failed = false;
  bool abandoned = false;      // its beginning did not hold: parsed again before it is written
  std::exception_ptr failure;  // of the run, while the worker read or evaluated it

  void reset();
};

// A part of a named file that ends at `input_end`, read at its offsets:
// from `range_begin` (a row begins there when `known` says so, else at the
// guessed place) to where the row that holds the byte before `range_end`
// ends.
void parse_file_part(part& p, const input_file& in, std::uint64_t input_end, bool known);

// A part of standard input, whose bytes (whole lines, but for the last
// part) are in already; `bytes_at` is taken as the beginning of a row.
void parse_read_part(part& p);

// Puts `before` in front of the bytes of `p`, which then begin that much
// earlier: the rest of a row of the part before.
void prepend(part& p, std::string_view before);

// The rows of the input before the part: known at once, or after the
// parts before it are parsed; none when the part's beginning did not hold.
using rows_before_part = std::function<std::optional<std::uint64_t>()>;

// The part's rows through the procedure, into its output lines. The rows
// before it are asked for at the first failed row; when none are given, the
// part is abandoned.
void evaluate_part(part& p, row_processor& rows, const rows_before_part& rows_before);

}  // namespace batch
