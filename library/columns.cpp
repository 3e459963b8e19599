#include "tidra/columns.h"

#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "inputs/input_checker.h"
#include "tidra/schema.h"
#include "tidra/values.h"

namespace tidra {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string lower_case(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// Whether a and b are one edit apart: one character changed, added or
// dropped, or two neighbours swapped.
bool one_edit_apart(std::string_view a, std::string_view b) {
  // With a the shorter, a dropped character and an added one are the same case.
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (a.size() == b.size()) {
    if (i == a.size()) return false;  // the same
    if (a.substr(i + 1) == b.substr(i + 1)) return true;
    // The first difference must be a swap: "abdc" and "abcd" part at i = 2, the two characters
    // cross over, and the rest is equal. The length test comes first, so that neither index i + 1
    // nor substr(i + 2) runs past the end.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
  }
  // Skips the extra character of b: "gama" and "gamma" part at i = 3, and both leave "a". If a is
  // a prefix of b, both rests are empty and match.
  return a.substr(i) == b.substr(i + 1);
}

// Blanks (spaces and tabs) around a name do not count: a spreadsheet's
// header cell "beta " is the input beta, for tidra-batch and for a table
// read by pandas alike.
std::string_view without_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A name as R's make.names() repairs it, which read.csv() and data.frame()
// do to every header: each character other than a letter, a digit, '.' and
// '_' becomes '.', and "X" goes before a name that does not start with a
// letter or with a dot not followed by a digit. "avgw_a[1]" becomes
// "avgw_a.1.": a table that went through R names the input so, and must
// reach it rather than pass as a key. (No input is one of R's reserved
// words, which make.names() would also change.)
std::string r_spelling(std::string_view name) {
  const auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  const auto repaired = [&](std::size_t i) {
    if (i >= name.size()) return '\0';
    const char ch = name[i];
    return letter(ch) || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' ? ch : '.';
  };
  const char first = repaired(0), second = repaired(1);
  const bool starts_well = letter(first) || (first == '.' && !(second >= '0' && second <= '9'));
  std::string out = starts_well ? "" : "X";
  for (std::size_t i = 0; i < name.size(); ++i) out += repaired(i);
  return out;
}

// A near miss is looked for only between names of this length and more:
// among shorter names one edit joins too many real keys to inputs ("x" and
// "t", "yr" and "q", "beta" and "meta").
constexpr std::size_t near_miss_length = 5;

struct input_name {
  column_class what;
  std::string name, lower;
  // For R's spelling of an input ("avgw_a.1."), the input's own name.
  std::string r_spelling_of;
};

// The 38 inputs, survey inputs first, then R's spellings of those whose
// names R repairs; a lookup by exact name.
struct input_table {
  std::vector<input_name> inputs;
  std::unordered_map<std::string_view, column_class> by_name;
  std::unordered_map<std::string, std::size_t> by_lower;  // into inputs
  input_table() {
    for (std::size_t i = 0; i < std::size(survey_inputs); ++i)
      inputs.push_back(
          {{column_role::survey_input, i}, survey_inputs[i].name, lower_case(survey_inputs[i].name), {}});
    for (std::size_t i = 0; i < std::size(constraint_inputs); ++i)
      inputs.push_back({{column_role::constraint, i},
                        constraint_inputs[i].name,
                        lower_case(constraint_inputs[i].name),
                        {}});
    const std::size_t own = inputs.size();
    for (std::size_t k = 0; k < own; ++k)
      if (std::string r = r_spelling(inputs[k].name); r != inputs[k].name)
        inputs.push_back({inputs[k].what, r, lower_case(r), inputs[k].name});
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      by_name.emplace(inputs[k].name, inputs[k].what);
      by_lower.emplace(inputs[k].lower, k);
    }
  }
};

const input_table& table() {
  static const input_table t;
  return t;
}

// Whether a name is one of the columns the procedure's results add: a
// limit, the year index, a stage value, a flag, or "error". Such a name is
// known, not a near miss of an input: a table that comes back from the
// procedure holds TAB_add beside the input TAB_ads, and advice to rename
// the limit to the constraint would make its values override the
// constraint.
bool output_column(std::string_view name) {
  static const std::unordered_set<std::string_view> names = [] {
    std::unordered_set<std::string_view> m;
    for (const auto& f : limit_fields) m.emplace(f.name);
    m.emplace(stage_y_name);
    for (const auto& f : stage_fields) m.emplace(f.name);
    for (const auto& f : flag_fields) m.emplace(f.name);
    m.emplace("error");
    return m;
  }();
  return names.count(name) > 0;
}

// An input as a refusal names it: "the input beta", or for R's spelling
// "avgw_a.1. (R's spelling of the input avgw_a[1])".
std::string input_words(const input_name& in) {
  return in.r_spelling_of.empty() ? "the input " + in.name
                                  : in.name + " (R's spelling of the input " + in.r_spelling_of + ")";
}

std::string resembled(std::string_view name) {
  if (output_column(name)) return "";
  const input_table& t = table();
  const std::string lower = lower_case(name);
  const std::string head = "has a column " + shown_field(std::string(name));
  if (lower == "avgw_a")
    return head +
           " without the index of its element: the constraints are avgw_a[1] (recruits) and avgw_a[2] "
           "(older anchovy)";
  if (const auto it = t.by_lower.find(lower); it != t.by_lower.end()) {
    const input_name& input = t.inputs[it->second];
    return head + ", which differs from " + input_words(input) + " only in case; name it " + input.name +
           ", or give the key another name";
  }
  if (lower.size() < near_miss_length) return "";
  const input_name* near = nullptr;
  for (const auto& in : t.inputs) {
    if (in.lower.size() < near_miss_length || !one_edit_apart(lower, in.lower)) continue;
    // Near an input and its R spelling ("avgw_a.1]"): that input was meant.
    const bool same_input = near && near->what.role == in.what.role && near->what.index == in.what.index;
    if (near && !same_input) return "";  // near two inputs: no telling which was meant
    if (!near) near = &in;
  }
  if (!near) return "";
  return head + ", which is one character away from " + input_words(*near) + "; name it " + near->name +
         ", or give the key a name further from the inputs' names";
}

}  // namespace

