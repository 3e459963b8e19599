// The parts that the rooms of the charts share: the frame of a chart (its
// size in pixels, its title and the fitting of texts), the axes, the
// legends, and the styles the legends show. Internal to curve/: chart.cpp
// (the words and the frame), axes.cpp, lines.cpp (the chart of curves),
// legend.cpp and heat_map.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "curve/chart.h"

namespace curve::parts {

inline constexpr double label_row = 16;  // the height of a row of line labels above the plot
inline constexpr int max_label_rows = 4;
inline constexpr double left_margin = 84;

// The words of the legend's fixed rows.
inline constexpr const char* threshold_words = "threshold of the rules";
inline constexpr const char* failed_words = "step not evaluated (a gap)";

// ----- the frame (chart.cpp) --------------------------------------------------

// A coordinate, to a hundredth of a pixel.
std::string px(double v);

// The font size at which a text fits in `room` pixels: `size`, or smaller.
double fitting_size(const std::string& text, double size, double room, bool bold = false);
// Breaks a text into lines no wider than `width` pixels at `size`, at
// blanks (a word wider than that stands on a line of its own).
std::vector<std::string> wrap_to_width(const std::string& text, double size, double width, bool bold = false);
// A text on at most two lines of at most `room` pixels: at `size` when it
// fits so, else at the largest size down to 8 at which it does; the lines and
// the size.
std::pair<std::vector<std::string>, double> two_lines(const std::string& text, double size, double room,
                                                      bool bold = false);

std::string dash_attribute(const char* dash);
std::string lower_first(std::string s);
std::string upper_first(std::string s);

// The limits named (the four TACs when none are), as the schema has them.
std::vector<const limit*> chosen_limits(const std::vector<std::string>& names);

std::string subtitle_of(const chart_style& style, const std::string& held);
// An id of the chart's, with the style's prefix.
std::string id(const chart_style& style, const std::string& name);
// The opening of the SVG: its size, font, title and white ground.
std::string svg_open(const chart_style& style, const std::string& title);

// The title and the subtitle: the title on one line at 18 pixels when it
// fits, else on two at 16 (smaller when the longer still does not fit).
struct header {
  std::vector<std::string> title_lines;
  double title_size = 18;
  std::string subtitle;
  double bottom = 0;  // the first free row below them
};
header header_of(const chart_style& style, const std::string& title, const std::string& subtitle);
std::string title_block(const chart_style& style, const header& h);

// ----- the axes (axes.cpp) ------------------------------------------------------

// The label of a tick, and the step of the ticks over lo..hi.
std::string tick_label(double v, double step);
double tick_step(double lo, double hi, int target);
// The multiples of `step` within lo..hi.
std::vector<double> ticks_of(double lo, double hi, double step);

// The labels the axes carry unless told otherwise.
std::string default_y_label(const std::vector<const limit*>& limits, const std::string& units);
std::string default_x_label(const swept_input& in, const std::string& units);

// The place of a value of the swept input on the plot.
inline double x_at(const plot_area& a, const sweep_range& r, double x) {
  return a.left + (x - r.from) / (r.to - r.from) * (a.right - a.left);
}

// The ticks of the horizontal axis below the plot and of the vertical axis
// left of it, the marks (inside a group of strokes) and their labels.
template <class Position>
void x_tick_marks(std::string& o, const std::vector<double>& ticks, const Position& x_position,
                  const plot_area& a) {
  for (const double v : ticks)
    o += "<line x1=\"" + px(x_position(v)) + "\" y1=\"" + px(a.bottom) + "\" x2=\"" + px(x_position(v)) +
         "\" y2=\"" + px(a.bottom + 5) + "\"/>\n";
}

template <class Position>
void y_tick_marks(std::string& o, const std::vector<double>& ticks, const Position& y_position,
                  const plot_area& a) {
  for (const double v : ticks)
    o += "<line x1=\"" + px(a.left - 5) + "\" y1=\"" + px(y_position(v)) + "\" x2=\"" + px(a.left) +
         "\" y2=\"" + px(y_position(v)) + "\"/>\n";
}

template <class Position>
void x_tick_labels(std::string& o, const std::vector<double>& ticks, double step, const Position& x_position,
                   const plot_area& a) {
  for (const double v : ticks)
    o += "<text x=\"" + px(x_position(v)) + "\" y=\"" + px(a.bottom + 19) + "\" text-anchor=\"middle\">" +
         xml_text(tick_label(v, step)) + "</text>\n";
}

template <class Position>
void y_tick_labels(std::string& o, const std::vector<double>& ticks, double step, const Position& y_position,
                   const plot_area& a) {
  for (const double v : ticks)
    o += "<text x=\"" + px(a.left - 8) + "\" y=\"" + px(y_position(v) + 4) + "\" text-anchor=\"end\">" +
         xml_text(tick_label(v, step)) + "</text>\n";
}

// The labels of both axes: the horizontal one centred below the plot, the
// vertical one along it.
void axis_labels(std::string& o, const chart_style& st, const plot_area& a, const std::string& x_label,
                 const std::string& y_label);

// ----- the legends (legend.cpp) -------------------------------------------------

// The notes of a legend, wrapped to its width, from `y` on; returns the
// markup and moves `y` below it.
std::string notes_block(const std::vector<std::string>& notes, double left, double width, double& y);

// The legend of a chart of curves, framed, right of the plot from its top:
// a row for each limit drawn, the threshold where one is drawn, the
// season's own value, the failed steps where there are any, and the notes.
struct curves_legend_rows {
  double left = 0, width = 0, top = 0;
  std::vector<const limit*> limits;
  bool thresholds = false;  // a threshold is drawn
  bool failed = false;      // some step could not be evaluated
  std::vector<std::string> notes;
};
std::string curves_legend(const chart_style& st, const curves_legend_rows& l);

// How each family of contours is drawn (heat_map.cpp): a line in its colour
// and dashes over a casing of the opposite lightness, its numbered tags
// filled in the same colour.
struct family_style {
  const char* colour;
  const char* casing;
  const char* dash;
  const char* number;  // the colour of the number on the tag
};
family_style family_style_of(contour_family f);
inline constexpr double line_half_width = 1.8;  // of a contour's casing

// The legend of a heat map, right of the plot down to the foot of the
// chart: the colour scale of the limit, then a row for each contour drawn
// (its tag, its line and its words), the season's own point, the cells not
// evaluated where there are any, and the notes.
struct legend_contour {
  std::string label;
  contour_family family = contour_family::survey;
  std::size_t tag = 0;  // its number on the map
};
struct heat_map_legend_rows {
  double left = 0, top = 0, plot_bottom = 0, width = 0;
  std::string title;      // the limit and its unit
  double lo = 0, hi = 0;  // the span of the colour scale
  std::vector<legend_contour> contours;
  bool failed = false;
  std::vector<std::string> notes;
};
std::string heat_map_legend(const chart_style& st, const heat_map_legend_rows& l);

}  // namespace curve::parts
