// The words and the frame of tidra-curve's charts: how wide a text is set,
// the words of units, titles and limits, the limits' styles, and the
// opening, the title and the fitting of texts that every chart shares. The
// chart of curves is curve/lines.cpp, the heat map curve/heat_map.cpp, their
// axes and legends curve/axes.cpp and curve/legend.cpp.
#include "curve/chart.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "curve/chart_parts.h"
#include "curve/table.h"

namespace curve {

namespace {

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

namespace parts {

// A coordinate, to a hundredth of a pixel.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v + 0.0);
  return buf;
}

// The font size at which a text fits in `room` pixels: `size`, or smaller.
double fitting_size(const std::string& text, double size, double room, bool bold) {
  const double w = text_width(text, size, bold);
  return w <= room ? size : std::max(8.0, size * room / w);
}

// Breaks a text into lines no wider than `width` pixels at `size`, at
// blanks (a word wider than that stands on a line of its own).
std::vector<std::string> wrap_to_width(const std::string& text, double size, double width, bool bold) {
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
                                                      bool bold) {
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

}  // namespace parts

using namespace parts;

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

}  // namespace curve
