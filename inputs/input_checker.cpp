/*
 * Checks each number of an input file at the moment kit::ad_comm reads it, through a callback
 * installed on construction and cleared on destruction. A number that cannot be used leaves as an
 * exception through the reading loop; one that passes goes to the observer with its warnings.
 * Position and line carry over from call to call, so one checker serves one file, read in order
 * from its first input.
 */
#include "inputs/input_checker.h"

#include <iostream>
#include <sstream>
#include <utility>

#include "kit/run_stop.h"

namespace tidra {

// The limit counts bytes of the field, not of the result: a tab becomes the four characters \x09,
// so 40 such bytes give 160 characters before the dots.
std::string shown_field(const std::string& field) {
  constexpr std::size_t limit = 40;
  std::string out;
  for (std::size_t i = 0; i < field.size() && i < limit; ++i) {
    // Unsigned, so that a byte such as 0xe9 stays 233 and both hex indices fall within 0 to 15.
    const auto ch = static_cast<unsigned char>(field[i]);
    if (ch >= 0x20 && ch < 0x7f) {
      out += static_cast<char>(ch);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  if (field.size() > limit) out += "...";
  return out;
}

input_checker::input_checker(kit::ad_comm& comm, const char* file, int total, observer seen,
                             bool print_warnings)
    : comm_(comm), file_(file), total_(total), seen_(std::move(seen)), print_warnings_(print_warnings) {
  // The callback holds `this`, so the checker must stay at its address and clear the callback
  // before it goes.
  comm.set_datum_checker([this](const kit::datum_read& r) { check(r); });
}

input_checker::~input_checker() {
  comm_.set_datum_checker(nullptr);
}

void input_checker::check(const kit::datum_read& r) {
  // Counted before the checks, so that a refusal names the failing input's own position.
  ++position_;
  line_ = r.result.line;
  std::string name = r.name;
  if (r.is_vector_element) name.append("[").append(std::to_string(r.index)).append("]");
  const std::string where =
      "input " + std::to_string(position_) + " of " + std::to_string(total_) + " (" + name + ")";
  // Every message starts where an editor would go: the file and the line.
  const std::string at = file_ + " line " + std::to_string(r.result.line) + ": ";
  const auto refuse = [&](const std::string& cause) {
    throw kit::run_stop(1, "Error: " + at + "cannot read " + where + ": " + cause + "\n");
  };
  const std::string& field = r.result.field;
  using st = kit::cifstream::read_status;
  switch (r.result.status) {
    case st::ok:
      break;
    case st::empty:
      return refuse("the file ends before it");
    case st::no_number:
      return refuse("the field \"" + shown_field(field) + "\" is not a number");
    case st::overflow:
      return refuse("the number \"" + shown_field(field) + "\" is too large for a double");
    case st::too_long:
      return refuse("the field \"" + shown_field(field) + "\" is longer than " +
                    std::to_string(kit::cifstream::max_field) + " characters");
  }
  // For "0,12" `used` is 1, with a comma there and a digit after it. "5," has no digit after the
  // comma and only gets the warning below.
  const std::size_t used = r.result.used;
  // "0,12" would read as 0: a decimal comma is refused, not read as the
  // number before it.
  if (used + 1 < field.size() && field[used] == ',' && field[used + 1] >= '0' && field[used + 1] <= '9')
    return refuse("the field \"" + shown_field(field) +
                  "\" has a decimal comma; write the number with a decimal point");
  std::vector<std::string> warnings;
  if (used < field.size() && field[used] != '#') {
    std::ostringstream v;
    // The stream's default six significant digits apply to the message only: 123456.789 shows as
    // 123457, while the observer gets the full value.
    v << r.value;
    warnings.push_back("Warning: " + at + where + ": the field \"" + shown_field(field) + "\" reads as " +
                       v.str() + "; the characters \"" + shown_field(field.substr(used)) +
                       "\" after the number are ignored");
  }
  // A number doubled or inserted would shift the later inputs and leave the
  // last one over: say so. The values stay as read, since a file may end
  // with a number kept on purpose.
  if (position_ == total_) {
    const kit::cifstream::leftover left = comm_.numbers_left();
    if (left.numbers > 0) {
      const bool one = left.numbers == 1;
      warnings.push_back("Warning: " + file_ + " line " + std::to_string(left.line) + ": " +
                         std::to_string(left.numbers) + (one ? " number is" : " numbers are") +
                         " left after the last input (" + name + "), the first \"" + shown_field(left.first) +
                         "\"; " + (one ? "it is" : "they are") + " not read");
    }
  }
  if (print_warnings_)
    for (const auto& w : warnings) std::cerr << w << '\n';
  if (seen_) seen_(checked_number{position_, r.value, r.result.line, std::move(warnings)});
}

}  // namespace tidra
