// The block kernel for AVX2: four lanes in 256-bit registers.
//
// The target is set here, before anything is included, as in
// kit/lanes_avx2.cpp: every build of the sources (CMake, the R and the
// Python package) compiles this file for it without flags of its own, and
// nothing here runs before kit/lanes.cpp has found that the processor runs
// the set (the table is constant-initialised, and the only way in is
// through it).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#include "block_kernel.h"

namespace tidra::block_avx2 {
extern const block::kernel kernel;
constinit const block::kernel kernel = block::kernel_of<4, kit::isa::avx2>(kit::lane_isa::avx2);
}  // namespace tidra::block_avx2

#if defined(__clang__)
#pragma clang attribute pop
#endif
#endif
