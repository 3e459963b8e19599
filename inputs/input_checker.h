// The checks on the numbers of a data file as they are read, shared by every
// reader of the procedure's input files: an input that cannot be used ends
// the run with a message naming the file, the line, the input and the
// cause (a decimal comma, "0,12", is such a cause); a number with other
// trailing characters (but a comment glued to it) and numbers left after the
// file's last input are pointed out on the error stream.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kit/ad_comm.h"
#include "tidra/format.h"

namespace tidra {

// (A field as it may appear in a message: tidra::shown_field, tidra/format.h.)

// A number that was read and kept: its position in the file's sequence
// (1-based), its value, the line it stands on, and the warnings pointed out
// for it (each without a line end): trailing characters after the number,
// and, for the file's last input, numbers left after it.
struct checked_number {
  int position = 0;
  double value = 0;
  std::size_t line = 0;
  std::vector<std::string> warnings;
};

// Checks every number as it is read from one input file of `total` numbers,
// named `file` in the messages, for as long as it lives. Each number that
// passes is also shown to `seen`, if given. The warnings go to standard
// error as they are found, unless `print_warnings` is false (they are then
// only the observer's).
class input_checker {
 public:
  using observer = std::function<void(const checked_number&)>;
  input_checker(kit::ad_comm& comm, const char* file, int total, observer seen = {},
                bool print_warnings = true);
  ~input_checker();
  input_checker(const input_checker&) = delete;
  input_checker& operator=(const input_checker&) = delete;

  // The line of the last number read, for a message about its value.
  std::size_t line() const { return line_; }

 private:
  void check(const kit::datum_read& r);

  kit::ad_comm& comm_;
  std::string file_;
  int total_;
  int position_ = 0;
  std::size_t line_ = 0;
  observer seen_;
  bool print_warnings_;
};

}  // namespace tidra
