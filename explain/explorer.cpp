// The explorer's answers: a request names the inputs it changes, the season
// is evaluated so changed through the library (the very rules of tidra),
// and the answer carries the limits as "TAC.out" writes them, the stages of
// one limit as the report writes them, a chart drawn by tidra-curve's chart,
// the report, or the two data files. The page computes nothing of its own.
#include "explain/explorer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "curve/chart.h"
#include "curve/rule_chart.h"
#include "curve/sweep.h"
#include "curve/table.h"
#include "explain/html_report.h"
#include "kit/run_stop.h"
#include "tidra/format.h"

namespace explain {
namespace {

using json = nlohmann::json;

// A request that cannot be answered: the status and the reason.
struct refused {
  int status;
  std::string message;
};

// One input changed from the season's files.
struct change {
  std::string name;
  double from = 0, to = 0;
  std::string file;  // where the season's value stands
  int line = 0;
};

struct edited_season {
  tidra::season_inputs in;
  std::vector<change> changes;  // in the order of the two files
};

std::string all_input_names() {
  std::string names;
  for (const auto& n : tidra::constraint_names()) names += (names.empty() ? "" : ", ") + n;
  for (const auto& n : tidra::survey_names()) names += ", " + n;
  return names;
}

double* field_of(tidra::season_inputs& in, const std::string& name) {
  if (double* v = tidra::constraint_field(in.c, name)) return v;
  return tidra::survey_field(in.s, name);
}

// The text of a field as a number: the whole of it, blanks around it
// aside, a decimal number a double holds (no "inf", no "nan", no decimal
// comma), as the page's fields are typed.
std::optional<refused> read_number(const std::string& name, std::string_view text, double& value) {
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const std::string shown = "\"" + std::string(text) + "\"";
  const bool decimal = !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string_view::npos &&
                       text.front() != '+';
  double v = 0;
  const auto [end, err] = decimal ? std::from_chars(text.data(), text.data() + text.size(), v)
                                  : std::from_chars_result{text.data(), std::errc::invalid_argument};
  if (err == std::errc::result_out_of_range)
    return refused{400, "Error: " + name + ": the number " + shown + " lies outside the range of a double"};
  if (err != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos && comma + 1 < text.size() && text[comma + 1] >= '0' &&
        text[comma + 1] <= '9')
      return refused{400, "Error: " + name + ": the field " + shown +
                              " has a decimal comma; write the number with a decimal point"};
    return refused{400, "Error: " + name + ": the field " + shown + " is not a number"};
  }
  value = v;
  return std::nullopt;
}

bool same_value(double a, double b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

// The request as JSON, with only the fields this answer knows.
std::variant<json, refused> parse_request(const std::string& body,
                                          std::initializer_list<const char*> fields) {
  if (body.size() > max_request_body)
    return refused{413, "Error: the request holds " + std::to_string(body.size()) + " bytes; at most " +
                            std::to_string(max_request_body) + " are taken"};
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return refused{400, "Error: the request is not valid JSON"};
  if (!j.is_object()) return refused{400, "Error: the request must be a JSON object"};
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    if (std::find_if(fields.begin(), fields.end(), [&](const char* f) { return key == f; }) == fields.end()) {
      std::string known;
      for (const char* f : fields) known += (known.empty() ? "" : ", ") + std::string(f);
      return refused{400, "Error: the request has a field \"" + key +
                              "\" that this address does not take; it takes " + known};
    }
  }
  return j;
}

// The season with the request's inputs in place of the files' values.
std::variant<edited_season, refused> edit(const explorer& x, const json& request) {
  edited_season out{x.season, {}};
  if (!request.contains("inputs")) return out;
  const json& inputs = request.at("inputs");
  if (!inputs.is_object())
    return refused{400, "Error: \"inputs\" must be an object from input names to their values"};
  for (const auto& [name, value] : inputs.items()) {
    double* field = field_of(out.in, name);
    if (field == nullptr)
      return refused{400, "Error: \"" + name + "\" is not an input of the procedure; the inputs are " +
                              all_input_names()};
    double v = 0;
    if (value.is_number()) {
      v = value.get<double>();
      if (!std::isfinite(v)) return refused{400, "Error: " + name + ": the number is not finite"};
    } else if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      if (text.size() > max_field_text)
        return refused{400, "Error: " + name + ": the field is longer than " +
                                std::to_string(max_field_text) + " characters"};
      if (auto r = read_number(name, text, v)) return *r;
    } else {
      return refused{400, "Error: " + name + ": the value must be a number, or its text"};
    }
    *field = v;
  }
  // The changes in the order of the files; a changed input's origin keeps
  // its file and line, but not the reader's warnings on the old text.
  for (auto& origin : out.in.origins) {
    const double now = *field_of(out.in, origin.name);
    if (same_value(now, origin.value)) continue;
    out.changes.push_back({origin.name, origin.value, now, origin.file, origin.line});
    origin.value = now;
    origin.warnings.clear();
  }
  return out;
}

