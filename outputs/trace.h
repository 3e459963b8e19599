// Where the rules' trace lines go: standard output for a run (each line
// flushed as it is written, so the trace is complete whenever the run
// stops), or memory for a model evaluated in memory.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tidra {

class line_sink {
 public:
  virtual ~line_sink() = default;
  virtual void line(std::string_view text) = 0;
  // False when the lines are dropped, so they need not be formatted.
  virtual bool wants_lines() const { return true; }
};

// Each line followed by a newline and a flush.
class stream_sink final : public line_sink {
 public:
  explicit stream_sink(std::ostream& os) : os_(os) {}
  void line(std::string_view text) override;

 private:
  std::ostream& os_;
};

// Keeps the lines.
class memory_sink final : public line_sink {
 public:
  void line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Drops the lines.
class null_sink final : public line_sink {
 public:
  void line(std::string_view) override {}
  bool wants_lines() const override { return false; }
};

}  // namespace tidra
