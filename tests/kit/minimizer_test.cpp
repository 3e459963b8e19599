/*
 * Runs minimize with each of its three methods on problems with known minima, and checks
 * fd_gradient and fd_hessian against derivatives worked out by hand. The counted wrapper sits
 * between the minimizer and the objective, so the evaluation count in the result can be compared
 * with the calls really made. The stop tests tie each exit code to its cause: 1 for convergence, 2
 * for too few evaluations, 3 for a line search without progress and 4 for a user request. The
 * report tests pin the text itself, so a change of wording or layout in the minimizer has to be
 * made here too.
 */
#include "kit/minimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace kit::detail {
namespace {

using vec = std::vector<double>;

enum class method { bfgs, lbfgs, simplex };

// The switch has no default, so compilers that check enum switches can warn when a new method is
// not handled. The return after it covers values outside the enumerators.
const char* name(method m) {
  switch (m) {
    case method::bfgs:
      return "bfgs";
    case method::lbfgs:
      return "lbfgs";
    case method::simplex:
      return "simplex";
  }
  return "";
}

// Translates a method into the option fields: a positive lmn selects lbfgs, zero leaves bfgs, and
// the simplex flag selects the third. Fields not set here, such as crit, keep their defaults.
minimizer_options options_for(method m, int maxfn = 500) {
  minimizer_options o;
  o.maxfn = maxfn;
  o.lmn = m == method::lbfgs ? 5 : 0;
  o.simplex = m == method::simplex;
  return o;
}

const method all_methods[] = {method::bfgs, method::lbfgs, method::simplex};

double shifted_square(const vec& x) {
  return (x[0] - 3) * (x[0] - 3);
}

// The minimum is 0 at (1, 1), at the end of a curved, narrow valley. From the usual start (-1.2,
// 1), a is 2.2 and b is -0.44, so f starts at 4.84 + 19.36 = 24.2.
double rosenbrock(const vec& x) {
  const double a = 1 - x[0];
  const double b = x[1] - x[0] * x[0];
  return a * a + 100 * b * b;
}

// A coupled, unevenly scaled quadratic in five variables with its minimum at
// (1, -2, 0.5, 3, -1).
double coupled_quadratic(const vec& x) {
  const double c[] = {1, -2, 0.5, 3, -1};
  const double w[] = {1, 10, 0.5, 4, 2};
  double f = 0;
  for (std::size_t i = 0; i < 5; ++i) f += w[i] * (x[i] - c[i]) * (x[i] - c[i]);
  // The cross terms are small enough to keep the quadratic positive definite: the 2x2 blocks have
  // determinants 1 * 10 - 0.4 * 0.4 = 9.84 and 4 * 2 - 0.25 * 0.25 = 7.9375. The minimum therefore
  // stays at c, with value 0.
  f += 0.8 * (x[0] - c[0]) * (x[1] - c[1]) + 0.5 * (x[3] - c[3]) * (x[4] - c[4]);
  return f;
}

// An objective with its call count, and the gradient routine a caller would
// write: central differences on the same objective.
struct counted {
  // Calling inner directly evaluates the objective without raising calls, which lets a test check
  // a value without upsetting the count.
  objective_fn inner;
  int calls = 0;
  // The returned function holds a pointer to this object, so the object must outlive it and must
  // not be moved meanwhile.
  objective_fn f() {
    return [this](const vec& x) {
      ++calls;
      return inner(x);
    };
  }
  // Goes through f(), so the 2n + 1 evaluations behind each gradient land in calls as well.
  gradient_fn gradient() {
    return [this](const vec& x, vec& g) { return fd_gradient(f(), x, g); };
  }
};

// The search restarts one character after each match, so overlapping matches would count too.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::function<user_request()> no_requests() {
  return [] { return user_request::none; };
}

