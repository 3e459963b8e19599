// The kit's column kernels for SSE2: two lanes in 128-bit registers, the
// vector set every x86-64 processor has, so that this file needs no target
// of its own.
#include "kit/lane_dispatch.h"

#if KIT_LANES_X86
#include "kit/lanes_kernels.h"

namespace kit::lanes_sse2 {
extern const lane_kernels kernels;
constinit const lane_kernels kernels = lanes_detail::kernels_of<2, isa::sse2>(lane_isa::sse2);
}  // namespace kit::lanes_sse2
#endif
