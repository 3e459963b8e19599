// Fuzz target: the data-file reader on arbitrary bytes. Every read must end
// in one of its states, with a field of at most 8000 characters and a number
// taken from the field's start; the count of numbers left reaches the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/cifstream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto in =
      kit::cifstream::from_bytes("fuzz.dat", std::string_view(reinterpret_cast<const char*>(data), size));
  for (int i = 0; i < 64; ++i) {
    double v = -1.0;
    const std::size_t before = in.position();
    const auto r = in.read_number(v);
    if (r.field.size() > kit::cifstream::max_field) std::abort();
    if (r.status == kit::cifstream::read_status::ok && (r.used == 0 || r.used > r.field.size())) std::abort();
    if (r.status != kit::cifstream::read_status::ok && v != -1.0) std::abort();  // left untouched
    if (in.position() < before) std::abort();
    if (r.status == kit::cifstream::read_status::empty) break;
  }
  // What is left: counted to the end, the first of it a field of the reader's.
  const std::size_t before = in.position();
  const auto left = in.numbers_left();
  if (in.position() < before || !in.eof()) std::abort();
  if ((left.numbers == 0) != left.first.empty() || left.first.size() > kit::cifstream::max_field)
    std::abort();
  if (left.numbers > 0 && left.line == 0) std::abort();
  return 0;
}
