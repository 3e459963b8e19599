// The output side of tidra-batch: cells quoted as RFC 4180 has it where they
// need it, numbers in the chosen style, and whole lines written to a file
// descriptor.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "batch/columns.h"
#include "tidra/format.h"

namespace batch {

using tidra::append_cell;

inline void append_value(std::string& out, double v, number_style style) {
  if (style == number_style::tac) {
    tidra::append_number(out, v);
    return;
  }
  char buf[32];
  // 17 significant digits name one double exactly; some readers (R's
  // read.csv, for one) round a shorter form to the neighbouring double.
  const auto r = style == number_style::digits17
                     ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17)
                     : std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Writes everything to a file descriptor, retrying short writes; a failed
// write is a run failure naming the system's reason.
void write_all(int fd, std::string_view bytes);

}  // namespace batch
