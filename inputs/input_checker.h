// The checks on the numbers of a data file as they are read, shared by every
// reader of the procedure's input files: an input that cannot be used ends
// the run with a message naming the file, the input and the cause, and a
// number with trailing characters (other than a comment glued to it) is
// pointed out on the error stream.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "kit/ad_comm.h"

namespace tidra {

// A field as it may appear in a message: printable, and not too long.
std::string shown_field(const std::string& field);

// A number that was read and kept: its position in the file's sequence
// (1-based), its value, the line it stands on, and the warning pointed out
// for it (empty when there is none; without a line end).
struct checked_number {
  int position = 0;
  double value = 0;
  std::size_t line = 0;
  std::string warning;
};

// Checks every number as it is read from one input file of `total` numbers,
// named `file` in the messages, for as long as it lives. Each number that
// passes is also shown to `seen`, if given.
class input_checker {
 public:
  using observer = std::function<void(const checked_number&)>;
  input_checker(kit::ad_comm& comm, const char* file, int total, observer seen = {});
  ~input_checker();
  input_checker(const input_checker&) = delete;
  input_checker& operator=(const input_checker&) = delete;

 private:
  void check(const kit::datum_read& r);

  kit::ad_comm& comm_;
  std::string file_;
  int total_;
  int position_ = 0;
  observer seen_;
};

}  // namespace tidra
