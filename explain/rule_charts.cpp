// The rule charts of the report: the four TACs against each of last year's
// survey biomasses, drawn by tidra-curve's own chart from a sweep through the
// library, with the season marked where it lies.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "curve/chart.h"
#include "curve/rule_chart.h"
#include "curve/sweep.h"
#include "explain/explanation.h"
#include "outputs/number_format.h"

namespace explain {
namespace {

// From 0 to past both the season's value and the highest threshold, so that
// the charts show where the rules act and where the season lies among them.
curve::sweep_range around(double own, const std::vector<curve::threshold>& thresholds) {
  double top = 1.5 * std::max(own, 0.0);
  for (const auto& t : thresholds) top = std::max(top, 2 * t.x);
  if (!(top > 0) || !std::isfinite(top)) top = 1;
  // A round end, so that the chart's ticks end on it.
  const double unit = std::pow(10.0, std::floor(std::log10(top)));
  top = std::ceil(top / unit * 2) * unit / 2;
  return {0, top, 400};
}

// The chart as an element of the page: no XML declaration, no fixed size
// (the page's style sets it), and its ids its own, so that two charts on a
// page refer each to its own clip path.
std::string inline_svg(std::string svg, const std::string& prefix) {
  if (svg.rfind("<?xml", 0) == 0) svg.erase(0, svg.find('\n') + 1);
  const auto replace_all = [&svg](const std::string& from, const std::string& to) {
    for (std::size_t at = svg.find(from); at != std::string::npos; at = svg.find(from, at + to.size()))
      svg.replace(at, from.size(), to);
  };
  replace_all(" id=\"", " id=\"" + prefix + "-");
  replace_all("url(#", "url(#" + prefix + "-");
  const std::size_t open_end = svg.find('>');
  if (open_end != std::string::npos) {
    std::string open = svg.substr(0, open_end);
    for (const char* attribute : {" width=\"", " height=\""}) {
      const std::size_t at = open.find(attribute);
      if (at == std::string::npos) continue;
      const std::size_t end = open.find('"', at + std::char_traits<char>::length(attribute));
      open.erase(at, end + 1 - at);
    }
    if (open.find(" role=\"") == std::string::npos) open += " role=\"img\"";
    svg.replace(0, open_end, open);
  }
  return svg;
}

}  // namespace

std::vector<rule_chart> rule_charts(const explanation& e) {
  std::vector<rule_chart> charts;
  if (!e.ok()) return charts;
  for (const char* name : {"Bobs_a", "Bobs_s"}) {
    if (curve::find_sweepable(name) == nullptr) continue;
    // The chart with its breakpoints refined, the thresholds and the season
    // marked; the page names the directory, the chart does not.
    const curve::sweep_range range = around(curve::own_value(e.constraints, e.survey, name),
                                            curve::thresholds(name, e.constraints, e.survey));
    const curve::chart_request rq = curve::rule_chart_request(e.constraints, e.survey, name, range);
    const std::string stock = std::string(name) == "Bobs_a" ? "anchovy" : "sardine";
    charts.push_back({name,
                      "The four TACs of this season with last year's " + stock + " survey biomass " + name +
                          " from 0 to " + tidra::format_number(rq.range.to) +
                          ", every other input as the season has it; the season's own " + name +
                          " is the black line, its TACs the dots.",
                      inline_svg(curve::chart_svg(rq), std::string("chart-") + name)});
  }
  return charts;
}

}  // namespace explain
