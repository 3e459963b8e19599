// The names of the procedure's inputs in the order of the two files, and
// access to a field of the inputs by its name, from the tables of inputs.
#include "inputs/procedure_inputs.h"

namespace tidra {

namespace {

template <class T, std::size_t N>
std::vector<std::string> names_of(const input_field<T> (&fields)[N]) {
  std::vector<std::string> names;
  for (const auto& f : fields) names.emplace_back(f.name);
  return names;
}

template <class T, std::size_t N>
double* field_of(T& x, const input_field<T> (&fields)[N], const std::string& name) {
  for (const auto& f : fields)
    if (name == f.name) return &f.of(x);
  return nullptr;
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

double* constraint_field(constraints& c, const std::string& name) {
  return field_of(c, constraint_inputs, name);
}

double* survey_field(survey& s, const std::string& name) {
  return field_of(s, survey_inputs, name);
}

}  // namespace tidra
