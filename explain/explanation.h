// Why each limit of a season is what it is: the inputs as they were read,
// and for each limit the stages of its rule in their order, with the value
// after each stage, whether it applied and why, in the procedure's words.
// Every value shown is one the rules recorded as they ran (tidra::result's
// stages and steps); the explanation computes no limit of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inputs/season_files.h"
#include "tidra/procedure.h"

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

// Reads the working directory and evaluates its season. Never ends the run:
// what could not be read or evaluated is kept in the explanation.
explanation explain_directory(const std::string& directory);
// The explanation of a season whose inputs are given.
explanation explain_season(const tidra::season_inputs& in, const std::string& directory);

// The report as text, and as one JSON document (numbers as full-precision
// doubles).
std::string text_report(const explanation& e);
std::string json_report(const explanation& e);

// A chart of the rule around the season, as inline SVG.
struct rule_chart {
  std::string input;    // the swept survey input ("Bobs_a")
  std::string caption;  // what it shows, in words
  std::string svg;      // an <svg> element, without an XML declaration
};
// The four TACs against Bobs_a and against Bobs_s, from 0 to beyond the
// season's value and the thresholds, with the season marked; `units` names
// the unit of biomasses and TACs on the axes ("" for "as in the input
// files"). Only for an explained season.
std::vector<rule_chart> rule_charts(const explanation& e, const std::string& units = "");

// What the report says besides the season: the program and its version, as
// the page cites them, the unit of biomasses, catches and limits ("" for "as
// in the input files") and the date the report was made ("2026-03-14").
struct report_options {
  std::string program;
  std::string units;
  std::string date;
};

// The working group's report: one self-contained HTML page (styles and
// charts inline, nothing fetched), laid out on A4 when printed, with the
// page numbers and the date at the foot of every page.
std::string html_report(const explanation& e, const std::vector<rule_chart>& charts,
                        const report_options& options);
// The day a report is made, as report_options::date takes it: the local
// date, or, where SOURCE_DATE_EPOCH is set (the convention of reproducible
// builds), that moment's date in UTC, so that a report made again is the same
// byte for byte.
std::string report_date();
// One limit's block of that page: its stages as a table, the deciding stage
// marked; and the page's style sheet, for other pages that show such blocks.
std::string limit_stages_html(const limit_story& limit);
const char* report_style();

}  // namespace explain
