// The cells the tools' CSV outputs share: a cell quoted as RFC 4180 has it
// where it needs it, and the cause of a failed evaluation as it goes into an
// error cell.
#pragma once

#include <string>
#include <string_view>

namespace tidra {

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
