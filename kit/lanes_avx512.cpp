// The kit's column kernels for AVX-512 (F, DQ and VL): eight lanes in 512-bit registers.
//
// The target is set here, before anything is included, so that every build
// of the sources (CMake, the R and the Python package) compiles this file
// for it without flags of its own, and everything in the file (the
// kernels, and the templates they take over lanes tagged isa::avx512) is
// compiled for it. Nothing here runs before kit/lanes.cpp has found that
// the processor runs the set: the table is constant-initialised, and the
// only way in is through it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512dq,avx512vl")
#endif

#include "kit/lanes_kernels.h"

namespace kit::lanes_avx512 {
extern const lane_kernels kernels;
constinit const lane_kernels kernels = lanes_detail::kernels_of<8, isa::avx512>(lane_isa::avx512);
}  // namespace kit::lanes_avx512

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