std::string n(double v) {
  return tidra::format_number(v);
}

// The changes in words, each with where the season's value stands and the
// difference: "Bobs_a from 2100 (TIDRA_Survey.dat:7) to 1890 (-210)".
std::string changes_in_words(const std::vector<change>& changes) {
  std::string words;
  for (const auto& c : changes)
    words += (words.empty() ? "" : ", ") + c.name + " from " + curve::shortest(c.from) + " (" + c.file + ":" +
             std::to_string(c.line) + ") to " + curve::shortest(c.to) + " (" +
             signed_difference(c.from, c.to) + ")";
  return words;
}

std::vector<edited_input> edited_inputs(const std::vector<change>& changes) {
  std::vector<edited_input> list;
  for (const auto& c : changes) list.push_back({c.name, c.from, c.to, c.file, c.line});
  return list;
}

json changes_json(const std::vector<change>& changes) {
  json list = json::array();
  for (const auto& c : changes)
    list.push_back({{"name", c.name},
                    {"from", curve::shortest(c.from)},
                    {"to", curve::shortest(c.to)},
                    {"difference", signed_difference(c.from, c.to)},
                    {"file", c.file},
                    {"line", c.line}});
  return list;
}

// The lines of "TAC.out" as it writes them, each cut at its ": ".
std::vector<std::pair<std::string, std::string>> tac_lines(const tidra::tac_limits& limits) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string text = tidra::format_tac_summary(limits);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) lines.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    begin = end + 1;
  }
  return lines;
}

const limit_story* story_of(const explanation& e, const std::string& name) {
  for (const auto& l : e.limits)
    if (l.name == name) return &l;
  return nullptr;
}

reply json_reply(const json& j) {
  return {200, "application/json", j.dump(-1, ' ', false, json::error_handler_t::replace), ""};
}

// A file name made of the directory's last part: letters, digits, ".", "_"
// and "-" only, so that no name of a request's making reaches a file system.
std::string stem_of(const explorer& x) {
  std::error_code ec;
  std::string base = std::filesystem::absolute(x.directory, ec).lexically_normal().filename().string();
  if (base.empty() || ec) base = "season";
  std::string out;
  for (char ch : base)
    out += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '_' || ch == '-') ? ch : '_';
  if (out.size() > 60) out.resize(60);
  if (out.find_first_not_of("._") == std::string::npos) out = "season";
  return out;
}

// The directory as a comment line may hold it: no line end or other
// control character, so that it never starts a line of numbers.
std::string one_line(const std::string& text) {
  std::string out;
  for (char ch : text) out += (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ? '?' : ch;
  return out;
}

reply from(const refused& r) {
  return refusal(r.status, r.message);
}

}  // namespace

reply refusal(int status, const std::string& message) {
  return {status, "application/json",
          json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace), ""};
}