TEST(MinimizerFdGradient, MatchesAnalyticGradientWithTwoEvaluationsPerParameterPlusOne) {
  // The last parameter is far above 1e5: a step not scaled with |x| would
  // vanish next to it.
  counted obj{[](const vec& x) { return x[0] * x[0] * x[1] + std::exp(x[2]) + std::log(x[3]); }};
  // The analytic gradient here is 2 * 30 * -2 = -120, 30 * 30 = 900, exp(0.5) and 1 / 1e12.
  // Doubles near 1e12 are about 1.2e-4 apart, so adding a fixed step of 1e-5 would not change x[3]
  // at all.
  const vec x{30, -2, 0.5, 1e12};
  vec g;
  const double f = fd_gradient(obj.f(), x, g);
  EXPECT_EQ(obj.calls, 2 * 4 + 1);
  // Exact equality: the extra evaluation is made at x itself, and its value is what fd_gradient
  // returns.
  EXPECT_EQ(f, obj.inner(x));
  ASSERT_EQ(g.size(), 4u);
  EXPECT_NEAR(g[0], -120, 1e-6);
  EXPECT_NEAR(g[1], 900, 1e-6);
  EXPECT_NEAR(g[2], std::exp(0.5), 1e-6);
  EXPECT_NEAR(g[3], 1e-12, 1e-18);
}

TEST(MinimizerFdGradient, ConstantObjectiveGivesExactZeros) {
  vec g{7, 7};  // stale contents must be overwritten
  EXPECT_EQ(fd_gradient([](const vec&) { return 5.0; }, {0.3, -2}, g), 5.0);
  // Differences of equal values are exactly zero, so no tolerance is needed. The
  // constant-objective tests below depend on this.
  EXPECT_EQ(g, (vec{0.0, 0.0}));
}

struct convergence_case {
  method m;
  const char* problem;
  objective_fn f;
  vec x0;
  vec expected;
  // Allowed error in each coordinate, not in the function value.
  double tolerance;
  int maxfn;
};

TEST(MinimizerConvergence, EveryMethodReachesTheMinimumAndCountsEveryEvaluation) {
  const convergence_case cases[] = {
      {method::bfgs, "shifted square", shifted_square, {0}, {3}, 1e-6, 500},
      {method::lbfgs, "shifted square", shifted_square, {0}, {3}, 1e-6, 500},
      {method::simplex, "shifted square", shifted_square, {0}, {3}, 1e-6, 500},
      {method::bfgs, "rosenbrock", rosenbrock, {-1.2, 1}, {1, 1}, 1e-3, 2000},
      {method::lbfgs, "rosenbrock", rosenbrock, {-1.2, 1}, {1, 1}, 1e-3, 2000},
      {method::simplex, "rosenbrock", rosenbrock, {-1.2, 1}, {1, 1}, 1e-4, 2000},
      {method::bfgs,
       "coupled quadratic",
       coupled_quadratic,
       {0, 0, 0, 0, 0},
       {1, -2, 0.5, 3, -1},
       1e-4,
       2000},
      {method::lbfgs,
       "coupled quadratic",
       coupled_quadratic,
       {0, 0, 0, 0, 0},
       {1, -2, 0.5, 3, -1},
       1e-4,
       2000},
      {method::simplex,
       "coupled quadratic",
       coupled_quadratic,
       {0, 0, 0, 0, 0},
       {1, -2, 0.5, 3, -1},
       1e-4,
       5000},
  };
  for (const convergence_case& c : cases) {
    SCOPED_TRACE(std::string(name(c.m)) + " on " + c.problem);
    // A new counter for each case, since calls is compared with the evaluations of a single run.
    counted obj{c.f};
    std::ostringstream report;
    const minimizer_result r =
        minimize(obj.f(), obj.gradient(), c.x0, options_for(c.m, c.maxfn), report, no_requests());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.ended_by, user_request::none);
    ASSERT_EQ(r.x.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NEAR(r.x[i], c.expected[i], c.tolerance) << "x" << i;
    // Uses c.f rather than obj.f(), because a counted call here would break the comparison with
    // r.evaluations below.
    EXPECT_DOUBLE_EQ(r.f, c.f(r.x));
    // crit bounds the largest gradient component for the two gradient methods; the simplex result
    // is judged by its distance from the minimum alone.
    if (c.m != method::simplex) {
      EXPECT_LE(r.maxg, options_for(c.m).crit);
    }
    EXPECT_GT(r.iterations, 0);
    EXPECT_EQ(r.evaluations, obj.calls);
    EXPECT_LE(r.evaluations, c.maxfn);
  }
}

