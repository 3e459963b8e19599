// tidra-curve's heat map: one limit over a grid of two inputs, coloured on
// the viridis scale, with the thresholds of the rules as contour lines,
// each tagged with its number where it meets nothing else.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "curve/chart.h"
#include "curve/chart_parts.h"
#include "curve/table.h"
#include "tidra/format.h"

namespace curve {

namespace parts {

// How each family of contours is drawn: a line in its colour and dashes
// over a casing of the opposite lightness, so that it shows on the dark
// cells and on the light ones; its numbered tags filled in the same colour.
// The four keep apart in colour (white, orange, sky blue, black: apart for
// colour-blind readers too) and in dashes.
family_style family_style_of(contour_family f) {
  switch (f) {
    case contour_family::survey:
      return {"#ffffff", "#000000", "", "#000000"};
    case contour_family::revised_projection:
      return {"#ffa31a", "#000000", "8 4", "#000000"};
    case contour_family::final_projection:
      return {"#6fd8ff", "#000000", "3 2.5", "#000000"};
    case contour_family::increase_band:
      return {"#000000", "#ffffff", "10 3 2 3", "#ffffff"};
  }
  return {"#ffffff", "#000000", "", "#000000"};
}

}  // namespace parts

using namespace parts;

namespace {

// Viridis: from dark violet through blue and green to yellow, even in
// lightness, readable in grey and by colour-blind readers.
const char* const viridis[] = {"#440154", "#482475", "#414487", "#355f8d", "#2a788e", "#21918c",
                               "#22a884", "#44bf70", "#7ad151", "#bddf26", "#fde725"};

std::string colour_at(double f) {
  f = std::clamp(f, 0.0, 1.0) * 10;
  const int k = std::min(9, static_cast<int>(std::floor(f)));
  const double t = f - k;
  unsigned a = 0, b = 0;
  std::sscanf(viridis[k] + 1, "%x", &a);
  std::sscanf(viridis[k + 1] + 1, "%x", &b);
  char buf[8];
  int rgb[3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double u = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
    rgb[c] = static_cast<int>(std::lround(u));
  }
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return buf;
}

struct point {
  double x = 0, y = 0;
};
struct segment {
  point a, b;
};
struct box {
  double left = 0, top = 0, right = 0, bottom = 0;
};

double distance(point p, const segment& s) {
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0 ? std::clamp(((p.x - s.a.x) * dx + (p.y - s.a.y) * dy) / length2, 0.0, 1.0) : 0;
  return std::hypot(p.x - (s.a.x + t * dx), p.y - (s.a.y + t * dy));
}

double distance(point p, const box& b) {
  const double dx = std::max({b.left - p.x, 0.0, p.x - b.right});
  const double dy = std::max({b.top - p.y, 0.0, p.y - b.bottom});
  return std::hypot(dx, dy);
}

bool crosses(const segment& s, const box& b) {
  // Clipped against the box's slabs (Liang and Barsky).
  double t0 = 0, t1 = 1;
  const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.a.x - b.left, b.right - s.a.x, s.a.y - b.top, b.bottom - s.a.y};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    if (p[k] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

double distance(const segment& s, const box& b) {
  if (crosses(s, b)) return 0;
  double d = std::min(distance(s.a, b), distance(s.b, b));
  for (const point corner :
       {point{b.left, b.top}, point{b.right, b.top}, point{b.left, b.bottom}, point{b.right, b.bottom}})
    d = std::min(d, distance(corner, s));
  return d;
}

// The contour lines and what stands in the plot, for the placing of the
// labels: each contour's segments, the boxes of the labels placed so far,
// the plot's edges.
struct plot_obstacles {
  std::vector<std::vector<segment>> lines;  // by contour
  std::vector<box> boxes;
  std::vector<std::pair<point, double>> circles;  // the tags placed so far: centre and radius
  box plot;
};

constexpr double tag_radius = 8;
constexpr double least_gap = 1.5;  // the least room between a label and anything else
// Room beyond which a place is as good as any other: then the one nearest
// its place along the line is taken, so that tags spread along their lines.
constexpr double ample_room = 14;

// How much room a circle at `c` of radius `r` has before it meets another
// contour (all but `own`; none excluded with own = -1), a label placed, a tag
// placed or the plot's edge; negative where it overlaps one. Only room up to
// `ample_room` is measured.
double room_of(point c, double r, const plot_obstacles& ob, int own) {
  double room =
      std::min({c.x - ob.plot.left, ob.plot.right - c.x, c.y - ob.plot.top, ob.plot.bottom - c.y}) - r;
  const double reach = r + line_half_width + ample_room;
  for (std::size_t k = 0; k < ob.lines.size(); ++k) {
    if (static_cast<int>(k) == own) continue;
    for (const segment& s : ob.lines[k]) {
      if (std::min(s.a.x, s.b.x) > c.x + reach || std::max(s.a.x, s.b.x) < c.x - reach ||
          std::min(s.a.y, s.b.y) > c.y + reach || std::max(s.a.y, s.b.y) < c.y - reach)
        continue;
      room = std::min(room, distance(c, s) - r - line_half_width);
    }
  }
  for (const box& b : ob.boxes) room = std::min(room, distance(c, b) - r);
  for (const auto& [centre, radius] : ob.circles)
    room = std::min(room, std::hypot(c.x - centre.x, c.y - centre.y) - r - radius);
  return room;
}

// How much room a box has before it meets a contour, a label or a tag, or
// leaves the plot.
double room_of(const box& b, const plot_obstacles& ob) {
  double room = std::min(
      {b.left - ob.plot.left, ob.plot.right - b.right, b.top - ob.plot.top, ob.plot.bottom - b.bottom});
  for (const auto& line : ob.lines)
    for (const segment& s : line) room = std::min(room, distance(s, b) - line_half_width);
  for (const box& other : ob.boxes) {
    const double dx = std::max({other.left - b.right, 0.0, b.left - other.right});
    const double dy = std::max({other.top - b.bottom, 0.0, b.top - other.bottom});
    room = std::min(room, dx > 0 || dy > 0 ? std::hypot(dx, dy) : -1.0);
  }
  return room;
}

// Where a contour's tag goes: on the line where it meets nothing else, the
// place with the most room (up to ample room, then the one nearest `target`,
// a share of the way through the line's segments); where no place on the
// line is clear, beside it, joined to it by a short leader; where none is
// clear either (lines that coincide), the place with the most room.
struct tag_place {
  point centre;
  bool beside = false;
  point foot;  // where the leader meets the line
};
tag_place place_tag(std::size_t own, double target, const plot_obstacles& ob) {
  const std::vector<segment>& line = ob.lines[own];
  const std::size_t stride = std::max<std::size_t>(1, line.size() / 400);
  const double wanted = target * static_cast<double>(line.size() - 1);
  struct candidate {
    tag_place place;
    double room = -1e300;
    double off = 0;  // from the wanted place, in segments
  };
  const auto better = [](const candidate& a, const candidate& b) {
    const double ra = std::min(a.room, ample_room), rb = std::min(b.room, ample_room);
    return ra != rb ? ra > rb : a.off < b.off;
  };
  candidate on, beside;
  for (std::size_t k = 0; k < line.size(); k += stride) {
    const segment& s = line[k];
    const point mid{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
    const double off = std::fabs(static_cast<double>(k) - wanted);
    const candidate c{{mid, false, mid}, room_of(mid, tag_radius, ob, static_cast<int>(own)), off};
    if (better(c, on)) on = c;
  }
  if (on.room >= least_gap) return on.place;
  for (std::size_t k = 0; k < line.size(); k += stride) {
    const segment& s = line[k];
    const point mid{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
    for (const double d : {13.0, 18.0, 25.0, 34.0, 44.0})
      for (int direction = 0; direction < 8; ++direction) {
        const double angle = direction * 3.14159265358979 / 4;
        const point c{mid.x + d * std::cos(angle), mid.y + d * std::sin(angle)};
        const candidate cand{
            {c, true, mid}, room_of(c, tag_radius, ob, -1), std::fabs(static_cast<double>(k) - wanted) + d};
        if (better(cand, beside)) beside = cand;
      }
  }
  if (beside.room >= least_gap || beside.room > on.room) return beside.place;
  return on.place;
}

}  // namespace

std::string heatmap_svg(const heatmap_request& rq) {
  const chart_style& st = rq.style;
  const grid_sweep& g = rq.grid;
  const limit* const lim = find_limit(rq.limit) != nullptr ? find_limit(rq.limit) : find_limit("TAC3_a");
  const int nx = g.x_range.steps, ny = g.y_range.steps;

  // The contours that the limit follows and that cross the grid.
  struct contour {
    std::string label;
    contour_family family = contour_family::survey;
    std::vector<segment> segments;  // in the chart's pixels
    std::string path;
    std::size_t tag = 0;  // its number, from 1
  };
  std::vector<contour> contours;
  const std::vector<contour_quantity>& qs = contour_quantities();
  double right_width = text_width("this season", 12) + 56 + 10;
  for (std::size_t q = 0; q < qs.size() && q < g.quantities.size(); ++q) {
    if (std::find(qs[q].limits.begin(), qs[q].limits.end(), rq.limit) == qs[q].limits.end()) continue;
    contours.push_back({qs[q].label, qs[q].family, {}, "", 0});
    right_width = std::max(right_width, text_width(qs[q].label, 12) + 56 + 10);
  }
  right_width = std::clamp(right_width, 150.0, st.width * 0.42);
  plot_area a;
  a.left = left_margin;
  a.right = st.width - 8 - right_width - 18;
  const std::string title = st.title ? *st.title : default_title({rq.limit}, rq.x, &rq.y);
  const header head = header_of(st, title, subtitle_of(st, "every other input as the season has it"));
  a.top = head.bottom + 12;
  a.bottom = st.height - 74;
  const sweep_range& xr = g.x_range;
  const sweep_range& yr = g.y_range;
  const auto x_position = [&](double x) { return x_at(a, xr, x); };
  const auto y_position = [&](double y) {
    return a.bottom - (y - yr.from) / (yr.to - yr.from) * (a.bottom - a.top);
  };

  // The colour scale over the cells evaluated.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  std::size_t failed = 0;
  for (const step& c : g.cells) {
    if (!c.ok) {
      ++failed;
      continue;
    }
    lo = std::min(lo, c.limits.*lim->value);
    hi = std::max(hi, c.limits.*lim->value);
  }
  if (!(lo <= hi)) lo = hi = 0;
  if (!(hi > lo)) hi = lo + 1;
  const auto fraction = [&](double v) { return (v - lo) / (hi - lo); };

  std::string o = svg_open(st, title);
  o += "<defs><clipPath id=\"" + id(st, "plot") + "\"><rect x=\"" + px(a.left) + "\" y=\"" + px(a.top) +
       "\" width=\"" + px(a.right - a.left) + "\" height=\"" + px(a.bottom - a.top) + "\"/></clipPath>";
  o += "<linearGradient id=\"" + id(st, "scale") + "\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int k = 0; k <= 10; ++k)
    o += "<stop offset=\"" + shortest(k / 10.0) + "\" stop-color=\"" + viridis[k] + "\"/>";
  o += "</linearGradient></defs>\n";
  o += title_block(st, head);

  // The cells: each centred on its point of the grid, coloured by the limit there.
  const double cw = (a.right - a.left) / nx, ch = (a.bottom - a.top) / ny;
  o += "<g id=\"" + id(st, "cells") + "\" clip-path=\"url(#" + id(st, "plot") +
       ")\" shape-rendering=\"crispEdges\" data-limit=\"" + rq.limit + "\">\n";
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const step& c = g.at(i, j);
      const double y = sweep_point(yr, j);
      o += "<rect x=\"" + px(x_position(c.x) - cw / 2) + "\" y=\"" + px(y_position(y) - ch / 2) +
           "\" width=\"" + px(cw + 0.3) + "\" height=\"" + px(ch + 0.3) + "\" fill=\"" +
           (c.ok ? colour_at(fraction(c.limits.*lim->value)) : std::string("#c8c8c8")) + "\" data-x=\"" +
           shortest(c.x) + "\" data-y=\"" + shortest(y) + "\" data-value=\"" +
           (c.ok ? shortest(c.limits.*lim->value) : std::string()) + "\"/>\n";
    }
  o += "</g>\n";

  // The contours, by marching squares between the points of the grid: a
  // segment across every square whose corners lie on both sides of the
  // threshold, its ends where the quantity, taken as linear along the
  // square's sides, meets it.
  for (std::size_t q = 0, c = 0; q < qs.size() && q < g.quantities.size(); ++q) {
    if (std::find(qs[q].limits.begin(), qs[q].limits.end(), rq.limit) == qs[q].limits.end()) continue;
    const std::vector<double>& v = g.quantities[q];
    const auto value = [&](int i, int j) {
      return v[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx + 1) + static_cast<std::size_t>(i)];
    };
    std::vector<segment>& segments = contours[c++].segments;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        if (!g.at(i, j).ok || !g.at(i + 1, j).ok || !g.at(i, j + 1).ok || !g.at(i + 1, j + 1).ok) continue;
        const int ci[4] = {i, i + 1, i + 1, i}, cj[4] = {j, j, j + 1, j + 1};
        std::vector<point> ends;
        for (int e = 0; e < 4; ++e) {
          const int f = (e + 1) % 4;
          const double v0 = value(ci[e], cj[e]), v1 = value(ci[f], cj[f]);
          if ((v0 > 0) == (v1 > 0)) continue;
          const double t = v0 / (v0 - v1);
          const double x0 = sweep_point(xr, ci[e]), x1 = sweep_point(xr, ci[f]);
          const double y0 = sweep_point(yr, cj[e]), y1 = sweep_point(yr, cj[f]);
          ends.push_back({x_position(x0 + (x1 - x0) * t), y_position(y0 + (y1 - y0) * t)});
        }
        for (std::size_t k = 0; k + 1 < ends.size(); k += 2) segments.push_back({ends[k], ends[k + 1]});
      }
  }
  std::size_t shown = 0;
  for (contour& c : contours) {
    if (c.segments.empty()) continue;
    c.tag = ++shown;
    for (const segment& sg : c.segments)
      c.path.append("M")
          .append(px(sg.a.x))
          .append(" ")
          .append(px(sg.a.y))
          .append(" L")
          .append(px(sg.b.x))
          .append(" ")
          .append(px(sg.b.y))
          .append(" ");
    c.path.pop_back();
  }

