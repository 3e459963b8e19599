// The model's data part: every input of the management procedure and the
// stream of "TAC.out".
//
// Built from the two data files (and the stream of "TAC.out", which the run
// emptied before anything else), it reads the numbers of
// "TIDRA_Constraints.dat" and of "TIDRA_Survey.dat" in the schema's order.
// A number that cannot be read ends the run with a message naming the file,
// the input and the cause: no limit is ever computed from an input that was
// not read.
#pragma once

#include <cmath>
#include <iosfwd>
#include <limits>
#include <string>

#include "inputs/procedure_inputs.h"
#include "kit/ad_comm.h"
#include "kit/output_file.h"
#include "tidra/season_files.h"

namespace tidra {

// (The files' names: tidra::constraints_file, survey_file and tac_file,
// tidra/season_files.h.)

// The year index of a current year: truncated toward zero. Ends the run when
// the year lies outside the range an index can hold.
[[noreturn]] void refuse_year(double year, const char* what);
inline int year_index(double year, const char* what) {
  // Indices y - 1 and y must both be ints.
  if (year > std::numeric_limits<int>::min() + 2.0 && year < std::numeric_limits<int>::max() - 1.0) [[likely]]
    return static_cast<int>(std::trunc(year));
  refuse_year(year, what);
}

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

// The model's data part: the two files read, or the inputs given, as plain
// values; the rules' season (rules/season.h) is filled from them by the
// schema.
class model_data {
 public:
  // Reads both input files (looked up in the working directory of -wd, if
  // given); the limits go to `tac_out`, the stream of "TAC.out".
  model_data(kit::ad_comm& comm, std::ostream& tac_out);
  // From inputs in memory; the limits go to `tac_out`.
  model_data(const constraints& c, const survey& s, std::ostream& tac_out);
  model_data(const model_data&) = delete;
  model_data& operator=(const model_data&) = delete;

  // The inputs, as read or given.
  const constraints& constraint_values() const { return constraints_; }
  const survey& survey_values() const { return survey_; }

  // The stream of "TAC.out".
  std::ostream& tac_out() { return *tac_; }
  // Where the limits go, for messages ("TAC.out").
  const std::string& tac_name() const { return tac_name_; }

 protected:
  // New inputs for a model built in memory.
  void assign(const constraints& c, const survey& s) {
    constraints_ = c;
    survey_ = s;
  }

 private:
  constraints constraints_;
  survey survey_;
  std::ostream* tac_ = nullptr;
  std::string tac_name_ = tac_file;
};

}  // namespace tidra
