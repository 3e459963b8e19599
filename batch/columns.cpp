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

layout read_layout(const std::vector<std::string>& header, const std::string& source,
                   const output_options& options) {
  const auto& survey = tidra::survey_names();
  const auto& constraints = tidra::constraint_names();
  const auto outputs = value_columns(options);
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
