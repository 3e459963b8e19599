// The model's data objects: named numbers and named vectors read, in the
// order they are declared, from the current data file of the command state.
#pragma once

#include <string>

#include "kit/ad_comm.h"
#include "kit/variables.h"

namespace kit {

class data_number {
 public:
  // Reads the next number of the current data file.
  void allocate(ad_comm& comm, const char* name) {
    name_ = name;
    comm.read_datum(name, 0, false, val_);
  }
  // Takes the value from memory (a model built without files).
  void allocate(double v, const char* name) {
    name_ = name;
    val_ = v;
  }
  // A new value for a model that is evaluated again on other inputs.
  void set(double v) { val_ = v; }
  operator double() const { return val_; }  // NOLINT: a data number reads as its value
  double value() const { return val_; }
  const std::string& label() const { return name_; }

 private:
  std::string name_;
  double val_ = 0.0;
};

class data_vector : public dvector {
 public:
  // Reads hi - lo + 1 numbers of the current data file, element lo first.
  void allocate(ad_comm& comm, int lo, int hi, const char* name) {
    name_ = name;
    dvector::allocate(lo, hi);
    for (int i = lo; i <= hi; ++i) comm.read_datum(name, i, true, (*this)[i]);
  }
  void allocate(int lo, int hi, const char* name) {
    name_ = name;
    dvector::allocate(lo, hi);
  }
  const std::string& label() const { return name_; }

 private:
  std::string name_;
};

}  // namespace kit
