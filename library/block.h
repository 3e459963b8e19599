// The block evaluation of columns of seasons: W seasons at a time in the
// kit's lanes (kit/lanes.h), through the procedure core's own rules on a
// block season (rules/season.h's lane_season), each lane with the bits of
// its season evaluated alone by evaluator::limits().
//
// A kernel per vector set (library/block_sse2.cpp, _avx2, _avx512)
// evaluates whole blocks: it gathers W seasons from the columns,
// checks them over the block (every input a finite number, the year one
// that indexes this year and last year one apart, every divisor of the
// rules usable where it divides, every limit finite), runs the rules,
// scatters the limits and flags, and lists the seasons of any lane that
// failed a check. Those the scalar pass evaluates again, for their exact
// error (or their limits, where a check of the block was only cautious),
// and so do the seasons after the last whole block.
#pragma once

#include <cstddef>
#include <vector>

#include "kit/lane_dispatch.h"
#include "tidra/procedure.h"

namespace tidra::block {

// Evaluates the seasons [begin, end) of `in` (end - begin a multiple of the
// width) into `out`, and appends to `redo[count++]` each season the scalar
// pass must evaluate again, in their order.
using kernel_function = void (*)(const season_columns& in, const limit_columns& out, std::size_t begin,
                                 std::size_t end, std::size_t* redo, std::size_t& count);

// The same with each season's record of the rules' path: the record, the
// limits and the flags of season `begin + j` at steps[j] and at j of the
// columns (the seasons the scalar pass evaluates again left as they were).
using record_function = void (*)(const season_columns& in, const limit_columns& out, rule_steps* steps,
                                 std::size_t begin, std::size_t end, std::size_t* redo, std::size_t& count);

// A set's kernel. The scalar set's has none (`run` null): with one lane a
// block saves nothing, and the scalar pass evaluates every season.
struct kernel {
  kit::lane_isa isa;
  int width;
  kernel_function run;
  record_function records;
};

// The kernel of kit::lane_isa_within(isa), and of the process's set.
const kernel& kernel_for(kit::lane_isa isa);
const kernel& chosen_kernel();

// evaluator::limits over columns, on the kernel `k`: the same bits and
// failures on every kernel.
void limits(evaluator& e, const kernel& k, const season_columns& in, const limit_columns& out,
            std::vector<season_failure>& failures);

// evaluator::evaluate over columns, on the kernel `k`: each season's
// evaluation that of evaluate() on it alone, without trace lines.
void evaluate(evaluator& e, const kernel& k, const season_columns& in, std::vector<evaluation>& out);

}  // namespace tidra::block
