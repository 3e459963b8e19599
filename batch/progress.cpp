/*
 * Keeps one line on standard error with the rows done, their rate and the share of the input, each
 * showing written over the last by a carriage return.
 */
#include "batch/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace batch {

progress::progress(progress_mode mode, std::uint64_t size)
    : on_(mode == progress_mode::always || (mode == progress_mode::terminal && ::isatty(STDERR_FILENO) == 1)),
      always_(mode == progress_mode::always),
      size_(on_ ? size : 0),
      start_(clock::now()),
      last_(start_) {}

void progress::update(std::uint64_t rows, std::uint64_t bytes_done) {
  if (!on_) return;
  const auto now = clock::now();
  // Nothing shows in the first second, then at most four lines a second.
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  shown_ = true;
  show(rows, bytes_done, now, "");
}

void progress::finish(std::uint64_t rows, std::uint64_t bytes_done) {
  // A run too short for any update ends silently, unless the mode is always.
  if (!shown_ && !always_) return;
  show(rows, bytes_done, clock::now(), "\n");
}

void progress::show(std::uint64_t rows, std::uint64_t bytes_done, clock::time_point now, const char* end) {
  char line[160];
  int n = std::snprintf(line, sizeof line, "\r%llu %s done", static_cast<unsigned long long>(rows),
                        rows == 1 ? "row" : "rows");
  const double seconds = std::chrono::duration<double>(now - start_).count();
  if (seconds > 0 && n > 0)
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.0f rows a second",
                       static_cast<double>(rows) / seconds);
  // A size of 0 leaves the percentage out, which also avoids dividing by zero.
  if (size_ > 0 && n > 0) {
    const std::uint64_t done = std::min(bytes_done, size_);
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %llu%% of the input",
                       static_cast<unsigned long long>(done * 100 / size_));
  }
  // Blanks over the rest of a longer line shown before.
  const int width = std::max(n, width_);
  // Keeps the unpadded length: 40 characters after 43 get 3 blanks, and the next line need only
  // cover 40.
  width_ = n;
  std::fprintf(stderr, "%s%*s%s", line, width - n, "", end);
  std::fflush(stderr);
}

}  // namespace batch
