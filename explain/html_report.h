// tidra-explain's HTML: the working group's report on an explained season,
// with the rule charts of tidra-curve, and the blocks of it that the
// explorer's page shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "explain/explanation.h"

namespace explain {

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
// The end of a chart's or a slider's range past `top`: a multiple of half a
// power of ten, so that the ticks end on it; 1 for a top that is not above 0,
// and never past the largest double.
double round_top(double top);

// What the report says besides the season: the program and its version, as
// the page cites them, the unit of biomasses, catches and limits ("" for "as
// in the input files") and the date the report was made ("2026-03-14").
// An input edited in the explorer: the value the season's file holds, the
// value the report's season has, and where the file's value stands.
struct edited_input {
  std::string name;
  double from = 0, to = 0;
  std::string file;
  int line = 0;
};
// A difference (an edit's from the file's value, a limit's from the
// season's) as the report and the explorer write it: "+10", "-210", "0".
std::string signed_difference(double from, double to);
struct report_options {
  std::string program;
  std::string units;
  std::string date;
  // For a season edited in the explorer: the inputs edited, each marked so
  // in the report with the file's value beside it, and the limits of the
  // season as its files have it, beside the edited season's.
  std::vector<edited_input> edited;
  std::optional<tidra::tac_limits> season_limits;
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
