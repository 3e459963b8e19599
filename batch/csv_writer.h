// The output side of tidra-batch: cells quoted as RFC 4180 has it where they
// need it, numbers in the chosen style, and whole lines written to a file
// descriptor.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "batch/columns.h"
#include "outputs/number_format.h"

namespace batch {

// Appends a cell: as it is, or in double quotes (with its quotes doubled)
// when it holds a comma, a quote or a line end.
inline void append_cell(std::string& out, std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(cell);
    return;
  }
  out += '"';
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

inline void append_value(std::string& out, double v, number_style style) {
  if (style == number_style::tac) {
    tidra::append_number(out, v);
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Writes everything to a file descriptor, retrying short writes; a failed
// write is a run failure naming the system's reason.
void write_all(int fd, std::string_view bytes);
// The same for pieces that go out one after the other.
void write_all(int fd, const std::vector<std::string_view>& pieces);

}  // namespace batch
