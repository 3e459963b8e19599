// A divisor of the procedure that is zero: the inputs lie outside the
// procedure's domain, and the run stops before any limit is written.
#pragma once

#include <string>

#include "kit/run_stop.h"
#include "kit/variables.h"

namespace tidra {

inline void require_divisor(double divisor, const std::string& what, const std::string& step) {
  if (divisor != 0.0) return;
  throw kit::domain_stop(what, step,
                         "Error: " + step + " divides by " + what +
                             ", which is 0; no limit can be computed from these inputs\n");
}
inline void require_divisor(const kit::dvariable& divisor, const std::string& what, const std::string& step) {
  require_divisor(kit::value(divisor), what, step);
}

}  // namespace tidra
