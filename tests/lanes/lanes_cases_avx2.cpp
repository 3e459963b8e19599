// lanes_cases.h over lanes of isa::avx2, compiled for it as
// kit/lanes_avx2.cpp is: the target set before anything is included.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#include "lanes/lanes_cases.h"

namespace lanes_cases::avx2 {
extern const kernels table;
constinit const kernels table = over_lanes<4, kit::isa::avx2>::table();
}  // namespace lanes_cases::avx2

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