  // What the labels must keep clear of: every contour line, the plot's
  // edges, the season's own point.
  plot_obstacles ob;
  ob.plot = {a.left, a.top, a.right, a.bottom};
  for (const contour& c : contours) ob.lines.push_back(c.segments);
  const bool own_inside =
      rq.own_x >= xr.from && rq.own_x <= xr.to && rq.own_y >= yr.from && rq.own_y <= yr.to;
  const std::string own_text =
      "this season" + (rq.own_ok ? ": " + tidra::format_number(rq.own_limits.*lim->value) : std::string());
  point own{};
  box own_label{};
  bool own_left = false;
  double own_baseline = 0;
  if (own_inside) {
    own = {x_position(rq.own_x), y_position(rq.own_y)};
    ob.boxes.push_back({own.x - 7, own.y - 7, own.x + 7, own.y + 7});
    // The season's label beside its point, on the side with the most room.
    const double w = text_width(own_text, 12, true);
    double best = -1e300;
    for (const bool left : {false, true})
      for (const double dy : {-8.0, 16.0}) {
        const double x0 = left ? own.x - 10 - w : own.x + 10;
        const box b{x0 - 1.5, own.y + dy - 11, x0 + w + 1.5, own.y + dy + 3.5};
        const double room = room_of(b, ob);
        if (room > best + 0.5) {
          best = room;
          own_label = b;
          own_left = left;
          own_baseline = own.y + dy;
        }
      }
    ob.boxes.push_back(own_label);
  }

