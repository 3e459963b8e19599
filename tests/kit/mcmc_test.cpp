/*
 * Runs run_mcmc on objectives whose distribution is known and checks the chain, its files and its
 * report against theory or against a second run. An objective here is minus the log of a density,
 * up to a constant. The fixture's run() writes chain.psv and chain.hst into a directory of the
 * test's own, and saved() and read_hst() parse them back. Both paths stay the same within a test,
 * so results of one run must be copied before the next. Runs meant to end early go through
 * stop_message, whose text is then mostly searched for a file name or a reason.
 */
#include "kit/mcmc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kit/run_stop.h"
#include "support/test_support.h"

namespace kit::detail {
namespace {

namespace fs = std::filesystem;
using vec = std::vector<double>;
using draws_t = std::vector<vec>;

double standard_normal(const vec& x) {
  return 0.5 * x[0] * x[0];
}

// The bivariate normal with unit variances and correlation rho.
objective_fn correlated_normal(double rho) {
  // rho is captured by value, so the function stays valid after this call returns. It must lie
  // strictly between -1 and 1, or the divisor is zero or negative. With rho 0.8 the point (1, 1)
  // gives 0.5 * 0.4 / 0.36, about 0.556.
  return [rho](const vec& x) {
    return 0.5 * (x[0] * x[0] - 2 * rho * x[0] * x[1] + x[1] * x[1]) / (1 - rho * rho);
  };
}

double mean(const draws_t& d, std::size_t i) {
  double s = 0;
  for (const vec& x : d) s += x[i];
  return s / static_cast<double>(d.size());
}

// Sample covariance with divisor n - 1, so it needs at least two draws. Passing i equal to j gives
// the variance.
double covariance(const draws_t& d, std::size_t i, std::size_t j) {
  const double mi = mean(d, i);
  const double mj = mean(d, j);
  double s = 0;
  for (const vec& x : d) s += (x[i] - mi) * (x[j] - mj);
  return s / static_cast<double>(d.size() - 1);
}

// A file that cannot be opened yields an empty string, so a comparison of two results should also
// have a size or content check nearby.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream closes on return, so the bytes are written out
// before the code under test opens the file.
void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds a .psv file in memory: a 4-byte count of values per draw, then the raw doubles in native
// byte order. count is not checked against values, which lets tests build malformed files. For
// example, count 2 with four values gives 4 + 32 = 36 bytes.
std::string psv_image(std::int32_t count, const vec& values) {
  std::string s(sizeof count + values.size() * sizeof(double), '\0');
  std::memcpy(s.data(), &count, sizeof count);
  // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (!values.empty()) std::memcpy(s.data() + sizeof count, values.data(), values.size() * sizeof(double));
  return s;
}

// The fixed default seed makes two runs with equal options produce the same chain, which several
// tests rely on. A save_every of 0 switches saving off.
mcmc_options saving_every(long long simulations, long long save_every, std::uint64_t seed = 8191) {
  mcmc_options o;
  o.simulations = simulations;
  o.save_every = save_every;
  o.seed = seed;
  return o;
}

class McmcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock value separates test processes and the counter separates fixtures within one
    // process, so two tests do not share files.
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ =
        fs::temp_directory_path() / ("tidra_mcmc_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string psv() const { return path("chain.psv"); }
  std::string hst() const { return path("chain.hst"); }

  // Clears the report first, so report_ holds the text of the latest run alone. A second call in
  // the same test replaces the files of the first, unless o.resume asks for appending.
  mcmc_result run(const objective_fn& f, const vec& x0, const vec& cov, const mcmc_options& o,
                  const std::vector<std::string>& names = {}) {
    report_.str("");
    return run_mcmc(f, x0, cov, o, psv(), hst(), names, report_);
  }

  // Uses EXPECT because ASSERT macros need a function returning void. After a failure it returns
  // an empty list rather than dereferencing an empty optional, so callers that index into the
  // draws should assert the size first.
  draws_t saved() const {
    auto d = read_psv(psv());
    EXPECT_TRUE(d.has_value());
    return d ? *d : draws_t{};
  }

  fs::path dir_;
  std::ostringstream report_;
};

using test_support::stop_message;

TEST_F(McmcTest, SamplesTheStandardNormal) {
  const auto result = run(standard_normal, {0.0}, {1.0}, saving_every(20000, 1));
  const draws_t d = saved();
  ASSERT_EQ(d.size(), 20000u);
  EXPECT_EQ(result.saved, 20000);
  EXPECT_NEAR(mean(d, 0), 0.0, 0.1);
  EXPECT_NEAR(covariance(d, 0, 0), 1.0, 0.15);
  // Holds because every draw is saved; with a larger save_every the last state could be missing
  // from the file.
  EXPECT_EQ(result.last, d.back());
  // The step scale is steered towards accepting about 30% of the proposals.
  const double rate = static_cast<double>(result.accepted) / 20000.0;
  EXPECT_GT(rate, 0.2);
  EXPECT_LT(rate, 0.45);
}

TEST_F(McmcTest, RecoversTheCorrelationOfA2DGaussian) {
  const double rho = 0.8;
  run(correlated_normal(rho), {0.0, 0.0}, {1.0, rho, rho, 1.0}, saving_every(20000, 1));
  const draws_t d = saved();
  ASSERT_EQ(d.size(), 20000u);
  // Dividing by both standard deviations leaves the pure correlation, so an error in the sampled
  // variances does not hide or mimic one in rho.
  const double r = covariance(d, 0, 1) / std::sqrt(covariance(d, 0, 0) * covariance(d, 1, 1));
  EXPECT_NEAR(r, rho, 0.1);
  EXPECT_NEAR(mean(d, 0), 0.0, 0.15);
  EXPECT_NEAR(mean(d, 1), 0.0, 0.15);
}

TEST_F(McmcTest, DiagonalProposalsIgnoreTheCovarianceAndStillSample) {
  mcmc_options o = saving_every(20000, 1);
  o.diagonal = true;
  // Not positive definite, and the wrong size: neither matters with -mcdiag.
  run(correlated_normal(0.5), {0.0, 0.0}, {-1.0}, o);
  const draws_t d = saved();
  const double r = covariance(d, 0, 1) / std::sqrt(covariance(d, 0, 0) * covariance(d, 1, 1));
  // The matrix passed in holds no correlation at all, so the 0.5 found here can come from the
  // objective alone.
  EXPECT_NEAR(r, 0.5, 0.1);
}

TEST_F(McmcTest, CauchyProposalsKeepTheTarget) {
  mcmc_options o = saving_every(20000, 1);
  o.grope = 0.5;
  run(standard_normal, {0.0}, {1.0}, o);
  const draws_t grope_draws = saved();
  EXPECT_NEAR(mean(grope_draws, 0), 0.0, 0.1);
  EXPECT_NEAR(covariance(grope_draws, 0, 0), 1.0, 0.15);

  o.grope = 0.0;
  run(standard_normal, {0.0}, {1.0}, o);
  // Seed and all other options are equal in both runs, so identical draws would mean that grope
  // had no effect.
  EXPECT_NE(saved(), grope_draws);
}

TEST_F(McmcTest, StepScaleAdaptsUnlessSwitchedOff) {
  // A proposal ten times too wide is rarely accepted; adapting the step in
  // the first half of the chain brings the rate back up.
  mcmc_options o = saving_every(20000, 0);
  o.multiplier = 10;
  o.no_histogram = true;
  o.no_scale = true;
  const double fixed = static_cast<double>(run(standard_normal, {0.0}, {1.0}, o).accepted) / 20000.0;
  o.no_scale = false;
  const double adapted = static_cast<double>(run(standard_normal, {0.0}, {1.0}, o).accepted) / 20000.0;
  // The upper bound for the fixed step, 0.12, lies below the lower bound for the adapted one, 0.2,
  // so the test fails if no_scale is ignored either way.
  EXPECT_LT(fixed, 0.12);
  EXPECT_GT(adapted, 0.2);
  EXPECT_LT(adapted, 0.45);
}

// Each value can fool a plain comparison in its own way: NaN makes every ordering test false, and
// minus infinity looks like a perfect minimum. The chain starts at 1, inside the support, so one
// negative draw proves that such a proposal was accepted.
TEST_F(McmcTest, ProposalsWithNonFiniteObjectiveAreRejected) {
  // An exponential density on x >= 0; below zero the objective is not finite.
  for (const double outside :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(outside);
    auto f = [outside](const vec& x) { return x[0] < 0 ? outside : x[0]; };
    run(f, {1.0}, {1.0}, saving_every(20000, 1));
    const draws_t d = saved();
    ASSERT_EQ(d.size(), 20000u);
    for (const vec& x : d) ASSERT_GE(x[0], 0.0);
    // The density exp(-x) on x >= 0 has mean 1.
    EXPECT_NEAR(mean(d, 0), 1.0, 0.15);
  }
}

TEST_F(McmcTest, SameSeedSameChainOtherSeedOtherChain) {
  run(correlated_normal(0.3), {0.5, -0.5}, {1.0, 0.3, 0.3, 1.0}, saving_every(2000, 1, 17));
  const std::string first = file_bytes(psv());
  run(correlated_normal(0.3), {0.5, -0.5}, {1.0, 0.3, 0.3, 1.0}, saving_every(2000, 1, 17));
  EXPECT_EQ(file_bytes(psv()), first);
  run(correlated_normal(0.3), {0.5, -0.5}, {1.0, 0.3, 0.3, 1.0}, saving_every(2000, 1, 18));
  EXPECT_NE(file_bytes(psv()), first);
  // The size depends on the number of draws and parameters, not on the seed: 4 + 2000 * 2 * 8 =
  // 32004 bytes.
  EXPECT_EQ(file_bytes(psv()).size(), first.size());
}

TEST_F(McmcTest, SavesEveryNthDrawCountingFromOne) {
  run(standard_normal, {0.0}, {1.0}, saving_every(100, 1));
  const draws_t all = saved();
  const auto result = run(standard_normal, {0.0}, {1.0}, saving_every(100, 7));
  const draws_t some = saved();
  ASSERT_EQ(some.size(), 14u);
  EXPECT_EQ(result.saved, 14);
  // Both runs share the default seed, so thinning must pick from the same chain. Saved draw k is
  // simulation 7 * (k + 1), at index one less: k = 0 maps to index 6 and k = 13 to index 97.
  // Simulations 99 and 100 are not saved, which is why 100 / 7 gives 14.
  for (std::size_t k = 0; k < some.size(); ++k) EXPECT_EQ(some[k], all[7 * (k + 1) - 1]) << k;
  // The file is exactly the header and the draws.
  EXPECT_EQ(file_bytes(psv()).size(), 4 + 14 * sizeof(double));
}

TEST_F(McmcTest, NoSavingLeavesThePsvFileAlone) {
  // Any attempt to open the file for writing or to add a header would change these bytes.
  write_bytes(psv(), "not a chain");
  const auto result = run(standard_normal, {0.0}, {1.0}, saving_every(100, 0));
  EXPECT_EQ(result.saved, 0);
  EXPECT_EQ(file_bytes(psv()), "not a chain");
}

TEST_F(McmcTest, ResumeAppendsAndContinuesFromTheLastDraw) {
  run(standard_normal, {0.0}, {1.0}, saving_every(200, 1));
  const draws_t before = saved();

  // Keeps just the first point at which the objective is evaluated, which shows where the chain
  // really starts.
  vec first_point;
  auto recording = [&first_point](const vec& x) {
    if (first_point.empty()) first_point = x;
    return standard_normal(x);
  };
  mcmc_options o = saving_every(100, 1, 99);
  o.resume = true;
  // The x0 of 5.0 differs from the last saved draw, so using it by mistake would show up in
  // first_point. The new seed keeps the continuation from repeating the random numbers of the
  // first run.
  const auto result = run(recording, {5.0}, {1.0}, o);
  EXPECT_EQ(first_point, before.back());

  const draws_t after = saved();
  ASSERT_EQ(after.size(), 300u);
  EXPECT_EQ(draws_t(after.begin(), after.begin() + 200), before);
  // Counts the draws of this run, not the 300 now in the file.
  EXPECT_EQ(result.saved, 100);
  EXPECT_EQ(after.back(), result.last);
  // The first new draw is the old last draw or one step away from it, not x0.
  EXPECT_LT(std::fabs(after[200][0] - before.back()[0]), 4.0);
}

TEST_F(McmcTest, ResumeWithoutSavedDrawsStartsFromX0AndCreatesTheFile) {
  struct case_t {
    const char* what;
    bool make_file;
  };
  for (const case_t c : {case_t{"missing file", false}, case_t{"header only", true}}) {
    SCOPED_TRACE(c.what);
    // Clears the chain left by the previous case. Removing a file that does not exist is not an
    // error for this function.
    fs::remove(psv());
    if (c.make_file) write_bytes(psv(), psv_image(1, {}));
    vec first_point;
    auto recording = [&first_point](const vec& x) {
      if (first_point.empty()) first_point = x;
      return standard_normal(x);
    };
    mcmc_options o = saving_every(50, 1);
    o.resume = true;
    run(recording, {0.25}, {1.0}, o);
    EXPECT_EQ(first_point, vec{0.25});
    // A file with just a header must not end up with a second one: 50 draws parse back in both
    // cases.
    EXPECT_EQ(saved().size(), 50u);
  }
}

TEST_F(McmcTest, ResumeFromDrawsOfAnotherSizeEndsTheRun) {
  // One draw of two values, while the run below has one parameter.
  write_bytes(psv(), psv_image(2, {1.0, 2.0}));
  mcmc_options o = saving_every(10, 1);
  o.resume = true;
  const std::string message = stop_message([&] { run(standard_normal, {0.0}, {1.0}, o); });
  EXPECT_NE(message.find(psv()), std::string::npos) << message;
}

// Three outcomes have to stay distinct: a missing file gives no value, a header without draws
// gives an empty list, and six values with count 2 give three draws in file order.
TEST_F(McmcTest, ReadPsv) {
  EXPECT_FALSE(read_psv(path("missing.psv")).has_value());

  write_bytes(psv(), psv_image(1, {}));
  ASSERT_TRUE(read_psv(psv()).has_value());
  EXPECT_TRUE(read_psv(psv())->empty());

  write_bytes(psv(), psv_image(2, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
  EXPECT_EQ(read_psv(psv()), (draws_t{{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}}));
}

TEST_F(McmcTest, MalformedPsvEndsTheRunNamingTheFile) {
  struct case_t {
    const char* what;
    std::string bytes;
  };
  // A valid image of 36 bytes from which the broken ones are cut. Dropping 8 bytes leaves three
  // doubles, one and a half draws, so the length still fits whole doubles but not whole draws. The
  // negative count comes with three values, so its sign is what is wrong.
  const std::string whole = psv_image(2, {1.0, 2.0, 3.0, 4.0});
  const case_t cases[] = {
      {"empty", ""},
      {"shorter than the header", whole.substr(0, 3)},
      {"count zero", psv_image(0, {})},
      {"count negative", psv_image(-3, {1.0, 2.0, 3.0})},
      {"truncated mid-draw", whole.substr(0, whole.size() - 8)},
      {"stray bytes after the draws", whole + "x"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(psv(), c.bytes);
    const std::string message = stop_message([&] { read_psv(psv()); });
    EXPECT_NE(message.find(psv()), std::string::npos) << message;
  }
}

TEST_F(McmcTest, CovarianceThatIsNotPositiveDefiniteEndsTheRun) {
  struct case_t {
    const char* what;
    vec cov;
  };
  // The first three determinants are 1 - 4 = -3, 0 and 0. The NaN case catches a test written as
  // "pivot <= 0", which is false for NaN and would let the matrix through.
  const case_t cases[] = {
      {"indefinite", {1.0, 2.0, 2.0, 1.0}},
      {"singular", {1.0, 1.0, 1.0, 1.0}},
      {"zero variance", {0.0, 0.0, 0.0, 1.0}},
      {"NaN", {1.0, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN()}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = stop_message([&] {
      run(correlated_normal(0.0), {0.0, 0.0}, c.cov, saving_every(10, 1));
    });
    EXPECT_NE(message.find("positive definite"), std::string::npos) << message;
  }
}

TEST_F(McmcTest, BadArgumentsEndTheRun) {
  struct case_t {
    const char* what;
    vec x0;
    vec cov;
    mcmc_options options;
  };
  mcmc_options negative_sims = saving_every(-1, 0);
  mcmc_options zero_mult = saving_every(10, 0);
  zero_mult.multiplier = 0;
  mcmc_options big_grope = saving_every(10, 0);
  big_grope.grope = 1.5;
  mcmc_options negative_grope = saving_every(10, 0);
  negative_grope.grope = -0.1;
  const case_t cases[] = {
      {"no parameters", {}, {}, saving_every(10, 0)},
      {"covariance of the wrong size", {0.0, 0.0}, {1.0}, saving_every(10, 0)},
      {"negative simulations", {0.0}, {1.0}, negative_sims},
      {"zero multiplier", {0.0}, {1.0}, zero_mult},
      {"grope above one", {0.0}, {1.0}, big_grope},
      {"grope below zero", {0.0}, {1.0}, negative_grope},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The returned text is ignored, so the wording of these messages can change without touching
    // the test. The constant objective is valid everywhere, which leaves the arguments as the one
    // reason to stop.
    stop_message([&] { run([](const vec&) { return 0.0; }, c.x0, c.cov, c.options); });
  }
}

TEST_F(McmcTest, PsvWriteFailureNamesTheFile) {
  std::vector<std::string> targets = {path("no_such_dir/chain.psv")};
  // Opening a file in a missing directory fails at once, whereas /dev/full on Linux opens normally
  // and refuses the data. The 804 bytes of this chain can sit in a stream buffer, so that error
  // may surface only on flush or close.
  if (fs::exists("/dev/full")) targets.push_back("/dev/full");
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    std::ostringstream report;
    const std::string message = stop_message(
        [&] { run_mcmc(standard_normal, {0.0}, {1.0}, saving_every(100, 1), target, hst(), {"a"}, report); });
    EXPECT_NE(message.find(target), std::string::npos) << message;
  }
}

// Reads a ".hst" file into its sections: name and (centre, density) lines.
struct hst_section {
  std::string name;
  std::vector<std::pair<double, double>> bins;
};

// Format errors are recorded as test failures while parsing goes on, so one bad line does not hide
// the rest. A file that cannot be opened gives an empty list, which callers catch by asserting the
// number of sections.
std::vector<hst_section> read_hst(const std::string& p) {
  std::ifstream in(p);
  std::vector<hst_section> sections;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      sections.push_back({line.substr(2), {}});
      continue;
    }
    std::istringstream fields(line);
    double centre = 0;
    double density = 0;
    std::string rest;
    EXPECT_TRUE(fields >> centre >> density) << line;
    // Reading a third field has to fail; success would mean extra text on the line.
    EXPECT_FALSE(fields >> rest) << line;
    EXPECT_FALSE(sections.empty()) << "bin line before any name: " << line;
    // EXPECT does not stop the function, and back() on an empty vector is undefined, so the check
    // is repeated as a condition.
    if (!sections.empty()) sections.back().bins.emplace_back(centre, density);
  }
  return sections;
}

TEST_F(McmcTest, HistogramCoversTheRangeOfEveryDraw) {
  const vec cov = {1.0, 0.5, 0.5, 1.0};
  run(correlated_normal(0.5), {0.0, 0.0}, cov, saving_every(5000, 1), {"alpha", "beta"});
  // The first run saves every draw, which gives the true minimum and maximum to hold the bins
  // against. The second saves one in 50, so its own file could not provide them.
  const draws_t all = saved();
  const std::string from_all = file_bytes(hst());

  // Saving fewer draws changes neither the chain nor its histogram.
  run(correlated_normal(0.5), {0.0, 0.0}, cov, saving_every(5000, 50), {"alpha", "beta"});
  EXPECT_EQ(file_bytes(hst()), from_all);

  const auto sections = read_hst(hst());
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].name, "alpha");
  EXPECT_EQ(sections[1].name, "beta");
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& bins = sections[i].bins;
    ASSERT_EQ(bins.size(), 20u);
    double lo = all[0][i];
    double hi = all[0][i];
    for (const vec& x : all) {
      lo = std::min(lo, x[i]);
      hi = std::max(hi, x[i]);
    }
    const double width = (hi - lo) / 20;
    double mass = 0;
    for (std::size_t b = 0; b < bins.size(); ++b) {
      // Bin b is centred half a width past its lower edge: a range of -4 to 4 has width 0.4 and
      // centres from -3.8 to 3.8. The tolerance grows with the range to allow for rounding in the
      // text file.
      EXPECT_NEAR(bins[b].first, lo + (static_cast<double>(b) + 0.5) * width, 1e-6 * (hi - lo));
      EXPECT_GE(bins[b].second, 0.0);
      mass += bins[b].second * width;
    }
    EXPECT_NEAR(mass, 1.0, 1e-6);
    // Both extreme bins hold at least the extreme draw.
    EXPECT_GT(bins.front().second, 0.0);
    // The maximum itself computes to bin 20, one past the end, and has to be counted in bin 19.
    EXPECT_GT(bins.back().second, 0.0);
  }
}

