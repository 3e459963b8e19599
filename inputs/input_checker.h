// The checks on the numbers of a data file as they are read, shared by every
// reader of the procedure's input files: an input that cannot be used ends
// the run with a message naming the file, the input and the cause, and a
// number with trailing characters (other than a comment glued to it) is
// pointed out on the error stream.
#pragma once

#include <string>

#include "kit/ad_comm.h"

namespace tidra {

// A field as it may appear in a message: printable, and not too long.
std::string shown_field(const std::string& field);

// Checks every number as it is read from one input file of `total` numbers,
// named `file` in the messages, for as long as it lives.
class input_checker {
 public:
  input_checker(kit::ad_comm& comm, const char* file, int total);
  ~input_checker();
  input_checker(const input_checker&) = delete;
  input_checker& operator=(const input_checker&) = delete;

 private:
  void check(const kit::datum_read& r);

  kit::ad_comm& comm_;
  std::string file_;
  int total_;
  int position_ = 0;
};

}  // namespace tidra
