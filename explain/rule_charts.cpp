// The rule charts of the report: the four TACs against each of last year's
// survey biomasses, drawn by tidra-curve's own chart from a sweep through the
// library, with the season marked where it lies.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "curve/chart.h"
#include "curve/rule_chart.h"
#include "curve/sweep.h"
#include "explain/html_report.h"
#include "tidra/format.h"

namespace explain {
namespace {

// From 0 to past both the season's value and the highest threshold, so that
// the charts show where the rules act and where the season lies among them.
curve::sweep_range around(double own, const std::vector<curve::threshold>& thresholds) {
  double top = 1.5 * std::max(own, 0.0);
  for (const auto& t : thresholds) top = std::max(top, 2 * t.x);
  return {0, round_top(top), 400};
}

}  // namespace

double round_top(double top) {
  if (!(top > 0)) return 1;
  // Past the largest double (a biomass near 1e308 doubled), the end is the
  // largest double, so that the range still holds the season's value.
  top = std::min(top, std::numeric_limits<double>::max());
  const double unit = std::pow(10.0, std::floor(std::log10(top)));
  const double round = std::ceil(top / unit * 2) * (unit / 2);
  return std::isfinite(round) ? round : top;
}

std::vector<rule_chart> rule_charts(const explanation& e, const std::string& units) {
  std::vector<rule_chart> charts;
  if (!e.ok()) return charts;
  for (const char* name : {"Bobs_a", "Bobs_s"}) {
    if (curve::find_sweepable(name) == nullptr) continue;
    // The chart with its breakpoints refined, the thresholds and the season
    // marked; the page names the directory, the chart does not.
    const curve::sweep_range range = around(curve::own_value(e.constraints, e.survey, name),
                                            curve::thresholds(name, e.constraints, e.survey));
    // An element of the page (no XML declaration), with ids of its own so
    // that each chart refers to its own clip path; the page's style sizes it.
    // Smaller than a chart of tidra-curve, so that its texts stay legible
    // where a printed page holds it in a third of its height.
    curve::chart_style style;
    style.width = 760;
    style.height = 440;
    style.units = units;
    style.standalone = false;
    style.id_prefix = std::string("chart-") + name + "-";
    const curve::chart_request rq = curve::rule_chart_request(e.constraints, e.survey, name, range, style);
    const std::string stock = std::string(name) == "Bobs_a" ? "anchovy" : "sardine";
    charts.push_back({name,
                      "The four TACs of this season with last year's " + stock + " survey biomass " + name +
                          " from 0 to " + tidra::format_number(rq.range.to) +
                          ", every other input as the season has it; the season's own " + name +
                          " is the black line, its TACs the dots.",
                      curve::chart_svg(rq)});
  }
  return charts;
}

}  // namespace explain
