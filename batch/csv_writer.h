// The output side of tidra-batch: cells quoted as RFC 4180 has it where they
// need it, numbers in the chosen style, and whole lines written to a file
// descriptor.
#pragma once

#include <charconv>
#include <cstdint>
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

// Writes everything to a file descriptor, retrying short writes and writes
// that a signal broke into; `bytes` are whole rows. A failed write is a run
// failure naming the system's reason; a regular file is first cut back to
// where these bytes began, so that it ends with a whole row (a device or a
// pipe keeps what went out).
void write_all(int fd, std::string_view bytes);

// The run stopped on a request (kit::stop_requested()) after the header
// and `rows` rows were written whole, or before the header: the run failure
// that says so.
run_failure interrupted_failure(int signal, bool header_written, std::uint64_t rows);

}  // namespace batch
