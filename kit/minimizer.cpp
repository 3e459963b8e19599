// The kit's function minimizer.
//
// Methods
//   - default: quasi-Newton BFGS on the inverse Hessian, started from a
//     scaled identity, with a backtracking Armijo line search. The update is
//     skipped when the curvature s'y is not sufficiently positive.
//   - lmn > 0: limited-memory BFGS (two-loop recursion) keeping lmn pairs.
//   - simplex: Nelder-Mead (reflection 1, expansion 2, contraction 1/2,
//     shrink 1/2). It has converged when the spread of the function values
//     over the simplex and the size of the simplex are both tiny; maxg is
//     then taken from a final gradient at the best vertex. simplex wins over
//     lmn when both are set.
//   Every method first takes the gradient at x0 and stops at iteration 0
//   when its largest component is already <= crit.
//
// Evaluations
//   Every objective evaluation is counted; one call of the gradient routine
//   counts as 2n+1. No evaluation is started that would take the count past
//   maxfn: the quasi-Newton line search keeps room for the gradient at the
//   point it accepts, and the simplex keeps room for its final gradient, so
//   the returned x, f and maxg always belong together. Should even the first
//   gradient not fit, nothing is evaluated and f and maxg are NaN.
//
// Exit codes: 1 converged, 2 maxfn reached, 3 no progress (the line search
// failed, also after falling back on steepest descent), 4 ended by the user.
//
// The screen report. Numbers are printed as by printf("%.8g"). A block:
//
//   <title>: <n> variables; iteration <k>; function evaluations <m>
//   Function value <f>; maximum gradient component mag <maxg>
//   Exit code <c>: <meaning>                 (final block only)
//   Parameters: <x1> <x2> ...                (left out with nox)
//   Gradient: <g1> <g2> ...                  (left out with nox)
//   <empty line>
//
// <title> is "Initial statistics" once at the start, "Intermediate
// statistics" after every iprint-th iteration (none when iprint <= 0) and
// "final statistics" once at the end. In simplex mode an intermediate block
// takes a gradient at the best vertex, and those evaluations are counted.
// The meanings are "converged", "the number of function evaluations reached
// maxfn", "the line search could not make progress", "ended by the user
// (quit)" and "ended by the user (next phase)".
//
// The derivative check (poll returned check_derivatives) prints
//
//   Derivative check at iteration <k>:
//    Var         Central         Forward      Difference
//   then per parameter: index (width 4) and three numbers (width 16, %.8g)
//   <empty line>
//
// with the central and forward differences taken with the step of
// fd_gradient and Difference = Central - Forward.
#include "kit/minimizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <iomanip>
#include <limits>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>

