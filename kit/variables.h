// The kit's named quantities and their arithmetic.
//
// A `dvariable` is a value in the kit's arithmetic: every operation yields a
// double, computed as IEEE double arithmetic with one rule of the kit's own:
// a division in which either side is a variable is formed as a * (1 / b),
// the reciprocal rounded to double first. Divisions of plain doubles stay
// ordinary divisions. The conversion back to a double is explicit
// (`value(x)`), so no computed quantity leaves the kit's arithmetic by
// accident.
//
// Named scalars and vectors register with the model's `var_registry`, which
// lets the run driver save and restore every value around its derivative
// computations. Vector elements are bounds-checked; an index outside the
// range ends the run with the kit's message.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "kit/exp.h"

namespace kit {

class dvariable {
 public:
  constexpr dvariable() = default;
  constexpr dvariable(double v) : v_(v) {}  // NOLINT: a number is a constant variable

  constexpr double value() const { return v_; }
  dvariable& operator=(double v) {
    v_ = v;
    return *this;
  }

  dvariable& operator+=(const dvariable& b) {
    v_ += b.v_;
    return *this;
  }
  dvariable& operator-=(const dvariable& b) {
    v_ -= b.v_;
    return *this;
  }
  dvariable& operator*=(const dvariable& b) {
    v_ *= b.v_;
    return *this;
  }
  dvariable& operator/=(const dvariable& b) {
    v_ *= 1.0 / b.v_;
    return *this;
  }

 private:
  double v_ = 0.0;
};

constexpr double value(const dvariable& x) {
  return x.value();
}
constexpr double value(double x) {
  return x;
}

// Arithmetic: each form spelled out for (variable, variable), (variable,
// double) and (double, variable), so that data objects, which convert to
// double, combine with variables without a second conversion.
#define KIT_BINARY_OP(op, expr)                                          \
  inline dvariable operator op(const dvariable& a, const dvariable& b) { \
    const double x = a.value(), y = b.value();                           \
    return dvariable(expr);                                              \
  }                                                                      \
  inline dvariable operator op(const dvariable& a, double y) {           \
    const double x = a.value();                                          \
    return dvariable(expr);                                              \
  }                                                                      \
  inline dvariable operator op(double x, const dvariable& b) {           \
    const double y = b.value();                                          \
    return dvariable(expr);                                              \
  }
KIT_BINARY_OP(+, x + y)
KIT_BINARY_OP(-, x - y)
KIT_BINARY_OP(*, x* y)
KIT_BINARY_OP(/, x*(1.0 / y))
#undef KIT_BINARY_OP

inline dvariable operator-(const dvariable& a) {
  return dvariable(-a.value());
}

#define KIT_COMPARISON(op)                                          \
  inline bool operator op(const dvariable& a, const dvariable& b) { \
    return a.value() op b.value();                                  \
  }                                                                 \
  inline bool operator op(const dvariable& a, double b) {           \
    return a.value() op b;                                          \
  }                                                                 \
  inline bool operator op(double a, const dvariable& b) {           \
    return a op b.value();                                          \
  }
KIT_COMPARISON(<)
KIT_COMPARISON(>)
KIT_COMPARISON(<=)
KIT_COMPARISON(>=)
KIT_COMPARISON(==)
KIT_COMPARISON(!=)
#undef KIT_COMPARISON

// The branch of a rule as a choice, for code written once over a dvariable
// and over lanes of them (kit/lanes.h): `x = select(m, a, b)` is
// `if (m) x = a; else x = b;`.
inline dvariable select(bool m, const dvariable& a, const dvariable& b) {
  return m ? a : b;
}
inline double select(bool m, double a, double b) {
  return m ? a : b;
}

// A finite number (not NaN, not an infinity); one that may divide (finite,
// and not 0). As kit/lanes.h's, for code written once.
inline bool finite(double x) {
  return x - x == 0.0;
}
inline bool usable_divisor(double x) {
  return x != 0.0 && finite(x);
}
inline bool finite(const dvariable& x) {
  return finite(x.value());
}
inline bool usable_divisor(const dvariable& x) {
  return usable_divisor(x.value());
}

// Writes the value as a double is written.
std::ostream& operator<<(std::ostream& os, const dvariable& x);

// The kit's overflow-guarded exponential: exp(x) below 60, and above it a
// line through exp(60) that grows like 2 exp(60) (x - 60) instead of
// overflowing. The kit's own correctly rounded exp, so that the same x gives
// the same double on every machine.
constexpr double guarded_exp(double x) {
  if (x < 60.0) return kit::exp(x);
  constexpr double e60 = kit::exp(60.0);
  return e60 * (1.0 + 2.0 * (x - 60.0)) / (1.0 + x - 60.0);
}
inline dvariable guarded_exp(const dvariable& x) {
  return dvariable(guarded_exp(x.value()));
}

// The stops of an index outside a vector's bounds lo..hi: of a vector of
// variables, and of a vector of doubles. For containers of the kit's values
// kept elsewhere, so that they stop with the kit's own message.
[[noreturn]] void variable_index_stop(int i, int lo);
[[noreturn]] void value_index_stop(int i, int lo, int hi);

class named_dvariable;
class named_dvar_vector;
class param_init_number;
class objective_function_value;

// Every named quantity of one model, by its name: the kit's own named
// scalars and vectors, and the quantities a model keeps in objects of its
// own (a portable model's values, registered as they are). It belongs to
// the model: two models (or two threads each with its own model) never
// share one.
class var_registry {
 public:
  var_registry() = default;
  var_registry(const var_registry&) = delete;
  var_registry& operator=(const var_registry&) = delete;

