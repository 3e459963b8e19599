// The instruction set the kit's lanes run on, chosen once per process by
// the processor: AVX-512 (eight lanes), AVX2 (four), SSE2 (two) or plain
// scalar code (one), every one of them giving the same bits.
//
// Each set's code is a translation unit of its own (kit/lanes_*.cpp) that
// sets its target in the source, so that no build needs flags for it; a
// set is taken only where the processor, and the system that saves its
// registers, runs it. The environment variable TIDRA_LANES ("avx512",
// "avx2", "sse2", "scalar") narrows the choice, so that every width can be
// run on one machine: the widest set available no wider than the one it
// names is taken (a set the processor lacks is never taken), and any other
// value is ignored.
#pragma once

#include <cstddef>

// Whether this build holds the x86-64 sets beside the scalar code.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KIT_LANES_X86 1
#else
#define KIT_LANES_X86 0
#endif

namespace kit {

// Narrowest first: a wider set is greater.
enum class lane_isa { scalar, sse2, avx2, avx512 };

// f over a column: y[i ys] = f(x[i xs]) for i < n, strides in doubles.
using column_function = void (*)(const double* x, std::ptrdiff_t xs, double* y, std::ptrdiff_t ys,
                                 std::size_t n);

// The kit's functions over columns for one set.
struct lane_kernels {
  lane_isa isa;
  int width;
  column_function exp;          // kit::exp
  column_function guarded_exp;  // kit::guarded_exp
};

// "avx512", "avx2", "sse2", "scalar".
const char* lane_isa_name(lane_isa isa);
// The set of that name; false for any other.
bool lane_isa_named(const char* name, lane_isa& isa);
// Whether this build holds the set and this processor runs it.
bool lane_isa_available(lane_isa isa);
// The widest set available no wider than `isa` (scalar at least).
lane_isa lane_isa_within(lane_isa isa);
// The set of this process: the widest available, or within TIDRA_LANES's;
// chosen at the first call and the same ever after.
lane_isa chosen_lane_isa();

// The kernels of lane_isa_within(isa), and of the chosen set.
const lane_kernels& lane_kernels_for(lane_isa isa);
const lane_kernels& chosen_lane_kernels();

}  // namespace kit
