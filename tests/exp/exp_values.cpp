// Reads doubles, one a line (any form strtod takes, hexadecimal too), and
// writes e^x for each as the bits of a double in hexadecimal (with
// --hexfloat as a hexadecimal floating-point number, "%a"): from kit::exp,
// or with --libm from the C library's exp, linked dynamically so that the C
// library chooses its exp for the processor as it does for any program.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/exp.h"

int main(int argc, char** argv) {
  bool libm = false, hexfloat = false;
  for (int i = 1; i < argc; ++i) {
    libm = libm || std::strcmp(argv[i], "--libm") == 0;
    hexfloat = hexfloat || std::strcmp(argv[i], "--hexfloat") == 0;
  }
  char line[256];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    const double x = std::strtod(line, nullptr);
    const double y = libm ? std::exp(x) : kit::exp(x);
    if (hexfloat)
      std::printf("%a\n", y);
    else
      std::printf("%016llx\n", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(y)));
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