namespace {

explorer::file_stamp stamp_of(const std::string& directory, const std::string& name) {
  explorer::file_stamp st{name, -1, -1};
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::path(directory) / name;
  const auto when = std::filesystem::last_write_time(path, ec);
  if (!ec) st.changed = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) st.size = static_cast<long long>(size);
  return st;
}

}  // namespace

std::vector<std::string> files_changed(const explorer& x) {
  std::vector<std::string> said;
  for (const auto& was : x.stamps) {
    const explorer::file_stamp now = stamp_of(x.directory, was.name);
    if (now.changed != was.changed || now.size != was.size)
      said.push_back(was.name +
                     " has changed on disk since the explorer read it; the page shows the season "
                     "as it was read: start tidra-explain --serve again to explore the file as it is now");
  }
  return said;
}

explorer open_explorer(const std::string& directory, const std::string& program) {
  explorer x;
  x.directory = directory;
  x.program = program;
  // Stamped before reading, so that a change while it is read is noticed.
  for (const char* name : {"TIDRA_Constraints.dat", "TIDRA_Survey.dat"})
    x.stamps.push_back(stamp_of(directory, name));
  // The reader's warnings go to standard error as tidra writes them.
  const tidra::season_reading read = tidra::read_season_files(directory);
  for (const auto& w : tidra::reading_warnings(read.inputs.origins)) std::cerr << w << '\n';
  if (!read.ok) throw kit::run_stop(1, read.message);
  x.season = read.inputs;
  x.own = explain_season(x.season, directory);
  return x;
}

slider_range slider_of(const explorer& x, const std::string& input) {
  return range_of(x.season, input);
}

slider_range range_of(const tidra::season_inputs& in, const std::string& input) {
  const double own = *field_of(const_cast<tidra::season_inputs&>(in), input);
  if (input == "current_y") return {own - 5, own + 5, 1};
  double top = 2 * std::abs(own);
  if (curve::find_sweepable(input) != nullptr)
    for (const auto& t : curve::thresholds(input, in.c, in.s))
      if (std::isfinite(t.x)) top = std::max(top, 1.25 * t.x);
  top = round_top(top);
  const double bottom = own < 0 ? -top : 0;
  // The step in parts, so that a range of nearly twice the largest double
  // still has a finite one.
  return {bottom, top, top / 1000 - bottom / 1000};
}

reply evaluate(const explorer& x, const std::string& body) {
  const auto request = parse_request(body, {"inputs", "limit"});
  if (const auto* r = std::get_if<refused>(&request)) return from(*r);
  const json& rq = std::get<json>(request);
  std::string limit = "TAC3_a";
  if (rq.contains("limit")) {
    if (!rq["limit"].is_string() || curve::find_limit(rq["limit"].get<std::string>()) == nullptr) {
      std::string names;
      for (const auto& l : tidra::limit_fields) names += (names.empty() ? "" : ", ") + std::string(l.name);
      return refusal(400, "Error: \"limit\" must name one of the nine limits: " + names);
    }
    limit = rq["limit"].get<std::string>();
  }
  const auto edited = edit(x, rq);
  if (const auto* r = std::get_if<refused>(&edited)) return from(*r);
  const edited_season& ed = std::get<edited_season>(edited);

  const explanation e = explain_season(ed.in, x.directory);
  json out = {{"ok", e.ok()}, {"changed", changes_json(ed.changes)}, {"limit", limit}};
  out["files_changed"] = files_changed(x);
  if (!e.ok()) {
    std::string message = e.failure ? e.failure->message : "";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    out["error"] = message;
    return json_reply(out);
  }
  const auto lines = tac_lines(e.summary);
  const auto own_lines = x.own.ok() ? tac_lines(x.own.summary) : decltype(lines){};
  json limits = json::array();
  const auto& all = curve::all_limits();
  for (std::size_t i = 0; i < all.size() && i < lines.size(); ++i) {
    const double now = e.summary.*(all[i].value);
    json row = {{"name", all[i].name}, {"label", lines[i].first}, {"value", lines[i].second}};
    const limit_story* story = story_of(e, all[i].name);
    row["decided_by"] = story ? story->decided_by : "";
    if (x.own.ok()) {
      const double was = x.own.summary.*(all[i].value);
      row["own"] = own_lines[i].second;
      const double d = now - was;
      row["difference"] = (d > 0 ? "+" : "") + n(d);
      row["changed"] = !same_value(now, was);
    }
    limits.push_back(row);
  }
  out["limits"] = limits;
  const limit_story* chosen = story_of(e, limit);
  out["stages"] = chosen ? limit_stages_html(*chosen) : "";
  out["remarks"] = e.exceptional_above_limits;
  return json_reply(out);
}