// The first gradient is already zero, so each method, the simplex included, has to stop after that
// one gradient: 3 evaluations for n = 1 and 7 for n = 3. No polls means the convergence test comes
// before the first question to the user.
TEST(MinimizerStops, ConstantObjectiveStopsBeforeTheFirstStepWithAZeroHessian) {
  for (method m : all_methods) {
    for (std::size_t n : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(name(m)) + " n=" + std::to_string(n));
      counted obj{[](const vec&) { return 2.5; }};
      int polls = 0;
      std::ostringstream report;
      const vec x0(n, 0.7);
      const minimizer_result r = minimize(obj.f(), obj.gradient(), x0, options_for(m), report, [&] {
        ++polls;
        return user_request::none;
      });
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.iterations, 0);
      EXPECT_EQ(r.evaluations, 2 * static_cast<int>(n) + 1);
      EXPECT_EQ(obj.calls, r.evaluations);
      EXPECT_EQ(polls, 0);
      EXPECT_EQ(r.x, x0);
      EXPECT_EQ(r.f, 2.5);
      EXPECT_EQ(r.maxg, 0.0);

      std::ostringstream hessian_report;
      // Placed after the checks on obj.calls, because the Hessian makes further counted
      // evaluations.
      const auto h = fd_hessian(obj.gradient(), r.x, hessian_report);
      ASSERT_EQ(h.size(), n);
      for (const vec& row : h) EXPECT_EQ(row, vec(n, 0.0));
    }
  }
}

TEST(MinimizerStops, TooFewEvaluationsStopWithExitCode2AtAConsistentPoint) {
  // 2: not even the first gradient (5 evaluations) fits; 9: the gradient and
  // a few trials; 40: part of the way.
  for (method m : all_methods) {
    for (int maxfn : {2, 9, 40}) {
      SCOPED_TRACE(std::string(name(m)) + " maxfn=" + std::to_string(maxfn));
      counted obj{rosenbrock};
      std::ostringstream report;
      const minimizer_result r =
          minimize(obj.f(), obj.gradient(), {-1.2, 1}, options_for(m, maxfn), report, no_requests());
      EXPECT_EQ(r.exit_code, 2);
      // The limit is strict. A gradient that does not fit into what is left must not be started,
      // instead of being started and overrunning.
      EXPECT_LE(r.evaluations, maxfn);
      EXPECT_EQ(r.evaluations, obj.calls);
      EXPECT_NE(report.str().find("Exit code 2:"), std::string::npos);
      // With two variables a gradient takes 2 * 2 + 1 = 5 evaluations. Below that nothing is
      // evaluated and f is NaN, so the comparisons after this block would have no meaning.
      if (maxfn < 5) {
        EXPECT_EQ(r.evaluations, 0);
        EXPECT_TRUE(std::isnan(r.f));
        continue;
      }
      EXPECT_EQ(r.f, rosenbrock(r.x));  // the returned point is the one evaluated
      // Even when stopped early the result may not be worse than the start, where f is 24.2.
      EXPECT_LE(r.f, rosenbrock({-1.2, 1}));
      vec g;
      fd_gradient(rosenbrock, r.x, g);
      // maxg has to belong to the returned point and not to an earlier one. The gradient is
      // recomputed on the plain function, outside the counter.
      EXPECT_NEAR(r.maxg, std::max(std::fabs(g[0]), std::fabs(g[1])), 1e-9);
    }
  }
  // Enough for some steps, not for convergence: progress was made.
  counted obj{rosenbrock};
  std::ostringstream report;
  const minimizer_result r =
      minimize(obj.f(), obj.gradient(), {-1.2, 1}, options_for(method::bfgs, 60), report, no_requests());
  EXPECT_EQ(r.exit_code, 2);
  // The loop above also accepts a run that never left the start; this budget must produce at least
  // one iteration and a strictly lower value.
  EXPECT_GT(r.iterations, 0);
  EXPECT_LT(r.f, rosenbrock({-1.2, 1}));
}

