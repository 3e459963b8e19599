#include "inputs/input_checker.h"

#include <iostream>
#include <sstream>
#include <utility>

#include "kit/run_stop.h"

namespace tidra {

std::string shown_field(const std::string& field) {
  constexpr std::size_t limit = 40;
  std::string out;
  for (std::size_t i = 0; i < field.size() && i < limit; ++i) {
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

input_checker::input_checker(kit::ad_comm& comm, const char* file, int total, observer seen)
    : comm_(comm), file_(file), total_(total), seen_(std::move(seen)) {
  comm.set_datum_checker([this](const kit::datum_read& r) { check(r); });
}

input_checker::~input_checker() {
  comm_.set_datum_checker(nullptr);
}

void input_checker::check(const kit::datum_read& r) {
  ++position_;
  std::string name = r.name;
  if (r.is_vector_element) name += "[" + std::to_string(r.index) + "]";
  const std::string where =
      "input " + std::to_string(position_) + " of " + std::to_string(total_) + " (" + name + ")";
  using st = kit::cifstream::read_status;
  switch (r.result.status) {
    case st::ok:
      break;
    case st::empty:
      throw kit::run_stop(1,
                          "Error: cannot read " + where + " from " + file_ + ": the file ends before it\n");
    case st::no_number:
      throw kit::run_stop(1, "Error: cannot read " + where + " from " + file_ + ": the field \"" +
                                 shown_field(r.result.field) + "\" is not a number\n");
    case st::overflow:
      throw kit::run_stop(1, "Error: cannot read " + where + " from " + file_ + ": the number \"" +
                                 shown_field(r.result.field) + "\" is too large for a double\n");
  }
  const std::string& field = r.result.field;
  std::string warning;
  if (r.result.used < field.size() && field[r.result.used] != '#') {
    std::ostringstream v;
    v << r.value;
    warning = "Warning: " + where + " in " + file_ + ": the field \"" + shown_field(field) + "\" reads as " +
              v.str() + "; the characters \"" + shown_field(field.substr(r.result.used)) +
              "\" after the number are ignored";
    std::cerr << warning << '\n';
  }
  if (seen_) seen_(checked_number{position_, r.value, r.result.line, std::move(warning)});
}

}  // namespace tidra
