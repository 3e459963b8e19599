// A rule chart in one call: the limits of a season against one input swept
// over a range, with the breakpoints refined, the thresholds of the rules and
// the season's own value and limits marked; as an SVG file, or as an <svg>
// element to put inline into an HTML page.
#pragma once

#include <stdexcept>
#include <string>

#include "curve/chart.h"
#include "curve/sweep.h"
#include "tidra/procedure.h"

namespace curve {

// Everything the chart of `input` over `range` draws: the grid's steps with
// the refined points, the thresholds, the season's own value and limits.
// Throws std::invalid_argument, with a message for the user, for an input
// that cannot be swept, a range that is not finite and increasing with at
// least one step, a limit that is not one of the nine, or a size outside
// min_width..max_size by min_height..max_size.
chart_request rule_chart_request(const tidra::constraints& c, const tidra::survey& s,
                                 const std::string& input, const sweep_range& range,
                                 const chart_style& style = {});

// The chart itself. For a page that holds several charts, set
// `style.standalone` to false (no XML declaration) and give each chart its
// own `style.id_prefix`; with standalone false and no prefix, the prefix is
// "curve-INPUT-".
//
//   curve::chart_style style;
//   style.standalone = false;
//   style.units = "thousand t";
//   html += curve::rule_chart_svg(c, s, "Bobs_a", {0, 1000, 200}, style);
std::string rule_chart_svg(const tidra::constraints& c, const tidra::survey& s, const std::string& input,
                           const sweep_range& range, const chart_style& style = {});

}  // namespace curve
