// Columns of seasons, a block of lanes at a time (block.h): the kernel of
// the process's instruction set, and the scalar pass for the seasons a
// kernel hands back and for those after the last whole block.
#include "block.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "kit/lane_dispatch.h"
#include "stages_of.h"
#include "tidra/procedure.h"

namespace tidra {

#if KIT_LANES_X86
namespace block_sse2 {
extern const block::kernel kernel;
}
namespace block_avx2 {
extern const block::kernel kernel;
}
namespace block_avx512 {
extern const block::kernel kernel;
}
#endif

namespace block {

const kernel& kernel_for(kit::lane_isa isa) {
#if KIT_LANES_X86
  switch (kit::lane_isa_within(isa)) {
    case kit::lane_isa::avx512:
      return block_avx512::kernel;
    case kit::lane_isa::avx2:
      return block_avx2::kernel;
    case kit::lane_isa::sse2:
      return block_sse2::kernel;
    case kit::lane_isa::scalar:
      break;
  }
#endif
  (void)isa;
  // One lane: each season by the scalar pass, which costs less than a
  // block of one (measured: bench/block_bench.cpp).
  static constexpr kernel season_by_season{kit::lane_isa::scalar, 1, nullptr, nullptr};
  return season_by_season;
}

const kernel& chosen_kernel() {
  return kernel_for(kit::chosen_lane_isa());
}

namespace {

// The inputs of season `at` of the columns, each into its field (the
// schema's row K known when compiled, so that no row is looked up).
template <std::size_t... K>
void gather(const season_columns& in, std::ptrdiff_t at, constraints& c, survey& s,
            std::index_sequence<K...>) {
  ((inputs[K].of(c, s) = in.input[K].data[at * in.input[K].stride]), ...);
}

// Season i of the columns by the scalar pass, into its rows of `out`, its
// failure appended.
void one_by_one(evaluator& e, const season_columns& in, const limit_columns& out, std::size_t i,
                std::vector<season_failure>& failures) {
  constraints c;
  survey s;
  gather(in, static_cast<std::ptrdiff_t>(i), c, s, std::make_index_sequence<inputs.size()>{});
  const limits_evaluation ev = e.limits(c, s);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < std::size(limit_fields); ++k)
    if (out.limit[k]) out.limit[k][i] = ev.ok ? ev.limits.*limit_fields[k].value : nan;
  for (std::size_t k = 0; k < std::size(flag_fields); ++k)
    if (out.flag[k]) out.flag[k][i] = ev.ok && ev.ec.*flag_fields[k].value;
  if (!ev.ok) failures.push_back({i, ev.failure});
}

}  // namespace

void limits(evaluator& e, const kernel& k, const season_columns& in, const limit_columns& out,
            std::vector<season_failure>& failures) {
  // A stretch of seasons at a time, its failed lanes told before the next:
  // the failures in the order of the seasons, the list of them on the stack.
  constexpr std::size_t stretch = 1024;
  const auto width = static_cast<std::size_t>(k.width);
  const std::size_t whole = k.run ? in.count - in.count % width : 0;
  std::size_t redo[stretch];
  for (std::size_t begin = 0; begin < whole; begin += stretch) {
    const std::size_t end = std::min(whole, begin + stretch);
    std::size_t count = 0;
    k.run(in, out, begin, end, redo, count);
    for (std::size_t j = 0; j < count; ++j) one_by_one(e, in, out, redo[j], failures);
  }
  for (std::size_t i = whole; i < in.count; ++i) one_by_one(e, in, out, i, failures);
}

void evaluate(evaluator& e, const kernel& k, const season_columns& in, std::vector<evaluation>& out) {
  out.resize(in.count);
  // A stretch at a time: the kernel writes each season's record, limits
  // and flags as plain fields, and each season's evaluation is made here.
  constexpr std::size_t stretch = 256;
  const auto width = static_cast<std::size_t>(k.width);
  const std::size_t whole = k.records ? in.count - in.count % width : 0;
  std::vector<rule_steps> steps(std::min(whole, stretch));
  double limit[std::size(limit_fields)][stretch];
  bool flag[std::size(flag_fields)][stretch];
  std::size_t redo[stretch];
  // Season i evaluated alone: a season a block handed back, or one after
  // the last whole block.
  const auto alone = [&](std::size_t i) {
    constraints c;
    survey s;
    gather(in, static_cast<std::ptrdiff_t>(i), c, s, std::make_index_sequence<inputs.size()>{});
    out[i] = e.evaluate(c, s, {.trace = false});
  };
  for (std::size_t begin = 0; begin < whole; begin += stretch) {
    const std::size_t end = std::min(whole, begin + stretch);
    limit_columns columns;
    for (std::size_t j = 0; j < std::size(limit_fields); ++j) columns.limit[j] = limit[j];
    for (std::size_t j = 0; j < std::size(flag_fields); ++j) columns.flag[j] = flag[j];
    std::size_t count = 0;
    k.records(in, columns, steps.data(), begin, end, redo, count);
    for (std::size_t i = begin, r = 0; i < end; ++i) {
      if (r < count && redo[r] == i) {
        ++r;
        alone(i);
        continue;
      }
      evaluation& ev = out[i];
      ev.ok = true;
      ev.failure = {};
      ev.value.trace.clear();
      result& v = ev.value;
      for (std::size_t j = 0; j < std::size(limit_fields); ++j)
        v.limits.*limit_fields[j].value = limit[j][i - begin];
      for (std::size_t j = 0; j < std::size(flag_fields); ++j)
        v.ec.*flag_fields[j].value = flag[j][i - begin];
      v.steps = steps[i - begin];
      v.stages = stages_of(v.steps);
    }
  }
  for (std::size_t i = whole; i < in.count; ++i) alone(i);
}

}  // namespace block

void evaluator::evaluate(const season_columns& in, std::vector<evaluation>& out) {
  block::evaluate(*this, block::chosen_kernel(), in, out);
}

void evaluator::limits(const season_columns& in, const limit_columns& out,
                       std::vector<season_failure>& failures) {
  block::limits(*this, block::chosen_kernel(), in, out, failures);
}

}  // namespace tidra