reply chart(const explorer& x, const std::string& body) {
  const auto request = parse_request(body, {"inputs", "input", "limit"});
  if (const auto* r = std::get_if<refused>(&request)) return from(*r);
  const json& rq = std::get<json>(request);
  if (!rq.contains("input") || !rq["input"].is_string())
    return refusal(400, "Error: \"input\" must name the input the chart is drawn against");
  const std::string input = rq["input"].get<std::string>();
  if (curve::find_sweepable(input) == nullptr) return refusal(400, curve::refusal(input));
  curve::chart_style style;
  style.standalone = false;
  style.id_prefix = "explorer-chart-";
  if (rq.contains("limit")) {
    const std::string limit = rq["limit"].is_string() ? rq["limit"].get<std::string>() : "";
    if (curve::find_limit(limit) != nullptr)
      style.limits = {limit};
    else if (limit != "TACs")
      return refusal(400, "Error: \"limit\" must be \"TACs\" (the four TACs) or name one of the nine limits");
  }
  const auto edited = edit(x, rq);
  if (const auto* r = std::get_if<refused>(&edited)) return from(*r);
  const edited_season& ed = std::get<edited_season>(edited);
  // An edited season's chart says so: its mark is the season as edited, and
  // the line under the title names each edit with the season's value.
  if (!ed.changes.empty()) {
    std::string edits;
    for (const auto& c : ed.changes)
      edits += (edits.empty() ? "" : ", ") + c.name + " " + curve::shortest(c.to) + " (the season's " +
               curve::shortest(c.from) + ")";
    style.own_label = "as edited";
    style.subtitle = "As edited in the explorer: " + edits + "; every other input as the season has it";
  }
  // The season's range, unless the edit lies outside it: then the range of
  // the season as edited, so that the chart shows where the edit lies.
  slider_range range = slider_of(x, input);
  const double at = *field_of(const_cast<tidra::season_inputs&>(ed.in), input);
  if (!(at >= range.from && at <= range.to)) range = range_of(ed.in, input);
  try {
    return {200, "image/svg+xml",
            curve::rule_chart_svg(ed.in.c, ed.in.s, input, {range.from, range.to, 200}, style), ""};
  } catch (const std::invalid_argument& err) {
    return refusal(400, std::string("Error: ") + err.what());
  }
}

reply report(const explorer& x, const std::string& body) {
  const auto request = parse_request(body, {"inputs"});
  if (const auto* r = std::get_if<refused>(&request)) return from(*r);
  const auto edited = edit(x, std::get<json>(request));
  if (const auto* r = std::get_if<refused>(&edited)) return from(*r);
  const edited_season& ed = std::get<edited_season>(edited);
  // The report of an edited season marks each input edited with the file's
  // value beside it, and gives the season's own limits beside the edited.
  const explanation e = explain_season(ed.in, x.directory);
  report_options options{x.program, "", report_date(), {}, {}};
  options.edited = edited_inputs(ed.changes);
  if (!ed.changes.empty() && x.own.ok()) options.season_limits = x.own.summary;
  return {200, "text/html; charset=utf-8", html_report(e, rule_charts(e), options),
          stem_of(x) + (ed.changes.empty() ? "" : "-edited") + "-report.html"};
}

