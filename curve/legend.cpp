// The legends of tidra-curve's charts: the rows of the chart of curves, and
// the colour scale and contours of the heat map, each with its notes.
#include <algorithm>
#include <string>
#include <vector>

#include "curve/chart.h"
#include "curve/chart_parts.h"

namespace curve::parts {

// The notes of a legend, wrapped to its width, from `y` on; returns the
// markup and moves `y` below it.
std::string notes_block(const std::vector<std::string>& notes, double left, double width, double& y) {
  // `y` is the baseline last used: it moves 6 for each note and 15 for each wrapped line, so a
  // note of two lines moves it by 36, and an empty list leaves it as it was. heat_map_legend
  // counts the same 6 and 15 ahead of drawing, so both places must change together.
  std::string o;
  for (const std::string& note : notes) {
    y += 6;
    o += "<text class=\"note\" font-size=\"11\" fill=\"#444444\">";
    // The text stands 10 in from `left` and is wrapped 20 narrower than `width`, which leaves 10
    // at either side.
    for (const std::string& line : wrap_to_width(note, 11, width - 20)) {
      y += 15;
      o += "<tspan x=\"" + px(left + 10) + "\" y=\"" + px(y) + "\">" + xml_text(line) + "</tspan>";
    }
    o += "</text>\n";
  }
  return o;
}

std::string curves_legend(const chart_style& st, const curves_legend_rows& l) {
  const double ll = l.left;
  double ly = l.top + 6;
  std::string legend;
  for (const limit* lim : l.limits) {
    const line_style ls = style_of(lim->name);
    ly += 20;
    legend += "<line x1=\"" + px(ll + 10) + "\" y1=\"" + px(ly - 4) + "\" x2=\"" + px(ll + 48) + "\" y2=\"" +
              px(ly - 4) + "\" stroke=\"" + ls.colour + "\" stroke-width=\"" + px(ls.stroke) + "\"" +
              dash_attribute(ls.dash) + "/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
              px(fitting_size(lim->words, 12, l.width - 62)) + "\">" + xml_text(lim->words) + "</text>\n";
  }
  ly += 4;
  if (l.thresholds) {  // only where a threshold is drawn
    ly += 22;
    legend += "<line x1=\"" + px(ll + 29) + "\" y1=\"" + px(ly - 13) + "\" x2=\"" + px(ll + 29) + "\" y2=\"" +
              px(ly + 3) + "\" stroke=\"#555555\" stroke-width=\"1.2\" stroke-dasharray=\"5 4\"/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
              px(fitting_size(threshold_words, 12, l.width - 62)) + "\">" + xml_text(threshold_words) +
              "</text>\n";
  }
  ly += 22;
  legend += "<line x1=\"" + px(ll + 29) + "\" y1=\"" + px(ly - 13) + "\" x2=\"" + px(ll + 29) + "\" y2=\"" +
            px(ly + 3) + "\" stroke=\"#000000\" stroke-width=\"1.4\"/>";
  legend += "<circle cx=\"" + px(ll + 29) + "\" cy=\"" + px(ly - 5) +
            "\" r=\"4.5\" fill=\"#555555\" stroke=\"#ffffff\" stroke-width=\"1.4\"/>";
  legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
            px(fitting_size(st.own_label, 12, l.width - 62)) + "\">" + xml_text(st.own_label) + "</text>\n";
  if (l.failed) {
    ly += 22;
    legend += "<path d=\"M" + px(ll + 26) + " " + px(ly - 8) + " L" + px(ll + 32) + " " + px(ly - 2) + " M" +
              px(ll + 26) + " " + px(ly - 2) + " L" + px(ll + 32) + " " + px(ly - 8) +
              "\" stroke=\"#B00020\" stroke-width=\"1.3\"/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
              px(fitting_size(failed_words, 12, l.width - 62)) + "\">" + xml_text(failed_words) + "</text>\n";
  }
  ly += 12;
  legend += notes_block(l.notes, ll, l.width, ly);
  return "<g id=\"" + id(st, "legend") + "\">\n<rect x=\"" + px(ll) + "\" y=\"" + px(l.top) + "\" width=\"" +
         px(l.width) + "\" height=\"" + px(ly - l.top + 12) + "\" fill=\"#ffffff\" stroke=\"#cccccc\"/>\n" +
         legend + "</g>\n";
}

// Stacks title, colour bar, contour rows, the season's row, the row for failed points and the
// notes. The heights of rows and notes are worked out before anything below the title is drawn,
// because the bar takes what they leave.
std::string heat_map_legend(const chart_style& st, const heat_map_legend_rows& l) {
  const double ll = l.left;
  const double right_width = l.width;
  // Needs `hi` above `lo`, or it divides by zero; heatmap_svg sees to that by setting `hi` to `lo`
  // + 1 when all values are equal.
  const auto fraction = [&](double v) { return (v - l.lo) / (l.hi - l.lo); };
  std::string legend;
  double ly = l.top;
  const auto [title_lines, title_size] = two_lines(l.title, 12, right_width, true);
  legend += "<text font-weight=\"bold\" font-size=\"" + px(title_size) + "\">";
  for (std::size_t i = 0; i < title_lines.size(); ++i)
    legend += "<tspan x=\"" + px(ll) + "\" y=\"" + px(ly + 12 + static_cast<double>(i) * (title_size + 2)) +
              "\">" + xml_text(title_lines[i]) + (i + 1 < title_lines.size() ? " " : "") + "</tspan>";
  legend += "</text>\n";
  double notes_height = 0;
  for (const std::string& note : l.notes)
    notes_height += 6 + 15 * static_cast<double>(wrap_to_width(note, 11, right_width - 10).size());
  // Counts the season's row and the gap above it from the start. The count has to match the steps
  // of `ly` below, or the bar's height comes out wrong.
  std::size_t rows = 1 + (l.failed ? 1 : 0), gaps = 1;
  {
    const legend_contour* previous = nullptr;
    for (const legend_contour& c : l.contours) {
      ++rows;
      if (previous != nullptr && previous->family != c.family) ++gaps;
      previous = &c;
    }
  }
  const double bar_top = ly + 12 + 14 * static_cast<double>(title_lines.size());
  // What is left for bar and rows together, after the margin of 8 at the foot, the 16 under the
  // bar, and the notes with the 6 above them.
  const double room = st.height - 8 - bar_top - 16 - 6 - notes_height;
  double pitch = 22, gap = 6;
  // The bar keeps at least 60; rows that don't fit beside that are set closer. With room 300, 12
  // rows and 3 gaps, 12 * 22 + 3 * 6 = 282 exceeds 240, so the gap becomes 3 and the pitch (240 -
  // 9) / 12 = 19.25.
  if (room - 60 < static_cast<double>(rows) * pitch + static_cast<double>(gaps) * gap) {
    gap = 3;
    pitch = std::max(15.0, (room - 60 - static_cast<double>(gaps) * gap) / static_cast<double>(rows));
  }
  const double rows_height = static_cast<double>(rows) * pitch + static_cast<double>(gaps) * gap;
  // Aims to end the legend 40 below the plot at most. With the plot's bottom at 446, height 520,
  // bar top 100, rows of 188 and no notes: 486 - 100 - 16 - 188 = 182, within 60 to 200.
  const double bar_height = std::clamp(std::min(l.plot_bottom + 40, st.height - 8) - bar_top - 16 -
                                           rows_height - (l.notes.empty() ? 0 : 6 + notes_height),
                                       60.0, 200.0);
  // Keeps tags in neighbouring rows from running into each other: at the least pitch, 15, both
  // terms give 7.
  const double tag_r = std::min(7.0, pitch / 2 - 0.5);
  // The gradient is defined by heatmap_svg under the same id, so this markup has to go into that
  // SVG.
  legend += "<rect x=\"" + px(ll) + "\" y=\"" + px(bar_top) + "\" width=\"18\" height=\"" + px(bar_height) +
            "\" fill=\"url(#" + id(st, "scale") + ")\" stroke=\"#222222\" stroke-width=\"0.8\"/>\n";
  const std::vector<double> v_ticks =
      nice_ticks(l.lo, l.hi, std::clamp(static_cast<int>(bar_height / 30), 3, 6));
  const double vs = v_ticks.size() > 1 ? v_ticks[1] - v_ticks[0] : l.hi - l.lo;
  for (const double v : v_ticks) {
    // Measured up from the bar's foot, as the gradient runs: `lo` at the bottom, `hi` at the top.
    const double y = bar_top + bar_height - fraction(v) * bar_height;
    legend += "<line x1=\"" + px(ll + 18) + "\" y1=\"" + px(y) + "\" x2=\"" + px(ll + 23) + "\" y2=\"" +
              px(y) + "\" stroke=\"#222222\"/><text x=\"" + px(ll + 27) + "\" y=\"" + px(y + 4) + "\">" +
              xml_text(tick_label(v, vs)) + "</text>\n";
  }
  ly = bar_top + bar_height + 16;
  // One row a contour, the families in their order, a little apart.
  const legend_contour* previous = nullptr;
  for (const legend_contour& c : l.contours) {
    const family_style fs = family_style_of(c.family);
    // The gap is added only where the family changes from the row above, so contours must arrive
    // grouped by family to stay in blocks.
    ly += previous != nullptr && previous->family != c.family ? pitch + gap : pitch;
    previous = &c;
    legend +=
        "<g class=\"legend-contour\" data-family=\"" + std::to_string(static_cast<int>(c.family)) + "\">";
    legend += "<circle cx=\"" + px(ll + 8) + "\" cy=\"" + px(ly - 4) + "\" r=\"" + px(tag_r) + "\" fill=\"" +
              fs.colour + "\" stroke=\"" + fs.casing + "\" stroke-width=\"1.2\"/><text x=\"" + px(ll + 8) +
              "\" y=\"" + px(ly) + "\" text-anchor=\"middle\" font-size=\"10\" font-weight=\"bold\" fill=\"" +
              fs.number + "\">" + std::to_string(c.tag) + "</text>";
    std::string sample(1, 'M');
    sample.append(px(ll + 18))
        .append(" ")
        .append(px(ly - 4))
        .append(" L")
        .append(px(ll + 44))
        .append(" ")
        .append(px(ly - 4));
    // Drawn twice as in the plot, the wider casing first so that it shows on both sides of the
    // coloured line.
    legend += "<path d=\"" + sample + "\" stroke=\"" + fs.casing + "\" stroke-width=\"" +
              px(2 * line_half_width) + "\"/><path d=\"" + sample + "\" stroke=\"" + fs.colour +
              "\" stroke-width=\"1.8\"" + dash_attribute(fs.dash) + "/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
              px(fitting_size(c.label, 12, right_width - 56)) + "\">" + xml_text(c.label) + "</text></g>\n";
  }
  ly += pitch + gap;
  // Repeats the mark of the season's point in the plot, centred at 31, the middle of the line
  // samples from 18 to 44.
  legend += "<circle cx=\"" + px(ll + 31) + "\" cy=\"" + px(ly - 4) +
            "\" r=\"6\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"2\"/><circle cx=\"" + px(ll + 31) +
            "\" cy=\"" + px(ly - 4) + "\" r=\"2\" fill=\"#000000\"/>";
  legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\">this season</text>\n";
  if (l.failed) {
    ly += pitch;
    // The same grey that heatmap_svg gives to cells without a value.
    legend += "<rect x=\"" + px(ll + 23) + "\" y=\"" + px(ly - 10) +
              "\" width=\"16\" height=\"12\" fill=\"#c8c8c8\" stroke=\"#222222\" stroke-width=\"0.8\"/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\">not evaluated</text>\n";
  }
  ly += 6;
  // Shifted by 10 to cancel the inset of notes_block, so notes line up with the bar and wrap at
  // `right_width` - 10, the width used for `notes_height`.
  legend += notes_block(l.notes, ll - 10, right_width + 10, ly);
  return "<g id=\"" + id(st, "legend") + "\">\n" + legend + "</g>\n";
}

}  // namespace curve::parts