TEST(MinimizerStops, LineSearchWithoutProgressGivesExitCode3) {
  // A gradient routine with the wrong sign: no step along -g decreases f,
  // not even after falling back on steepest descent.
  const gradient_fn wrong = [](const vec& x, vec& g) {
    // At the start x = 0 the true derivative is -6, but this returns 6. A step along -g then goes
    // to negative x, where f rises above 9. Like any gradient routine here, it sizes and fills g
    // and returns the function value.
    g.assign(1, -2 * (x[0] - 3));
    return shifted_square(x);
  };
  // The simplex is left out because it has no line search to fail.
  for (method m : {method::bfgs, method::lbfgs}) {
    SCOPED_TRACE(name(m));
    std::ostringstream report;
    const minimizer_result r = minimize(shifted_square, wrong, {0}, options_for(m), report, no_requests());
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.iterations, 0);
    // A failed search must hand back the starting point untouched, not the last trial.
    EXPECT_EQ(r.x, vec{0});
    EXPECT_EQ(r.f, 9.0);
    EXPECT_LE(r.evaluations, options_for(m).maxfn);
    EXPECT_NE(report.str().find("Exit code 3: the line search could not make progress"), std::string::npos);
  }
}

TEST(MinimizerPoll, QuitOrNextPhaseOnTheSecondIterationEndsAtTheCurrentPoint) {
  for (method m : all_methods) {
    for (user_request req : {user_request::quit, user_request::next_phase}) {
      SCOPED_TRACE(std::string(name(m)) + (req == user_request::quit ? " quit" : " next_phase"));
      counted obj{rosenbrock};
      int polls = 0;
      std::ostringstream report;
      const minimizer_result r = minimize(obj.f(), obj.gradient(), {-1.2, 1}, options_for(m), report,
                                          [&] { return ++polls == 2 ? req : user_request::none; });
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_EQ(r.ended_by, req);
      EXPECT_EQ(polls, 2);
      // The poll comes once per iteration, before the step: the first answer lets iteration 1 run,
      // and the second ends the run before iteration 2.
      EXPECT_EQ(r.iterations, 1);
      EXPECT_EQ(r.evaluations, obj.calls);
      EXPECT_EQ(r.f, rosenbrock(r.x));
      EXPECT_LT(r.f, rosenbrock({-1.2, 1}));
      const std::string meaning = req == user_request::quit ? "(quit)" : "(next phase)";
      // Both requests share exit code 4, so the text in brackets and ended_by are what tell them
      // apart.
      EXPECT_NE(report.str().find("Exit code 4: ended by the user " + meaning), std::string::npos);
    }
  }
}

