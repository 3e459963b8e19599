// The explanation as text for a reader and as JSON for scripts: the same
// content in both.
#include <nlohmann/json.hpp>

#include "explain/explanation.h"
#include "tidra/format.h"

namespace explain {
namespace {

// Renders one finished explanation in two forms, text for a reader and JSON for scripts, and
// computes no limits itself. Both forms list the inputs first, then return early on a read error,
// then on a failed evaluation. Only a season that passes both checks reaches the limits, the
// biomasses and the summary.
std::string padded(std::string s, std::size_t width) {
  // A string already at or over the width is kept whole, so a long name shifts its row rather than
  // losing characters.
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

void inputs_text(std::string& out, const explanation& e) {
  out += "Inputs, as read\n";
  for (const auto& o : e.inputs) {
    out += "  " + padded(o.name, 16) + padded(tidra::format_number(o.value), 12) + o.file + ":" +
           std::to_string(o.line) + "\n";
    for (const auto& w : o.warnings) out += "    " + w + "\n";
  }
}

// The JSON text of `j`. Directory names (and so messages naming them) are
// bytes that need not be UTF-8: each byte that is not part of a UTF-8
// character becomes U+FFFD, so that the document is always valid JSON.
std::string document(const nlohmann::ordered_json& j) {
  // The `false` leaves valid non-ASCII characters unescaped. With the library's default strict
  // handler, `dump` would throw on a bad byte.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string text_report(const explanation& e) {
  const std::string where = e.directory == "." ? "the current directory" : e.directory;
  std::string out =
      "tidra-explain: the limits of the season in " + where + ", and why each is what it is\n\n";
  inputs_text(out, e);
  if (e.read_error) {
    out += "\nThe inputs could not be read, so no limit is explained:\n  " + *e.read_error;
    return out;
  }
  if (e.failure) {
    out += "\nThe procedure cannot evaluate this season";
    // The step is shown only together with a subject; the JSON gives both even when the subject is
    // empty.
    if (!e.failure->subject.empty()) out += " (" + e.failure->subject + ", in " + e.failure->step + ")";
    out += ", so no limit is explained:\n  " + e.failure->message;
    return out;
  }
  out += "\nThe season\n";
  for (const auto& line : e.season) out += "  " + line + "\n";
  for (const auto& l : e.limits) {
    out += "\n" + l.label + " (" + l.name + ")\n";
    for (const auto& note : l.notes) out += "  " + note + "\n";
    for (std::size_t i = 0; i < l.stages.size(); ++i) {
      const auto& s = l.stages[i];
      out += "  " + std::to_string(i + 1) + ". " + s.name + ": " + tidra::format_number(s.value);
      // These two stages are told apart by their exact names, so renaming one where it is made
      // would add an "applies" phrase here. The JSON carries the flag for every stage.
      if (s.name != "formula value" && s.name != "bycatch ratio")
        out += s.applies ? ", applies" : ", does not apply";
      out += ": " + s.why + "\n";
    }
    out += "  = " + l.label + " " + tidra::format_number(l.value) + ", decided by " + l.decided_by + "\n";
  }
  out += "\nBiomass against its thresholds\n";
  for (const auto& b : e.biomass)
    out += "  " + b.name + " " + tidra::format_number(b.value) + ": " + b.text + "\n";
  out += "\nThe limits, as TAC.out gives them\n";
  out += tidra::format_tac_summary(e.summary);
  return out;
}

std::string json_report(const explanation& e) {
  using nlohmann::ordered_json;
  // The ordered type writes keys in the order they are first assigned; plain `json` would sort
  // them.
  ordered_json j;
  j["directory"] = e.directory;
  // Made an array explicitly, so that an empty list is written as [] and not null.
  ordered_json inputs = ordered_json::array();
  for (const auto& o : e.inputs)
    inputs.push_back(
        {{"name", o.name}, {"value", o.value}, {"file", o.file}, {"line", o.line}, {"warnings", o.warnings}});
  j["inputs"] = inputs;
  // Set before the early returns, so a script finds it in every document.
  j["explained"] = e.ok();
  if (e.read_error) {
    // Same three keys as for a failed evaluation, with a null subject.
    j["error"] = {{"message", *e.read_error}, {"subject", nullptr}, {"step", "reading the inputs"}};
    return document(j);
  }
  if (e.failure) {
    j["error"] = {
        {"message", e.failure->message}, {"subject", e.failure->subject}, {"step", e.failure->step}};
    return document(j);
  }
  j["season"] = e.season;
  j["season_values"] = {{"y", e.values.y},
                        {"gamma", e.values.gamma},
                        {"r_y", e.values.r_y},
                        {"Delta", e.values.Delta},
                        {"EC_a + Delta", e.values.EC_a_plus_Delta}};
  ordered_json limits = ordered_json::array();
  for (const auto& l : e.limits) {
    ordered_json stages = ordered_json::array();
    // Numbers go in unrounded: a double of 1234567 reads 1.23457e+06 in the text but 1234567.0
    // here. JSON has no inf or nan, so the library writes those as null.
    for (const auto& s : l.stages)
      stages.push_back({{"stage", s.name}, {"value", s.value}, {"applies", s.applies}, {"why", s.why}});
    limits.push_back({{"name", l.name},
                      {"label", l.label},
                      {"notes", l.notes},
                      {"stages", stages},
                      {"value", l.value},
                      {"decided_by", l.decided_by}});
  }
  j["limits"] = limits;
  ordered_json biomass = ordered_json::array();
  for (const auto& b : e.biomass) {
    ordered_json ts = ordered_json::object();
    // Keyed by name: a repeated name would keep only its last value.
    for (const auto& t : b.thresholds) ts[t.name] = t.value;
    biomass.push_back({{"name", b.name}, {"value", b.value}, {"thresholds", ts}, {"text", b.text}});
  }
  j["biomass"] = biomass;
  ordered_json summary = ordered_json::object();
  // `f.value` is a pointer to member, so the keys and their order follow the `limit_fields` table.
  for (const auto& f : tidra::limit_fields) summary[f.name] = e.summary.*f.value;
  j["tac_out"] = summary;
  return document(j);
}

}  // namespace explain
