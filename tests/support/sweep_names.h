// The inputs tidra-curve offers, as its refusals list them: the survey's
// after the year, then the control parameters, in the files' order.
#pragma once

#include <string>

#include "tidra/schema.h"

inline std::string sweep_names() {
  std::string names;
  for (const auto& n : tidra::survey_names())
    if (n != "current_y") names += (names.empty() ? "" : ", ") + n;
  for (const auto& n : tidra::constraint_names()) names += ", " + n;
  return "; the input to sweep is one of " + names;
}
