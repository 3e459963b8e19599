// The kit's run driver: phases of estimation, the parameter files, the
// report hook, the Hessian step and the MCMC evaluation, driven by the
// command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ad_comm.h"
#include "kit/gradient_structure.h"
#include "kit/minimizer.h"
#include "kit/variables.h"

namespace kit {

class function_minimizer {
 public:
  // For a run: takes -ams, -cbs and -gbs and creates the derivative
  // structure with its temporary files.
  function_minimizer(ad_comm& comm, long array_memory_bytes);
  // For a model that lives in memory only: no derivative structure, no file.
  struct in_memory_t {};
  function_minimizer(ad_comm& comm, in_memory_t);
  virtual ~function_minimizer();
  function_minimizer(const function_minimizer&) = delete;
  function_minimizer& operator=(const function_minimizer&) = delete;

  // The run driver (the command line is the command state's).
  void computations(int argc, const char* const* argv);

  var_registry& variables() { return registry_; }
  const var_registry& variables() const { return registry_; }
  int current_phase() const { return current_phase_; }
  int max_phase() const { return max_phase_; }
  bool recording() const { return derivatives_ && derivatives_->recording(); }
  const detail::derivative_structure* derivatives() const { return derivatives_.get(); }
  long long array_memory_bytes() const { return array_memory_; }

  // The minimizer's print interval (iterations between screen reports).
  int iprint = 20;

 protected:
  // The model's hooks.
  virtual void userfunction() = 0;
  virtual void report() = 0;
  virtual void preliminary_calculations() {}
  virtual void set_runtime() {}
  virtual void between_phases_calculations() {}
  virtual void final_calcs() {}
  virtual void after_final_calcs() {}

 private:
  struct run_options;
  run_options read_run_options();
  bool estimate(const run_options& opt);
  std::vector<param_init_number*> active_parameters() const;
  double evaluate(const std::vector<param_init_number*>& active, const std::vector<double>& x);
  double gradient(const std::vector<param_init_number*>& active, const std::vector<double>& x,
                  std::vector<double>& g);
  void write_parameter_files(double f, double maxg);
  void hessian_step(const run_options& opt);
  void mceval();

  ad_comm& comm_;
  var_registry registry_;
  std::unique_ptr<detail::derivative_structure> derivatives_;
  long long array_memory_ = 0;
  int current_phase_ = 1;
  int max_phase_ = 1;
};

}  // namespace kit
