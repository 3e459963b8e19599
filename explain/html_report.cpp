// The working group's report: the explanation as one HTML page that holds
// everything it shows (styles and charts inline; no script, no font, no
// image fetched), readable on a screen and laid out on A4 when printed.
#include "explain/html_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "curve/chart.h"
#include "curve/sweep.h"
#include "curve/table.h"
#include "tidra/format.h"

namespace explain {
namespace {

// Text safe in HTML character data and attribute values (the same rules as
// for XML: the special characters escaped, bytes that are not UTF-8
// replaced).
std::string h(const std::string& text) {
  // Every name, message and path taken from the data goes through here once, where it is joined to
  // the markup. A second pass would escape the ampersands that the first one wrote.
  return curve::xml_text(text);
}

// For values the reader sees, in the tables, headings and labels. The result is still passed
// through h where it enters the page. Coordinates use px instead.
std::string n(double v) {
  return tidra::format_number(v);
}

// An SVG coordinate with one decimal, such as 821.4. Adding 0.0 turns a negative zero into a plain
// zero, so that "-0.0" is not printed for it. The buffer is ample for positions inside a drawing
// 900 units wide.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v + 0.0);
  return buf;
}

// The class names here are the ones the functions below write, so a rename has to be made in both
// places. table.stages has a fixed layout: four columns take their widths from the col classes,
// and the unnamed fifth, the reasons, gets what is left. The print rules set those widths again,
// because a rem shrinks with the smaller print font.
const char* const style = R"(
:root { --ink: #1a1a1a; --muted: #555; --rule: #c8c8c8; --mark: #fff3c4; --mark-edge: #b8860b;
        --warn: #8a1c1c; --warn-bg: #fdecea; --note-bg: #eef4fb; --note-edge: #2f6fb0; }
* { box-sizing: border-box; }
html { font-family: "DejaVu Sans", "Liberation Sans", Arial, Helvetica, sans-serif; color: var(--ink);
       font-size: 14px; line-height: 1.45; }
body { margin: 0 auto; padding: 24px; max-width: 1000px; }
h1 { font-size: 1.6rem; margin: 0 0 .2rem; }
h2 { font-size: 1.2rem; margin: 1.6rem 0 .5rem; border-bottom: 2px solid var(--ink); padding-bottom: .15rem; }
h3 { font-size: 1.02rem; margin: 1.1rem 0 .3rem; }
p { margin: .3rem 0; }
.meta { color: var(--muted); margin: 0; }
code, .num { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: .92em; }
table { border-collapse: collapse; width: 100%; margin: .3rem 0 .6rem; }
th, td { text-align: left; vertical-align: top; padding: .18rem .45rem; border-bottom: 1px solid var(--rule); }
th { font-weight: 600; border-bottom: 1.5px solid var(--ink); }
td.value, th.value { text-align: right; white-space: nowrap; font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; }
table.limits td.value { font-weight: 700; }
table.stages { table-layout: fixed; }
col.c-index { width: 2rem; } col.c-stage { width: 13.5rem; } col.c-value { width: 6.5rem; } col.c-applies { width: 8.5rem; }
table.biomass { width: auto; min-width: 55%; }
td.index { color: var(--muted); }
td.stage { overflow-wrap: anywhere; }
td.applies { white-space: nowrap; color: var(--muted); }
td.why { font-size: .92em; }
tr.decided td { background: var(--mark); }
tr.decided td.stage { font-weight: 700; }
tr.decided td:first-child { border-left: 4px solid var(--mark-edge); }
.badge { display: inline-block; font-size: .75em; font-weight: 700; text-transform: uppercase; letter-spacing: .03em;
         border: 1px solid var(--mark-edge); color: #6b4e00; border-radius: 3px; padding: 0 .3em; margin-left: .4em; }
.decision { margin: .1rem 0 .2rem; }
.notes { color: var(--muted); font-size: .92em; margin: .1rem 0 .3rem; padding-left: 1.1rem; }
.remark { background: var(--note-bg); border-left: 4px solid var(--note-edge); padding: .4rem .6rem; margin: .5rem 0; }
.warnings, .failure { background: var(--warn-bg); border-left: 4px solid var(--warn); padding: .4rem .6rem; margin: .5rem 0; }
.warnings ul { margin: .2rem 0; padding-left: 1.2rem; }
tr.warning td { color: var(--warn); font-size: .9em; border-bottom-style: dashed; }
ul.season { margin: .2rem 0; padding-left: 1.2rem; }
figure { margin: .6rem 0 1rem; }
figure svg { width: 100%; height: auto; display: block; border: 1px solid var(--rule); }
figcaption { color: var(--muted); font-size: .9em; margin-top: .25rem; }
svg.strip { width: 100%; height: auto; display: block; margin: .1rem 0 .3rem; }
.limit { margin-bottom: .6rem; }
footer { margin-top: 1.5rem; color: var(--muted); font-size: .85em; border-top: 1px solid var(--rule); padding-top: .4rem; }
@media print {
  html { font-size: 8.5pt; line-height: 1.32; }
  body { padding: 0; max-width: none; }
  header p.meta { margin-bottom: .2rem; }
  h2 { margin: 1rem 0 .35rem; break-after: avoid; page-break-after: avoid; }
  h3 { margin: .7rem 0 .2rem; break-after: avoid; page-break-after: avoid; }
  th, td { padding: .1rem .35rem; }
  col.c-index { width: 1.6rem; } col.c-stage { width: 10.5rem; } col.c-value { width: 5.6rem; }
  col.c-applies { width: 7.6rem; }
  td.applies { font-size: .88em; }
  /* No block split across pages, and none taller than a third of a page, so that a page the next block
     does not fit on is still two thirds full. */
  .limit, figure, tr, .remark, .biomass-item, .warnings li { break-inside: avoid; page-break-inside: avoid; }
  figure { margin: .4rem 0 .6rem; }
  figure svg { max-height: 74mm; width: auto; max-width: 100%; margin: 0 auto; }
  footer { margin-top: .8rem; }
  a { color: inherit; text-decoration: none; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// The marks of a report of a season edited in the explorer, only in such a
// report (a report of the season's files is the same byte for byte).
const char* const edited_style = R"(
tr.input.edited td { background: var(--note-bg); }
.badge.edited { border-color: var(--note-edge); color: var(--note-edge); margin-left: 0; }
)";

// The printed page: A4, with the page's number and the report's program and
// date in its bottom margin.
std::string page_style(const report_options& options) {
  // A CSS string: a quote or a backslash escaped, a line end as its code.
  const auto css = [](const std::string& text) {
    // The result includes its own quotes, so it can stand directly after "content:" in the style
    // sheet.
    std::string out = "\"";
    for (const char ch : text) {
      // A backslash has to be escaped as well as a quote: one left bare at the end of the text
      // would escape the closing quote. The space after "\a" ends the hexadecimal code, so that a
      // following letter such as "b" is not read as part of it.
      if (ch == '"' || ch == '\\')
        out += std::string("\\") + ch;
      else if (ch == '\n' || ch == '\r')
        out += "\\a ";
      else
        out += ch;
    }
    return out + "\"";
  };
  // Without a date the comma goes too, and the foot of the page shows the program alone.
  const std::string made = options.program + (options.date.empty() ? "" : ", " + options.date);
  return "@page { size: A4; margin: 14mm 13mm 16mm;\n"
         "  @bottom-left { content: " +
         css(made) +
         "; font: 7.5pt \"DejaVu Sans\", \"Liberation Sans\", Arial, sans-serif; color: #555; }\n"
         "  @bottom-right { content: \"Page \" counter(page) \" of \" counter(pages); "
         "font: 7.5pt \"DejaVu Sans\", \"Liberation Sans\", Arial, sans-serif; color: #555; } }\n";
}

// The lines of "TAC.out", each cut at its ": " into the label and the value
// as written.
std::vector<std::pair<std::string, std::string>> tac_out_lines(const tidra::tac_limits& limits) {
  // The position in this list matters: limits_section pairs entry i with field i of
  // tidra::limit_fields. A line without ": " adds no entry and so does not shift the pairing.
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string text = tidra::format_tac_summary(limits);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    // The last line may lack its line end; it then runs to the end of the text, and the step to
    // end + 1 ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const std::size_t colon = line.find(": ");
    // The cut is at the first ": ", so a later one stays in the value. The value remains text
    // exactly as formatted and is not parsed and printed again.
    if (colon != std::string::npos) lines.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    begin = end + 1;
  }
  return lines;
}

const edited_input* edit_of(const report_options& options, const std::string& name) {
  for (const auto& ed : options.edited)
    if (ed.name == name) return &ed;
  return nullptr;
}

// The exact value of an edited input and of the file's, so that an edit
// that the six digits would not show still shows.
std::string exact(double v) {
  return curve::shortest(v);
}

void inputs_section(std::string& o, const explanation& e, const report_options& options) {
  const std::string& units = options.units;
  const bool edited = !options.edited.empty();
  o += "<section class=\"inputs\" id=\"inputs\">\n<h2>The inputs, as read</h2>\n";
  o += "<p>Every number of the two input files in the order the procedure reads them, with what it is, its "
       "unit, and the file and line it came from" +
       std::string(edited ? " or that it was edited in the explorer, with the file's value beside it" : "") +
       std::string(e.read_error ? ", up to the input that could not be read" : "") + ".</p>\n";
  o += "<table class=\"inputs\">\n<thead><tr><th>input</th><th>what it is</th><th "
       "class=\"value\">value</th><th>unit</th><th>from</th>" +
       std::string(edited ? "<th class=\"value\">the file's value</th><th class=\"value\">difference</th>"
                          : "") +
       "</tr></thead>"
       "\n<tbody>\n";
  for (const auto& in : e.inputs) {
    const curve::swept_input* words = curve::described_input(in.name);
    std::string what = words ? words->description : "";
    if (!what.empty()) what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    const edited_input* ed = edit_of(options, in.name);
    const std::string where = "<code>" + h(in.file) + ":" + std::to_string(in.line) + "</code>";
    o += "<tr class=\"input" + std::string(ed ? " edited" : "") + "\" data-name=\"" + h(in.name) +
         "\"><td><code>" + h(in.name) + "</code></td><td class=\"description\">" + h(what) +
         "</td><td class=\"value\">" + h(ed ? exact(in.value) : n(in.value)) + "</td><td class=\"unit\">" +
         (words ? h(curve::unit_words(words->unit, units)) : "") + "</td><td class=\"origin\">" +
         (ed ? "<span class=\"badge edited\">edited</span> in the explorer; " + where + " holds " +
                   h(exact(ed->from))
             : where) +
         "</td>" +
         (edited ? "<td class=\"value file-value\">" + (ed ? h(exact(ed->from)) : std::string()) +
                       "</td><td class=\"value difference\">" +
                       (ed ? h(signed_difference(ed->from, ed->to)) : "") + "</td>"
                 : std::string()) +
         "</tr>\n";
    for (const auto& w : in.warnings)
      o += "<tr class=\"warning\"><td colspan=\"" + std::string(edited ? "7" : "5") + "\">" + h(w) +
           "</td></tr>\n";
  }
  o += "</tbody>\n</table>\n</section>\n";
}

void warnings_box(std::string& o, const explanation& e) {
  // Collected before anything is written, because the count decides both whether there is a box at
  // all and whether its heading is singular or plural.
  std::vector<std::string> all;
  for (const auto& in : e.inputs)
    for (const auto& w : in.warnings) all.push_back(w);
  if (all.empty()) return;
  o += "<div class=\"warnings\" id=\"warnings\"><strong>" +
       std::string(all.size() == 1 ? "The reader gave a warning" : "The reader gave warnings") +
       "</strong> (the input files hold something other than plain numbers; the value used is shown with "
       "the input):\n<ul>\n";
  for (const auto& w : all) o += "<li>" + h(w) + "</li>\n";
  o += "</ul></div>\n";
}

// The inputs edited in the explorer, above everything else: the limits that
// follow are not those of the season's files.
void edited_box(std::string& o, const report_options& options) {
  if (options.edited.empty()) return;
  o += "<div class=\"remark edited\" id=\"edited\"><strong>" +
       std::string(options.edited.size() == 1
                       ? "One input was edited in the explorer"
                       : std::to_string(options.edited.size()) + " inputs were edited in the explorer") +
       "</strong>: this report is of the season as edited, not as its files have it.\n<ul>\n";
  for (const auto& ed : options.edited)
    o += "<li><code>" + h(ed.name) + "</code> " + h(exact(ed.to)) + ", edited; <code>" + h(ed.file) + ":" +
         std::to_string(ed.line) + "</code> holds " + h(exact(ed.from)) + " (difference " +
         h(signed_difference(ed.from, ed.to)) + ")</li>\n";
  o += "</ul></div>\n";
}

void limits_section(std::string& o, const explanation& e, const report_options& options) {
  const bool beside = options.season_limits.has_value();
  o += "<section id=\"limits\">\n<h2>The limits, as TAC.out gives them</h2>\n";
  o += "<table class=\"limits\">\n<thead><tr><th>limit</th><th class=\"value\">" +
       std::string(beside ? "as edited</th><th class=\"value\">the season's</th><th "
                            "class=\"value\">difference"
                          : "value") +
       "</th><th>decided "
       "by</th></tr>"
       "</thead>\n<tbody>\n";
  const auto lines = tac_out_lines(e.summary);
  const auto own = beside ? tac_out_lines(*options.season_limits) : decltype(lines){};
  // The stories in TAC.out's order.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const limit_story* story = nullptr;
    for (const auto& l : e.limits)
      if (i < std::size(tidra::limit_fields) && l.name == tidra::limit_fields[i].name) story = &l;
    o += "<tr class=\"limit-line\"" + (story ? " data-name=\"" + h(story->name) + "\"" : std::string()) +
         "><td class=\"label\">" + h(lines[i].first) + "</td><td class=\"value\">" + h(lines[i].second) +
         "</td>" +
         (beside && i < own.size() && i < std::size(tidra::limit_fields)
              ? "<td class=\"value own\">" + h(own[i].second) + "</td><td class=\"value difference\">" +
                    h(signed_difference(options.season_limits.value().*(tidra::limit_fields[i].value),
                                        e.summary.*(tidra::limit_fields[i].value))) +
                    "</td>"
              : std::string()) +
         "<td>" + (story ? "<a href=\"#" + h(story->name) + "\">" + h(story->decided_by) + "</a>" : "") +
         "</td></tr>\n";
  }
  o += "</tbody>\n</table>\n";
  for (const auto& remark : e.exceptional_above_limits) o += "<p class=\"remark\">" + h(remark) + "</p>\n";
  o += "</section>\n";
}

void season_section(std::string& o, const explanation& e) {
  o += "<section id=\"season\">\n<h2>The season</h2>\n<ul class=\"season\">\n";
  for (const auto& line : e.season) o += "<li>" + h(line) + "</li>\n";
  o += "</ul>\n</section>\n";
}

void stages_section(std::string& o, const explanation& e) {
  o += "<section id=\"stages\">\n<h2>Each limit, stage by stage</h2>\n";
  o += "<p>The stages of each rule in the order the rules apply them, the value after each, whether it "
       "applied "
       "and why. The marked stage decided the limit.</p>\n";
  // Written in the order of e.limits; the links from the table of limits work by id and do not
  // depend on it.
  for (const auto& l : e.limits) o += limit_stages_html(l);
  o += "</section>\n";
}

// The width of a label at the strip's 13 px.
double text_width(const std::string& text, bool bold = false) {
  // The 13 has to equal the font-size on the svg element in biomass_strip. If they differ, labels
  // are placed by the wrong widths and may overlap.
  return curve::text_width(text, 13, bold);
}

// A biomass on a line from 0 with its thresholds, the labels placed in rows
// so that they do not overlap. A biomass far beyond its thresholds (more
// than ten times the highest), infinite, below 0 or not a number is drawn off
// the scale: at the end of the line past a break, with its value and "off the
// scale", so that the thresholds keep their room.
std::string biomass_strip(const biomass_check& b) {
  // Drawing units of the viewBox, not screen pixels: the style sheet scales the strip to its
  // column. The margin of 14 at each end leaves room for the biomass's circle, whose radius is
  // 5.5.
  constexpr double width = 900, left = 14, right = 886;
  // Infinite and NaN thresholds are left out, as one of them would make the scale useless. It
  // stays 0 when no finite threshold is above 0.
  double highest = 0;
  for (const auto& t : b.thresholds)
    if (std::isfinite(t.value)) highest = std::max(highest, t.value);
  const bool below = b.value < 0;
  // With a highest threshold of 500, a biomass of 5000 is still on the scale and 5001 is off it.
  // The comparison is negated because every comparison with NaN is false, which puts NaN here too.
  // With no threshold above 0, only a value beyond 1e300 counts as off.
  const bool above = !below && (!(b.value <= (highest > 0 ? 10 * highest : 1e300)));  // also NaN
  const bool off = below || above;
  // Off the scale, the thresholds alone set the length of the line; otherwise the larger of
  // biomass and thresholds does, with 8 percent to spare. A biomass of 300 and a highest threshold
  // of 400 give a top of 432.
  double top = off ? highest * 1.15 : std::max(b.value, highest) * 1.08;
  // When the biomass and all finite thresholds are 0, top would be 0 and x would divide by it.
  if (!(top > 0)) top = 1;
  // Off the scale, the line stops short of its end, and the biomass stands past a break.
  const double scale_left = below ? left + 60 : left, scale_right = above ? right - 60 : right;
  // From a value to its place on the line. With a top of 432 and the whole line from 14 to 886,
  // 400 lands at 14 + 400 / 432 * 872, about 821.4. The cap at 1 holds an infinite threshold at
  // the right end.
  const auto x = [&](double v) {
    if (!(v >= 0)) return v < 0 ? scale_left : scale_right;  // NaN: off the scale
    return scale_left + std::min(v / top, 1.0) * (scale_right - scale_left);
  };
  // x is the threshold's true place on the line, w the width of its text, and row counts from 0 at
  // the top.
  struct label {
    std::string text;
    double x, w;
    int row = 0;
  };
  std::vector<label> labels;
  for (const auto& t : b.thresholds)
    labels.push_back({t.name + " " + n(t.value), x(t.value), text_width(t.name + " " + n(t.value))});
  // The rows are filled from left to right, so one number for each row, where its last label ends,
  // is enough to detect an overlap. Unsorted labels would break that.
  std::sort(labels.begin(), labels.end(), [](const label& a, const label& c) { return a.x < c.x; });
  std::vector<double> row_end;
  // Each label takes the first row that is free at its start. Labels 100 wide at 200, 250 and 320
  // start at 150, 200 and 270: the first fills row 0 up to 256, the second needs row 1, and the
  // third fits in row 0 again.
  for (auto& l : labels) {
    // A label near an end is shifted inwards so that its text stays inside the picture.
    const double start = std::clamp(l.x - l.w / 2, 0.0, width - l.w);
    std::size_t r = 0;
    while (r < row_end.size() && row_end[r] > start) ++r;
    // No row had room, so a new one is opened; the 0 is only a placeholder, replaced on the next
    // line.
    if (r == row_end.size()) row_end.push_back(0);
    // The 6 is the smallest gap between two labels in a row.
    row_end[r] = start + l.w + 6;
    l.row = static_cast<int>(r);
  }
  // At least one row, so that a biomass without thresholds still gets a strip of normal height.
  const double rows = static_cast<double>(std::max<std::size_t>(row_end.size(), 1));
  // Two rows put the axis at 16 + 32 + 6 = 54 and make the strip 84 high. The 30 below the axis
  // holds the biomass's own label, whose baseline is 24 under it.
  const double axis = 16 + rows * 16 + 6;
  const double height = axis + 30;
  const std::string shown = b.name + " " + n(b.value) + (off ? ", off the scale" : "");
  std::string o =
      "<svg class=\"strip\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + px(width) + " " +
      px(height) + "\" font-family=\"'DejaVu Sans', Verdana, sans-serif\" font-size=\"13\" " +
      "role=\"img\"><title>" + h(b.name + " " + n(b.value) + " against its thresholds") + "</title>\n";
  o += "<line x1=\"" + px(scale_left) + "\" y1=\"" + px(axis) + "\" x2=\"" + px(scale_right) + "\" y2=\"" +
       px(axis) + "\" stroke=\"#888\" stroke-width=\"1.5\"/>\n";
  // The biomass's own label sits below the line where the 0 would: then it
  // stands alone.
  const double bw = text_width(shown, true);
  // Off the scale the mark stands at 20 or 880, beyond the break, and its place says nothing about
  // the size of the value.
  const double bx = off ? (below ? left + 6 : right - 6) : x(b.value);
  // The circle stays at bx while only its label is moved inwards to fit.
  const double label_x = std::clamp(bx, bw / 2, width - bw / 2);
  if (!below && label_x - bw / 2 > left + text_width("0") + 6)
    o += "<text x=\"" + px(left) + "\" y=\"" + px(axis + 16) + "\" fill=\"#555\">0</text>\n";
  for (const auto& l : labels) {
    const double y = 16 + l.row * 16;
    // The dashed line is drawn at the unshifted l.x, so it meets the axis at the threshold's true
    // place even where the label was moved.
    o += "<line x1=\"" + px(l.x) + "\" y1=\"" + px(y + 3) + "\" x2=\"" + px(l.x) + "\" y2=\"" + px(axis + 6) +
         "\" stroke=\"#555\" stroke-dasharray=\"3 2\"/>\n";
    // The same shift as for start above, expressed for the middle of the text. The two have to
    // agree, or the rows would be worked out for other places than the labels get.
    const double tx = std::clamp(l.x, l.w / 2, width - l.w / 2);
    o += "<text x=\"" + px(tx) + "\" y=\"" + px(y) + "\" text-anchor=\"middle\" fill=\"#333\">" + h(l.text) +
         "</text>\n";
  }
  if (off) {
    // The break: two short slanted strokes across the line, then the mark at the line's end.
    const double gap = below ? scale_left - 30 : scale_right + 30;
    o += "<g class=\"off-scale\" stroke=\"#888\" stroke-width=\"1.5\">";
    // Two parallel strokes, 4 to each side of the middle, each leaning 6 across over a height of
    // 12.
    for (const double dx : {-4.0, 4.0})
      o += "<line x1=\"" + px(gap + dx - 3) + "\" y1=\"" + px(axis + 6) + "\" x2=\"" + px(gap + dx + 3) +
           "\" y2=\"" + px(axis - 6) + "\"/>";
    // The axis goes on to either side of the strokes, leaving 8 clear on each side of the middle.
    // On the right the pieces run from 826 to 848 and from 864 to 886.
    o += "<line x1=\"" + px(below ? left : scale_right) + "\" y1=\"" + px(axis) + "\" x2=\"" + px(gap - 8) +
         "\" y2=\"" + px(axis) + "\"/>";
    o += "<line x1=\"" + px(gap + 8) + "\" y1=\"" + px(axis) + "\" x2=\"" + px(below ? scale_left : right) +
         "\" y2=\"" + px(axis) + "\"/></g>\n";
  }
  // Drawn after the lines, because SVG paints later elements over earlier ones and the mark has to
  // stay visible on a threshold.
  o += "<circle cx=\"" + px(bx) + "\" cy=\"" + px(axis) + "\" r=\"5.5\" fill=\"#CC3311\"/>\n";
  o += "<text x=\"" + px(label_x) + "\" y=\"" + px(axis + 24) +
       "\" text-anchor=\"middle\" font-weight=\"bold\" fill=\"#CC3311\">" + h(shown) + "</text>\n</svg>\n";
  return o;
}

void biomass_section(std::string& o, const explanation& e) {
  o += "<section id=\"biomass\">\n<h2>The biomasses against their thresholds</h2>\n";
  for (const auto& b : e.biomass) {
    o += "<div class=\"biomass-item\">\n<h3>" + h(b.name) + " = <span class=\"num\">" + h(n(b.value)) +
         "</span></h3>\n";
    o += biomass_strip(b);
    o += "<table class=\"biomass\"><thead><tr><th>threshold</th><th class=\"value\">value</th><th>" +
         h(b.name) + "</th></tr></thead><tbody>\n";
    for (const auto& t : b.thresholds) {
      // Told from the biomass's side, as the column is headed with its name: a biomass of 300
      // against a threshold of 400 reads "below".
      const char* where = b.value < t.value ? "below" : b.value > t.value ? "above" : "equal";
      o += "<tr><td><code>" + h(t.name) + "</code></td><td class=\"value\">" + h(n(t.value)) + "</td><td>" +
           where + "</td></tr>\n";
    }
    o += "</tbody></table>\n<p class=\"why\">" + h(b.text) + "</p>\n</div>\n";
  }
  o += "</section>\n";
}

void charts_section(std::string& o, const std::vector<rule_chart>& charts) {
  // No charts means no section, so that no heading stands over nothing.
  if (charts.empty()) return;
  o += "<section class=\"charts\" id=\"charts\">\n<h2>The rule around this season</h2>\n";
  // c.svg is markup and goes in as it is; passed through h it would show as text. The input's name
  // and the caption are plain text and are escaped.
  for (const auto& c : charts)
    o += "<figure id=\"chart-" + h(c.input) + "\">\n" + c.svg + "<figcaption>" + h(c.caption) +
         "</figcaption>\n</figure>\n";
  o += "</section>\n";
}

}  // namespace

std::string signed_difference(double from, double to) {
  const double d = to - from;
  std::string text = d > 0 ? "+" : "";
  text += n(d);
  return text;
}

// Outside the unnamed namespace because other pages use it as well. The block relies on the
// classes of report_style, and its id is the limit's name, so a page can hold only one block for
// each limit.
std::string limit_stages_html(const limit_story& l) {
  std::string o;
  o += "<div class=\"limit\" id=\"" + h(l.name) + "\">\n<h3>" + h(l.label) + " (<code>" + h(l.name) +
       "</code>) = <span class=\"num\">" + h(n(l.value)) + "</span></h3>\n";
  if (!l.notes.empty()) {
    o += "<ul class=\"notes\">\n";
    for (const auto& note : l.notes) o += "<li>" + h(note) + "</li>\n";
    o += "</ul>\n";
  }
  o += "<table class=\"stages\">\n<colgroup><col class=\"c-index\"><col class=\"c-stage\"><col "
       "class=\"c-value\"><col class=\"c-applies\"><col></colgroup>\n<thead><tr><th></th><th>stage</th><th "
       "class=\"value\">value</th><th></th>"
       "<th>why</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < l.stages.size(); ++i) {
    const auto& s = l.stages[i];
    // decided_stage counts from 0, while the number shown in the row counts from 1.
    const bool decided = i == l.decided_stage;
    // These two stages get an empty cell instead of "applies" or "does not apply". They are
    // recognised by their exact names, so a stage renamed where it is recorded has to be renamed
    // here too.
    const bool has_applies = s.name != "formula value" && s.name != "bycatch ratio";
    o += std::string("<tr class=\"stage") + (decided ? " decided" : "") + "\"><td class=\"index\">" +
         std::to_string(i + 1) + "</td><td class=\"stage\">" + h(s.name) +
         (decided ? "<span class=\"badge\">decides</span>" : "") + "</td><td class=\"value\">" +
         h(n(s.value)) + "</td><td class=\"applies\">" +
         (has_applies ? (s.applies ? "applies" : "does not apply") : "") + "</td><td class=\"why\">" +
         h(s.why) + "</td></tr>\n";
  }
  o += "</tbody>\n</table>\n<p class=\"decision\">= " + h(l.label) + " <strong class=\"num\">" +
       h(n(l.value)) + "</strong>, decided by " + h(l.decided_by) + "</p>\n</div>\n";
  return o;
}

