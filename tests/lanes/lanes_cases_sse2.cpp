// lanes_cases.h over lanes of isa::sse2, which every x86-64 processor has.
#include "kit/lane_dispatch.h"

#if KIT_LANES_X86
#include "lanes/lanes_cases.h"

namespace lanes_cases::sse2 {
extern const kernels table;
constinit const kernels table = over_lanes<2, kit::isa::sse2>::table();
}  // namespace lanes_cases::sse2
#endif
