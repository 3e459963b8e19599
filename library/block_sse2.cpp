// The block kernel for SSE2: two lanes in 128-bit registers, the vector set
// every x86-64 processor has, so that this file needs no target of its own.
#include "kit/lane_dispatch.h"

#if KIT_LANES_X86
#include "block_kernel.h"

namespace tidra::block_sse2 {
extern const block::kernel kernel;
constinit const block::kernel kernel = block::kernel_of<2, kit::isa::sse2>(kit::lane_isa::sse2);
}  // namespace tidra::block_sse2
#endif
