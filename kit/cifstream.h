// The data-file reader: numbers separated by white space, with "#" comment lines.
//
// A file is read as text: a UTF-8 byte order mark at its start is skipped,
// carriage returns are dropped, and a Ctrl-Z (code 26) marks the end of the
// data. Each number is read by `prefilter` (skip comment
// lines) followed by one field of at most 8000 characters, converted as the
// classic-locale formatted input of a double converts it. A run of more
// characters is no field at all: it is refused whole rather than cut in two,
// which would shift every later number. The reader reports
// nothing itself: its stream states and the details of each read tell the
// caller what happened.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kit {

class cifstream {
 public:
  // How one read of a number ended.
  enum class read_status {
    ok,         // a number was taken from the start of the field
    empty,      // the data ended before a field began
    no_number,  // the field does not begin with a number ("abc", "1e", "#x")
    overflow,   // the field is a number too large for a double ("1e999")
    too_long,   // the run of characters is longer than max_field; `field` holds its first max_field
  };

  // What one read saw: the field (after any discarded lone "#"), how many of
  // its characters formed the number, the 1-based line of the file on which
  // the field begins (the file's last line when the file ended first), and
  // how the read ended.
  struct read_result {
    read_status status = read_status::empty;
    std::string field;
    std::size_t used = 0;
    std::size_t line = 0;
  };

  static constexpr std::size_t max_field = 8000;
  static constexpr std::size_t max_comment = 80;

  // Opens the named file and reads it whole (kit::read_input_file);
  // is_open() tells whether that worked. A file that is there but is no
  // regular file, or is too large, is not open and has a refusal().
  explicit cifstream(const std::string& path);
  // A stream over bytes held in memory, as if they were the file's contents.
  static cifstream from_bytes(std::string name, std::string_view bytes);

  bool is_open() const { return open_; }
  // Why the file was refused ("Error: cannot read NAME: ...\n"), empty
  // when it was read or is missing.
  const std::string& refusal() const { return refusal_; }
  const std::string& name() const { return name_; }

  bool good() const { return !eof_ && !fail_; }
  bool eof() const { return eof_; }
  bool fail() const { return fail_; }

  // Skips white space and, while the stream is good, comment lines.
  void prefilter();

  // Reads the next number into `value`; `value` is left untouched unless the
  // status is ok. A failed read marks the stream failed.
  read_result read_number(double& value);
  cifstream& operator>>(double& value);

  // What is left after the last read: the fields that begin with a number
  // (skipping comment lines, as reads do), how many, and the first of them
  // with its line. Reads to the end of the data.
  struct leftover {
    std::size_t numbers = 0;
    std::string first;
    std::size_t line = 0;
  };
  leftover numbers_left();

  // The text of the file's first comment line (at most 80 characters,
  // without the "#"), empty if the file has none.
  const std::string& comment() const { return comment_; }

  // Characters consumed so far.
  std::size_t position() const { return pos_; }

 private:
  cifstream() = default;
  void load(std::string_view bytes);
  std::string read_field(bool& too_long);
  std::size_t line_at(std::size_t pos);

  std::string name_;
  std::string refusal_;
  std::string data_;  // the file's text, carriage returns dropped, cut at Ctrl-Z
  std::size_t pos_ = 0;
  std::size_t counted_to_ = 0;  // line feeds before this position are counted in lines_
  std::size_t lines_ = 1;
  std::size_t field_line_ = 1;  // the line of the last field read
  bool open_ = false;
  bool eof_ = false;
  bool fail_ = false;
  bool comment_seen_ = false;  // the first comment line has been met
  std::string comment_;
};

}  // namespace kit
