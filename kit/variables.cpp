/*
 * Sets up the named scalars, vectors and parameters, and moves their values in and out of a flat
 * list of doubles. Each allocate() stores the name, zeroes the value and hands the registry a
 * pointer to the object, so the object must stay at its address while the registry is used. save()
 * and restore() walk those pointers in one shared order, scalars first and then vectors. Index
 * errors and exhausted array memory end in a run_stop.
 */
#include "kit/variables.h"

#include <ostream>

#include "kit/run_stop.h"

namespace kit {

std::ostream& operator<<(std::ostream& os, const dvariable& x) {
  return os << x.value();
}

void named_dvariable::allocate(var_registry& registry, const char* name) {
  // Set before registering, since the registry copies the label as it is at that moment.
  name_ = name;
  dvariable::operator=(0.0);
  registry.add(this);
}

void objective_function_value::allocate(var_registry& registry, const char* name) {
  named_dvariable::allocate(registry, name);
  registry.set_objective(this);
}

void param_init_number::allocate(var_registry& registry, int phase, const char* name) {
  named_dvariable::allocate(registry, name);
  phase_ = phase;
  // Already listed as a scalar by the call above, so save() and restore() cover it too.
  registry.add_parameter(this);
}

void named_dvar_vector::allocate(var_registry& registry, int lo, int hi, const char* name) {
  name_ = name;
  lo_ = lo;
  hi_ = hi;
  // Widened before subtracting, so that extreme bounds cannot overflow an int; 1..0 gives length
  // 0.
  const std::size_t n = hi >= lo ? static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1) : 0;
  // Claimed before the storage is made, so a vector over the limit stops the run first.
  registry.claim_array_memory(n * sizeof(dvariable), name_);
  elem_.assign(n, dvariable(0.0));
  registry.add(this);
}

void named_dvar_vector::rebase(int lo, int hi) {
  const std::size_t n = hi >= lo ? static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1) : 0;
  // With the length unchanged the values move with their positions: from 1..3 to 2..4, the element
  // at 1 is now at 2. Another length zeroes them all.
  if (n != elem_.size()) elem_.assign(n, dvariable(0.0));
  lo_ = lo;
  hi_ = hi;
}

named_dvar_vector& named_dvar_vector::operator=(double v) {
  for (auto& e : elem_) e = v;
  return *this;
}

void variable_index_stop(int i, int lo) {
  if (i < lo) throw run_stop(1, "array bound exceeded -- index too low in prevariable::operator[]");
  // Reached for every i not below lo, so call this only for an index already found outside.
  throw run_stop(1, "array bound exceeded -- index too high in prevariable::operator[]");
}

void named_dvar_vector::out_of_bounds(int i) const {
  variable_index_stop(i, lo_);
}

void dvector::allocate(int lo, int hi) {
  lo_ = lo;
  hi_ = hi;
  const std::size_t n = hi >= lo ? static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1) : 0;
  elem_.assign(n, 0.0);
}

void dvector::rebase(int lo, int hi) {
  const std::size_t n = hi >= lo ? static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1) : 0;
  if (n != elem_.size()) elem_.assign(n, 0.0);
  lo_ = lo;
  hi_ = hi;
}

void value_index_stop(int i, int lo, int hi) {
  if (i < lo)
    throw run_stop(1, "array bound exceeded -- index too low in dvector::operator[] index value is " +
                          std::to_string(i) + " indexmin() is " + std::to_string(lo) + "\n");
  throw run_stop(1, "array bound exceeded -- index too high in dvector::operator() index value is " +
                        std::to_string(i) + " indexmax() is " + std::to_string(hi) + "\n");
}

void dvector::out_of_bounds(int i) const {
  value_index_stop(i, lo_, hi_);
}

void var_registry::add(named_dvariable* x) {
  add(x->label(), *x);
}

void var_registry::add(named_dvar_vector* v) {
  add_vector(v->label(), *v);
}

std::size_t var_registry::value_count() const {
  std::size_t n = scalars_.size();
  for (const auto& v : vectors_) n += v.elements(v.object).size();
  return n;
}

void var_registry::save(std::vector<double>& out) const {
  out.clear();
  out.reserve(value_count());
  for (const auto& x : scalars_) out.push_back(x.value->value());
  for (const auto& v : vectors_)
    for (const auto& e : v.elements(v.object)) out.push_back(e.value());
}

void var_registry::restore(const std::vector<double>& in) {
  std::size_t k = 0;
  // A list that is too short throws std::out_of_range with the earlier values already overwritten;
  // surplus values are ignored. Vector lengths must match those at save().
  for (auto& x : scalars_) *x.value = in.at(k++);
  for (auto& v : vectors_)
    for (auto& e : v.elements(v.object)) e = in.at(k++);
}

void var_registry::zero_all() {
  for (auto& x : scalars_) *x.value = 0.0;
  for (auto& v : vectors_)
    for (auto& e : v.elements(v.object)) e = 0.0;
}

std::vector<std::string> var_registry::scalar_names() const {
  std::vector<std::string> names;
  for (const auto& x : scalars_) names.push_back(x.name);
  return names;
}

std::vector<std::string> var_registry::vector_names() const {
  std::vector<std::string> names;
  for (const auto& v : vectors_) names.push_back(v.name);
  return names;
}

void var_registry::claim_array_memory(std::size_t bytes, const std::string& name) {
  array_used_ += static_cast<long long>(bytes);
  // A negative limit means none, and reaching the limit exactly is allowed: with 100 bytes, claims
  // of 60 and 40 pass and one more byte stops.
  if (array_limit_ >= 0 && array_used_ > array_limit_)
    throw run_stop(1, "Error: the kit's array memory of " + std::to_string(array_limit_) +
                          " bytes is too small for " + name + "; raise it with -ams\n");
}

}  // namespace kit
