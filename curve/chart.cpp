#include "curve/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>

#include "curve/table.h"
#include "tidra/format.h"

namespace curve {

namespace {

constexpr double label_row = 16;  // the height of a row of line labels above the plot
constexpr int max_label_rows = 4;
constexpr double left_margin = 84;

// A coordinate, to a hundredth of a pixel.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v + 0.0);
  return buf;
}

// The advance widths of the printable ASCII characters, from ' ' to '~', in
// thousandths of the font size: those of DejaVu Sans, regular and bold, the
// widest of the common sans-serif faces (the one rsvg-convert and Chromium
// take for "sans-serif" on Debian; Liberation Sans, Arial and Helvetica are
// narrower), so that texts placed apart by these widths do not touch in any.
constexpr short regular_widths[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361,  318, 337, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632,
    575, 775, 752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635,  611, 732, 684, 989, 685,
    611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352,  635, 634, 278, 278, 579,
    278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592,  525, 636, 337, 636, 838};
constexpr short bold_widths[95] = {
    348, 456,  521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415,  380, 365, 696, 696,  696,
    696, 696,  696, 696, 696, 696,  696, 400, 400, 838, 838, 838, 580, 1000, 774, 762, 734, 830,  683,
    683, 821,  837, 372, 372, 775,  637, 995, 837, 850, 733, 850, 770, 720,  682, 812, 774, 1103, 771,
    724, 725,  457, 365, 457, 838,  500, 500, 675, 716, 593, 716, 678, 435,  716, 712, 343, 343,  665,
    343, 1042, 712, 687, 716, 716,  493, 595, 478, 712, 652, 924, 645, 652,  582, 712, 365, 712,  838};

}  // namespace

double text_width(const std::string& text, double size, bool bold) {
  const short* const widths = bold ? bold_widths : regular_widths;
  double thousandths = 0;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F)
      thousandths += widths[b - 0x20];
    else if ((b & 0xC0) != 0x80)
      thousandths += 1000;  // any other character (its lead byte) as wide as the widest: an em
  }
  return thousandths * size / 1000;
}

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

// The font size at which a text fits in `room` pixels: `size`, or smaller.
double fitting_size(const std::string& text, double size, double room, bool bold = false) {
  const double w = text_width(text, size, bold);
  return w <= room ? size : std::max(8.0, size * room / w);
}

// Breaks a text into lines no wider than `width` pixels at `size`, at
// blanks (a word wider than that stands on a line of its own).
std::vector<std::string> wrap_to_width(const std::string& text, double size, double width,
                                       bool bold = false) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && text_width(line + " " + word, size, bold) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A text on at most two lines of at most `room` pixels: at `size` when it
// fits so, else at the largest size down to 8 at which it does; the lines and
// the size.
std::pair<std::vector<std::string>, double> two_lines(const std::string& text, double size, double room,
                                                      bool bold = false) {
  for (double s = size; s >= 8; s -= 0.5) {
    std::vector<std::string> lines = wrap_to_width(text, s, room, bold);
    if (lines.size() == 2) {
      // The two lines as even as they go, rather than a full line and a word.
      double longest = std::max(text_width(lines[0], s, bold), text_width(lines[1], s, bold));
      for (std::size_t cut = text.find(' '); cut != std::string::npos; cut = text.find(' ', cut + 1)) {
        const std::string first = text.substr(0, cut), second = text.substr(cut + 1);
        const double w = std::max(text_width(first, s, bold), text_width(second, s, bold));
        if (w < longest) {
          longest = w;
          lines = {first, second};
        }
      }
    }
    if (lines.size() <= 2) {
      double fit = s;
      for (const std::string& line : lines) fit = std::min(fit, fitting_size(line, s, room, bold));
      return {lines, fit};
    }
  }
  // Too long for two lines even at 8 pixels: cut in the middle, each half as small as it must be.
  const std::size_t cut = text.find(' ', text.size() / 2);
  std::vector<std::string> lines = {text.substr(0, cut)};
  if (cut != std::string::npos) lines.push_back(text.substr(cut + 1));
  double fit = 8;
  for (const std::string& line : lines) fit = std::min(fit, fitting_size(line, 8, room, bold));
  return {lines, fit};
}

