// tidra-curve's chart of curves: the limits chosen against the swept
// input, the thresholds the rules compare it with as labelled vertical
// lines, and the season's own value marked.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "curve/chart.h"
#include "curve/chart_parts.h"
#include "tidra/format.h"

namespace curve {

using namespace parts;

namespace {

// A label over a vertical line: its text, the line's place, and where the
// search below puts it (the row above the plot, and on which side of the
// line the text runs).
struct line_label {
  std::string text;
  double x = 0;
  double text_width = 0;
  int row = 0;
  bool left = false;
  double lo() const { return left ? x - 4 - text_width : x; }
  double hi() const { return left ? x : x + 4 + text_width; }
};

bool fits(const line_label& a, const line_label& b) {
  if (a.row == b.row) return a.hi() + 6 <= b.lo() || b.hi() + 6 <= a.lo();
  // The line of the label in the higher row passes the lower row.
  const line_label& low = a.row < b.row ? a : b;
  const line_label& high = a.row < b.row ? b : a;
  return high.x < low.lo() - 2 || high.x > low.hi() + 2;
}

// Puts the labels in as few and as low rows as it can, none touching another
// or crossed by another's line; with too many for that, one row each.
void place_labels(std::vector<line_label>& labels, double width) {
  const std::size_t n = labels.size();
  if (n == 0) return;
  std::vector<line_label> best;
  int best_cost = std::numeric_limits<int>::max();
  if (n <= 5) {
    std::vector<line_label> work = labels;
    std::function<void(std::size_t, int)> search = [&](std::size_t i, int cost) {
      if (cost >= best_cost) return;
      if (i == n) {
        best = work;
        best_cost = cost;
        return;
      }
      for (int row = 0; row < max_label_rows; ++row)
        for (const bool left : {false, true}) {
          work[i].row = row;
          work[i].left = left;
          if (work[i].lo() < 4 || work[i].hi() > width - 4) continue;
          bool ok = true;
          for (std::size_t j = 0; j < i && ok; ++j) ok = fits(work[i], work[j]);
          if (ok) search(i + 1, cost + row * 10 + (left ? 1 : 0));
        }
    };
    search(0, 0);
  }
  if (!best.empty()) {
    labels = best;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    labels[i].row = static_cast<int>(std::min<std::size_t>(i, max_label_rows - 1));
    labels[i].left = labels[i].x + 4 + labels[i].text_width > width - 4;
  }
}

// Where everything of a line chart goes.
struct line_layout {
  plot_area area;
  double legend_left = 0, legend_width = 0;
  std::vector<line_label> labels;
  std::size_t threshold_labels = 0;
  std::vector<std::string> outside;  // thresholds outside the sweep
  bool own_inside = false;
  std::vector<const limit*> limits;
  header head;
};

line_layout layout_of(const chart_request& rq) {
  line_layout lay;
  const chart_style& st = rq.style;
  const sweep_range& range = rq.range;
  lay.limits = chosen_limits(st.limits);
  lay.own_inside = rq.own_value >= range.from && rq.own_value <= range.to;
  // The legend as wide as its widest entry: the line's sample, the text, a
  // margin on each side.
  double widest = std::max(text_width(st.own_label, 12), text_width(threshold_words, 12));
  for (const limit* l : lay.limits) widest = std::max(widest, text_width(l->words, 12));
  if (std::any_of(rq.steps.begin(), rq.steps.end(), [](const step& s) { return !s.ok && !s.refined; }))
    widest = std::max(widest, text_width(failed_words, 12));
  lay.legend_width = std::min(widest + 56 + 10, st.width * 0.4);
  lay.legend_left = st.width - 8 - lay.legend_width;
  lay.area.left = left_margin;
  lay.area.right = lay.legend_left - 18;
  lay.area.bottom = st.height - 74;
  for (const threshold& t : rq.thresholds) {
    const std::string text = t.label + " = " + tidra::format_number(t.x);
    if (t.x < range.from || t.x > range.to) {
      lay.outside.push_back(text);
      continue;
    }
    lay.labels.push_back({text, x_at(lay.area, range, t.x), text_width(text, 12)});
  }
  lay.threshold_labels = lay.labels.size();
  if (lay.own_inside) {
    const std::string text = st.own_label + ": " + tidra::format_number(rq.own_value);
    lay.labels.push_back({text, x_at(lay.area, range, rq.own_value), text_width(text, 12, true)});
  }
  place_labels(lay.labels, st.width);
  int rows = 0;
  for (const line_label& l : lay.labels) rows = std::max(rows, l.row + 1);
  lay.head = header_of(st, st.title ? *st.title : default_title(st.limits, rq.input),
                       subtitle_of(st, "every other input as the season has it"));
  lay.area.top = lay.head.bottom + rows * label_row + 16;
  return lay;
}

}  // namespace

plot_area plot_area_of(const chart_request& rq) {
  return layout_of(rq).area;
}

double x_position(const chart_request& rq, double x) {
  return x_at(plot_area_of(rq), rq.range, x);
}

std::string chart_svg(const chart_request& rq) {
  const chart_style& st = rq.style;
  const sweep_range& range = rq.range;
  const std::string& name = rq.input.name;
  const line_layout lay = layout_of(rq);
  const plot_area& a = lay.area;
  const bool own_inside = lay.own_inside;

  // The value axis: from 0, or below when a limit is negative, to above the
  // largest limit drawn, at round ticks.
  double lo = 0, hi = 0;
  std::size_t failed = 0;
  for (const step& s : rq.steps) {
    if (!s.ok) {
      if (!s.refined) ++failed;
      continue;
    }
    for (const limit* l : lay.limits) {
      lo = std::min(lo, s.limits.*l->value);
      hi = std::max(hi, s.limits.*l->value);
    }
  }
  if (rq.own_ok && own_inside)
    for (const limit* l : lay.limits) {
      lo = std::min(lo, rq.own_limits.*l->value);
      hi = std::max(hi, rq.own_limits.*l->value);
    }
  if (!(hi > lo)) hi = lo + 1;
  const double y_step = tick_step(lo, hi, 10);
  const double y_lo = std::floor(lo / y_step) * y_step;
  const double y_hi = std::ceil(hi / y_step) * y_step;
  const auto y_position = [&](double v) {
    return a.bottom - (v - y_lo) / (y_hi - y_lo) * (a.bottom - a.top);
  };
  const auto x_position = [&](double x) { return x_at(a, range, x); };

  const std::string title = st.title ? *st.title : default_title(st.limits, rq.input);
  std::string o = svg_open(st, title);
  o += "<defs><clipPath id=\"" + id(st, "plot") + "\"><rect x=\"" + px(a.left) + "\" y=\"" + px(a.top - 3) +
       "\" width=\"" + px(a.right - a.left) + "\" height=\"" + px(a.bottom - a.top + 6) +
       "\"/></clipPath></defs>\n";
  o += title_block(st, lay.head);

  // Grid and axes.
  o += "<g id=\"" + id(st, "grid") + "\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  const std::vector<double> y_ticks = ticks_of(y_lo, y_hi, y_step);
  const int x_target = std::max(3, static_cast<int>((a.right - a.left) / 70));
  const std::vector<double> x_ticks = nice_ticks(range.from, range.to, x_target);
  for (const double v : y_ticks)
    o += "<line x1=\"" + px(a.left) + "\" y1=\"" + px(y_position(v)) + "\" x2=\"" + px(a.right) + "\" y2=\"" +
         px(y_position(v)) + "\"/>\n";
  for (const double v : x_ticks)
    o += "<line x1=\"" + px(x_position(v)) + "\" y1=\"" + px(a.top) + "\" x2=\"" + px(x_position(v)) +
         "\" y2=\"" + px(a.bottom) + "\"/>\n";
  o += "</g>\n";
  o += "<g id=\"" + id(st, "axes") + "\" stroke=\"#222222\" stroke-width=\"1\">\n";
  o += "<line x1=\"" + px(a.left) + "\" y1=\"" + px(a.bottom) + "\" x2=\"" + px(a.right) + "\" y2=\"" +
       px(a.bottom) + "\"/>\n";
  o += "<line x1=\"" + px(a.left) + "\" y1=\"" + px(a.top) + "\" x2=\"" + px(a.left) + "\" y2=\"" +
       px(a.bottom) + "\"/>\n";
  y_tick_marks(o, y_ticks, y_position, a);
  x_tick_marks(o, x_ticks, x_position, a);
  o += "</g>\n";
  o += "<g id=\"" + id(st, "tick-labels") + "\" fill=\"#222222\">\n";
  y_tick_labels(o, y_ticks, y_step, y_position, a);
  const double x_tick_step = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : range.to - range.from;
  x_tick_labels(o, x_ticks, x_tick_step, x_position, a);
  o += "</g>\n";
  const std::string x_label = st.x_label ? *st.x_label : default_x_label(rq.input, st.units);
  const std::string y_label = st.y_label ? *st.y_label : default_y_label(lay.limits, st.units);
  axis_labels(o, st, a, x_label, y_label);

  // The vertical lines with their labels above the plot.
  for (std::size_t i = 0; i < lay.labels.size(); ++i) {
    const line_label& l = lay.labels[i];
    const bool own = i >= lay.threshold_labels;
    const double baseline = a.top - 14 - l.row * label_row;
    o += std::string("<g class=\"") + (own ? "own-value" : "threshold") + "\" data-x=\"" + px(l.x) + "\">";
    o += "<line x1=\"" + px(l.x) + "\" y1=\"" + px(a.bottom) + "\" x2=\"" + px(l.x) + "\" y2=\"" +
         px(baseline - 10) + "\" stroke=\"" + (own ? "#000000" : "#555555") + "\" stroke-width=\"" +
         (own ? "1.4" : "1.2") + "\"" + (own ? "" : " stroke-dasharray=\"5 4\"") + "/>";
    o += "<text x=\"" + px(l.left ? l.x - 4 : l.x + 4) + "\" y=\"" + px(baseline) + "\"" +
         (l.left ? " text-anchor=\"end\"" : "") + " fill=\"" + (own ? "#000000" : "#333333") + "\"" +
         (own ? " font-weight=\"bold\"" : "") + ">" + xml_text(l.text) + "</text>";
    o += "</g>\n";
  }

  // The curves: a failed step breaks its curve, and a point with failed
  // steps on both sides stands as a dot. Where many steps fall on one
  // quarter of a pixel, the first, the lowest, the highest and the last of
  // them draw the same line as all of them, and keep the file small enough
  // for any viewer. The points the refinement added are all kept: around a
  // breakpoint they lie that close together that a jump is drawn as a
  // vertical line at its place.
  o += "<g id=\"" + id(st, "curves") + "\" clip-path=\"url(#" + id(st, "plot") +
       ")\" fill=\"none\" stroke-linejoin=\"round\">\n";
  for (const limit* lim : lay.limits) {
    const line_style ls = style_of(lim->name);
    std::string path, dots;
    for (std::size_t i = 0; i < rq.steps.size();) {
      if (!rq.steps[i].ok) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < rq.steps.size() && rq.steps[end].ok) ++end;
      const auto at = [&](std::size_t k) {
        return std::pair{x_position(rq.steps[k].x), y_position(rq.steps[k].limits.*lim->value)};
      };
      if (end - i == 1) {
        const auto [x, y] = at(i);
        dots += "<circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"2.5\" fill=\"" + ls.colour +
                "\" stroke=\"none\"/>";
        i = end;
        continue;
      }
      bool first = true;
      for (std::size_t k = i; k < end;) {
        const double bucket = std::floor((at(k).first - a.left) * 4);
        std::size_t last = k, low = k, high = k;
        while (last + 1 < end && std::floor((at(last + 1).first - a.left) * 4) == bucket) {
          ++last;
          if (at(last).second > at(low).second) low = last;  // pixels grow downwards
          if (at(last).second < at(high).second) high = last;
        }
        std::vector<std::size_t> keep = {k, low, high, last};
        for (std::size_t m = k + 1; m < last; ++m)
          if (rq.steps[m].refined) keep.push_back(m);  // the two sides of a breakpoint
        std::sort(keep.begin(), keep.end());
        keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
        for (const std::size_t m : keep) {
          const auto [x, y] = at(m);
          path += std::string(first ? (path.empty() ? "M" : " M") : " L") + px(x) + " " + px(y);
          first = false;
        }
        k = last + 1;
      }
      i = end;
    }
    o += "<g class=\"series\" data-name=\"" + lim->name + "\">";
    if (!path.empty())
      o += "<path d=\"" + path + "\" stroke=\"" + ls.colour + "\" stroke-width=\"" + px(ls.stroke) + "\"" +
           dash_attribute(ls.dash) + "/>";
    o += dots + "</g>\n";
  }
  o += "</g>\n";

