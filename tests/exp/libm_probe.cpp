// An object that takes the C library's exp, as a rule must not: the check of
// the library's objects must find it here, or it finds nothing anywhere.
#include <cmath>

double libm_probe(double x) {
  return std::exp(x);
}
