// The model's data part: every input of the management procedure, the
// stream of "TAC.out" and the current-year index.
//
// Built from the two data files (and the stream of "TAC.out", which the run
// emptied before anything else), it reads the 26 numbers of
// "TIDRA_Constraints.dat" and the 12 of "TIDRA_Survey.dat" in order. A number that cannot be read ends the
// run with a message naming the file, the input and the cause: no limit is ever computed from an input that
// was not read.
#pragma once

#include <iosfwd>
#include <string>

#include "inputs/procedure_inputs.h"
#include "kit/ad_comm.h"
#include "kit/data.h"
#include "kit/output_file.h"

namespace tidra {

inline constexpr const char* constraints_file = "TIDRA_Constraints.dat";
inline constexpr const char* survey_file = "TIDRA_Survey.dat";
inline constexpr const char* tac_file = "TAC.out";

// The year index of a current year: truncated toward zero. Ends the run when
// the year lies outside the range an index can hold.
int year_index(double year, const char* what);

// "TAC.out" of a run, in the current directory: created or emptied, and
// locked, before anything else of the run can fail, so that no limit of an
// earlier run is left beside a failed one, and two runs in one directory
// never mix their limits (the later waits for the earlier). A run that ends
// early leaves it empty. A command line that asks for the usage text touches
// no file.
struct tac_out_file {
  tac_out_file(int argc, const char* const* argv);
  tac_out_file() = default;  // a model in memory: no file
  kit::result_file limits_file;
};

class model_data {
 public:
  // Reads both input files (looked up in the working directory of -wd, if
  // given); the limits go to `tac_out`, the stream of "TAC.out".
  model_data(kit::ad_comm& comm, std::ostream& tac_out);
  // From inputs in memory; the limits go to `tac_out`.
  model_data(const constraints& c, const survey& s, std::ostream& tac_out);
  model_data(const model_data&) = delete;
  model_data& operator=(const model_data&) = delete;

  // Constraints.
  kit::data_number min_s, max_s, min_a, max_a, tier_s, tier_a, maxred_s, maxred_a;
  kit::data_number maxinc1_a, maxinc2_a, EC_s, EC_a, Bstar, beta, alpha, alpha_ad;
  kit::data_number delta, q, p, TAB_rh, TAB_ads, Bavg_a, NRecavg_a, avgwc_a0;
  kit::data_vector avgw_a;
  // Survey.
  kit::data_number current_y;
  kit::data_vector Bobs_s, Bobs_a, NRecobs_a, NRecobs_s, C_a0, t;
  kit::data_number TAC_s_lastyear, TAC_a_lastyear, C_a1, r_sur, r_com;

  // New inputs for a model built in memory, as if it had been built on them.
  void assign(const constraints& c, const survey& s);

  // The current-year index, set by the report pass.
  int y = 0;

  // The bounds of the year vectors: trunc(current_y) and trunc(current_y - 1).
  int c() const { return c_; }
  int c1() const { return c1_; }

  // The stream of "TAC.out".
  std::ostream& tac_out() { return *tac_; }
  // Where the limits go, for messages ("TAC.out").
  const std::string& tac_name() const { return tac_name_; }

 private:
  // Every input named, and set to these values.
  void allocate_inputs(const constraints& c, const survey& s);

  std::ostream* tac_ = nullptr;
  std::string tac_name_ = tac_file;
  int c_ = 0;
  int c1_ = 0;
};

}  // namespace tidra
