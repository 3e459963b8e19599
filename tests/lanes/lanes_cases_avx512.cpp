// lanes_cases.h over lanes of isa::avx512, compiled for it as
// kit/lanes_avx512.cpp is: the target set before anything is included.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512dq,avx512vl")
#endif

#include "lanes/lanes_cases.h"

namespace lanes_cases::avx512 {
extern const kernels table;
constinit const kernels table = over_lanes<8, kit::isa::avx512>::table();
}  // namespace lanes_cases::avx512

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
