// tidra-explain's explanation, a library of its own (the R and Python
// packages show it too): why each limit of a season is what it is. The
// inputs as they were read, and for each limit the stages of its rule in
// their order, with the value after each stage, whether it applied and why,
// in the procedure's words.
// Every value shown is one the rules recorded as they ran (tidra::result's
// stages and steps); the explanation computes no limit of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tidra/procedure.h"
#include "tidra/season_files.h"

namespace explain {

// One stage of a rule: its name, the value after it, whether it applied,
// and the reason in the procedure's words.
struct stage {
  std::string name;
  double value = 0;
  bool applies = false;
  std::string why;
};

// One limit: its name in the rules, its label in "TAC.out", notes on the
// quantities it is built from, its stages and its value.
struct limit_story {
  std::string name;   // "TAC_s", "TAC1_a", "TAB1", ...
  std::string label;  // "Sardine TAC", ...
  std::vector<std::string> notes;
  std::vector<stage> stages;
  double value = 0;
  std::string decided_by;         // the last stage that applied ("the formula value" when none did)
  std::size_t decided_stage = 0;  // the index in `stages` of the stage that decided it
};

// A biomass against the thresholds that apply to it.
struct threshold {
  std::string name;  // "EC_a", "EC_a + Delta", "B1", "B2", "EC_s", "Bstar"
  double value = 0;
};
struct biomass_check {
  std::string name;  // "Bobs_s", "Bobs_a", "Bproj_a (revised rule)", "Bproj_a (final rule)"
  double value = 0;
  std::vector<threshold> thresholds;
  std::string text;  // where it lies, and what follows from that
};

// The season's own quantities that the rules compute once and share.
struct season_values {
  int y = 0;         // this year's index
  double gamma = 0;  // the bycatch ratio from Bobs_s
  double r_y = 0;    // the bycatch ratio from the surveys, (r_sur + r_com) × 0.5
  double Delta = 0;  // the width of the bands above EC_a
  double EC_a_plus_Delta = 0;
};

struct explanation {
  std::string directory;
  std::vector<tidra::input_origin> inputs;  // as far as they were read
  std::optional<std::string> read_error;    // the reader's message, when an input could not be read
  std::optional<tidra::error> failure;      // when the procedure could not evaluate the season
  // Only when the season was evaluated:
  std::vector<std::string> season;  // the year index, the bycatch ratios, Delta
  season_values values;
  std::vector<limit_story> limits;  // TAC_s, TAC1_a, TAB1, TAC2_a, TAB2, TAC3_a, TAB3, TAC_add_a, TAB_add
  std::vector<biomass_check> biomass;
  tidra::tac_limits summary;
  // Where anchovy exceptional circumstances give a TAC above what the bounds
  // and the increase limits alone would give: what happened, in words.
  std::vector<std::string> exceptional_above_limits;
  // The inputs the season was evaluated with, for the rule charts.
  tidra::constraints constraints{};
  tidra::survey survey{};
  bool ok() const { return !read_error && !failure; }
};

// Reads the working directory and evaluates its season. Never ends the run
// and prints nothing: what could not be read or evaluated is kept in the
// explanation, the reader's warnings with the inputs.
explanation explain_directory(const std::string& directory);
// The explanation of a season whose inputs are given.
explanation explain_season(const tidra::season_inputs& in, const std::string& directory);

// The report as text, and as one JSON document (numbers as full-precision
// doubles).
std::string text_report(const explanation& e);
std::string json_report(const explanation& e);

}  // namespace explain