std::vector<data_file> data_files(const explorer& x, const tidra::season_inputs& edited) {
  std::vector<change> changes;
  for (const auto& origin : x.season.origins) {
    const double now = *field_of(const_cast<tidra::season_inputs&>(edited), origin.name);
    if (!same_value(now, origin.value))
      changes.push_back({origin.name, origin.value, now, origin.file, origin.line});
  }
  const std::string changed = "# Changed from the season's files: " +
                              (changes.empty() ? std::string("nothing") : changes_in_words(changes)) + "\n";
  const auto file = [&](const std::string& name, const std::string& what,
                        const std::vector<std::string>& names) {
    std::string text = "# " + what + ": " + name + " of the season of " + one_line(x.directory) +
                       ", written by " + x.program + " --serve\n" + changed;
    for (const auto& input : names) {
      const curve::swept_input* words = curve::described_input(input);
      text += "# " + input +
              (words ? ": " + words->description + " (" + curve::unit_words(words->unit, "") + ")"
                     : std::string()) +
              "\n";
      // An edited input says so above its number, with the season's value.
      for (const auto& c : changes)
        if (c.name == input)
          text += "# edited in the explorer: " + c.file + ":" + std::to_string(c.line) +
                  " of the season holds " + curve::shortest(c.from) + " (difference " +
                  signed_difference(c.from, c.to) + ")\n";
      text += curve::shortest(*field_of(const_cast<tidra::season_inputs&>(edited), input)) + "\n";
    }
    return data_file{name, text};
  };
  return {file("TIDRA_Constraints.dat", "Control parameters of the sardine-anchovy management procedure",
               tidra::constraint_names()),
          file("TIDRA_Survey.dat", "Survey data and last year's limits", tidra::survey_names())};
}

std::string tar_archive(const std::string& folder, const std::vector<data_file>& files) {
  // ustar: a 512-byte header per entry, the data padded to 512 bytes, two
  // empty blocks at the end. Names are short and plain (stem_of).
  // A number field: width - 1 octal digits, zero-padded, and a NUL. Every
  // value written here fits its field (modes, sizes of a few kilobytes, the
  // time in seconds).
  const auto octal = [](char* at, std::size_t width, unsigned long long v) {
    at[width - 1] = '\0';
    for (std::size_t i = width - 1; i-- > 0; v >>= 3) at[i] = static_cast<char>('0' + (v & 7));
  };
  const unsigned long long now =
      static_cast<unsigned long long>(std::max<std::time_t>(std::time(nullptr), 0));
  std::string out;
  const auto entry = [&](const std::string& name, char type, const std::string& data) {
    char h[512] = {};
    std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 99));
    octal(h + 100, 8, type == '5' ? 0755 : 0644);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    octal(h + 124, 12, data.size());
    octal(h + 136, 12, now);
    std::memset(h + 148, ' ', 8);
    h[156] = type;
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    unsigned sum = 0;
    for (char ch : h) sum += static_cast<unsigned char>(ch);
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, sizeof h);
    out += data;
    out.append((512 - data.size() % 512) % 512, '\0');
  };
  entry(folder + "/", '5', "");
  for (const auto& f : files) entry(folder + "/" + f.name, '0', f.text);
  out.append(1024, '\0');
  return out;
}

reply working_directory(const explorer& x, const std::string& body) {
  const auto request = parse_request(body, {"inputs"});
  if (const auto* r = std::get_if<refused>(&request)) return from(*r);
  const auto edited = edit(x, std::get<json>(request));
  if (const auto* r = std::get_if<refused>(&edited)) return from(*r);
  const edited_season& ed = std::get<edited_season>(edited);
  const std::string folder = stem_of(x) + (ed.changes.empty() ? "" : "-edited");
  return {200, "application/x-tar", tar_archive(folder, data_files(x, ed.in)), folder + ".tar"};
}

}  // namespace explain
