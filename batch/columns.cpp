#include "batch/columns.h"

#include <algorithm>

#include "batch/csv_writer.h"
#include "batch/stages.h"
#include "inputs/input_checker.h"
#include "tidra/procedure.h"

namespace batch {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> value_columns(const output_options& options) {
  std::vector<std::string> names;
  for (const auto& f : limit_fields) names.emplace_back(f.name);
  if (options.stages) {
    names.emplace_back(stage_y_name);
    for (const auto& s : stage_fields) names.emplace_back(s.name);
    for (const auto& f : flag_fields) names.emplace_back(f.name);
  }
  names.emplace_back("error");
  return names;
}

namespace {

std::string lower_case(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// A key named so like an input that it was surely meant as one: the same
// name but for the case of its letters ("Beta"), or "avgw_a" without the
// index of its element. Such a column would silently become a key, and its
// values would not reach the procedure. Returns the message, empty if none.
std::string resembled_input(const std::string& name, const std::string& source) {
  const std::string lower = lower_case(name);
  const std::string head = "Error: the header of " + source + " has a column " + tidra::shown_field(name);
  if (lower == "avgw_a")
    return head +
           " without the index of its element: the constraints are avgw_a[1] (recruits) and avgw_a[2] "
           "(older anchovy)";
  for (const auto* names : {&tidra::survey_names(), &tidra::constraint_names()})
    for (const auto& input : *names)
      if (lower_case(input) == lower)
        return head + ", which differs from the input " + input + " only in case; name it " + input +
               ", or give the key another name";
  return "";
}

}  // namespace

layout read_layout(const std::vector<std::string>& header, const std::string& source,
                   const output_options& options) {
  const auto& survey = tidra::survey_names();
  const auto& constraints = tidra::constraint_names();
  const auto outputs = value_columns(options);
  // A spreadsheet set for decimal commas exports its CSV with semicolons:
  // the whole header is then one column.
  if (header.size() == 1 && header[0].find(';') != std::string::npos)
    throw run_failure("Error: the header of " + source +
                      " has semicolons but no comma: tidra-batch reads fields separated by commas, with "
                      "decimal points (export the CSV with a comma as the separator)");
  layout l;
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < header.size(); ++i) {
    column c;
    c.header = header[i];
    const std::string name(trim_blanks(c.header));
    const auto earlier = std::find(seen.begin(), seen.end(), name);
    if (earlier != seen.end())
      throw run_failure("Error: the header of " + source + " names the column " + tidra::shown_field(name) +
                        " twice (columns " + std::to_string(earlier - seen.begin() + 1) + " and " +
                        std::to_string(i + 1) + ")");
    seen.push_back(name);
    if (std::find(survey.begin(), survey.end(), name) != survey.end()) {
      c.kind = column::role::survey;
      c.input = name;
    } else if (std::find(constraints.begin(), constraints.end(), name) != constraints.end()) {
      c.kind = column::role::constraint;
      c.input = name;
      l.overrides = true;
    } else if (std::find(outputs.begin(), outputs.end(), name) != outputs.end()) {
      throw run_failure("Error: the header of " + source + " has a column " + tidra::shown_field(name) +
                        ", which is a column of the output; rename it");
    } else if (const std::string resembled = resembled_input(name, source); !resembled.empty()) {
      throw run_failure(resembled);
    }
    l.columns.push_back(std::move(c));
  }
  std::string missing;
  std::size_t missing_count = 0;
  for (const auto& name : survey) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    missing += (missing.empty() ? "" : ", ") + name;
    ++missing_count;
  }
  if (missing_count > 0)
    throw run_failure("Error: the header of " + source + " has no column" + (missing_count > 1 ? "s " : " ") +
                      missing + "; it must name all " + std::to_string(survey.size()) + " survey inputs");
  return l;
}

std::string output_header(const layout& l, const output_options& options) {
  std::string line;
  bool first = true;
  const auto put = [&](std::string_view name) {
    if (!first) line += ',';
    first = false;
    append_cell(line, name);
  };
  for (const auto& c : l.columns)
    if (c.kind == column::role::key) put(c.header);
  for (const auto& name : value_columns(options)) put(name);
  line += '\n';
  return line;
}

}  // namespace batch