namespace kit::detail {

namespace {

using vec = std::vector<double>;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// The finite-difference step for a parameter at value v.
double gradient_step(double v) {
  return 1e-5 * std::max(1.0, std::fabs(v));
}
double hessian_step(double v) {
  return 1e-4 * std::max(1.0, std::fabs(v));
}

double dot(const vec& a, const vec& b) {
  return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

double max_abs(const vec& v) {
  double m = 0;
  for (double e : v) {
    if (std::isnan(e)) return nan_value;
    m = std::max(m, std::fabs(e));
  }
  return m;
}

// Non-finite objective values rank as +infinity.
double rank_value(double f) {
  return std::isfinite(f) ? f : inf_value;
}

std::string num(double v) {
  std::ostringstream out;
  out << std::setprecision(8) << v;
  return out.str();
}

// Thrown when the next evaluation would take the count past its limit.
struct budget_exhausted {};

class counted_objective {
 public:
  counted_objective(const objective_fn& f, const gradient_fn& gradient, std::size_t n)
      : f_(f), gradient_(gradient), gradient_cost_(2 * static_cast<int>(n) + 1) {}

  double value(const vec& x, int limit) {
    if (evaluations_ + 1 > limit) throw budget_exhausted{};
    ++evaluations_;
    return f_(x);
  }

  double gradient(const vec& x, vec& g, int limit) {
    if (evaluations_ + gradient_cost_ > limit) throw budget_exhausted{};
    evaluations_ += gradient_cost_;
    g.assign(x.size(), 0.0);
    return gradient_(x, g);
  }

  int evaluations() const { return evaluations_; }
  int gradient_cost() const { return gradient_cost_; }

 private:
  const objective_fn& f_;
  const gradient_fn& gradient_;
  int gradient_cost_;
  int evaluations_ = 0;
};

// A point with its value and gradient.
struct point {
  vec x;
  double f = nan_value;
  vec g;
  double maxg = nan_value;
};

const char* exit_meaning(int exit_code, user_request ended_by) {
  switch (exit_code) {
    case 1:
      return "converged";
    case 2:
      return "the number of function evaluations reached maxfn";
    case 3:
      return "the line search could not make progress";
    case 4:
      return ended_by == user_request::next_phase ? "ended by the user (next phase)"
                                                  : "ended by the user (quit)";
    default:
      return "unknown";
  }
}

class run_report {
 public:
  run_report(std::ostream& out, const minimizer_options& options) : out_(out), options_(options) {}

  void block(const char* title, const point& p, int iteration, int evaluations,
             const std::string& exit_line = {}) {
    std::ostringstream s;
    s << title << ": " << p.x.size() << " variables; iteration " << iteration << "; function evaluations "
      << evaluations << '\n';
    s << "Function value " << num(p.f) << "; maximum gradient component mag " << num(p.maxg) << '\n';
    if (!exit_line.empty()) s << exit_line << '\n';
    if (!options_.nox) {
      s << "Parameters:";
      for (double v : p.x) s << ' ' << num(v);
      s << "\nGradient:";
      for (double v : p.g) s << ' ' << num(v);
      s << '\n';
    }
    s << '\n';
    out_ << s.str();
  }

  void progress(const point& p, int iteration, int evaluations) {
    if (options_.iprint > 0 && iteration % options_.iprint == 0)
      block("Intermediate statistics", p, iteration, evaluations);
  }

  bool progress_due(int iteration) const { return options_.iprint > 0 && iteration % options_.iprint == 0; }

  void final_block(const point& p, const minimizer_result& r) {
    std::string line =
        "Exit code " + std::to_string(r.exit_code) + ": " + exit_meaning(r.exit_code, r.ended_by);
    block("final statistics", p, r.iterations, r.evaluations, line);
  }

  std::ostream& stream() { return out_; }

 private:
  std::ostream& out_;
  const minimizer_options& options_;
};

// Central against forward differences at x, both with the gradient step.
void derivative_check(counted_objective& obj, const vec& x, int iteration, int limit, std::ostream& report) {
  const std::size_t n = x.size();
  if (obj.evaluations() + 2 * static_cast<int>(n) + 1 > limit) throw budget_exhausted{};
  const double f0 = obj.value(x, limit);
  std::ostringstream s;
  s << "Derivative check at iteration " << iteration << ":\n";
  s << std::setw(4) << "Var" << std::setw(16) << "Central" << std::setw(16) << "Forward" << std::setw(16)
    << "Difference" << '\n';
  vec xt = x;
  for (std::size_t i = 0; i < n; ++i) {
    const double h = gradient_step(x[i]);
    xt[i] = x[i] + h;
    const double hp = xt[i] - x[i];
    const double fp = obj.value(xt, limit);
    xt[i] = x[i] - h;
    const double hm = x[i] - xt[i];
    const double fm = obj.value(xt, limit);
    xt[i] = x[i];
    const double central = (fp - fm) / (hp + hm);
    const double forward = (fp - f0) / hp;
    s << std::setw(4) << i + 1 << std::setw(16) << num(central) << std::setw(16) << num(forward)
      << std::setw(16) << num(central - forward) << '\n';
  }
  s << '\n';
  report << s.str();
}

// What poll asked for, handled; true when the run is to end now.
bool handle_poll(const std::function<user_request()>& poll, counted_objective& obj, const vec& x,
                 int iteration, int limit, std::ostream& report, minimizer_result& r) {
  if (!poll) return false;
  const user_request req = poll();
  if (req == user_request::quit || req == user_request::next_phase) {
    r.exit_code = 4;
    r.ended_by = req;
    return true;
  }
  if (req == user_request::check_derivatives) derivative_check(obj, x, iteration, limit, report);
  return false;
}

// The quasi-Newton memory: either a dense inverse Hessian or lmn pairs.
class quasi_newton {
 public:
  quasi_newton(std::size_t n, int lmn) : n_(n), lmn_(static_cast<std::size_t>(std::max(lmn, 0))) { reset(); }

  void reset() {
    fresh_ = true;
    pairs_.clear();
    if (lmn_ == 0) {
      h_.assign(n_ * n_, 0.0);
      for (std::size_t i = 0; i < n_; ++i) h_[i * n_ + i] = 1.0;
    }
  }

  // No curvature information yet: the direction is steepest descent.
  bool fresh() const { return fresh_; }

  vec direction(const vec& g) const {
    vec d(n_);
    if (lmn_ == 0) {
      for (std::size_t i = 0; i < n_; ++i) {
        double s = 0;
        for (std::size_t j = 0; j < n_; ++j) s += h_[i * n_ + j] * g[j];
        d[i] = -s;
      }
      return d;
    }
    // Two-loop recursion, newest pair first.
    vec q = g;
    std::vector<double> alpha(pairs_.size());
    for (std::size_t k = pairs_.size(); k-- > 0;) {
      const step_pair& p = pairs_[k];
      alpha[k] = p.rho * dot(p.s, q);
      for (std::size_t i = 0; i < n_; ++i) q[i] -= alpha[k] * p.y[i];
    }
    if (!pairs_.empty()) {
      const step_pair& last = pairs_.back();
      const double gamma = dot(last.s, last.y) / dot(last.y, last.y);
      for (double& e : q) e *= gamma;
    }
    for (std::size_t k = 0; k < pairs_.size(); ++k) {
      const step_pair& p = pairs_[k];
      const double beta = p.rho * dot(p.y, q);
      for (std::size_t i = 0; i < n_; ++i) q[i] += (alpha[k] - beta) * p.s[i];
    }
    for (std::size_t i = 0; i < n_; ++i) d[i] = -q[i];
    return d;
  }

  void update(const vec& s, const vec& y) {
    const double sy = dot(s, y);
    const double ss = dot(s, s);
    const double yy = dot(y, y);
    if (!(sy > 1e-10 * std::sqrt(ss * yy)) || !std::isfinite(sy) || !std::isfinite(yy)) return;
    const double rho = 1.0 / sy;
    if (lmn_ > 0) {
      pairs_.push_back({s, y, rho});
      if (pairs_.size() > lmn_) pairs_.pop_front();
      fresh_ = false;
      return;
    }
    if (fresh_) {
      // Scale the identity to the curvature just seen before the first update.
      const double gamma = sy / yy;
      for (std::size_t i = 0; i < n_; ++i) h_[i * n_ + i] = gamma;
    }
    // H+ = H - rho (s (Hy)' + (Hy) s') + (rho^2 y'Hy + rho) s s'
    vec hy(n_, 0.0);
    for (std::size_t i = 0; i < n_; ++i)
      for (std::size_t j = 0; j < n_; ++j) hy[i] += h_[i * n_ + j] * y[j];
    const double yhy = dot(y, hy);
    const double c = rho * rho * yhy + rho;
    for (std::size_t i = 0; i < n_; ++i)
      for (std::size_t j = 0; j < n_; ++j)
        h_[i * n_ + j] += -rho * (s[i] * hy[j] + hy[i] * s[j]) + c * s[i] * s[j];
    fresh_ = false;
  }

 private:
  struct step_pair {
    vec s, y;
    double rho;
  };
  std::size_t n_;
  std::size_t lmn_;
  bool fresh_ = true;
  vec h_;
  std::deque<step_pair> pairs_;
};

// Backtracking Armijo search along d from p; true with x_new and f_new set
// when a sufficient decrease was found.
bool line_search(counted_objective& obj, const point& p, const vec& d, double alpha, int limit, vec& x_new,
                 double& f_new) {
  constexpr double c1 = 1e-4;
  const double gd = dot(p.g, d);
  const std::size_t n = p.x.size();
  x_new.resize(n);
  for (int tries = 0; tries < 200; ++tries) {
    bool moved = false;
    double rel = 0;
    for (std::size_t i = 0; i < n; ++i) {
      x_new[i] = p.x[i] + alpha * d[i];
      if (x_new[i] != p.x[i]) moved = true;
      rel = std::max(rel, std::fabs(alpha * d[i]) / std::max(1.0, std::fabs(p.x[i])));
    }
    if (!moved || rel < 1e-15) return false;
    f_new = obj.value(x_new, limit);
    if (std::isfinite(f_new) && f_new <= p.f + c1 * alpha * gd) return true;
    if (!std::isfinite(f_new)) {
      alpha *= 0.1;
      continue;
    }
    // Minimum of the quadratic through f, f'(0) and f(alpha), kept within
    // [alpha/10, alpha/2].
    const double denom = 2.0 * (f_new - p.f - gd * alpha);
    double next = denom > 0 ? -gd * alpha * alpha / denom : 0.5 * alpha;
    next = std::clamp(next, 0.1 * alpha, 0.5 * alpha);
    alpha = next;
  }
  return false;
}

void run_quasi_newton(counted_objective& obj, point& p, const minimizer_options& options, run_report& report,
                      const std::function<user_request()>& poll, minimizer_result& r) {
  const std::size_t n = p.x.size();
  // Keep room for the gradient at the point the line search accepts.
  const int trial_limit = options.maxfn - obj.gradient_cost();
  quasi_newton memory(n, options.lmn);
  vec x_new;
  double f_new = 0;
  point next;
  for (;;) {
    if (p.maxg <= options.crit) {
      r.exit_code = 1;
      return;
    }
    if (handle_poll(poll, obj, p.x, r.iterations, options.maxfn, report.stream(), r)) return;
    bool found = false;
    for (;;) {
      vec d = memory.direction(p.g);
      double gd = dot(p.g, d);
      if (!(gd < 0) || !std::isfinite(gd)) {
        memory.reset();
        d = memory.direction(p.g);
        gd = dot(p.g, d);
      }
      const double alpha = memory.fresh() && p.maxg > 0 ? std::min(1.0, 1.0 / p.maxg) : 1.0;
      if (gd < 0) found = line_search(obj, p, d, alpha, trial_limit, x_new, f_new);
      if (found || memory.fresh()) break;
      memory.reset();  // retry once along steepest descent
    }
    if (!found) {
      r.exit_code = 3;
      return;
    }
    next.x = x_new;
    next.f = obj.gradient(next.x, next.g, options.maxfn);
    next.maxg = max_abs(next.g);
    vec s(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      s[i] = next.x[i] - p.x[i];
      y[i] = next.g[i] - p.g[i];
    }
    memory.update(s, y);
    std::swap(p, next);
    ++r.iterations;
    report.progress(p, r.iterations, obj.evaluations());
  }
}

struct vertex {
  vec x;
  double f;
};

// Relative spread of the simplex around its best vertex (vertices[0]).
double simplex_size(const std::vector<vertex>& v) {
  double size = 0;
  for (std::size_t k = 1; k < v.size(); ++k)
    for (std::size_t i = 0; i < v[k].x.size(); ++i)
      size = std::max(size, std::fabs(v[k].x[i] - v[0].x[i]) / std::max(1.0, std::fabs(v[0].x[i])));
  return size;
}

void run_simplex(counted_objective& obj, point& p, const minimizer_options& options, run_report& report,
                 const std::function<user_request()>& poll, minimizer_result& r) {
  constexpr double xtol = 1e-8;
  constexpr double ftol = 1e-12;
  const std::size_t n = p.x.size();
  // Keep room for the final gradient at the best vertex.
  const int limit = options.maxfn - obj.gradient_cost();
  point known = p;  // the last point whose gradient was taken

  std::vector<vertex> v;
  v.push_back({p.x, p.f});
  auto by_value = [](const vertex& a, const vertex& b) { return rank_value(a.f) < rank_value(b.f); };
  auto best = [&]() -> const vertex& { return *std::min_element(v.begin(), v.end(), by_value); };

  auto finish = [&](int exit_code) {
    if (r.exit_code == 0) r.exit_code = exit_code;
    const vertex& b = best();
    if (b.x != known.x) {
      known.x = b.x;
      known.f = obj.gradient(known.x, known.g, options.maxfn);
      known.maxg = max_abs(known.g);
    }
    p = known;
  };

  if (p.maxg <= options.crit || n == 0) {
    r.exit_code = 1;
    return;
  }
  try {
    for (std::size_t i = 0; i < n; ++i) {
      vertex w{p.x, 0.0};
      w.x[i] = p.x[i] != 0 ? 1.05 * p.x[i] : 0.00025;
      w.f = obj.value(w.x, limit);
      v.push_back(std::move(w));
    }
    vec centroid(n), trial(n);
    auto along = [&](double t) {
      // centroid + t (centroid - worst)
      for (std::size_t i = 0; i < n; ++i) trial[i] = centroid[i] + t * (centroid[i] - v[n].x[i]);
      return vertex{trial, obj.value(trial, limit)};
    };
    for (;;) {
      std::stable_sort(v.begin(), v.end(), by_value);
      const double spread = rank_value(v[n].f) - rank_value(v[0].f);
      if (std::isfinite(v[0].f) && spread <= ftol * std::max(1.0, std::fabs(v[0].f)) &&
          simplex_size(v) <= xtol) {
        finish(1);
        return;
      }
      if (handle_poll(poll, obj, v[0].x, r.iterations, limit, report.stream(), r)) {
        finish(4);
        return;
      }

      std::fill(centroid.begin(), centroid.end(), 0.0);
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i) centroid[i] += v[k].x[i];
      for (double& c : centroid) c /= static_cast<double>(n);

      const double f_best = rank_value(v[0].f);
      const double f_second = rank_value(v[n - 1].f);
      const double f_worst = rank_value(v[n].f);
      vertex reflected = along(1.0);
      const double fr = rank_value(reflected.f);
      bool shrink = false;
      if (fr < f_best) {
        vertex expanded = along(2.0);
        v[n] = rank_value(expanded.f) < fr ? std::move(expanded) : std::move(reflected);
      } else if (fr < f_second) {
        v[n] = std::move(reflected);
      } else if (fr < f_worst) {
        vertex contracted = along(0.5);
        if (rank_value(contracted.f) <= fr)
          v[n] = std::move(contracted);
        else
          shrink = true;
      } else {
        vertex contracted = along(-0.5);
        if (rank_value(contracted.f) < f_worst)
          v[n] = std::move(contracted);
        else
          shrink = true;
      }
      if (shrink) {
        for (std::size_t k = 1; k <= n; ++k) {
          vec x(n);
          for (std::size_t i = 0; i < n; ++i) x[i] = v[0].x[i] + 0.5 * (v[k].x[i] - v[0].x[i]);
          v[k] = vertex{x, obj.value(x, limit)};
        }
      }
      ++r.iterations;
      if (report.progress_due(r.iterations)) {
        const vertex& b = best();
        if (b.x != known.x) {
          known.x = b.x;
          known.f = obj.gradient(known.x, known.g, limit);
          known.maxg = max_abs(known.g);
        }
        report.progress(known, r.iterations, obj.evaluations());
      }
    }
  } catch (const budget_exhausted&) {
    finish(2);
  }
}

}  // namespace

double fd_gradient(const objective_fn& f, const std::vector<double>& x, std::vector<double>& g) {
  const std::size_t n = x.size();
  g.assign(n, 0.0);
  vec xt = x;
  for (std::size_t i = 0; i < n; ++i) {
    const double h = gradient_step(x[i]);
    xt[i] = x[i] + h;
    const double xp = xt[i];
    const double fp = f(xt);
    xt[i] = x[i] - h;
    const double xm = xt[i];
    const double fm = f(xt);
    xt[i] = x[i];
    // Divide by the steps as represented, not as intended.
    g[i] = (fp - fm) / (xp - xm);
  }
  return f(x);
}

minimizer_result minimize(const objective_fn& f, const gradient_fn& gradient, std::vector<double> x0,
                          const minimizer_options& options, std::ostream& report,
                          const std::function<user_request()>& poll) {
  const std::size_t n = x0.size();
  counted_objective obj(f, gradient, n);
  run_report out(report, options);
  minimizer_result r;
  point p;
  p.x = std::move(x0);
  p.g.assign(n, nan_value);

  bool started = false;
  try {
    p.f = obj.gradient(p.x, p.g, options.maxfn);
    p.maxg = max_abs(p.g);
    started = true;
  } catch (const budget_exhausted&) {
    r.exit_code = 2;
  }
  out.block("Initial statistics", p, 0, obj.evaluations());

  if (started) {
    if (options.simplex) {
      run_simplex(obj, p, options, out, poll, r);
    } else {
      try {
        run_quasi_newton(obj, p, options, out, poll, r);
      } catch (const budget_exhausted&) {
        r.exit_code = 2;
      }
    }
  }

  r.x = p.x;
  r.f = p.f;
  r.maxg = p.maxg;
  r.evaluations = obj.evaluations();
  out.final_block(p, r);
  return r;
}

std::vector<std::vector<double>> fd_hessian(const gradient_fn& gradient, const std::vector<double>& x,
                                            std::ostream& report) {
  const std::size_t n = x.size();
  std::vector<std::vector<double>> h(n, vec(n, 0.0));
  vec xt = x;
  vec gp(n), gm(n);
  for (std::size_t i = 0; i < n; ++i) {
    report << "Estimating row " << i + 1 << " out of " << n << " for hessian" << '\n';
    const double step = hessian_step(x[i]);
    xt[i] = x[i] + step;
    const double xp = xt[i];
    gp.assign(n, 0.0);
    gradient(xt, gp);
    xt[i] = x[i] - step;
    const double xm = xt[i];
    gm.assign(n, 0.0);
    gradient(xt, gm);
    xt[i] = x[i];
    for (std::size_t j = 0; j < n; ++j) h[i][j] = (gp[j] - gm[j]) / (xp - xm);
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const double m = 0.5 * (h[i][j] + h[j][i]);
      h[i][j] = m;
      h[j][i] = m;
    }
  return h;
}

}  // namespace kit::detail