TEST(MinimizerPoll, DerivativeCheckPrintsCentralAndForwardDifferencesThenGoesOn) {
  for (method m : all_methods) {
    SCOPED_TRACE(name(m));
    counted obj{shifted_square};
    int polls = 0;
    std::ostringstream report;
    const minimizer_result r = minimize(obj.f(), obj.gradient(), {0}, options_for(m), report, [&] {
      return ++polls == 1 ? user_request::check_derivatives : user_request::none;
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NEAR(r.x[0], 3, 1e-6);
    // The evaluations spent on the derivative check are part of the reported count too.
    EXPECT_EQ(r.evaluations, obj.calls);

    const std::string text = report.str();
    const std::size_t at = text.find("Derivative check at iteration 0:\n");
    ASSERT_NE(at, std::string::npos);
    std::istringstream check(text.substr(at));
    std::string line;
    std::getline(check, line);
    // The second read overwrites the heading with the line of column names. The numbers follow on
    // the next line and are read from the same stream.
    std::getline(check, line);
    std::istringstream header(line);
    std::string var, central, forward, difference;
    header >> var >> central >> forward >> difference;
    EXPECT_EQ(var + " " + central + " " + forward + " " + difference, "Var Central Forward Difference");
    int index = 0;
    double c = 0, fw = 0, d = 0;
    check >> index >> c >> fw >> d;
    EXPECT_EQ(index, 1);
    // Near 0 the derivative of (x - 3)^2 is about -6 (the simplex checks at
    // its best first vertex, close to 0); the forward difference exceeds the
    // central one by the step, 1e-5.
    EXPECT_NEAR(c, -6, 1e-3);
    // For (x - 3)^2 the central difference is exact apart from rounding, and a forward difference
    // with step h is too large by h.
    EXPECT_NEAR(fw - c, 1e-5, 2e-7);
    // The last column is central minus forward, hence the negative sign. It is printed as a number
    // of its own, so it can be held to a tighter tolerance than the difference of the two rounded
    // columns.
    EXPECT_NEAR(d, -1e-5, 1e-9);
  }
}

TEST(MinimizerReport, ExactTextForAConstantObjective) {
  std::ostringstream report;
  minimize([](const vec&) { return 0.0; },
           [](const vec&, vec& g) {
             g.assign(1, 0.0);
             return 0.0;
           },
           {0}, minimizer_options{}, report, no_requests());
  // The gradient routine never calls the objective, yet the text says 3 evaluations: one gradient
  // is charged as 2 * 1 + 1. The run converges at the start, so both blocks show the same point.
  EXPECT_EQ(report.str(),
            "Initial statistics: 1 variables; iteration 0; function evaluations 3\n"
            "Function value 0; maximum gradient component mag 0\n"
            "Parameters: 0\n"
            "Gradient: 0\n"
            "\n"
            "final statistics: 1 variables; iteration 0; function evaluations 3\n"
            "Function value 0; maximum gradient component mag 0\n"
            "Exit code 1: converged\n"
            "Parameters: 0\n"
            "Gradient: 0\n"
            "\n");
}

TEST(MinimizerReport, IprintSetsTheNumberOfProgressBlocksBetweenStartAndEnd) {
  for (method m : all_methods) {
    for (int iprint : {-1, 0, 1, 3, 1000}) {
      SCOPED_TRACE(std::string(name(m)) + " iprint=" + std::to_string(iprint));
      minimizer_options o = options_for(m, 2000);
      o.iprint = iprint;
      std::ostringstream report;
      const minimizer_result r = minimize(
          rosenbrock, [](const vec& x, vec& g) { return fd_gradient(rosenbrock, x, g); }, {-1.2, 1}, o,
          report, no_requests());
      ASSERT_EQ(r.exit_code, 1);
      // More than three iterations guarantee at least one progress block for iprint 3, so that
      // case cannot pass with none.
      ASSERT_GT(r.iterations, 3);
      const std::string text = report.str();
      // Integer division gives one block per full iprint iterations: 37 iterations with iprint 3
      // give 12. Zero and negative values give none, and this also avoids dividing by zero.
      const std::size_t progress = iprint > 0 ? static_cast<std::size_t>(r.iterations / iprint) : 0;
      EXPECT_EQ(text.rfind("Initial statistics: 2 variables; iteration 0;", 0), 0u);
      EXPECT_EQ(occurrences(text, "Initial statistics:"), 1u);
      EXPECT_EQ(occurrences(text, "Intermediate statistics:"), progress);
      EXPECT_EQ(occurrences(text, "final statistics:"), 1u);
      // Without a progress block rfind returns npos, and adding 1 wraps it to 0. The comparison
      // then just asks that the final block is not at the very start.
      EXPECT_GT(text.find("final statistics: 2 variables; iteration " + std::to_string(r.iterations) + ";"),
                text.rfind("Intermediate statistics:") + 1);
      // Each progress block prints the parameters once, and so do the initial and the final block.
      EXPECT_EQ(occurrences(text, "Parameters:"), progress + 2);
      if (iprint == 1) {
        // The last iteration gets its own progress block even though the final block follows with
        // the same iteration number.
        EXPECT_NE(text.find("Intermediate statistics: 2 variables; iteration " +
                            std::to_string(r.iterations) + ";"),
                  std::string::npos);
      }
    }
  }
}

TEST(MinimizerReport, NoxLeavesOutTheVectors) {
  minimizer_options o;
  o.nox = true;
  o.iprint = 1;
  std::ostringstream report;
  const minimizer_result r = minimize(
      shifted_square, [](const vec& x, vec& g) { return fd_gradient(shifted_square, x, g); }, {0}, o, report,
      no_requests());
  ASSERT_EQ(r.exit_code, 1);
  const std::string text = report.str();
  EXPECT_EQ(occurrences(text, "Parameters:"), 0u);
  EXPECT_EQ(occurrences(text, "Gradient:"), 0u);
  // The line with the function value and gradient size stays in every block: one per iteration
  // plus the first and the last.
  EXPECT_EQ(occurrences(text, "maximum gradient component mag"), static_cast<std::size_t>(r.iterations) + 2);
}

TEST(MinimizerHessian, QuadraticWithCrossTermAndExactRowLines) {
  const objective_fn f = [](const vec& x) {
    return (x[0] - 3) * (x[0] - 3) + 2 * (x[1] + 1) * (x[1] + 1) + x[0] * x[1];
  };
  std::ostringstream report;
  // The point is not the minimum, which does not matter: the second derivatives of a quadratic are
  // the same everywhere, here 2 and 4 on the diagonal and 1 for the cross term.
  const auto h = fd_hessian([&](const vec& x, vec& g) { return fd_gradient(f, x, g); }, {0.5, -2}, report);
  ASSERT_EQ(h.size(), 2u);
  ASSERT_EQ(h[0].size(), 2u);
  ASSERT_EQ(h[1].size(), 2u);
  EXPECT_NEAR(h[0][0], 2, 1e-4);
  EXPECT_NEAR(h[0][1], 1, 1e-4);
  EXPECT_NEAR(h[1][0], 1, 1e-4);
  EXPECT_NEAR(h[1][1], 4, 1e-4);
  EXPECT_EQ(report.str(),
            "Estimating row 1 out of 2 for hessian\n"
            "Estimating row 2 out of 2 for hessian\n");
}

TEST(MinimizerHessian, RowsAreSymmetrised) {
  // A gradient routine that is not quite a gradient: its Jacobian is
  // [[2, 1], [3, 4]] at every point, so the symmetrised result is exact.
  const gradient_fn g = [](const vec& x, vec& out) {
    out = {2 * x[0] + 1 * x[1], 3 * x[0] + 4 * x[1]};
    return 0.0;
  };
  std::ostringstream report;
  const auto h = fd_hessian(g, {1, -1}, report);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_NEAR(h[0][0], 2, 1e-9);
  EXPECT_NEAR(h[1][1], 4, 1e-9);
  // The two estimates 1 and 3 are averaged to 2. The next line asks for exact equality, so both
  // entries must hold the same computed value, not two separately rounded ones.
  EXPECT_NEAR(h[0][1], 2, 1e-9);
  EXPECT_EQ(h[0][1], h[1][0]);
}

}  // namespace
}  // namespace kit::detail
