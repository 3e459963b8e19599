// The kit's Markov chain Monte Carlo: a random-walk Metropolis sampler over
// the estimated parameters, proposals shaped by the covariance from the
// Hessian step, and the file of saved draws that -mceval walks through.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "kit/minimizer.h"

namespace kit::detail {

struct mcmc_options {
  long long simulations = 100000;  // -mcmc N
  long long save_every = 0;        // -mcsave N: keep every N'th draw in the ".psv" file (0: none)
  std::uint64_t seed = 8191;       // -mcseed N
  double multiplier = 1.0;         // -mcmult N: scales the proposal
  bool diagonal = false;           // -mcdiag: unit diagonal covariance in place of the Hessian's
  bool no_scale = false;           // -mcnoscale: keep the step size whatever the acceptance rate
  bool resume = false;             // -mcr: continue from the last saved draw, appending
  bool no_histogram = false;       // -nosdmcmc: no ".hst" file
  double grope = 0.0;              // -mcgrope N: share of fat-tailed (Cauchy) proposals
};

struct mcmc_result {
  long long accepted = 0;
  long long saved = 0;
  std::vector<double> last;  // the chain's last state
};

// Samples exp(-f(x)) from x0 (the estimate). `covariance` is the n x n
// inverse Hessian (row-major). Saves draws to `psv_path`, writes a histogram
// of each parameter to `hst_path` unless switched off, and a short report
// (acceptance rate) to `report`.
mcmc_result run_mcmc(const objective_fn& f, const std::vector<double>& x0,
                     const std::vector<double>& covariance, const mcmc_options& options,
                     const std::string& psv_path, const std::string& hst_path,
                     const std::vector<std::string>& names, std::ostream& report);

// The ".psv" file: a 32-bit count of parameters, then one double per
// parameter for each saved draw. Returns nullopt if the file cannot be
// opened; ends the run (run_stop) if it is malformed.
std::optional<std::vector<std::vector<double>>> read_psv(const std::string& path);

}  // namespace kit::detail
