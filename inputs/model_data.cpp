/*
 * Fills the model's inputs from the two data files or from values in memory, and keeps only a
 * pointer to the limits stream, which must outlive the model.
 */
#include "inputs/model_data.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "inputs/season_files.h"
#include "kit/run_stop.h"

namespace tidra {
void refuse_year(double year, const char* what) {
  std::ostringstream v;
  v << year;
  throw kit::domain_stop("current_y", "the year index",
                         std::string("Error: ") + what + " " + v.str() +
                             " lies outside the range of years the program can index\n");
}

tac_out_file::tac_out_file(int argc, const char* const* argv) {
  if (!kit::ad_comm::usage_requested(argc, argv)) limits_file.open(tac_file);
}

model_data::model_data(kit::ad_comm& comm, std::ostream& tac_out) : tac_(&tac_out) {
  // Constraints come first: a refusal there throws out of the constructor before the survey is
  // read.
  read_constraints(comm, constraints_file, constraints_);
  read_survey(comm, survey_file, survey_);
}

model_data::model_data(const constraints& k, const survey& s, std::ostream& tac_out)
    : constraints_(k), survey_(s), tac_(&tac_out), tac_name_("the limits stream") {}

}  // namespace tidra
