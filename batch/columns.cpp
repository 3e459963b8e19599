#include "batch/columns.h"

#include "batch/csv_writer.h"
#include "batch/stages.h"
#include "tidra/columns.h"
#include "tidra/procedure.h"

namespace batch {

// The result is a view into the caller's bytes and lasts no longer than they do; a cell of blanks
// alone comes back empty.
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
  // Last whatever the options, so the cells of a row have to end with the error too.
  names.emplace_back("error");
  return names;
}

layout read_layout(const std::vector<std::string>& header, const std::string& source,
                   const output_options& options) {
  // A spreadsheet set for decimal commas exports its CSV with semicolons:
  // the whole header is then one column.
  if (header.size() == 1 && header[0].find(';') != std::string::npos)
    throw run_failure("Error: the header of " + source +
                      " has semicolons but no comma: tidra-batch reads fields separated by commas, with "
                      "decimal points (export the CSV with a comma as the separator)");
  // The names as they are: the classification itself does not count the
  // blanks around a name, for this header as for the packages' tables.
  const tidra::column_layout classes = tidra::classify_columns(header, value_columns(options));
  if (!classes.refusal.empty()) throw run_failure("Error: the header of " + source + " " + classes.refusal);
  layout l;
  l.overrides = classes.overrides;
  for (std::size_t i = 0; i < header.size(); ++i) {
    column c;
    c.header = header[i];
    const tidra::column_class& k = classes.columns[i];
    if (k.role == tidra::column_role::survey_input) {
      c.kind = column::role::survey;
      c.input = tidra::survey_inputs[k.index].name;
    } else if (k.role == tidra::column_role::constraint) {
      c.kind = column::role::constraint;
      c.input = tidra::constraint_inputs[k.index].name;
    }
    l.columns.push_back(std::move(c));
  }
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
  // Survey and constraint columns are left out: of a key, an input and a key, only the two keys
  // are written.
  for (const auto& c : l.columns)
    if (c.kind == column::role::key) put(c.header);
  for (const auto& name : value_columns(options)) put(name);
  line += '\n';
  return line;
}

}  // namespace batch
