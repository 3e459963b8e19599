// How tidra writes what it shows: a number as "TAC.out" and the trace write
// it, the nine lines of "TAC.out", a field of an input file as a message
// quotes it, a cell of the tools' CSVs (quoted as RFC 4180 has it where it
// needs it), and the cause of a failed evaluation on one line, as an error
// cell holds it.
#pragma once

#include <string>
#include <string_view>

#include "tidra/schema.h"

namespace tidra {

// The number format of "TAC.out" and of the trace: what a text stream with
// default settings writes for a double, the general format with six
// significant digits ("%.6g"): 100, 0.5, 1.23457e+06, 1e-05, -0, nan, inf.
// It does not depend on the process's locale.
std::string format_number(double v);
// Appends the formatted number to `out`.
void append_number(std::string& out, double v);

// The nine lines of "TAC.out" as text, each ending in a newline.
std::string format_tac_summary(const tac_limits& limits);

// A field as it may appear in a message: printable, and not too long.
std::string shown_field(const std::string& field);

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

// An evaluation's message on one line, as an error cell holds it: without
// its "Error: " and without what follows the first "; " (the advice for the
// program's user).
inline std::string error_cause(std::string_view message) {
  constexpr std::string_view prefix = "Error: ";
  if (message.substr(0, prefix.size()) == prefix) message.remove_prefix(prefix.size());
  const auto advice = message.find("; ");
  if (advice != std::string_view::npos) message = message.substr(0, advice);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.remove_suffix(1);
  std::string cause(message);
  for (char& c : cause)
    if (c == '\n' || c == '\r') c = ' ';
  return cause;
}

}  // namespace tidra