column_class classify_column(std::string_view name, std::string& refusal) {
  refusal.clear();
  const input_table& t = table();
  name = without_blanks(name);
  if (const auto it = t.by_name.find(name); it != t.by_name.end()) return it->second;
  refusal = resembled(name);
  return {};
}

column_layout classify_columns(const std::vector<std::string>& names, const std::vector<std::string>& outputs,
                               std::size_t first_column, bool need_survey) {
  column_layout l;
  l.columns.reserve(names.size());
  // Each column by what it names: an input by the input's own name, so that
  // "avgw_a[1]" and "avgw_a.1.", or "beta" and "beta ", are one input
  // named twice; a key by its name without blanks.
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(names.size());
  const std::unordered_map<std::string_view, bool> output_names = [&] {
    std::unordered_map<std::string_view, bool> m;
    for (const auto& o : outputs) m.emplace(o, true);
    return m;
  }();
  std::vector<bool> survey_seen(std::size(survey_inputs), false);
  std::string refusal;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = without_blanks(names[i]);
    const column_class c = classify_column(name, refusal);
    const std::string_view named = c.role == column_role::survey_input ? survey_inputs[c.index].name
                                   : c.role == column_role::constraint ? constraint_inputs[c.index].name
                                                                       : name;
    if (const auto [earlier, fresh] = seen.emplace(named, i); !fresh) {
      const std::string& before = names[earlier->second];
      const std::string columns = "(columns " + std::to_string(earlier->second + first_column) + " and " +
                                  std::to_string(i + first_column) + ")";
      if (before == names[i])
        l.refusal = "names the column " + shown_field(std::string(name)) + " twice " + columns;
      else
        l.refusal = "names the " + std::string(c.role == column_role::key ? "column " : "input ") +
                    shown_field(std::string(named)) + " twice, as \"" + shown_field(before) + "\" and as \"" +
                    shown_field(names[i]) + "\" " + columns;
      return l;
    }
    if (c.role == column_role::key && output_names.count(name)) {
      l.refusal =
          "has a column " + shown_field(std::string(name)) + ", which is a column of the output; rename it";
      return l;
    }
    if (!refusal.empty()) {
      l.refusal = refusal;
      return l;
    }
    if (c.role == column_role::survey_input) survey_seen[c.index] = true;
    if (c.role == column_role::constraint) l.overrides = true;
    l.columns.push_back(c);
  }
  if (!need_survey) return l;
  std::string missing;
  std::size_t count = 0;
  for (std::size_t k = 0; k < survey_seen.size(); ++k) {
    if (survey_seen[k]) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(survey_inputs[k].name);
    ++count;
  }
  if (count > 0)
    l.refusal = "has no column" + std::string(count > 1 ? "s " : " ") + missing + "; it must name all " +
                std::to_string(survey_seen.size()) + " survey inputs";
  return l;
}

}  // namespace tidra
