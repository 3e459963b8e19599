// The exceptional-circumstances scaling that every rule shares: a stock at a
// ratio r of its threshold keeps ((r - 0.25) / 0.75)^2 of the TAC it would
// otherwise have, and nothing at a quarter of the threshold or below.
#pragma once

#include <type_traits>

#include "kit/lanes.h"
#include "kit/variables.h"

namespace tidra {

// Q: the rules' variable (kit::dvariable, or kit::lanes for a block of
// seasons); a ratio of data is taken as a variable, as the TAC is.
template <class Q>
Q exceptional_scaling(const Q& tac, const std::type_identity_t<Q>& ratio) {
  using kit::select;
  // In this order, each division by 0.75 through its reciprocal.
  const Q kept = (((tac * (ratio - 0.25)) / 0.75) * (ratio - 0.25)) / 0.75;
  return select(ratio < 0.25, Q(0.0), kept);
}

}  // namespace tidra