  void add(named_dvariable* x);
  void add(named_dvar_vector* v);
  // A scalar kept in the model's own object, named.
  void add(const std::string& name, dvariable& x) { scalars_.push_back({name, &x}); }
  // A vector kept in the model's own object `v`, named: its elements are
  // those from v.begin() to v.end() at the time the registry looks (its
  // length may follow the current year).
  template <class V>
  void add_vector(const std::string& name, V& v) {
    vectors_.push_back({name, &v, [](void* p) {
                          V& w = *static_cast<V*>(p);
                          return std::span<dvariable>(w.begin(), w.end());
                        }});
  }
  void add_parameter(param_init_number* p) { parameters_.push_back(p); }
  void set_objective(objective_function_value* f) { objective_ = f; }

  // Number of values that save() writes.
  std::size_t value_count() const;
  void save(std::vector<double>& out) const;
  void restore(const std::vector<double>& in);
  void zero_all();

  const std::vector<param_init_number*>& parameters() const { return parameters_; }
  objective_function_value* objective() const { return objective_; }
  // The names of the scalars and of the vectors, in the order they were added.
  std::vector<std::string> scalar_names() const;
  std::vector<std::string> vector_names() const;

  // Bytes of the kit's array memory that the vectors of variables use, and
  // its limit (the array memory block size).
  void set_array_memory_limit(long long bytes) { array_limit_ = bytes; }
  void claim_array_memory(std::size_t bytes, const std::string& name);

 private:
  struct scalar {
    std::string name;
    dvariable* value;
  };
  struct vector {
    std::string name;
    void* object;
    std::span<dvariable> (*elements)(void*);
  };
  std::vector<scalar> scalars_;
  std::vector<vector> vectors_;
  std::vector<param_init_number*> parameters_;
  objective_function_value* objective_ = nullptr;
  long long array_limit_ = -1;  // no limit until the run driver sets one
  long long array_used_ = 0;
};

// A named scalar of the model's computed quantities.
class named_dvariable : public dvariable {
 public:
  named_dvariable() = default;
  named_dvariable(const named_dvariable&) = delete;
  named_dvariable& operator=(const named_dvariable& b) {
    dvariable::operator=(b.value());
    return *this;
  }
  using dvariable::operator=;
  named_dvariable& operator=(const dvariable& b) {
    dvariable::operator=(b.value());
    return *this;
  }

  void allocate(var_registry& registry, const char* name);
  const std::string& label() const { return name_; }

 private:
  std::string name_;
};

// A named vector of computed quantities with index bounds lo..hi.
class named_dvar_vector {
 public:
  named_dvar_vector() = default;
  named_dvar_vector(const named_dvar_vector&) = delete;
  named_dvar_vector& operator=(const named_dvar_vector&) = delete;

  void allocate(var_registry& registry, int lo, int hi, const char* name);
  const std::string& label() const { return name_; }

  int indexmin() const { return lo_; }
  int indexmax() const { return hi_; }

  dvariable& operator[](int i) { return elem_[offset(i)]; }
  const dvariable& operator[](int i) const { return elem_[offset(i)]; }
  dvariable& operator()(int i) { return elem_[offset(i)]; }
  const dvariable& operator()(int i) const { return elem_[offset(i)]; }

  // New index bounds (the elements keep their storage when the length stays).
  void rebase(int lo, int hi);
  // Sets every element.
  named_dvar_vector& operator=(double v);
  void initialize() { *this = 0.0; }

  std::size_t size() const { return elem_.size(); }
  dvariable* begin() { return elem_.data(); }
  dvariable* end() { return elem_.data() + elem_.size(); }

 private:
  // The element's place; an index outside the bounds ends the run. Inline:
  // the rules index these vectors on every step.
  std::size_t offset(int i) const {
    if (i < lo_ || i > hi_) [[unlikely]]
      out_of_bounds(i);
    return static_cast<std::size_t>(static_cast<long long>(i) - lo_);
  }
  [[noreturn]] void out_of_bounds(int i) const;

  std::string name_;
  int lo_ = 1;
  int hi_ = 0;
  std::vector<dvariable> elem_;
};

// The objective that the run driver minimizes.
class objective_function_value : public named_dvariable {
 public:
  using named_dvariable::operator=;
  void allocate(var_registry& registry, const char* name);
};

// An estimable scalar parameter, active from its phase on.
class param_init_number : public named_dvariable {
 public:
  using named_dvariable::operator=;
  void allocate(var_registry& registry, int phase, const char* name);
  int phase_start() const { return phase_; }
  bool active(int current_phase) const { return phase_ > 0 && current_phase >= phase_; }

 private:
  int phase_ = 1;
};

// A vector of plain doubles with index bounds lo..hi, bounds-checked.
class dvector {
 public:
  dvector() = default;
  dvector(int lo, int hi) { allocate(lo, hi); }
  void allocate(int lo, int hi);
  // New index bounds (the elements keep their storage when the length stays).
  void rebase(int lo, int hi);

  int indexmin() const { return lo_; }
  int indexmax() const { return hi_; }
  std::size_t size() const { return elem_.size(); }

  double& operator[](int i) { return elem_[offset(i)]; }
  double operator[](int i) const { return elem_[offset(i)]; }
  double& operator()(int i) { return elem_[offset(i)]; }
  double operator()(int i) const { return elem_[offset(i)]; }

 private:
  std::size_t offset(int i) const {
    if (i < lo_ || i > hi_) [[unlikely]]
      out_of_bounds(i);
    return static_cast<std::size_t>(static_cast<long long>(i) - lo_);
  }
  [[noreturn]] void out_of_bounds(int i) const;

  int lo_ = 1;
  int hi_ = 0;
  std::vector<double> elem_;
};

}  // namespace kit