  // The season's own limits on the curves.
  if (rq.own_ok && own_inside) {
    o += "<g id=\"" + id(st, "own-limits") + "\">";
    for (const limit* lim : lay.limits)
      o += "<circle cx=\"" + px(x_position(rq.own_value)) + "\" cy=\"" +
           px(y_position(rq.own_limits.*lim->value)) + "\" r=\"4.5\" fill=\"" + style_of(lim->name).colour +
           "\" stroke=\"#ffffff\" stroke-width=\"1.4\"/>";
    o += "</g>\n";
  }

  // The steps that could not be evaluated, as crosses under the axis.
  if (failed > 0) {
    o += "<g id=\"" + id(st, "failed-steps") + "\" stroke=\"#B00020\" stroke-width=\"1.3\">";
    double drawn = -1;
    for (const step& s : rq.steps) {
      if (s.ok || s.refined) continue;
      const double x = x_position(s.x);
      if (drawn >= 0 && x - drawn < 1) continue;  // one cross a pixel
      drawn = x;
      o += "<path d=\"M" + px(x - 3) + " " + px(a.bottom - 3) + " L" + px(x + 3) + " " + px(a.bottom + 3) +
           " M" + px(x - 3) + " " + px(a.bottom + 3) + " L" + px(x + 3) + " " + px(a.bottom - 3) + "\"/>";
    }
    o += "</g>\n";
  }

  // Legend.
  std::vector<std::string> notes;
  std::size_t grid_steps = 0;
  for (const step& s : rq.steps) grid_steps += s.refined ? 0 : 1;
  if (failed > 0)
    notes.push_back(std::to_string(failed) + " of " + std::to_string(grid_steps) +
                    " steps could not be evaluated; the CSV names the cause.");
  if (!own_inside)
    notes.push_back("This season's " + name + ", " + tidra::format_number(rq.own_value) +
                    ", lies outside the sweep.");
  if (!lay.outside.empty()) {
    std::string list;
    for (const auto& t : lay.outside) list += (list.empty() ? "" : ", ") + t;
    notes.push_back("Outside the sweep: " + list + ".");
  }
  if (rq.thresholds.empty() && !rq.input.note.empty()) notes.push_back(rq.input.note);
  o += curves_legend(st, {lay.legend_left, lay.legend_width, a.top, lay.limits, lay.threshold_labels > 0,
                          failed > 0, notes});
  o += "</svg>\n";
  return o;
}

}  // namespace curve
