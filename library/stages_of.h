// The stage values of an evaluation, read from the record of the rules'
// path: for one season's evaluation and for a block's alike.
#pragma once

#include "tidra/values.h"

namespace tidra {

stage_values stages_of(const rule_steps& r);

}  // namespace tidra
