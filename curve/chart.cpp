#include "curve/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>

#include "outputs/number_format.h"

namespace curve {

namespace {

constexpr double width = 960;
constexpr double height = 600;
constexpr double plot_bottom = 526;
constexpr double legend_left = 708;
constexpr double label_row = 16;  // the height of a row of line labels above the plot
constexpr int max_label_rows = 4;

// A coordinate, to a hundredth of a pixel.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v + 0.0);
  return buf;
}

// The width of a text in a generic sans-serif face, about: wide enough that
// labels placed apart by it do not touch.
double text_width(const std::string& text, double size) {
  double n = 0;
  for (const char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) n += 1;  // one per UTF-8 character
  return n * size * 0.6;
}

struct series {
  const char* label;
  const char* colour;
  const char* dash;  // stroke-dasharray, "" for a solid line
  double stroke;
  double tidra::tac_limits::*value;
};

// Colours that stay apart also for colour-blind readers, and a dash pattern
// of each one's own, so that coinciding curves still show both.
const series all_series[] = {
    {"sardine TAC (TAC_s)", "#0072B2", "", 2.2, &tidra::tac_limits::TAC_s},
    {"initial anchovy TAC (TAC1_a)", "#E69F00", "", 5.0, &tidra::tac_limits::TAC1_a},
    {"revised anchovy TAC (TAC2_a)", "#009E73", "9 5", 2.4, &tidra::tac_limits::TAC2_a},
    {"final anchovy TAC (TAC3_a)", "#CC3311", "2 3", 2.4, &tidra::tac_limits::TAC3_a},
};

std::string unit_words(const std::string& unit) {
  if (unit == "numbers") return "in numbers";
  if (unit == "ratio") return "a ratio";
  return unit;
}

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
void place_labels(std::vector<line_label>& labels) {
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
  std::string s = buf;
  if (s.find_first_not_of("-0.") == std::string::npos) s = "0";  // no "-0"
  return s;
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

// Breaks a note into lines of at most `chars` characters, at blanks.
std::vector<std::string> wrap(const std::string& text, std::size_t chars) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > chars) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::string xml_text(const std::string& text) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  constexpr const char* replacement = "\xEF\xBF\xBD";
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      switch (b) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            out += replacement;
          else
            out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, its continuation
    // bytes checked, no overlong form, no surrogate, nothing above U+10FFFF.
    std::size_t len = 0;
    unsigned cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07u;
    }
    bool valid = len != 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80)
        valid = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    if (valid) {
      const unsigned least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      valid =
          cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
    }
    if (valid) {
      out.append(text, i, len);
      i += len;
    } else {
      out += replacement;
      ++i;
    }
  }
  return out;
}

namespace {

// The multiples of `step` within lo..hi.
std::vector<double> ticks_of(double lo, double hi, double step) {
  std::vector<double> ticks;
  const double slack = (hi - lo) * 1e-9;
  const double first = std::ceil((lo - slack) / step);
  const double last = std::floor((hi + slack) / step);
  for (double k = first; k <= last && ticks.size() < 100; k += 1) ticks.push_back(k * step + 0.0);
  return ticks;
}

}  // namespace

std::vector<double> nice_ticks(double lo, double hi, int target) {
  if (!(hi > lo) || !std::isfinite(hi - lo)) return {};
  return ticks_of(lo, hi, tick_step(lo, hi, target));
}

double x_position(const sweep_range& range, double x) {
  return plot_left + (x - range.from) / (range.to - range.from) * (plot_right - plot_left);
}

