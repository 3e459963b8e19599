// The block kernel, written once and compiled by library/block_sse2.cpp,
// _avx2 and _avx512 for its own instruction set (the tag I), as the
// kit's column kernels are (kit/lanes_kernels.h): every function here is a
// template over I, so that each set's copy has a name of its own.
#pragma once

#include <cstddef>
#include <limits>

#include "block.h"
#include "kit/lanes.h"
#include "kit/lanes_exp.h"
#include "rules/procedure_core.h"

namespace tidra::block {

// The numbers of limit and flag columns, as constants: nothing of the
// schema's is called from a set's code (which, compiled for the set, could
// be taken for the same function compiled elsewhere).
inline constexpr std::size_t limit_count = std::size(limit_fields);
inline constexpr std::size_t flag_count = std::size(flag_fields);

// The position of a limit among tidra::limit_fields, the columns' order.
template <double tac_limits::*F>
consteval std::size_t limit_position() {
  for (std::size_t k = 0; k < limit_count; ++k)
    if (limit_fields[k].value == F) return k;
  return limit_count;
}

// Flattened: the rules and the exponential inlined into the loop, so that
// a block's quantities stay in registers as far as they can.
template <int W, class I>
[[gnu::flatten]] void run_blocks(const season_columns& in, const limit_columns& out, std::size_t begin,
                                 std::size_t end, std::size_t* redo, std::size_t& count) {
  using S = core::lane_season<W, I>;
  using D = typename S::data;
  using M = typename S::mask;
  // The year's index and last year's are ints one apart from 1 on (the
  // scalar season's year_index and the library's pair of years); a year
  // below, above or not a number is the scalar pass's to tell.
  constexpr double year_above = std::numeric_limits<int>::max() - 1.0;
  typename S::record unrecorded;  // never written: the limits alone record nothing
  core::no_trace no_lines;
  for (std::size_t at = begin; at + W <= end; at += W) {
    const auto from = static_cast<std::ptrdiff_t>(at);
    const std::size_t ahead = at + 16 * W;
    M ok(true);
    const auto input = [&](std::size_t k) {
      const input_column& column = in.input[k];
      const D v =
          column.stride == 0 ? D(column.data[0]) : D::load(column.data + from * column.stride, column.stride);
      // The columns are read ahead of the blocks: a block of eight takes
      // a line of each, and the processor follows fewer streams than there
      // are input and output columns.
      if (column.stride == 1 && ahead < end) __builtin_prefetch(column.data + ahead);
      ok &= kit::finite(v);
      return v;
    };
    S m(input);
    ok &= m.current_y >= 1.0 && m.current_y < year_above;
    m.preliminary_calculations();
    const typename S::decisions d = core::apply_rules<core::limits_only>(m, unrecorded, no_lines);
    ok &= !m.refused;
    D limits[limit_count];
    core::each_limit(m, m.c(), [&](auto field, const D& v) {
      constexpr std::size_t k = limit_position<decltype(field)::value>();
      static_assert(k < limit_count, "each limit is a column");
      limits[k] = v;
      ok &= kit::finite(v);
    });
    for (std::size_t k = 0; k < limit_count; ++k)
      if (out.limit[k]) limits[k].store(out.limit[k] + at);
    for (std::size_t k = 0; k < flag_count; ++k) {
      if (!out.flag[k]) continue;
      (d.ec.*core::lane_flag_of<M>(k)).store(out.flag[k] + at);
    }
    if (!all(ok)) [[unlikely]]
      for (int i = 0; i < W; ++i)
        if (!ok[i]) redo[count++] = at + static_cast<std::size_t>(i);
  }
}

// The same with the rules' path recorded: each season's record, limits
// and flags at its place from `begin` (steps[season - begin], and so the
// columns). Only plain fields are written here: a season's record is built
// by the caller, outside the set's code.
// Its reading and checks are run_blocks's, written again: taken into one
// function for both, the limits-only kernel ran at 0.34-0.49x the floor
// in place of 0.28-0.32x (bench/block_bench.cpp, side by side).
// Not flattened: its time goes to the record's fields, written lane by
// lane, and to each season's evaluation made from them; flattened, it took
// the three sets' files 9 s more to compile and tidra-curve's sweeps were
// no faster (bench/curve_bench.cpp).
template <int W, class I>
void record_blocks(const season_columns& in, const limit_columns& out, rule_steps* steps, std::size_t begin,
                   std::size_t end, std::size_t* redo, std::size_t& count) {
  using S = core::lane_season<W, I>;
  using D = typename S::data;
  using M = typename S::mask;
  constexpr double year_above = std::numeric_limits<int>::max() - 1.0;
  core::no_trace no_lines;
  typename S::record record;
  for (std::size_t at = begin; at + W <= end; at += W) {
    const auto from = static_cast<std::ptrdiff_t>(at);
    M ok(true);
    const auto input = [&](std::size_t k) {
      const input_column& column = in.input[k];
      const D v =
          column.stride == 0 ? D(column.data[0]) : D::load(column.data + from * column.stride, column.stride);
      ok &= kit::finite(v);
      return v;
    };
    S m(input);
    ok &= m.current_y >= 1.0 && m.current_y < year_above;
    m.preliminary_calculations();
    const typename S::decisions d = core::apply_rules<core::with_record>(m, record, no_lines);
    ok &= !m.refused;
    D limits[limit_count];
    core::each_limit(m, m.c(), [&](auto field, const D& v) {
      constexpr std::size_t k = limit_position<decltype(field)::value>();
      static_assert(k < limit_count, "each limit is a column");
      limits[k] = v;
      ok &= kit::finite(v);
    });
    const std::size_t here = at - begin;
    for (std::size_t k = 0; k < limit_count; ++k)
      if (out.limit[k]) limits[k].store(out.limit[k] + here);
    for (std::size_t k = 0; k < flag_count; ++k)
      if (out.flag[k]) (d.ec.*core::lane_flag_of<M>(k)).store(out.flag[k] + here);
    for (int i = 0; i < W; ++i) {
      if (!ok[i]) {
        redo[count++] = at + static_cast<std::size_t>(i);
        continue;
      }
      // The year's index is the lane's season's: its current_y, checked
      // above to be a whole number's worth of year from 1 on.
      const int y = static_cast<int>(m.current_y[i]);
      core::record_lane(record, i, y, steps[here + static_cast<std::size_t>(i)]);
    }
  }
}

template <int W, class I>
constexpr kernel kernel_of(kit::lane_isa isa) {
  return {isa, W, &run_blocks<W, I>, &record_blocks<W, I>};
}

}  // namespace tidra::block
