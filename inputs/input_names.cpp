// The names of the procedure's inputs in the order of the two files, and
// an input, a limit or a field of the inputs by its name, from the schema's
// tables.
#include "inputs/procedure_inputs.h"

namespace tidra {

namespace {

std::vector<std::string> names_of(std::span<const input_field> fields) {
  std::vector<std::string> names;
  for (const auto& f : fields) names.emplace_back(f.name);
  return names;
}

}  // namespace

const std::vector<std::string>& constraint_names() {
  static const std::vector<std::string> names = names_of(constraint_inputs);
  return names;
}

const std::vector<std::string>& survey_names() {
  static const std::vector<std::string> names = names_of(survey_inputs);
  return names;
}

const input_field* find_input(std::string_view name) {
  for (const auto& f : inputs)
    if (name == f.name) return &f;
  return nullptr;
}

const limit_field* find_limit(std::string_view name) {
  for (const auto& f : limit_fields)
    if (name == f.name) return &f;
  return nullptr;
}

double* constraint_field(constraints& c, const std::string& name) {
  for (const auto& f : constraint_inputs)
    if (name == f.name) return &f.of(c);
  return nullptr;
}

double* survey_field(survey& s, const std::string& name) {
  for (const auto& f : survey_inputs)
    if (name == f.name) return &f.of(s);
  return nullptr;
}

}  // namespace tidra
