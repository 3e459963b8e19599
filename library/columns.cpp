/*
 * Sorts the column names of a table into survey inputs, constraint inputs and the caller's own
 * keys, and refuses a table whose names are ambiguous. classify_columns walks the names in order
 * and asks classify_column about each, which looks for an exact input name first and only then for
 * a suspicious likeness. Both read one table of inputs, built on first use and constant
 * afterwards. A refusal is returned as text, a phrase with no subject such as "has a column ...",
 * and an empty refusal means acceptance.
 */
#include "tidra/columns.h"

#include <iterator>
#include <unordered_map>

#include "inputs/input_checker.h"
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

// A near miss is looked for only between names of this length and more:
// among shorter names one edit joins too many real keys to inputs ("x" and
// "t", "yr" and "q", "beta" and "meta").
constexpr std::size_t near_miss_length = 5;

struct input_name {
  column_class what;
  std::string name, lower;
};

// The 38 inputs, survey inputs first, and a lookup by exact name.
struct input_table {
  std::vector<input_name> inputs;
  // The keys are views of the strings in inputs, so inputs must not grow or be changed once this
  // is filled.
  std::unordered_map<std::string_view, column_class> by_name;
  std::unordered_map<std::string, std::size_t> by_lower;  // into inputs
  input_table() {
    for (std::size_t i = 0; i < std::size(survey_inputs); ++i)
      inputs.push_back({{column_role::survey, i}, survey_inputs[i].name, lower_case(survey_inputs[i].name)});
    for (std::size_t i = 0; i < std::size(constraint_inputs); ++i)
      inputs.push_back(
          {{column_role::constraint, i}, constraint_inputs[i].name, lower_case(constraint_inputs[i].name)});
    // Runs only after inputs is complete, because growth would move the strings that by_name
    // views. emplace keeps the first entry of equal keys, so a survey input would win over a
    // constraint.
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

// Returns the refusal for a name that is no exact input but looks like one, or an empty string for
// a name free to be a key. The tests run from the most specific to the loosest. The bare avgw_a
// needs its own, being three characters short of avgw_a[1] and so beyond the reach of one edit.
std::string resembled(std::string_view name) {
  const input_table& t = table();
  const std::string lower = lower_case(name);
  const std::string head = "has a column " + shown_field(std::string(name));
  if (lower == "avgw_a")
    return head +
           " without the index of its element: the constraints are avgw_a[1] (recruits) and avgw_a[2] "
           "(older anchovy)";
  if (const auto it = t.by_lower.find(lower); it != t.by_lower.end()) {
    const std::string& input = t.inputs[it->second].name;
    return head + ", which differs from the input " + input + " only in case; name it " + input +
           ", or give the key another name";
  }
  // Comes after the case test, so a short name that differs from an input only in case is still
  // refused.
  if (lower.size() < near_miss_length) return "";
  const input_name* near = nullptr;
  for (const auto& in : t.inputs) {
    if (in.lower.size() < near_miss_length || !one_edit_apart(lower, in.lower)) continue;
    if (near) return "";  // near two inputs: no telling which was meant
    near = &in;
  }
  if (!near) return "";
  return head + ", which is one character away from the input " + near->name + "; name it " + near->name +
         ", or give the key a name further from the inputs' names";
}

}  // namespace

column_class classify_column(std::string_view name, std::string& refusal) {
  refusal.clear();
  const input_table& t = table();
  if (const auto it = t.by_name.find(name); it != t.by_name.end()) return it->second;
  refusal = resembled(name);
  return {};
}

// Stops at the first refusal, leaving in columns just the names accepted before it; the layout is
// usable only when refusal is empty. first_column is the number the messages give to names[0].
column_layout classify_columns(const std::vector<std::string>& names, const std::vector<std::string>& outputs,
                               std::size_t first_column, bool need_survey) {
  column_layout l;
  l.columns.reserve(names.size());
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
    const std::string& name = names[i];
    // A repeated name leaves the stored position alone, so with first_column 1 a name at positions
    // 0 and 2 is reported as columns 1 and 3.
    if (const auto [earlier, fresh] = seen.emplace(name, i); !fresh) {
      l.refusal = "names the column " + shown_field(name) + " twice (columns " +
                  std::to_string(earlier->second + first_column) + " and " +
                  std::to_string(i + first_column) + ")";
      return l;
    }
    const column_class c = classify_column(name, refusal);
    // Tested before the likeness refusal, so a key that is both an output name and close to an
    // input gets the message about the output.
    if (c.role == column_role::key && output_names.count(name)) {
      l.refusal = "has a column " + shown_field(name) + ", which is a column of the output; rename it";
      return l;
    }
    if (!refusal.empty()) {
      l.refusal = refusal;
      return l;
    }
    if (c.role == column_role::survey) survey_seen[c.index] = true;
    if (c.role == column_role::constraint) l.overrides = true;
    l.columns.push_back(c);
  }
  // Missing constraints are never reported; missing survey inputs are, all in one message, if the
  // caller needs them.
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