std::string report_date() {
  std::time_t now = std::time(nullptr);
  bool utc = false;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    // Accepted only when the whole text is a number and not negative: "12x" or "-5" leaves the
    // current time and the local zone in force.
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end == '\0' && seconds >= 0) {
      now = static_cast<std::time_t>(seconds);
      utc = true;
    }
  }
  std::tm parts{};
  // gmtime_r and localtime_r return null for a moment they cannot represent. The empty string is
  // then the answer, and html_report leaves out every mention of the date.
  if (utc ? gmtime_r(&now, &parts) == nullptr : localtime_r(&now, &parts) == nullptr) return "";
  char buf[32];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d", &parts) > 0 ? buf : "";
}

const char* report_style() {
  // The sheet without the @page rule, which depends on the options and is added by html_report
  // alone. The text has static storage, so the caller does not free it.
  return style;
}

std::string html_report(const explanation& e, const std::vector<rule_chart>& charts,
                        const report_options& options) {
  const std::string& program = options.program;
  const std::string where = e.directory == "." ? "the current directory" : e.directory;
  std::string o;
  o += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  o += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  o += "<meta name=\"generator\" content=\"" + h(program) + "\">\n";
  if (!options.date.empty()) o += "<meta name=\"date\" content=\"" + h(options.date) + "\">\n";
  const bool edited = !options.edited.empty();
  o += "<title>" +
       h("Catch limits of the season in " + where + (edited ? ", as edited in the explorer" : "")) +
       "</title>\n";
  o += "<style>" + std::string(style) + page_style(options) + (edited ? edited_style : "") +
       "</style>\n</head>\n<body>\n";
  o += "<header>\n<h1>The season's catch limits, and why each is what it is</h1>\n";
  o += "<p class=\"meta\">Working directory: " +
       (e.directory == "." ? std::string("the current directory") : "<code>" + h(e.directory) + "</code>") +
       (edited ? std::string(", with the inputs marked edited changed in the explorer") : std::string()) +
       "; computed by " + h(program) + " with the rules of the sardine&#8211;anchovy management procedure" +
       (options.date.empty()
            ? std::string()
            : " on <time datetime=\"" + h(options.date) + "\">" + h(options.date) + "</time>") +
       ". Biomasses, catches and limits " +
       (options.units.empty() ? std::string("are in the unit of the input files")
                              : "are in " + h(options.units)) +
       ".</p>\n</header>\n";
  edited_box(o, options);
  warnings_box(o, e);
  if (e.read_error || e.failure) {
    o += "<section id=\"failure\">\n<h2>No limit is explained</h2>\n<div class=\"failure\">";
    if (e.read_error) {
      o += "<p>The inputs could not be read:</p><p><code>" + h(*e.read_error) + "</code></p>";
    } else {
      std::string what = "The procedure cannot evaluate this season";
      if (!e.failure->subject.empty()) what += " (" + e.failure->subject + ", in " + e.failure->step + ")";
      o += "<p>" + h(what) + ":</p><p><code>" + h(e.failure->message) + "</code></p>";
    }
    o += "</div>\n</section>\n";
    inputs_section(o, e, options);
  } else {
    limits_section(o, e, options);
    season_section(o, e);
    stages_section(o, e);
    biomass_section(o, e);
    charts_section(o, charts);
    inputs_section(o, e, options);
  }
  o += "<footer>Every value shown is one the rules recorded as they ran; numbers are written as TAC.out "
       "writes "
       "them (six significant digits), except where two numbers compared would print alike but "
       "differ.</footer>\n";
  o += "</body>\n</html>\n";
  return o;
}

}  // namespace explain
