// A model for testing the kit's run driver: its objective has a known
// minimum, so the minimizer, the parameter files and the Hessian step have
// something to find.
//
//   f = (f1 - 3)^2 + 2 (f2 + 1)^2, with f2 active from phase 2
//
// Options of its own: "-no-preserve" turns off the preserving of values
// across derivative computations; "-one" leaves f2 out. After each report
// pass it appends to <program>.values one line: the phase, the report-file
// suffix, the value of `kept` (17.38 from the preliminary calculation) and
// the parameters.
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "kit/ad_comm.h"
#include "kit/function_minimizer.h"
#include "kit/gradient_structure.h"
#include "kit/run_guard.h"

namespace {

bool has_option(int argc, char** argv, const char* opt) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], opt) == 0) return true;
  return false;
}

class test_model : public kit::ad_comm, public kit::function_minimizer {
 public:
  test_model(int argc, char** argv, bool two)
      : kit::ad_comm(argc, argv, {"-one", "-no-preserve"}),
        kit::function_minimizer(*this, kit::arrmblsize),
        two_(two) {
    kept.allocate(variables(), "kept");
    f.allocate(variables(), "f");
    f1.allocate(variables(), 1, "f1");
    if (two_) f2.allocate(variables(), 2, "f2");
  }
  void preliminary_calculations() override { kept = 17.38; }
  void userfunction() override {
    f = (f1 - 3.0) * (f1 - 3.0);
    if (two_) f = f + 2.0 * (f2 + 1.0) * (f2 + 1.0);
  }
  void report() override {
    std::ofstream out(adprogram_name() + ".values", std::ios::app);
    out.precision(12);
    out << current_phase() << " " << report_suffix() << " " << kit::value(kept) << " " << kit::value(f1);
    if (two_) out << " " << kit::value(f2);
    out << "\n";
  }

  kit::named_dvariable kept;
  kit::objective_function_value f;
  kit::param_init_number f1;
  kit::param_init_number f2;

 private:
  bool two_;
};

}  // namespace

int main(int argc, char** argv) {
  return kit::run_guarded([&] {
    kit::gradient_structure::set_NO_DERIVATIVES();
    if (has_option(argc, argv, "-no-preserve"))
      kit::gradient_structure::set_NO_SAVE_VARIABLES_VALUES();
    else
      kit::gradient_structure::set_YES_SAVE_VARIABLES_VALUES();
    kit::arrmblsize = 100000;
    auto model = std::make_unique<test_model>(argc, argv, !has_option(argc, argv, "-one"));
    model->iprint = 10;
    model->preliminary_calculations();
    model->computations(argc, argv);
    model.reset();
  });
}
