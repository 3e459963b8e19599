// The number format of "TAC.out" and of the trace: what a text stream with
// default settings writes for a double, the general format with six
// significant digits ("%.6g"): 100, 0.5, 1.23457e+06, 1e-05, -0, nan, inf.
// It does not depend on the process's locale.
#pragma once

#include <string>

namespace tidra {

std::string format_number(double v);
// Appends the formatted number to `out`.
void append_number(std::string& out, double v);

}  // namespace tidra