TEST_F(McmcTest, HistogramOfAChainThatNeverMoves) {
  // Every proposal is rejected, so the one value gets a unit-wide range.
  auto stuck = [](const vec& x) { return x[0] == 2.0 ? 0.0 : std::numeric_limits<double>::infinity(); };
  const auto result = run(stuck, {2.0}, {1.0}, saving_every(300, 0));
  EXPECT_EQ(result.accepted, 0);
  EXPECT_EQ(result.last, vec{2.0});
  const auto sections = read_hst(hst());
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].name, "par1");
  ASSERT_EQ(sections[0].bins.size(), 20u);
  // The range is 1.5 to 2.5 in 20 bins of 0.05, so the outer centres lie 0.025 inside its ends.
  EXPECT_NEAR(sections[0].bins.front().first, 1.525, 1e-9);
  EXPECT_NEAR(sections[0].bins.back().first, 2.475, 1e-9);
  // All the mass sits in the one bin of width 0.05 that holds 2.0.
  int filled = 0;
  for (const auto& [centre, density] : sections[0].bins) {
    ASSERT_TRUE(std::isfinite(density));
    if (density == 0) continue;
    ++filled;
    // A density is the share of draws divided by the bin width: 1 / 0.05 = 20, whatever the number
    // of draws.
    EXPECT_NEAR(density, 20.0, 1e-9);
    // 2.0 falls on the edge between the bins centred at 1.975 and 2.025. Rounding may send it to
    // either, so the check accepts both.
    EXPECT_LE(std::fabs(centre - 2.0), 0.025 + 1e-9);
  }
  EXPECT_EQ(filled, 1);
}

TEST_F(McmcTest, NoHistogramWritesNone) {
  mcmc_options o = saving_every(100, 0);
  o.no_histogram = true;
  run(standard_normal, {0.0}, {1.0}, o);
  // The directory is new for each test, so a file here could only come from this run.
  EXPECT_FALSE(fs::exists(hst()));
}

TEST_F(McmcTest, ReportGivesSimulationsRateAndSaved) {
  const auto result = run(standard_normal, {0.0}, {1.0}, saving_every(1000, 4));
  const std::string line = report_.str();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  // The first newline is also the last character, so the report has exactly one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  EXPECT_NE(line.find("1000 simulations"), std::string::npos) << line;
  EXPECT_NE(line.find("250 draws saved"), std::string::npos) << line;
  const std::string key = "acceptance rate ";
  const auto at = line.find(key);
  ASSERT_NE(at, std::string::npos) << line;
  // stod stops at the first character that is not part of the number, so text after the rate does
  // no harm.
  const double rate = std::stod(line.substr(at + key.size()));
  EXPECT_NEAR(rate, static_cast<double>(result.accepted) / 1000.0, 1e-4);
}

}  // namespace
}  // namespace kit::detail
