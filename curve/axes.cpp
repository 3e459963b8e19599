// The axes of tidra-curve's charts: round ticks and their labels, and the
// labels of the two axes, fitted to the plot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>

#include "curve/chart.h"
#include "curve/chart_parts.h"

namespace curve {

namespace parts {

namespace {

// The label of the vertical axis, along it: on one line when it fits at
// 11 pixels or more, else on two.
std::string vertical_label(const chart_style& style, const std::string& text, const plot_area& a) {
  const double room = a.bottom - a.top + 40;
  std::vector<std::string> lines = {text};
  double size = fitting_size(text, 13, room);
  if (size < 11) std::tie(lines, size) = two_lines(text, 13, room);
  std::string o = "<text id=\"" + id(style, "y-label") + "\" transform=\"translate(" +
                  (lines.size() > 1 ? "16 " : "24 ") + px((a.top + a.bottom) / 2) +
                  ") rotate(-90)\" text-anchor=\"middle\" font-size=\"" + px(size) + "\">";
  for (std::size_t i = 0; i < lines.size(); ++i)
    o += "<tspan x=\"0\" y=\"" + px(static_cast<double>(i) * (size + 3)) + "\">" + xml_text(lines[i]) +
         (i + 1 < lines.size() ? " " : "") + "</tspan>";
  return o + "</text>\n";
}

}  // namespace

// The label of a tick: the decimals the tick step needs, no more. From a
// step of 100000 on, the digits the step needs in scientific form (5e+05,
// 1.5e+06), so that the labels of large values keep apart.
std::string tick_label(double v, double step) {
  const int step_power = static_cast<int>(std::floor(std::log10(step) + 1e-9));
  char buf[1024];  // room for any double in fixed form
  if (step_power >= 5 && v != 0) {
    const int digits =
        std::max(1, static_cast<int>(std::floor(std::log10(std::fabs(v)) + 1e-9)) - step_power + 1);
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  } else {
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, -step_power), v);
  }
  const std::string_view s = buf;
  if (s.find_first_not_of("-0.") == std::string_view::npos) return std::string(1, '0');  // no "-0"
  return std::string(s);
}

// The smallest of 1, 2 and 5 times a power of ten that cuts lo..hi into at
// most `target` pieces.
double tick_step(double lo, double hi, int target) {
  const double raw = (hi - lo) / target;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0})
    if (m * power >= raw * (1 - 1e-9)) return m * power;
  return 10 * power;
}

// The multiples of `step` within lo..hi.
std::vector<double> ticks_of(double lo, double hi, double step) {
  std::vector<double> ticks;
  const double slack = (hi - lo) * 1e-9;
  const double first = std::ceil((lo - slack) / step);
  const double last = std::floor((hi + slack) / step);
  // A range that ends near the largest double has no tick past it (the
  // next multiple would overflow).
  for (double k = first; k <= last && ticks.size() < 100 && std::isfinite(k * step); k += 1)
    ticks.push_back(k * step + 0.0);
  return ticks;
}

std::string default_y_label(const std::vector<const limit*>& limits, const std::string& units) {
  bool tacs = false, tabs = false;
  for (const limit* l : limits) (l->tab ? tabs : tacs) = true;
  const char* what = tacs && tabs ? "Catch limit" : tabs ? "TAB" : "TAC";
  return std::string(what) + " (" + unit_words(unit_kind::mass, units) + ")";
}

std::string default_x_label(const swept_input& in, const std::string& units) {
  return upper_first(in.description) + ", " + in.name + " (" + unit_words(in.unit, units) + ")";
}

void axis_labels(std::string& o, const chart_style& st, const plot_area& a, const std::string& x_label,
                 const std::string& y_label) {
  // Centred under the plot, as wide as the plot and 10 pixels either side:
  // on one line at 11 pixels or more, else on two.
  const double room = a.right - a.left + 20;
  std::vector<std::string> lines = {x_label};
  double size = fitting_size(x_label, 13, room);
  if (size < 11) std::tie(lines, size) = two_lines(x_label, 13, room);
  o += "<text id=\"" + id(st, "x-label") + "\" text-anchor=\"middle\" font-size=\"" + px(size) + "\">";
  for (std::size_t i = 0; i < lines.size(); ++i)
    o += "<tspan x=\"" + px((a.left + a.right) / 2) + "\" y=\"" +
         px(a.bottom + (lines.size() > 1 ? 38 : 46) + static_cast<double>(i) * (size + 2)) + "\">" +
         xml_text(lines[i]) + (i + 1 < lines.size() ? " " : "") + "</tspan>";
  o += "</text>\n";
  o += vertical_label(st, y_label, a);
}

}  // namespace parts

using namespace parts;

std::vector<double> nice_ticks(double lo, double hi, int target) {
  if (!(hi > lo) || !std::isfinite(hi - lo)) return {};
  return ticks_of(lo, hi, tick_step(lo, hi, target));
}

}  // namespace curve