// The colours of the limits: apart for colour-blind readers (after Okabe
// and Ito, and Tol), each at least 3 : 1 against white, with a dash pattern
// of each one's own, so that coinciding curves still show both.
struct limit_style {
  const char* name;
  line_style style;
};
const limit_style limit_styles[] = {
    {"TAC_s", {"#0072B2", "", 2.4}},
    {"TAC1_a", {"#D55E00", "", 3.6}},
    {"TAC2_a", {"#009E73", "9 5", 2.4}},
    {"TAC3_a", {"#882255", "2.5 2.5", 2.6}},
    {"TAC_add_a", {"#000000", "10 3 2 3", 1.8}},
    {"TAB1", {"#888822", "", 2.4}},
    {"TAB2", {"#117733", "9 5", 2.4}},
    {"TAB3", {"#AA4499", "2.5 2.5", 2.6}},
    {"TAB_add", {"#666666", "10 3 2 3", 1.8}},
};

std::string dash_attribute(const char* dash) {
  return *dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : std::string();
}

std::string lower_first(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}
std::string upper_first(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::vector<const limit*> chosen_limits(const std::vector<std::string>& names) {
  std::vector<const limit*> out;
  for (const std::string& n : names.empty() ? default_limits() : names)
    if (const limit* l = find_limit(n)) out.push_back(l);
  return out;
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

std::string subtitle_of(const chart_style& style, const std::string& held) {
  if (style.subtitle) return *style.subtitle;
  if (!style.directory.empty()) return "working directory " + style.directory + "; " + held;
  return upper_first(held);
}

std::string id(const chart_style& style, const std::string& name) {
  return style.id_prefix + name;
}

std::string svg_open(const chart_style& style, const std::string& title) {
  std::string o;
  if (style.standalone) o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string w = shortest(style.width), h = shortest(style.height);
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " +
       w + " " + h + "\" font-family=\"'DejaVu Sans', Verdana, sans-serif\" font-size=\"12\" role=\"img\">\n";
  o += "<title>" + xml_text(title) + "</title>\n";
  o += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  return o;
}

// The title and the subtitle: the title on one line at 18 pixels when it
// fits, else on two at 16 (smaller when the longer still does not fit).
struct header {
  std::vector<std::string> title_lines;
  double title_size = 18;
  std::string subtitle;
  double bottom = 0;  // the first free row below them
};

header header_of(const chart_style& style, const std::string& title, const std::string& subtitle) {
  header h;
  h.subtitle = subtitle;
  const double room = style.width - left_margin - 8;
  if (text_width(title, 18, true) <= room) {
    h.title_lines = {title};
  } else {
    std::tie(h.title_lines, h.title_size) = two_lines(title, 16, room, true);
  }
  const double last_title = 28 + 20 * static_cast<double>(h.title_lines.size() - 1);
  h.bottom = (subtitle.empty() ? last_title : last_title + 22) + 16;
  return h;
}

std::string title_block(const chart_style& style, const header& h) {
  const double room = style.width - left_margin - 8;
  std::string o =
      "<text id=\"" + id(style, "title") + "\" font-size=\"" + px(h.title_size) + "\" font-weight=\"bold\">";
  for (std::size_t i = 0; i < h.title_lines.size(); ++i)
    o += "<tspan x=\"" + px(left_margin) + "\" y=\"" + px(28 + 20 * static_cast<double>(i)) + "\">" +
         xml_text(h.title_lines[i]) + (i + 1 < h.title_lines.size() ? " " : "") + "</tspan>";
  o += "</text>\n";
  if (!h.subtitle.empty())
    o += "<text id=\"" + id(style, "subtitle") + "\" x=\"" + px(left_margin) + "\" y=\"" + px(h.bottom - 16) +
         "\" font-size=\"" + px(fitting_size(h.subtitle, 13, room)) + "\" fill=\"#444444\">" +
         xml_text(h.subtitle) + "</text>\n";
  return o;
}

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

// The notes of a legend, wrapped to its width, from `y` on; returns the
// markup and moves `y` below it.
std::string notes_block(const std::vector<std::string>& notes, double left, double width, double& y) {
  std::string o;
  for (const std::string& note : notes) {
    y += 6;
    o += "<text class=\"note\" font-size=\"11\" fill=\"#444444\">";
    for (const std::string& line : wrap_to_width(note, 11, width - 20)) {
      y += 15;
      o += "<tspan x=\"" + px(left + 10) + "\" y=\"" + px(y) + "\">" + xml_text(line) + "</tspan>";
    }
    o += "</text>\n";
  }
  return o;
}

}  // namespace

std::string unit_words(unit_kind unit, const std::string& units) {
  switch (unit) {
    case unit_kind::mass:
      return units.empty() ? "as in the input files" : units;
    case unit_kind::numbers:
      return "numbers";
    case unit_kind::months:
      return "months";
    case unit_kind::ratio:
      return "ratio";
    case unit_kind::fraction:
      return "fraction";
    case unit_kind::factor:
      return "factor";
    case unit_kind::weight:
      return "weight, as in the input files";
    case unit_kind::year:
      return "year";
  }
  return "";
}

std::string default_title(const std::vector<std::string>& names, const swept_input& input,
                          const swept_input* by) {
  const std::vector<const limit*> limits = chosen_limits(names);
  std::string what;
  bool all_tabs = limits.size() > 1, all_anchovy_tacs = limits.size() > 1;
  for (const limit* l : limits) {
    all_tabs = all_tabs && l->tab;
    all_anchovy_tacs = all_anchovy_tacs && !l->tab && l->name != "TAC_s";
  }
  if (names.empty() || names == default_limits()) {
    what = "Sardine and anchovy TACs";
  } else if (all_tabs) {
    what = "Sardine TABs";
  } else if (all_anchovy_tacs) {
    what = "Anchovy TACs";
  } else {
    for (std::size_t i = 0; i < limits.size(); ++i) {
      if (i > 0) what += i + 1 == limits.size() ? " and " : ", ";
      what += i == 0 ? limits[i]->words : lower_first(limits[i]->words);
    }
  }
  if (by != nullptr) return what + " over " + title_words(input) + " and " + title_words(*by);
  return what + " against " + title_words(input);
}

line_style style_of(const std::string& name) {
  for (const limit_style& s : limit_styles)
    if (name == s.name) return s.style;
  return {"#000000", "", 2};
}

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

namespace {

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

double x_at(const plot_area& a, const sweep_range& r, double x) {
  return a.left + (x - r.from) / (r.to - r.from) * (a.right - a.left);
}

const char* const threshold_words = "threshold of the rules";
const char* const own_words = "this season";
const char* const failed_words = "step not evaluated (a gap)";

line_layout layout_of(const chart_request& rq) {
  line_layout lay;
  const chart_style& st = rq.style;
  const sweep_range& range = rq.range;
  lay.limits = chosen_limits(st.limits);
  lay.own_inside = rq.own_value >= range.from && rq.own_value <= range.to;
  // The legend as wide as its widest entry: the line's sample, the text, a
  // margin on each side.
  double widest = std::max(text_width(own_words, 12), text_width(threshold_words, 12));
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
    const std::string text = "this season: " + tidra::format_number(rq.own_value);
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
  const double ll = lay.legend_left;
  double ly = a.top + 6;
  std::string legend;
  for (const limit* lim : lay.limits) {
    const line_style ls = style_of(lim->name);
    ly += 20;
    legend += "<line x1=\"" + px(ll + 10) + "\" y1=\"" + px(ly - 4) + "\" x2=\"" + px(ll + 48) + "\" y2=\"" +
              px(ly - 4) + "\" stroke=\"" + ls.colour + "\" stroke-width=\"" + px(ls.stroke) + "\"" +
              dash_attribute(ls.dash) + "/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
              px(fitting_size(lim->words, 12, lay.legend_width - 62)) + "\">" + xml_text(lim->words) +
              "</text>\n";
  }
  ly += 4;
  if (lay.threshold_labels > 0) {  // only where a threshold is drawn
    ly += 22;
    legend += "<line x1=\"" + px(ll + 29) + "\" y1=\"" + px(ly - 13) + "\" x2=\"" + px(ll + 29) + "\" y2=\"" +
              px(ly + 3) + "\" stroke=\"#555555\" stroke-width=\"1.2\" stroke-dasharray=\"5 4\"/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
              px(fitting_size(threshold_words, 12, lay.legend_width - 62)) + "\">" +
              xml_text(threshold_words) + "</text>\n";
  }
  ly += 22;
  legend += "<line x1=\"" + px(ll + 29) + "\" y1=\"" + px(ly - 13) + "\" x2=\"" + px(ll + 29) + "\" y2=\"" +
            px(ly + 3) + "\" stroke=\"#000000\" stroke-width=\"1.4\"/>";
  legend += "<circle cx=\"" + px(ll + 29) + "\" cy=\"" + px(ly - 5) +
            "\" r=\"4.5\" fill=\"#555555\" stroke=\"#ffffff\" stroke-width=\"1.4\"/>";
  legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
            px(fitting_size(own_words, 12, lay.legend_width - 62)) + "\">" + xml_text(own_words) +
            "</text>\n";
  if (failed > 0) {
    ly += 22;
    legend += "<path d=\"M" + px(ll + 26) + " " + px(ly - 8) + " L" + px(ll + 32) + " " + px(ly - 2) + " M" +
              px(ll + 26) + " " + px(ly - 2) + " L" + px(ll + 32) + " " + px(ly - 8) +
              "\" stroke=\"#B00020\" stroke-width=\"1.3\"/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
              px(fitting_size(failed_words, 12, lay.legend_width - 62)) + "\">" + xml_text(failed_words) +
              "</text>\n";
  }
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
  ly += 12;
  legend += notes_block(notes, ll, lay.legend_width, ly);
  o += "<g id=\"" + id(st, "legend") + "\">\n<rect x=\"" + px(ll) + "\" y=\"" + px(a.top) + "\" width=\"" +
       px(lay.legend_width) + "\" height=\"" + px(ly - a.top + 12) +
       "\" fill=\"#ffffff\" stroke=\"#cccccc\"/>\n" + legend + "</g>\n";
  o += "</svg>\n";
  return o;
}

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

// How each family of contours is drawn: a line in its colour and dashes
// over a casing of the opposite lightness, so that it shows on the dark
// cells and on the light ones; its numbered tags filled in the same colour.
// The four keep apart in colour (white, orange, sky blue, black: apart for
// colour-blind readers too) and in dashes.
struct family_style {
  const char* colour;
  const char* casing;
  const char* dash;
  const char* number;  // the colour of the number on the tag
};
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

constexpr double line_half_width = 1.8;  // of a contour's casing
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
      c.path += "M" + px(sg.a.x) + " " + px(sg.a.y) + " L" + px(sg.b.x) + " " + px(sg.b.y) + " ";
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

  // The colour scale and the legend of the contours, right of the plot,
  // down to the foot of the chart: the rows closer together and the scale
  // shorter where there are many.
  const double ll = a.right + 18;
  std::string legend;
  double ly = a.top;
  const std::string scale_title = lim->words + " (" + unit_words(unit_kind::mass, st.units) + ")";
  const auto [title_lines, title_size] = two_lines(scale_title, 12, right_width, true);
  legend += "<text font-weight=\"bold\" font-size=\"" + px(title_size) + "\">";
  for (std::size_t i = 0; i < title_lines.size(); ++i)
    legend += "<tspan x=\"" + px(ll) + "\" y=\"" + px(ly + 12 + static_cast<double>(i) * (title_size + 2)) +
              "\">" + xml_text(title_lines[i]) + (i + 1 < title_lines.size() ? " " : "") + "</tspan>";
  legend += "</text>\n";
  std::vector<std::string> notes;
  if (failed > 0)
    notes.push_back(std::to_string(failed) + " of " + std::to_string(g.cells.size()) +
                    " points could not be evaluated; the CSV names the cause.");
  if (!own_inside)
    notes.push_back("This season's " + rq.x.name + " and " + rq.y.name + ", " +
                    tidra::format_number(rq.own_x) + " and " + tidra::format_number(rq.own_y) +
                    ", lie outside the grid.");
  if (shown == 0) notes.push_back("No threshold of the rules is crossed on this grid.");
  double notes_height = 0;
  for (const std::string& note : notes)
    notes_height += 6 + 15 * static_cast<double>(wrap_to_width(note, 11, right_width - 10).size());
  std::size_t rows = 1 + (failed > 0 ? 1 : 0), gaps = 1;
  {
    const contour* previous = nullptr;
    for (const contour& c : contours) {
      if (c.tag == 0) continue;
      ++rows;
      if (previous != nullptr && previous->family != c.family) ++gaps;
      previous = &c;
    }
  }
  const double bar_top = ly + 12 + 14 * static_cast<double>(title_lines.size());
  const double room = st.height - 8 - bar_top - 16 - 6 - notes_height;
  double pitch = 22, gap = 6;
  if (room - 60 < static_cast<double>(rows) * pitch + static_cast<double>(gaps) * gap) {
    gap = 3;
    pitch = std::max(15.0, (room - 60 - static_cast<double>(gaps) * gap) / static_cast<double>(rows));
  }
  const double rows_height = static_cast<double>(rows) * pitch + static_cast<double>(gaps) * gap;
  const double bar_height = std::clamp(std::min(a.bottom + 40, st.height - 8) - bar_top - 16 - rows_height -
                                           (notes.empty() ? 0 : 6 + notes_height),
                                       60.0, 200.0);
  const double tag_r = std::min(7.0, pitch / 2 - 0.5);
  legend += "<rect x=\"" + px(ll) + "\" y=\"" + px(bar_top) + "\" width=\"18\" height=\"" + px(bar_height) +
            "\" fill=\"url(#" + id(st, "scale") + ")\" stroke=\"#222222\" stroke-width=\"0.8\"/>\n";
  const std::vector<double> v_ticks = nice_ticks(lo, hi, std::clamp(static_cast<int>(bar_height / 30), 3, 6));
  const double vs = v_ticks.size() > 1 ? v_ticks[1] - v_ticks[0] : hi - lo;
  for (const double v : v_ticks) {
    const double y = bar_top + bar_height - fraction(v) * bar_height;
    legend += "<line x1=\"" + px(ll + 18) + "\" y1=\"" + px(y) + "\" x2=\"" + px(ll + 23) + "\" y2=\"" +
              px(y) + "\" stroke=\"#222222\"/><text x=\"" + px(ll + 27) + "\" y=\"" + px(y + 4) + "\">" +
              xml_text(tick_label(v, vs)) + "</text>\n";
  }
  ly = bar_top + bar_height + 16;
  // One row a contour, the families in their order, a little apart.
  const contour* previous = nullptr;
  for (const contour& c : contours) {
    if (c.tag == 0) continue;
    const family_style fs = family_style_of(c.family);
    ly += previous != nullptr && previous->family != c.family ? pitch + gap : pitch;
    previous = &c;
    legend +=
        "<g class=\"legend-contour\" data-family=\"" + std::to_string(static_cast<int>(c.family)) + "\">";
    legend += "<circle cx=\"" + px(ll + 8) + "\" cy=\"" + px(ly - 4) + "\" r=\"" + px(tag_r) + "\" fill=\"" +
              fs.colour + "\" stroke=\"" + fs.casing + "\" stroke-width=\"1.2\"/><text x=\"" + px(ll + 8) +
              "\" y=\"" + px(ly) + "\" text-anchor=\"middle\" font-size=\"10\" font-weight=\"bold\" fill=\"" +
              fs.number + "\">" + std::to_string(c.tag) + "</text>";
    const std::string sample = "M" + px(ll + 18) + " " + px(ly - 4) + " L" + px(ll + 44) + " " + px(ly - 4);
    legend += "<path d=\"" + sample + "\" stroke=\"" + fs.casing + "\" stroke-width=\"" +
              px(2 * line_half_width) + "\"/><path d=\"" + sample + "\" stroke=\"" + fs.colour +
              "\" stroke-width=\"1.8\"" + dash_attribute(fs.dash) + "/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\" font-size=\"" +
              px(fitting_size(c.label, 12, right_width - 56)) + "\">" + xml_text(c.label) + "</text></g>\n";
  }
  ly += pitch + gap;
  legend += "<circle cx=\"" + px(ll + 31) + "\" cy=\"" + px(ly - 4) +
            "\" r=\"6\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"2\"/><circle cx=\"" + px(ll + 31) +
            "\" cy=\"" + px(ly - 4) + "\" r=\"2\" fill=\"#000000\"/>";
  legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\">this season</text>\n";
  if (failed > 0) {
    ly += pitch;
    legend += "<rect x=\"" + px(ll + 23) + "\" y=\"" + px(ly - 10) +
              "\" width=\"16\" height=\"12\" fill=\"#c8c8c8\" stroke=\"#222222\" stroke-width=\"0.8\"/>";
    legend += "<text x=\"" + px(ll + 56) + "\" y=\"" + px(ly) + "\">not evaluated</text>\n";
  }
  ly += 6;
  legend += notes_block(notes, ll - 10, right_width + 10, ly);
  o += "<g id=\"" + id(st, "legend") + "\">\n" + legend + "</g>\n";
  o += "</svg>\n";
  return o;
}

}  // namespace curve
