// The curve as an SVG chart: the limits chosen against the swept input, the
// thresholds the rules compare that input with as labelled vertical lines,
// the season's own value marked, with axes, ticks, a legend and a title; and
// the sweep of two inputs as a heat map of one limit, with the thresholds of
// the rules as contour lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "curve/sweep.h"

namespace curve {

// How a chart looks: what it says and how large it is. Every text left
// unset takes its plain-language default.
struct chart_style {
  std::optional<std::string> title;     // default: "Final anchovy TAC against …" in words
  std::optional<std::string> subtitle;  // default: the inputs held, and the directory when shown
  std::optional<std::string> x_label;   // default: the input's description, name and unit
  std::optional<std::string> y_label;   // default: "TAC", "TAB" or "Catch limit", with the unit
  std::string units;                    // of biomasses, catches and limits; "" for "as in the input files"
  std::string directory;                // the working directory, named in the subtitle when not empty
  double width = 960;
  double height = 600;
  std::vector<std::string> limits;  // the limits to draw, by name; empty for the four TACs
  bool standalone = true;           // a file of its own, with the XML declaration; false to embed in HTML
  std::string id_prefix;            // put before every id, so that charts in one page keep apart
  std::string own_label = "this season";  // the words of the season's mark on a line chart ("as edited")
};

// The smallest chart that still holds its parts.
inline constexpr double min_width = 640;
inline constexpr double min_height = 400;
inline constexpr double max_size = 20000;

struct chart_request {
  swept_input input;
  sweep_range range;
  std::vector<step> steps;  // in order of x, refined points included
  std::vector<threshold> thresholds;
  double own_value = 0;
  // The season's own limits, for the marks on the curves at its value.
  bool own_ok = false;
  tidra::tac_limits own_limits;
  chart_style style;
};

std::string chart_svg(const chart_request& request);

struct heatmap_request {
  swept_input x, y;
  grid_sweep grid;
  std::string limit;  // the one limit coloured, by name (one that is not a limit: TAC3_a)
  double own_x = 0, own_y = 0;
  bool own_ok = false;
  tidra::tac_limits own_limits;
  chart_style style;  // `limits` is not used: `limit` is
};

std::string heatmap_svg(const heatmap_request& request);

// The words of a unit on an axis: the --units for a mass ("as in the input
// files" without them), "numbers", "months" and the like for the others.
std::string unit_words(unit_kind unit, const std::string& units);

// The default title of a chart of `limits` against `input` (or over `input`
// and `by`, for a heat map).
std::string default_title(const std::vector<std::string>& limits, const swept_input& input,
                          const swept_input* by = nullptr);

// Text made safe for XML character data and attribute values: the five
// special characters escaped, bytes that are not valid UTF-8 and control
// characters that XML cannot hold replaced by U+FFFD.
std::string xml_text(const std::string& text);

// The width in pixels of a text at `size` pixels in a sans-serif face, as
// wide as DejaVu Sans sets it (the widest of the common faces), so that texts
// placed apart by it keep apart in any.
double text_width(const std::string& text, double size, bool bold = false);

// Round tick values for the span lo..hi (lo < hi): multiples of 1, 2 or 5
// times a power of ten, about `target` of them, each within lo..hi.
std::vector<double> nice_ticks(double lo, double hi, int target);

// The plot area of a chart, in its pixels, and the place of a value of the
// swept input on it: for tests that look for the lines.
struct plot_area {
  double left = 0, right = 0, top = 0, bottom = 0;
};
plot_area plot_area_of(const chart_request& request);
double x_position(const chart_request& request, double x);

// The colour and line of each limit.
struct line_style {
  const char* colour;
  const char* dash;  // stroke-dasharray, "" for a solid line
  double stroke;
};
line_style style_of(const std::string& limit);

}  // namespace curve