std::string chart_svg(const chart_request& rq) {
  const sweep_range& range = rq.range;
  const std::string& name = rq.input.name;
  const bool own_inside = rq.own_value >= range.from && rq.own_value <= range.to;

  // The value axis: from 0, or below when a TAC is negative, to above the
  // largest TAC, at round ticks.
  double lo = 0, hi = 0;
  std::size_t failed = 0;
  for (const step& st : rq.steps) {
    if (!st.ok) {
      ++failed;
      continue;
    }
    for (const series& s : all_series) {
      lo = std::min(lo, st.limits.*s.value);
      hi = std::max(hi, st.limits.*s.value);
    }
  }
  if (rq.own_ok && own_inside)
    for (const series& s : all_series) {
      lo = std::min(lo, rq.own_limits.*s.value);
      hi = std::max(hi, rq.own_limits.*s.value);
    }
  if (!(hi > lo)) hi = lo + 1;
  const double y_step = tick_step(lo, hi, 10);
  const double y_lo = std::floor(lo / y_step) * y_step;
  const double y_hi = std::ceil(hi / y_step) * y_step;

  // The labelled lines: the thresholds inside the sweep, and the season's value.
  std::vector<line_label> labels;
  std::vector<std::string> outside;
  for (const threshold& t : rq.thresholds) {
    const std::string text = t.label + " = " + tidra::format_number(t.x);
    if (t.x < range.from || t.x > range.to) {
      outside.push_back(text);
      continue;
    }
    labels.push_back({text, x_position(range, t.x), text_width(text, 12)});
  }
  const std::size_t threshold_labels = labels.size();
  if (own_inside) {
    const std::string text = "this season: " + tidra::format_number(rq.own_value);
    labels.push_back({text, x_position(range, rq.own_value), text_width(text, 12)});
  }
  place_labels(labels);
  int rows = 0;
  for (const line_label& l : labels) rows = std::max(rows, l.row + 1);
  const double plot_top = 66 + rows * label_row + 16;
  const auto y_position = [&](double v) {
    return plot_bottom - (v - y_lo) / (y_hi - y_lo) * (plot_bottom - plot_top);
  };

  std::string o;
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" + px(height) +
       "\" viewBox=\"0 0 960 600\" font-family=\"sans-serif\" font-size=\"12\">\n";
  o += "<title>" + xml_text("The four TACs against " + name + ", working directory " + rq.directory) +
       "</title>\n";
  o += "<rect width=\"960\" height=\"600\" fill=\"#ffffff\"/>\n";
  o += "<defs><clipPath id=\"plot\"><rect x=\"" + px(plot_left) + "\" y=\"" + px(plot_top - 3) +
       "\" width=\"" + px(plot_right - plot_left) + "\" height=\"" + px(plot_bottom - plot_top + 6) +
       "\"/></clipPath></defs>\n";

  // Title.
  o += "<text x=\"" + px(plot_left) + "\" y=\"28\" font-size=\"18\" font-weight=\"bold\">" +
       xml_text("The four TACs against " + name) + "</text>\n";
  o += "<text x=\"" + px(plot_left) + "\" y=\"50\" font-size=\"13\" fill=\"#444444\">" +
       xml_text("working directory " + rq.directory + "; every other input as it has them") + "</text>\n";

  // Grid and axes.
  o += "<g id=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\">\n";
  const std::vector<double> y_ticks = ticks_of(y_lo, y_hi, y_step);
  const std::vector<double> x_ticks = nice_ticks(range.from, range.to, 8);
  for (const double v : y_ticks)
    o += "<line x1=\"" + px(plot_left) + "\" y1=\"" + px(y_position(v)) + "\" x2=\"" + px(plot_right) +
         "\" y2=\"" + px(y_position(v)) + "\"/>\n";
  for (const double v : x_ticks)
    o += "<line x1=\"" + px(x_position(range, v)) + "\" y1=\"" + px(plot_top) + "\" x2=\"" +
         px(x_position(range, v)) + "\" y2=\"" + px(plot_bottom) + "\"/>\n";
  o += "</g>\n";
  o += "<g id=\"axes\" stroke=\"#222222\" stroke-width=\"1\">\n";
  o += "<line x1=\"" + px(plot_left) + "\" y1=\"" + px(plot_bottom) + "\" x2=\"" + px(plot_right) +
       "\" y2=\"" + px(plot_bottom) + "\"/>\n";
  o += "<line x1=\"" + px(plot_left) + "\" y1=\"" + px(plot_top) + "\" x2=\"" + px(plot_left) + "\" y2=\"" +
       px(plot_bottom) + "\"/>\n";
  for (const double v : y_ticks)
    o += "<line x1=\"" + px(plot_left - 5) + "\" y1=\"" + px(y_position(v)) + "\" x2=\"" + px(plot_left) +
         "\" y2=\"" + px(y_position(v)) + "\"/>\n";
  for (const double v : x_ticks)
    o += "<line x1=\"" + px(x_position(range, v)) + "\" y1=\"" + px(plot_bottom) + "\" x2=\"" +
         px(x_position(range, v)) + "\" y2=\"" + px(plot_bottom + 5) + "\"/>\n";
  o += "</g>\n";
  o += "<g id=\"tick-labels\" fill=\"#222222\">\n";
  for (const double v : y_ticks)
    o += "<text x=\"" + px(plot_left - 8) + "\" y=\"" + px(y_position(v) + 4) + "\" text-anchor=\"end\">" +
         xml_text(tick_label(v, y_step)) + "</text>\n";
  const double x_tick_step = x_ticks.size() > 1 ? x_ticks[1] - x_ticks[0] : range.to - range.from;
  for (const double v : x_ticks)
    o += "<text x=\"" + px(x_position(range, v)) + "\" y=\"" + px(plot_bottom + 19) +
         "\" text-anchor=\"middle\">" + xml_text(tick_label(v, x_tick_step)) + "</text>\n";
  o += "</g>\n";
  o += "<text id=\"x-label\" x=\"" + px((plot_left + plot_right) / 2) + "\" y=\"" + px(plot_bottom + 46) +
       "\" text-anchor=\"middle\" font-size=\"13\">" +
       xml_text(name + ": " + rq.input.description + " (" + unit_words(rq.input.unit) + ")") + "</text>\n";
  o += "<text id=\"y-label\" transform=\"translate(24 " + px((plot_top + plot_bottom) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\" font-size=\"13\">TAC (as in the input files)</text>\n";

  // The vertical lines with their labels above the plot.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const line_label& l = labels[i];
    const bool own = i >= threshold_labels;
    const double baseline = plot_top - 14 - l.row * label_row;
    o += std::string("<g class=\"") + (own ? "own-value" : "threshold") + "\" data-x=\"" + px(l.x) + "\">";
    o += "<line x1=\"" + px(l.x) + "\" y1=\"" + px(plot_bottom) + "\" x2=\"" + px(l.x) + "\" y2=\"" +
         px(baseline - 10) + "\" stroke=\"" + (own ? "#000000" : "#666666") + "\" stroke-width=\"" +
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
  // for any viewer.
  o += "<g id=\"curves\" clip-path=\"url(#plot)\" fill=\"none\" stroke-linejoin=\"round\">\n";
  for (const series& s : all_series) {
    std::string path, dots;
    for (std::size_t i = 0; i < rq.steps.size();) {
      if (!rq.steps[i].ok) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < rq.steps.size() && rq.steps[end].ok) ++end;
      const auto at = [&](std::size_t k) {
        return std::pair{x_position(range, rq.steps[k].x), y_position(rq.steps[k].limits.*s.value)};
      };
      if (end - i == 1) {
        const auto [x, y] = at(i);
        dots += "<circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"2.5\" fill=\"" + s.colour +
                "\" stroke=\"none\"/>";
        i = end;
        continue;
      }
      bool first = true;
      for (std::size_t k = i; k < end;) {
        const double bucket = std::floor((at(k).first - plot_left) * 4);
        std::size_t last = k, low = k, high = k;
        while (last + 1 < end && std::floor((at(last + 1).first - plot_left) * 4) == bucket) {
          ++last;
          if (at(last).second > at(low).second) low = last;  // pixels grow downwards
          if (at(last).second < at(high).second) high = last;
        }
        std::vector<std::size_t> keep = {k, low, high, last};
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
    o += std::string("<g class=\"series\" data-name=\"") + s.label + "\">";
    if (!path.empty())
      o += std::string("<path d=\"") + path + "\" stroke=\"" + s.colour + "\" stroke-width=\"" +
           px(s.stroke) + "\"" + (*s.dash ? std::string(" stroke-dasharray=\"") + s.dash + "\"" : "") +
           (s.stroke > 4 ? " stroke-opacity=\"0.55\"" : "") + "/>";
    o += dots + "</g>\n";
  }
  o += "</g>\n";

  // The season's own TACs on the curves.
  if (rq.own_ok && own_inside) {
    o += "<g id=\"own-limits\">";
    for (const series& s : all_series)
      o += "<circle cx=\"" + px(x_position(range, rq.own_value)) + "\" cy=\"" +
           px(y_position(rq.own_limits.*s.value)) + "\" r=\"4\" fill=\"" + s.colour +
           "\" stroke=\"#ffffff\" stroke-width=\"1.2\"/>";
    o += "</g>\n";
  }

  // The steps that could not be evaluated, as crosses under the axis.
  if (failed > 0) {
    o += "<g id=\"failed-steps\" stroke=\"#B00020\" stroke-width=\"1.3\">";
    double drawn = -1;
    for (const step& st : rq.steps) {
      if (st.ok) continue;
      const double x = x_position(range, st.x);
      if (drawn >= 0 && x - drawn < 1) continue;  // one cross a pixel
      drawn = x;
      o += "<path d=\"M" + px(x - 3) + " " + px(plot_bottom - 3) + " L" + px(x + 3) + " " +
           px(plot_bottom + 3) + " M" + px(x - 3) + " " + px(plot_bottom + 3) + " L" + px(x + 3) + " " +
           px(plot_bottom - 3) + "\"/>";
    }
    o += "</g>\n";
  }

  // Legend.
  double ly = plot_top + 6;
  std::string legend;
  for (const series& s : all_series) {
    ly += 20;
    legend += "<line x1=\"" + px(legend_left + 10) + "\" y1=\"" + px(ly - 4) + "\" x2=\"" +
              px(legend_left + 48) + "\" y2=\"" + px(ly - 4) + "\" stroke=\"" + s.colour +
              "\" stroke-width=\"" + px(s.stroke) + "\"" +
              (*s.dash ? std::string(" stroke-dasharray=\"") + s.dash + "\"" : "") +
              (s.stroke > 4 ? " stroke-opacity=\"0.55\"" : "") + "/>";
    legend += "<text x=\"" + px(legend_left + 56) + "\" y=\"" + px(ly) + "\">" + s.label + "</text>\n";
  }
  ly += 26;
  legend += "<line x1=\"" + px(legend_left + 29) + "\" y1=\"" + px(ly - 13) + "\" x2=\"" +
            px(legend_left + 29) + "\" y2=\"" + px(ly + 3) +
            "\" stroke=\"#666666\" stroke-width=\"1.2\" stroke-dasharray=\"5 4\"/>";
  legend += "<text x=\"" + px(legend_left + 56) + "\" y=\"" + px(ly) + "\">threshold of the rules</text>\n";
  ly += 22;
  legend += "<line x1=\"" + px(legend_left + 29) + "\" y1=\"" + px(ly - 13) + "\" x2=\"" +
            px(legend_left + 29) + "\" y2=\"" + px(ly + 3) + "\" stroke=\"#000000\" stroke-width=\"1.4\"/>";
  legend += "<circle cx=\"" + px(legend_left + 29) + "\" cy=\"" + px(ly - 5) +
            "\" r=\"4\" fill=\"#555555\" stroke=\"#ffffff\" stroke-width=\"1.2\"/>";
  legend += "<text x=\"" + px(legend_left + 56) + "\" y=\"" + px(ly) + "\">" +
            "this season&apos;s value, its TACs</text>\n";
  if (failed > 0) {
    ly += 22;
    legend += "<path d=\"M" + px(legend_left + 26) + " " + px(ly - 8) + " L" + px(legend_left + 32) + " " +
              px(ly - 2) + " M" + px(legend_left + 26) + " " + px(ly - 2) + " L" + px(legend_left + 32) +
              " " + px(ly - 8) + "\" stroke=\"#B00020\" stroke-width=\"1.3\"/>";
    legend +=
        "<text x=\"" + px(legend_left + 56) + "\" y=\"" + px(ly) + "\">step not evaluated (a gap)</text>\n";
  }
  std::vector<std::string> notes;
  if (failed > 0)
    notes.push_back(std::to_string(failed) + " of " + std::to_string(rq.steps.size()) +
                    " steps could not be evaluated; the CSV names the cause.");
  if (!own_inside)
    notes.push_back("This season's " + name + ", " + tidra::format_number(rq.own_value) +
                    ", lies outside the sweep.");
  if (!outside.empty()) {
    std::string list;
    for (const auto& t : outside) list += (list.empty() ? "" : ", ") + t;
    notes.push_back("Outside the sweep: " + list + ".");
  }
  if (rq.thresholds.empty() && !rq.input.note.empty()) notes.push_back(rq.input.note);
  ly += 12;
  for (const std::string& note : notes) {
    ly += 6;
    legend += "<text class=\"note\" font-size=\"11\" fill=\"#444444\">";
    for (const std::string& line : wrap(note, 36)) {
      ly += 15;
      legend +=
          "<tspan x=\"" + px(legend_left + 10) + "\" y=\"" + px(ly) + "\">" + xml_text(line) + "</tspan>";
    }
    legend += "</text>\n";
  }
  o += "<g id=\"legend\">\n<rect x=\"" + px(legend_left) + "\" y=\"" + px(plot_top) + "\" width=\"" +
       px(width - legend_left - 8) + "\" height=\"" + px(ly - plot_top + 12) +
       "\" fill=\"#ffffff\" stroke=\"#cccccc\"/>\n" + legend + "</g>\n";
  o += "</svg>\n";
  return o;
}

}  // namespace curve
