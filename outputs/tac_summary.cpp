/*
 * Turns the limits into labelled lines, either as one string or written to a stream, and stops the
 * run on a limit that is not finite or a write that fails. Values and labels are matched by their
 * shared index in limit_fields.
 */
#include "outputs/tac_summary.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ostream>

#include "kit/run_stop.h"
#include "outputs/trace.h"
#include "tidra/format.h"

namespace tidra {

void stream_sink::line(std::string_view text) {
  os_ << text << '\n';
  os_.flush();
}

void check_limits(const tac_limits& limits) {
  const auto v = limit_values(limits);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::isfinite(v[i])) continue;
    const std::string label = limit_fields[i].label;
    throw kit::domain_stop(label, "the TAC summary",
                           "Error: the " + label + " is not a finite number (" + format_number(v[i]) +
                               "); the inputs lie outside the procedure's domain, and no limit is written\n");
  }
}

// Does not check the limits: one that is not finite appears as nan or inf.
std::string format_tac_summary(const tac_limits& limits) {
  std::string text;
  const auto v = limit_values(limits);
  for (std::size_t i = 0; i < v.size(); ++i) {
    text.append(limit_fields[i].label).append(": ");
    append_number(text, v[i]);
    text += '\n';
  }
  return text;
}

void write_tac_summary(std::ostream& out, const tac_limits& limits, const std::string& file_name) {
  // Checked before the first write, so a bad limit leaves no partial summary behind.
  check_limits(limits);
  const auto v = limit_values(limits);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string line = std::string(limit_fields[i].label) + ": ";
    append_number(line, v[i]);
    line += '\n';
    // Cleared so that an error left by an earlier call is not blamed for this write. If the
    // failure sets no errno, the message falls back to plain words. Flushing each line brings a
    // failure out at that line, with the earlier ones already sent.
    errno = 0;
    out << line;
    out.flush();
    if (!out) {
      const int err = errno;
      throw kit::run_stop(
          1, "Error writing " + file_name + ": " + (err ? std::strerror(err) : "the write failed") + "\n");
    }
  }
}

}  // namespace tidra
