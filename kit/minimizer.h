// The kit's function minimizer: quasi-Newton (full-memory BFGS, or limited
// memory with -lmn) or a Nelder-Mead simplex, on finite-difference
// gradients, and the finite-difference Hessian of the Hessian step.
//
// The minimizer knows nothing of models: it sees an objective over a vector
// of parameters and a gradient routine (the run driver wraps each gradient in
// the save and restore of the model's variables).
#pragma once

#include <functional>
#include <iosfwd>
#include <vector>

namespace kit::detail {

using objective_fn = std::function<double(const std::vector<double>&)>;
// Fills g with the gradient at x and returns the objective value at x.
using gradient_fn = std::function<double(const std::vector<double>& x, std::vector<double>& g)>;

// What the user asked for at an interrupt or key press.
enum class user_request { none, quit, next_phase, check_derivatives };

struct minimizer_options {
  int maxfn = 500;       // largest number of function evaluations
  double crit = 1e-4;    // stop when the largest gradient component is below this
  int iprint = 20;       // print the report every iprint iterations (0: never)
  int lmn = 0;           // > 0: limited-memory quasi-Newton keeping lmn steps
  bool simplex = false;  // Nelder-Mead simplex instead of quasi-Newton
  bool nox = false;      // leave the parameter and gradient vectors out of the report
};

struct minimizer_result {
  std::vector<double> x;  // the final parameter values
  double f = 0;           // objective at x
  double maxg = 0;        // largest gradient component magnitude at x
  int iterations = 0;
  int evaluations = 0;  // objective evaluations, gradients included
  int exit_code = 0;    // 1 converged, 2 maxfn reached, 3 no progress, 4 ended by the user
  user_request ended_by = user_request::none;  // quit or next_phase when the user ended it
};

// Central-difference gradient of f at x (two evaluations per parameter);
// returns f(x), evaluated once more.
double fd_gradient(const objective_fn& f, const std::vector<double>& x, std::vector<double>& g);

// Minimizes from x0. `poll` is asked once per iteration whether the user
// wants something; check_derivatives prints the derivative check to `report`
// and goes on. The report goes to `report`.
minimizer_result minimize(const objective_fn& f, const gradient_fn& gradient, std::vector<double> x0,
                          const minimizer_options& options, std::ostream& report,
                          const std::function<user_request()>& poll);

// Finite-difference Hessian from gradients at x +- h e_i, symmetrised.
// Prints "Estimating row i out of n for hessian" for each row on `report`.
std::vector<std::vector<double>> fd_hessian(const gradient_fn& gradient, const std::vector<double>& x,
                                            std::ostream& report);

}  // namespace kit::detail
