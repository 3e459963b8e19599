/*
 * Picks the table of lane kernels that fits the processor. A wanted set, from the environment or a
 * caller, is lowered by lane_isa_within to one the processor runs before kernels_of returns its
 * table. The process's own choice is kept in a function-local static, so later changes to
 * TIDRA_LANES have no effect.
 */
#include <cstdlib>
#include <cstring>

#include "kit/lane_dispatch.h"

namespace kit {

namespace lanes_scalar {
extern const lane_kernels kernels;
}
#if KIT_LANES_X86
namespace lanes_sse2 {
extern const lane_kernels kernels;
}
namespace lanes_avx2 {
extern const lane_kernels kernels;
}
namespace lanes_avx512 {
extern const lane_kernels kernels;
}
#endif

namespace {

constexpr lane_isa every_isa[] = {lane_isa::scalar, lane_isa::sse2, lane_isa::avx2, lane_isa::avx512};

// What the processor runs, as the compiler's run-time library reads it
// (cpuid, and for the wider sets whether the system saves their registers).
bool processor_runs(lane_isa isa) {
#if KIT_LANES_X86
  __builtin_cpu_init();
  switch (isa) {
    case lane_isa::scalar:
    case lane_isa::sse2:
      return true;
    case lane_isa::avx2:
      return __builtin_cpu_supports("avx2");
    case lane_isa::avx512:
      // All three are required, as the AVX-512 kernels are compiled for all three; a processor
      // with only avx512f falls back to a narrower set.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
#else
  return isa == lane_isa::scalar;
#endif
}

// Does not check the processor: callers pass a set already lowered by lane_isa_within.
const lane_kernels& kernels_of(lane_isa isa) {
#if KIT_LANES_X86
  switch (isa) {
    case lane_isa::avx512:
      return lanes_avx512::kernels;
    case lane_isa::avx2:
      return lanes_avx2::kernels;
    case lane_isa::sse2:
      return lanes_sse2::kernels;
    case lane_isa::scalar:
      break;
  }
#endif
  (void)isa;
  return lanes_scalar::kernels;
}

lane_isa choose() {
  lane_isa wanted = lane_isa::avx512;
  if (const char* named = std::getenv("TIDRA_LANES")) {
    lane_isa isa = lane_isa::scalar;
    // An unknown name leaves `wanted` at the widest set.
    if (lane_isa_named(named, isa)) wanted = isa;
  }
  return lane_isa_within(wanted);
}

}  // namespace

const char* lane_isa_name(lane_isa isa) {
  switch (isa) {
    case lane_isa::scalar:
      return "scalar";
    case lane_isa::sse2:
      return "sse2";
    case lane_isa::avx2:
      return "avx2";
    case lane_isa::avx512:
      return "avx512";
  }
  return "scalar";
}

bool lane_isa_named(const char* name, lane_isa& isa) {
  for (lane_isa i : every_isa)
    if (std::strcmp(name, lane_isa_name(i)) == 0) {
      isa = i;
      return true;
    }
  return false;
}

bool lane_isa_available(lane_isa isa) {
  return processor_runs(isa);
}

lane_isa lane_isa_within(lane_isa isa) {
  // Stepping down by one relies on the enumerators being consecutive, narrowest first: avx512 (3)
  // becomes avx2 (2). Scalar ends the loop untested, so the value cannot drop below 0.
  while (isa != lane_isa::scalar && !lane_isa_available(isa))
    isa = static_cast<lane_isa>(static_cast<int>(isa) - 1);
  return isa;
}

lane_isa chosen_lane_isa() {
  // Initialisation of a local static is thread-safe, so concurrent first callers get the same set.
  static const lane_isa chosen = choose();
  return chosen;
}

const lane_kernels& lane_kernels_for(lane_isa isa) {
  return kernels_of(lane_isa_within(isa));
}

const lane_kernels& chosen_lane_kernels() {
  return kernels_of(chosen_lane_isa());
}

}  // namespace kit
