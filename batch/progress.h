// "\r1200000 rows done, 650000 rows a second, 43% of the input" on the
// error stream, four times a second, from one second into the run; the
// percentage is of the input's bytes done when its size is known. Once the
// run ends, the last line stays, with a line end.
#pragma once

#include <chrono>
#include <cstdint>

namespace batch {

// Progress on the error stream: when it is a terminal, or always, or never.
enum class progress_mode { terminal, always, never };

class progress {
 public:
  // `size`: the input's bytes, 0 when not known.
  progress(progress_mode mode, std::uint64_t size);
  void update(std::uint64_t rows, std::uint64_t bytes_done);
  void finish(std::uint64_t rows, std::uint64_t bytes_done);

 private:
  using clock = std::chrono::steady_clock;
  void show(std::uint64_t rows, std::uint64_t bytes_done, clock::time_point now, const char* end);

  bool on_;
  bool always_;
  std::uint64_t size_;
  bool shown_ = false;
  int width_ = 0;
  clock::time_point start_, last_;
};

}  // namespace batch
