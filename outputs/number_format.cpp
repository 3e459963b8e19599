#include <charconv>
#include <cmath>

#include "tidra/format.h"

namespace tidra {

void append_number(std::string& out, double v) {
  // Infinities and NaN never reach "TAC.out" (the summary writer refuses
  // them), but a trace line may show one; spell them as a stream does.
  if (std::isnan(v)) {
    out += std::signbit(v) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  out.append(buf, r.ptr);
}

std::string format_number(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

}  // namespace tidra
