// lanes_cases.h over one lane of isa::scalar.
#include "lanes/lanes_cases.h"

namespace lanes_cases::scalar {
extern const kernels table;
constinit const kernels table = over_lanes<1, kit::isa::scalar>::table();
}  // namespace lanes_cases::scalar
