#include "kit/cifstream.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "kit/input_file.h"

namespace kit {

namespace {

constexpr char ctrl_z = '\x1a';

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The longest beginning of `field` that has the form of a number, as the
// classic-locale formatted input of a double takes it: [sign] digits [. digits]
// [e|E [sign] digits], with at least one mantissa digit. An "e" right after the
// mantissa commits to an exponent, so "1e" or "1e+" is no number at all.
// Returns the length of that beginning, 0 if there is none.
std::size_t number_prefix(std::string_view field) {
  std::size_t i = 0;
  const std::size_t n = field.size();
  if (i < n && (field[i] == '+' || field[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_digit(field[i])) ++i, ++digits;
  if (i < n && field[i] == '.') {
    ++i;
    while (i < n && is_digit(field[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (field[i] == 'e' || field[i] == 'E')) {
    ++i;
    if (i < n && (field[i] == '+' || field[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && is_digit(field[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return 0;
  }
  return i;
}

// For a well-formed number whose value does not fit a double: true when its
// magnitude is at least 1 (so it overflowed), false when it is below 1 (so it
// underflowed to zero). Only the sign of the decimal exponent of the leading
// nonzero digit matters, so the explicit exponent is read with saturation.
bool magnitude_at_least_one(std::string_view number) {
  std::size_t i = 0;
  if (number[i] == '+' || number[i] == '-') ++i;
  long long lead = 0;  // decimal exponent of the first nonzero mantissa digit
  bool found = false;
  std::size_t first_nonzero = 0;
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (!found && number[i] != '0') {
      found = true;
      first_nonzero = i;
    }
  }
  if (found) lead = static_cast<long long>(i - first_nonzero) - 1;
  if (i < number.size() && number[i] == '.') {
    ++i;
    long long place = -1;
    for (; i < number.size() && is_digit(number[i]); ++i, --place) {
      if (!found && number[i] != '0') {
        found = true;
        lead = place;
      }
    }
  }
  if (!found) return false;
  long long exponent = 0;
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      if (exponent < 1000000000LL) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return lead + exponent >= 0;
}

}  // namespace

cifstream::cifstream(const std::string& path) : name_(path) {
  const input_file file = read_input_file(path);
  if (file.state == input_file::status::refused) refusal_ = refusal_message(path, file);
  if (file.state != input_file::status::read) return;
  load(file.bytes);
  open_ = true;
}

cifstream cifstream::from_bytes(std::string name, std::string_view bytes) {
  cifstream s;
  s.name_ = std::move(name);
  s.load(bytes);
  s.open_ = true;
  return s;
}

void cifstream::load(std::string_view bytes) {
  // A UTF-8 byte order mark, as some editors put at the start of a text
  // file, is not part of the data.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  const std::size_t end = bytes.find(ctrl_z);
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  data_.clear();
  data_.reserve(bytes.size());
  for (const char c : bytes) {
    if (c != '\r') data_.push_back(c);
  }
  pos_ = 0;
  counted_to_ = 0;
  lines_ = 1;
  field_line_ = 1;
  eof_ = false;
  fail_ = false;
}

void cifstream::prefilter() {
  const std::size_t n = data_.size();
  while (pos_ < n && is_space(data_[pos_])) ++pos_;
  while (good() && pos_ < n && data_[pos_] == '#') {
    const std::size_t start = pos_ + 1;
    std::size_t line_end = data_.find('\n', start);
    if (line_end == std::string::npos) line_end = n;
    if (!comment_seen_) {
      comment_seen_ = true;
      comment_ = data_.substr(start, std::min(line_end - start, max_comment));
    }
    pos_ = line_end < n ? line_end + 1 : n;
    // Only blanks and line feeds separate comment lines; any other white space
    // ends the run of comments, and what follows is read as fields.
    while (pos_ < n && (data_[pos_] == ' ' || data_[pos_] == '\n')) ++pos_;
  }
  if (pos_ >= n) eof_ = true;
}

// Reads only move forward, so the line feeds are counted once each.
std::size_t cifstream::line_at(std::size_t pos) {
  pos = std::min(pos, data_.size());
  if (pos > counted_to_) {
    lines_ += static_cast<std::size_t>(std::count(data_.begin() + static_cast<std::ptrdiff_t>(counted_to_),
                                                  data_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    counted_to_ = pos;
  }
  return lines_;
}

std::string cifstream::read_field(bool& too_long) {
  const std::size_t n = data_.size();
  while (pos_ < n && is_space(data_[pos_])) ++pos_;
  const std::size_t start = pos_;
  // At the end of the data, the line of its last character: a file that
  // ends with a line feed has no line after it.
  field_line_ = start < n || n == 0 ? line_at(start) : line_at(n - 1);
  while (pos_ < n && !is_space(data_[pos_])) ++pos_;
  too_long = pos_ - start > max_field;
  if (pos_ >= n) eof_ = true;
  return data_.substr(start, std::min(pos_ - start, max_field));
}

cifstream::read_result cifstream::read_number(double& value) {
  read_result r;
  prefilter();
  bool too_long = false;
  r.field = read_field(too_long);
  if (r.field == "#") {
    prefilter();
    r.field = read_field(too_long);
  }
  r.line = field_line_;
  if (too_long) {
    r.status = read_status::too_long;
    fail_ = true;
    return r;
  }
  if (r.field.empty()) {
    r.status = read_status::empty;
    fail_ = true;
    return r;
  }
  const std::size_t used = number_prefix(r.field);
  if (used == 0) {
    r.status = read_status::no_number;
    fail_ = true;
    return r;
  }
  // from_chars takes a leading '-' but not a '+'.
  const char* first = r.field.data();
  const char* last = first + used;
  if (*first == '+') ++first;
  double parsed = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_at_least_one(std::string_view(r.field).substr(0, used))) {
      r.status = read_status::overflow;
      fail_ = true;
      return r;
    }
    // Too small even for the smallest subnormal: the nearest double is zero.
    parsed = r.field[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != last) {
    // Cannot happen for a prefix of the checked form; treat it as no number.
    r.status = read_status::no_number;
    fail_ = true;
    return r;
  }
  value = parsed;
  r.used = used;
  r.status = read_status::ok;
  return r;
}

cifstream::leftover cifstream::numbers_left() {
  leftover left;
  for (;;) {
    // A field that is not a number does not stop the count, nor keep the
    // comment lines after it from being skipped.
    fail_ = false;
    double v = 0;
    const read_result r = read_number(v);
    if (r.status == read_status::empty) break;
    if (number_prefix(r.field) == 0) continue;
    if (left.numbers++ == 0) {
      left.first = r.field;
      left.line = r.line;
    }
  }
  return left;
}

cifstream& cifstream::operator>>(double& value) {
  read_number(value);
  return *this;
}

}  // namespace kit
