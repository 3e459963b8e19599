/*
 * Drives a model's run from the command line. The options are read first; then either the saved
 * draws go through the model, or the estimation phases run and the Hessian step may follow, and
 * the final hooks close both ways. The phases, the Hessian step and the draws all take the
 * parameters active in `current_phase_` as one vector, whose entry i belongs to the i-th active
 * parameter. The model is run through its parameter objects, so each evaluation overwrites their
 * values, and code that needs the estimates afterwards has to put them back.
 */
#include "kit/function_minimizer.h"

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

#include "kit/faults.h"
#include "kit/file_rewrite.h"
#include "kit/linalg.h"
#include "kit/output_file.h"
#include "kit/psv.h"
#include "kit/run_stop.h"

namespace kit {
namespace {

// A whole argument of digits only, above zero, that fits the type.
std::optional<long long> positive_integer(const std::string& s) {
  // At most 18 digits: the largest such number is below 10^18 and fits a long long, so the loop
  // can't overflow. Leading zeros count as digits.
  if (s.empty() || s.size() > 18) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  // "0" and "000" pass the digit loop and are refused here.
  if (v <= 0) return std::nullopt;
  return v;
}

// A whole argument that is an integer of either sign. The sign is taken off and the rest must pass
// positive_integer, so "-12" gives -12 while "--3" and "+3" are refused; zero is handled apart
// because positive_integer refuses it.
std::optional<long long> integer(const std::string& s) {
  if (!s.empty() && s[0] == '-') {
    if (s == "-0") return 0;
    auto v = positive_integer(s.substr(1));
    if (v) return -*v;
    return std::nullopt;
  }
  if (s == "0") return 0;
  return positive_integer(s);
}

std::optional<double> positive_number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The end pointer must reach the last character, which refuses "1e-4x". Written as !(v > 0), the
  // test also refuses NaN, for which every comparison is false; infinity, also from an overflow
  // such as "1e999", falls to isfinite.
  if (end != s.c_str() + s.size() || !(v > 0) || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The value of an option that must be a positive integer; the kit's message
// and nullopt when it is missing or not one.
std::optional<long long> positive_option(const ad_comm& comm, const std::string& option,
                                         const std::string& message) {
  if (comm.option_match(option) < 0) return std::nullopt;
  const auto raw = comm.option_value(option);
  auto v = raw ? positive_integer(*raw) : std::nullopt;
  if (!v) std::cerr << message << "\n";
  return v;
}

// Asked once per minimizer iteration: after an interrupt, the prompt and the
// user's answer; on a terminal, a key press (a line) is answered the same way.
// An interrupt with no one to answer it ends the run.
detail::user_request answer_user(bool terminal) {
  bool asked = detail::take_interrupt();
  if (asked) {
    std::cout << "press q to quit or c to invoke derivative checker: " << std::flush;
  } else if (terminal) {
    struct pollfd pfd {
      STDIN_FILENO, POLLIN, 0
    };
    // A timeout of 0 makes poll return at once, so the minimizer isn't held up while nothing is
    // typed. The getline below does wait, until the line is complete.
    asked = ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN);
  }
  if (!asked) return detail::user_request::none;
  std::string line;
  if (!std::getline(std::cin, line)) throw run_stop(1, "");
  // Only the first character counts. An empty line stands as a blank, which matches no key, so the
  // minimizer goes on.
  const char key = line.empty() ? ' ' : line[0];
  if (key == 'q' || key == 'Q') return detail::user_request::quit;
  if (key == 'n' || key == 'N') return detail::user_request::next_phase;
  if (key == 'c' || key == 'C') return detail::user_request::check_derivatives;
  return detail::user_request::none;
}

std::string usage_message(const std::string& option, const char* what) {
  return "Usage " + option + " option needs " + what + "  -- ignored";
}

}  // namespace

// The command line's choices for one run. `minimizer` is handed to detail::minimize as it is; the
// other members steer the driver. read_run_options leaves `start_phase` between 1 and
// `max_phase_`, so the loop in estimate runs at least one phase.
struct function_minimizer::run_options {
  detail::minimizer_options minimizer;
  int start_phase = 1;
  bool mceval = false;
  bool est = false, noest = false, nohess = false, sdonly = false, eigvec = false;
};

function_minimizer::function_minimizer(ad_comm& comm, long array_memory_bytes) : comm_(comm) {
  array_memory_ = array_memory_bytes;
  // 0 stands for "not given": the derivative structure then keeps the size from its settings.
  long long cbs = 0, gbs = 0;
  if (auto v = positive_option(comm, "-ams", "-ams option needs positive integer -- ignored"))
    array_memory_ = *v;
  if (auto v = positive_option(comm, "-cbs", "-cbs option needs positive integer -- ignored")) cbs = *v;
  // -gbs is given in bytes; the stack holds entries of one double each.
  if (auto v = positive_option(comm, "-gbs", "-gbs option needs positive integer -- ignored"))
    gbs = std::max<long long>(1, *v / static_cast<long long>(sizeof(double)));
  registry_.set_array_memory_limit(array_memory_);
  derivatives_ = std::make_unique<detail::derivative_structure>(comm.working_directory_path(), cbs, gbs);
}

// `derivatives_` stays null here, and gradient and computations test for that: gradients are then
// taken without saving or zeroing the variables, and the parameter limit isn't applied.
function_minimizer::function_minimizer(ad_comm& comm, in_memory_t) : comm_(comm) {}

function_minimizer::~function_minimizer() = default;

// The result depends on `current_phase_`, so it has to be taken again when the phase changes. The
// registry's order is kept, which ties positions in the value vectors to parameters.
std::vector<param_init_number*> function_minimizer::active_parameters() const {
  std::vector<param_init_number*> active;
  for (auto* p : registry_.parameters())
    if (p->active(current_phase_)) active.push_back(p);
  return active;
}

// Runs the model at `x`, which must hold a value for each active parameter, and leaves the
// parameters set to `x`. A model without an objective gives 0.
double function_minimizer::evaluate(const std::vector<param_init_number*>& active,
                                    const std::vector<double>& x) {
  for (std::size_t i = 0; i < active.size(); ++i) *active[i] = x[i];
  userfunction();
  return registry_.objective() ? value(*registry_.objective()) : 0.0;
}

// Differences the objective through evaluate. With a derivative structure the work runs between
// its save and its restore; unless the preserving setting is on, that ends with the registry's
// variables zeroed, so a caller can't count on the parameters still holding `x`.
double function_minimizer::gradient(const std::vector<param_init_number*>& active,
                                    const std::vector<double>& x, std::vector<double>& g) {
  const detail::objective_fn f = [&](const std::vector<double>& p) { return evaluate(active, p); };
  if (!derivatives_) return detail::fd_gradient(f, x, g);
  return derivatives_->derivative_computation(registry_, [&] { return detail::fd_gradient(f, x, g); });
}

void function_minimizer::write_parameter_files(double f, double maxg) {
  const auto& params = registry_.parameters();
  const std::string par = comm_.adprogram_name() + "." + comm_.phase_suffix('p', "par");
  const std::string bar = comm_.adprogram_name() + "." + comm_.phase_suffix('b', "bar");
  {
    std::ostringstream out;
    out << std::setprecision(12) << "# Number of parameters = " << params.size()
        << "  Objective function value = " << f << "  Maximum gradient component = " << maxg << "\n";
    for (const auto* p : params) out << "# " << p->label() << ":\n" << value(*p) << "\n";
    if (rewrite_file(par, out.view()) != 0)
      throw run_stop(1, "Error writing the parameter file " + par + "\n");
  }
  {
    // The binary file is a 32-bit count, the objective and the largest gradient component, then
    // the parameter values in registry order. The fields are appended one by one, so no padding
    // comes between them: the values start at byte 4 + 8 + 8 = 20, in the machine's own byte
    // order.
    std::string out;
    const auto put = [&out](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(static_cast<std::int32_t>(params.size()));
    put(f);
    put(maxg);
    for (const auto* p : params) put(value(*p));
    if (rewrite_file(bar, out) != 0) throw run_stop(1, "Error writing the parameter file " + bar + "\n");
  }
}

function_minimizer::run_options function_minimizer::read_run_options() {
  const ad_comm& c = comm_;
  run_options opt;
  opt.minimizer.iprint = iprint;
  // Values are capped before the narrowing cast, as a long long beyond the int range would not
  // survive it.
  if (auto v = positive_option(c, "-maxfn", usage_message("-maxfn", "positive integer")))
    opt.minimizer.maxfn = static_cast<int>(std::min<long long>(*v, std::numeric_limits<int>::max()));
  if (c.option_match("-crit") > 0) {
    const auto raw = c.option_value("-crit");
    if (auto v = raw ? positive_number(*raw) : std::nullopt)
      opt.minimizer.crit = *v;
    else
      std::cerr << usage_message("-crit", "positive number") << "\n";
  }
  if (c.option_match("-iprint") > 0) {
    const auto raw = c.option_value("-iprint");
    auto v = raw ? integer(*raw) : std::nullopt;
    // Zero is allowed here, so positive_option can't be used for this option.
    if (v && *v >= 0)
      opt.minimizer.iprint = static_cast<int>(std::min<long long>(*v, std::numeric_limits<int>::max()));
    else
      std::cerr << usage_message("-iprint", "non-negative integer") << "\n";
  }
  if (auto v = positive_option(c, "-lmn", usage_message("-lmn", "positive integer")))
    opt.minimizer.lmn = static_cast<int>(std::min<long long>(*v, 1000));
  opt.minimizer.simplex = c.option_match("-simplex") > 0;
  opt.minimizer.nox = c.option_match("-nox") > 0;
  opt.est = c.option_match("-est") > 0;
  opt.noest = c.option_match("-noest") > 0;
  opt.nohess = c.option_match("-nohess") > 0;
  opt.sdonly = c.option_match("-sdonly") > 0;
  opt.eigvec = c.option_match("-eigvec") > 0;

  // Phases: from the start phase up to the maximum phase, which is at least
  // the latest phase of any parameter.
  max_phase_ = 1;
  // This has to come before -phase is read, whose upper bound it is. With parameters starting in
  // phases 1 and 3 the maximum is 3; -maxph 2 leaves it at 3 and -maxph 5 raises it to 5.
  for (const auto* p : registry_.parameters()) max_phase_ = std::max(max_phase_, p->phase_start());
  if (auto v = positive_option(c, "-maxph", usage_message("-maxph", "positive integer")))
    max_phase_ = static_cast<int>(std::max<long long>(max_phase_, std::min<long long>(*v, 100000)));
  if (c.option_match("-phase") > 0) {
    const auto raw = c.option_value("-phase");
    if (auto v = raw ? integer(*raw) : std::nullopt) {
      // An out-of-range phase is moved to the nearest end, not refused: with a maximum of 3,
      // -phase 9 starts at 3 and -phase -2 at 1.
      opt.start_phase = static_cast<int>(std::clamp<long long>(*v, 1, max_phase_));
      std::cout << "Set current phase to " << opt.start_phase << std::endl;
    } else {
      std::cerr << usage_message("-phase", "integer") << "\n";
    }
  }

  // The MCMC options (-mcmc, -mcsave, -mcseed, ...) are accepted and have no
  // effect: the chain starts from the Hessian step's covariance, and a model
  // whose Hessian is zero never gets one.
  opt.mceval = c.option_match("-mceval") > 0;
  return opt;
}

// The estimation phases, each ending with the parameter files and the
// report hook. True when the user ended the estimation or a phase.
bool function_minimizer::estimate(const run_options& opt) {
  bool stopped_by_user = false;
  for (int phase = opt.start_phase; phase <= max_phase_; ++phase) {
    // Set before the hook and active_parameters, which both have to see the new phase.
    current_phase_ = phase;
    comm_.set_phases(phase, max_phase_);
    between_phases_calculations();
    const auto active = active_parameters();
    if (active.empty()) throw run_stop(1, "Error -- no active parameters. There must be at least 1\n");

    std::vector<double> x0;
    for (const auto* p : active) x0.push_back(value(*p));
    const detail::objective_fn f = [&](const std::vector<double>& p) { return evaluate(active, p); };
    const detail::gradient_fn g = [&](const std::vector<double>& p, std::vector<double>& out) {
      return gradient(active, p, out);
    };
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    const auto poll_user = [terminal] { return answer_user(terminal); };

    // From here an interrupt waits for answer_user to take it. Deferral is switched off on the
    // throwing way out too, or later interrupts would go on waiting with no one to ask for them.
    detail::set_interrupt_deferred(true);
    detail::minimizer_result result;
    try {
      result = detail::minimize(f, g, x0, opt.minimizer, std::cout, poll_user);
    } catch (...) {
      detail::set_interrupt_deferred(false);
      throw;
    }
    detail::set_interrupt_deferred(false);
    // An interrupt the minimizer had no iteration left to answer ends
    // the run, as one at any other time does.
    if (detail::take_interrupt()) throw run_stop(1, "");
    std::cout.flush();

    // The objective once more at the final values, recording off, then
    // the parameter files and the report hook.
    for (std::size_t i = 0; i < active.size(); ++i) *active[i] = result.x[i];
    if (registry_.objective()) *registry_.objective() = 0.0;
    userfunction();
    const double fval = registry_.objective() ? value(*registry_.objective()) : 0.0;
    write_parameter_files(fval, result.maxg);
    report();
    // Ending just one phase counts as well: the loop goes on to the next phase, but computations
    // then skips the Hessian step. Quitting leaves the loop only after this phase's files and
    // report are done.
    if (result.ended_by != detail::user_request::none) stopped_by_user = true;
    if (result.ended_by == detail::user_request::quit) break;
  }
  return stopped_by_user;
}

// The arguments are ignored, as `comm_` holds the command line. Parameters must be registered
// before the call: the maximum phase, the limit check and the start values are all worked out from
// the registry.
void function_minimizer::computations(int, const char* const*) {
  const run_options opt = read_run_options();

  if (derivatives_ &&
      static_cast<long long>(registry_.parameters().size()) > derivatives_->settings().max_nvar_offset)
    throw run_stop(1, "Error: the model has " + std::to_string(registry_.parameters().size()) +
                          " parameters, more than MAX_NVAR_OFFSET (" +
                          std::to_string(derivatives_->settings().max_nvar_offset) + ")\n");

  // Start values of the parameters from the parameter input files.
  if (auto start = comm_.read_parameter_start(registry_.parameters().size())) {
    for (std::size_t i = 0; i < start->size(); ++i) *registry_.parameters()[i] = (*start)[i];
  }

  if (opt.mceval) {
    mceval();
  } else {
    set_runtime();
    const bool stopped_by_user = !opt.noest && estimate(opt);
    // With -noest the estimate call is skipped and `stopped_by_user` is false, so -noest needs its
    // own test here.
    if (!opt.est && !stopped_by_user && !opt.nohess && !opt.noest) hessian_step(opt);
  }
  final_calcs();
  after_final_calcs();
  check_standard_output();
}

// Reached only after estimate has run through its last phase, so the active parameters are those
// of `max_phase_` and hold the estimates. A Hessian that can't be used ends the step with a
// message, not the run: the final hooks still follow.
void function_minimizer::hessian_step(const run_options& opt) {
  const auto active = active_parameters();
  const std::size_t n = active.size();
  std::vector<double> x;
  for (const auto* p : active) x.push_back(value(*p));
  const std::string hes = comm_.in_working_directory("admodel.hes");

  // With -sdonly the matrix already in admodel.hes is used; otherwise a new one is written there.
  // Both ways then read the file back.
  if (!opt.sdonly) {
    const detail::gradient_fn g = [&](const std::vector<double>& p, std::vector<double>& out) {
      return gradient(active, p, out);
    };
    const auto h = detail::fd_hessian(g, x, std::cout);
    std::cout.flush();
    // The gradient calls moved or zeroed the parameters; the estimates go back in for the hooks
    // that follow.
    for (std::size_t i = 0; i < n; ++i) *active[i] = x[i];
    detail::write_matrix(hes, h);
  }
  // The model declares no dependent quantities: the file holds their count
  // (0) and the number of parameters.
  {
    const std::string dep = comm_.in_working_directory("admodel.dep");
    std::ofstream out(dep, std::ios::out | std::ios::trunc);
    out << 0 << " " << n << "\n";
    // Flushed before the test, since a failed write of buffered output would otherwise show only
    // when the stream is destroyed, after the check.
    out.flush();
    if (!out) throw run_stop(1, "Error writing " + dep + "\n");
  }

  const auto h = detail::read_matrix(hes);
  if (!h) throw run_stop(1, "Error trying to open file " + hes + "\n");
  for (std::size_t i = 0; i < h->size(); ++i) {
    bool zero = true;
    // A single nonzero entry clears the flag, and so does a NaN, which isn't equal to 0.
    for (double v : (*h)[i]) zero = zero && v == 0.0;
    if (zero) {
      std::cerr << " Hessian is 0 in row " << i + 1 << "\n"
                << " This means that the derivative if proabably identically 0  for this parameter\n";
      std::cerr.flush();
      return;
    }
  }
  const auto cov = detail::inverse_spd(*h);
  if (!cov) {
    std::cerr << "Error: the Hessian does not appear to be positive definite; no standard deviations\n";
    return;
  }
  std::vector<std::string> names;
  for (const auto* p : active) names.push_back(p->label());
  // `names`, `x` and the rows of both matrices go by position, all in the order of `active`.
  detail::write_delta_method_files(comm_.adprogram_name(), comm_.in_working_directory("admodel.cov"), names,
                                   x, *h, *cov, opt.eigvec);
}

void function_minimizer::mceval() {
  const std::string psv = comm_.adprogram_name() + ".psv";
  const auto draws = detail::read_psv(psv);
  // Without its draws the evaluation has nothing to go through: a failed run.
  if (!draws) throw run_stop(1, "Error opening file " + psv + "\n");
  // No phase has run on this path, so the phase is set to the last one, in which the draws'
  // parameters are expected to be active.
  current_phase_ = max_phase_;
  const auto active = active_parameters();
  for (const auto& d : *draws) {
    if (d.size() != active.size())
      throw run_stop(1, "Error: " + psv + " holds draws of " + std::to_string(d.size()) +
                            " parameters where the model has " + std::to_string(active.size()) + "\n");
    // The objective value is dropped: what counts is what the model does while it runs. Draws are
    // checked one at a time, so those ahead of one with the wrong length have already been
    // evaluated when the run ends.
    evaluate(active, d);
  }
}

}  // namespace kit
