// The kit's column kernels in plain scalar code, one lane at a time: for
// any processor, and the set that every other is checked against.
#include "kit/lanes_kernels.h"

namespace kit::lanes_scalar {
extern const lane_kernels kernels;
constinit const lane_kernels kernels = lanes_detail::kernels_of<1, isa::scalar>(lane_isa::scalar);
}  // namespace kit::lanes_scalar
