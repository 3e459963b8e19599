// The block kernel in plain scalar code, one lane at a time: for any
// processor.
#include "block_kernel.h"

namespace tidra::block_scalar {
extern const block::kernel kernel;
constinit const block::kernel kernel = block::kernel_of<1, kit::isa::scalar>(kit::lane_isa::scalar);
}  // namespace tidra::block_scalar