  // The tags: the most crowded contours (the fewest segments) first, each
  // where it meets nothing else, staggered along their lines.
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < contours.size(); ++k)
    if (contours[k].tag > 0) order.push_back(k);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
    return contours[l].segments.size() < contours[r].segments.size();
  });
  std::vector<tag_place> tags(contours.size());
  for (const std::size_t k : order) {
    tags[k] = place_tag(k, 0.3 + 0.2 * static_cast<double>((contours[k].tag - 1) % 3), ob);
    ob.circles.push_back({tags[k].centre, tag_radius});
  }

  std::string contour_marks, tag_marks;
  for (std::size_t k = 0; k < contours.size(); ++k) {
    const contour& c = contours[k];
    if (c.tag == 0) continue;
    const family_style fs = family_style_of(c.family);
    contour_marks += "<g class=\"contour\" data-name=\"" + xml_text(c.label) + "\" data-family=\"" +
                     std::to_string(static_cast<int>(c.family)) + "\">";
    contour_marks += "<path d=\"" + c.path + "\" stroke=\"" + fs.casing + "\" stroke-width=\"" +
                     px(2 * line_half_width) + "\"/><path d=\"" + c.path + "\" stroke=\"" + fs.colour +
                     "\" stroke-width=\"1.8\"" + dash_attribute(fs.dash) + "/></g>\n";
    const tag_place& t = tags[k];
    tag_marks += "<g class=\"contour-tag\" data-name=\"" + xml_text(c.label) + "\" data-x=\"" +
                 px(t.centre.x) + "\" data-y=\"" + px(t.centre.y) + "\">";
    if (t.beside) {
      const double d = std::hypot(t.centre.x - t.foot.x, t.centre.y - t.foot.y);
      const point edge{t.centre.x + (t.foot.x - t.centre.x) * tag_radius / d,
                       t.centre.y + (t.foot.y - t.centre.y) * tag_radius / d};
      tag_marks += "<path class=\"leader\" d=\"M" + px(edge.x) + " " + px(edge.y) + " L" + px(t.foot.x) +
                   " " + px(t.foot.y) + "\" stroke=\"#000000\" stroke-width=\"1.2\"/>";
    }
    tag_marks += "<circle cx=\"" + px(t.centre.x) + "\" cy=\"" + px(t.centre.y) + "\" r=\"" + px(tag_radius) +
                 "\" fill=\"" + fs.colour + "\" stroke=\"" + fs.casing +
                 "\" stroke-width=\"1.2\"/><text x=\"" + px(t.centre.x) + "\" y=\"" + px(t.centre.y + 4) +
                 "\" text-anchor=\"middle\" font-size=\"11\" font-weight=\"bold\" fill=\"" + fs.number +
                 "\">" + std::to_string(c.tag) + "</text></g>\n";
  }
  o += "<g id=\"" + id(st, "contours") + "\" clip-path=\"url(#" + id(st, "plot") +
       ")\" fill=\"none\" stroke-linecap=\"butt\">\n" + contour_marks + "</g>\n";
  o += "<g id=\"" + id(st, "contour-tags") + "\">\n" + tag_marks + "</g>\n";

  // The season's own point.
  if (own_inside) {
    o += "<g id=\"" + id(st, "own-point") + "\" data-x=\"" + px(own.x) + "\" data-y=\"" + px(own.y) + "\">";
    o += "<circle cx=\"" + px(own.x) + "\" cy=\"" + px(own.y) +
         "\" r=\"6\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"2\"/>";
    o += "<circle cx=\"" + px(own.x) + "\" cy=\"" + px(own.y) + "\" r=\"2\" fill=\"#000000\"/>";
    o += "<text x=\"" + px(own_left ? own.x - 10 : own.x + 10) + "\" y=\"" + px(own_baseline) + "\"" +
         (own_left ? " text-anchor=\"end\"" : "") +
         " font-weight=\"bold\" stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\">" +
         xml_text(own_text) + "</text></g>\n";
  }

  // Axes and ticks.
  o += "<g id=\"" + id(st, "axes") + "\" stroke=\"#222222\" stroke-width=\"1\" fill=\"none\">\n";
  o += "<rect x=\"" + px(a.left) + "\" y=\"" + px(a.top) + "\" width=\"" + px(a.right - a.left) +
       "\" height=\"" + px(a.bottom - a.top) + "\"/>\n";
  const std::vector<double> x_ticks =
      nice_ticks(xr.from, xr.to, std::max(3, static_cast<int>((a.right - a.left) / 70)));
  const std::vector<double> y_ticks =
      nice_ticks(yr.from, yr.to, std::max(3, static_cast<int>((a.bottom - a.top) / 45)));
  x_tick_marks(o, x_ticks, x_position, a);
  y_tick_marks(o, y_ticks, y_position, a);
  o += "</g>\n<g id=\"" + id(st, "tick-labels") + "\" fill=\"#222222\">\n";
  const double xs = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : xr.to - xr.from;
  const double ys = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : yr.to - yr.from;
  x_tick_labels(o, x_ticks, xs, x_position, a);
  y_tick_labels(o, y_ticks, ys, y_position, a);
  o += "</g>\n";
  const std::string x_label = st.x_label ? *st.x_label : default_x_label(rq.x, st.units);
  const std::string y_label = st.y_label ? *st.y_label : default_x_label(rq.y, st.units);
  axis_labels(o, st, a, x_label, y_label);

  // The colour scale and the legend of the contours, right of the plot.
  std::vector<std::string> notes;
  if (failed > 0)
    notes.push_back(std::to_string(failed) + " of " + std::to_string(g.cells.size()) +
                    " points could not be evaluated; the CSV names the cause.");
  if (!own_inside)
    notes.push_back("This season's " + rq.x.name + " and " + rq.y.name + ", " +
                    tidra::format_number(rq.own_x) + " and " + tidra::format_number(rq.own_y) +
                    ", lie outside the grid.");
  if (shown == 0) notes.push_back("No threshold of the rules is crossed on this grid.");
  std::vector<legend_contour> shown_contours;
  for (const contour& c : contours)
    if (c.tag > 0) shown_contours.push_back({c.label, c.family, c.tag});
  o += heat_map_legend(st, {a.right + 18, a.top, a.bottom, right_width,
                            lim->words + " (" + unit_words(unit_kind::mass, st.units) + ")", lo, hi,
                            shown_contours, failed > 0, notes});
  o += "</svg>\n";
  return o;
}

}  // namespace curve
