// The inputs of the management procedure as plain values, for a model built
// in memory (tests, the library, batch tools) rather than from the two data
// files. They are the library's public types.
#pragma once

#include "tidra/values.h"
