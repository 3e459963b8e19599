// The management-procedure model: the kit's command state, the data part
// with every input, the kit's run driver, and the season the rules
// evaluate.
//
// Data section: model_data (inputs/model_data.h), the two files as read.
// Parameter section: the season (rules/season.h), its inputs filled by the
// schema and its computed quantities registered with the kit by name, every
// one 0 after construction; then the objective `f` and the dummy parameter
// `f1`.
// Procedure section: the objective (constant 0: nothing is fitted), the
// preliminary calculation and the report hook, where every limit is set.
#pragma once

#include <iosfwd>

#include "inputs/model_data.h"
#include "kit/ad_comm.h"
#include "kit/function_minimizer.h"
#include "kit/variables.h"
#include "outputs/tac_summary.h"
#include "outputs/trace.h"
#include "rules/season.h"

namespace tidra {

// "TAC.out" comes first: it is emptied before anything of the run can fail,
// and closed last.
class model_parameters : private tac_out_file,
                         public kit::ad_comm,
                         public model_data,
                         public kit::function_minimizer {
 public:
  // A run: the command line, the two input files, the kit's buffers.
  model_parameters(long array_memory_bytes, int argc, const char* const* argv);
  // A model in memory: no file is read or created; the limits go to
  // `tac_out` and the trace lines to `trace`.
  model_parameters(const constraints& c, const survey& s, std::ostream& tac_out, line_sink& trace);

  // The critical sardine recruitment of the top-up.
  void preliminary_calculations() override;
  // The objective: nothing to fit.
  void userfunction() override;
  // The report pass: the empty report file, then the procedure.
  void report() override;

  // The procedure, in its order: last year's TACs placed, the year index,
  // the bycatch ratios, the four rules and the TAC summary.
  void procedure_pass();
  // The same without the summary: every quantity set, nothing written.
  void apply_rules();

  // New inputs for a model built in memory, and every computed quantity
  // back to 0: as if the model had just been built on them.
  void reset(const constraints& c, const survey& s);
  void tac_summary_writer();
  // The nine limits of the current year, as the summary writes them.
  tac_limits limits() const;

  // The season the rules evaluate, inputs and computed quantities.
  core::season& season() { return season_; }
  const core::season& season() const { return season_; }

  kit::objective_function_value f;
  kit::param_init_number f1;

 private:
  void initializationfunction() {}
  void allocate_quantities();

  core::season season_;
  stream_sink stdout_sink_;
  line_sink* trace_;
  rule_steps unrecorded_;  // the program records no path: never written
};

}  // namespace tidra
