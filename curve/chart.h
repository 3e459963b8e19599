// The curve as an SVG chart: the four TACs against the swept input, the
// thresholds the rules compare that input with as labelled vertical lines,
// the season's own value marked, with axes, ticks, a legend and a title.
#pragma once

#include <string>
#include <vector>

#include "curve/sweep.h"

namespace curve {

struct chart_request {
  swept_input input;
  std::string directory;  // the working directory, as the title shows it
  sweep_range range;
  std::vector<step> steps;
  std::vector<threshold> thresholds;
  double own_value = 0;
  // The season's own limits, for the marks on the curves at its value.
  bool own_ok = false;
  tidra::tac_limits own_limits;
};

std::string chart_svg(const chart_request& request);

// Text made safe for XML character data and attribute values: the five
// special characters escaped, bytes that are not valid UTF-8 and control
// characters that XML cannot hold replaced by U+FFFD.
std::string xml_text(const std::string& text);

// Round tick values for the span lo..hi (lo < hi): multiples of 1, 2 or 5
// times a power of ten, about `target` of them, each within lo..hi.
std::vector<double> nice_ticks(double lo, double hi, int target);

// The plot area's horizontal extent, in the chart's pixels, and the place
// of a value of the swept input on it: for tests that look for the lines.
inline constexpr double plot_left = 84;
inline constexpr double plot_right = 690;
double x_position(const sweep_range& range, double x);

}  // namespace curve
