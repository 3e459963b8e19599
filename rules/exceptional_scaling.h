// The exceptional-circumstances scaling that every rule shares: a stock at a
// ratio r of its threshold keeps ((r - 0.25) / 0.75)^2 of the TAC it would
// otherwise have, and nothing at a quarter of the threshold or below.
#pragma once

#include "kit/variables.h"

namespace tidra {

inline kit::dvariable exceptional_scaling(const kit::dvariable& tac, const kit::dvariable& ratio) {
  if (ratio < 0.25) return 0.0;
  // In this order, each division by 0.75 through its reciprocal.
  return (((tac * (ratio - 0.25)) / 0.75) * (ratio - 0.25)) / 0.75;
}

}  // namespace tidra
