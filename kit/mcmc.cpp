// The kit's Markov chain Monte Carlo.
//
// The sampler
//   Random-walk Metropolis on the density proportional to exp(-f(x)). From
//   the current state x the proposal is
//
//     x' = x + s * multiplier * L z
//
//   with L the lower Cholesky factor of the covariance (the identity with
//   -mcdiag, when the covariance passed in is not looked at) and z a vector
//   of independent standard normal draws; with probability `grope` the whole
//   of z is drawn from the standard Cauchy instead, for fat-tailed probing.
//   Both proposals are symmetric, so x' is accepted when
//   log(u) < f(x) - f(x'), u uniform on (0,1). A proposal where f is not
//   finite (NaN or +-inf) is rejected. Should f not be finite at the start,
//   the first proposal with a finite f is accepted.
//
//   The step scale s starts at 2.4 / sqrt(n). Unless -mcnoscale, after every
//   100th draw in the first half of the chain (draws 100, 200, ... up to
//   simulations / 2) s is multiplied by 1.1 when more than 35% of the last
//   100 proposals were accepted and by 0.9 when fewer than 25% were.
//
//   The run is fixed by the seed: the draws come from std::mt19937_64 seeded
//   with `seed`, turned into uniforms on (0,1) from the top 53 bits, normals
//   by Box-Muller (both values of a pair are used) and Cauchy draws by
//   tan(pi (u - 1/2)). The choice between normal and Cauchy takes a uniform
//   of its own, and only when grope > 0.
//
// The ".psv" file (native byte order)
//   int32                      n, the number of parameters
//   n doubles per saved draw   the saved draws, one after the other
//   With save_every > 0 the draws numbered save_every, 2 save_every, ...
//   (counting the draws of this run from 1) are saved. A new run creates the
//   file afresh; with -mcr the chain goes on from the last draw in the file
//   and the new draws are appended (when the file is missing or holds no
//   draw the chain starts from x0 and the file is created). With
//   save_every == 0 the file is neither created nor touched.
//
// The ".hst" file (plain text), for each parameter in turn:
//   # <name>
//   <bin centre> <density>        20 lines, centres increasing
//   The bins split [min, max] of that parameter over every draw of this run
//   (saved or not) into 20 equal widths w; density = count / (draws * w), so
//   the densities times w sum to 1. A draw at max goes into the last bin.
//   When min == max the range is taken as [min - 1/2, min + 1/2]. Parameters
//   without a name in `names` are called "par<i>" (i from 1). With no draws
//   only the "# <name>" lines are written.
//
// The report: one line
//   mcmc: <simulations> simulations, acceptance rate <rate>, <saved> draws saved
//
// A run ends (run_stop, status 1) when there is no parameter, the covariance
// is not n x n or not positive definite (not looked at with -mcdiag), the
// number of simulations is negative, the multiplier is not positive and
// finite, grope is outside [0, 1], a resumed ".psv" file holds draws of
// another number of parameters or is malformed, or a file cannot be written.
#include "kit/mcmc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <sstream>

#include "kit/input_file.h"
#include "kit/run_stop.h"

namespace kit::detail {

namespace {

using vec = std::vector<double>;

constexpr double inf_value = std::numeric_limits<double>::infinity();
constexpr int adapt_window = 100;
constexpr int histogram_bins = 20;

// Uniform, normal and Cauchy draws made here from the raw engine, so that a
// seed gives the same chain whatever the standard library.
class draws {
 public:
  explicit draws(std::uint64_t seed) : engine_(seed) {}

  // Uniform on the open interval (0, 1).
  double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53; }

  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double angle = 2.0 * std::numbers::pi * uniform();
    spare_ = r * std::sin(angle);
    has_spare_ = true;
    return r * std::cos(angle);
  }

  double cauchy() { return std::tan(std::numbers::pi * (uniform() - 0.5)); }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0;
  bool has_spare_ = false;
};

// Lower Cholesky factor (row-major) of the symmetrised n x n matrix a.
vec cholesky(const vec& a, std::size_t n) {
  vec l(n * n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= l[j * n + k] * l[j * n + k];
    if (!(d > 0) || !std::isfinite(d)) {
      throw run_stop(1, "Error in mcmc: the covariance matrix is not positive definite (pivot " +
                            std::to_string(j + 1) + " of " + std::to_string(n) + ")\n");
    }
    const double ljj = std::sqrt(d);
    l[j * n + j] = ljj;
    for (std::size_t i = j + 1; i < n; ++i) {
      double v = 0.5 * (a[i * n + j] + a[j * n + i]);
      for (std::size_t k = 0; k < j; ++k) v -= l[i * n + k] * l[j * n + k];
      l[i * n + j] = v / ljj;
    }
  }
  return l;
}

vec identity(std::size_t n) {
  vec l(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) l[i * n + i] = 1.0;
  return l;
}

[[noreturn]] void write_failed(const std::string& path) {
  throw run_stop(1, "Error writing the mcmc file " + path + "\n");
}

// The ".psv" file being written: appended to after a resume, else created.
class psv_writer {
 public:
  psv_writer(const std::string& path, std::size_t n, bool append) : path_(path) {
    out_.open(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out_) write_failed(path_);
    if (!append) {
      const auto count = static_cast<std::int32_t>(n);
      out_.write(reinterpret_cast<const char*>(&count), sizeof count);
      if (!out_) write_failed(path_);
    }
  }

  void write(const vec& x) {
    out_.write(reinterpret_cast<const char*>(x.data()),
               static_cast<std::streamsize>(x.size() * sizeof(double)));
    if (!out_) write_failed(path_);
  }

  void close() {
    out_.close();
    if (!out_) write_failed(path_);
  }

 private:
  std::string path_;
  std::ofstream out_;
};

void write_histogram(const std::string& path, const std::vector<vec>& values,
                     const std::vector<std::string>& names) {
  std::ofstream out(path);
  if (!out) write_failed(path);
  out << std::setprecision(10);
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << "# " << (i < names.size() ? names[i] : "par" + std::to_string(i + 1)) << '\n';
    const vec& v = values[i];
    if (v.empty()) continue;
    auto [lo_it, hi_it] = std::minmax_element(v.begin(), v.end());
    double lo = *lo_it;
    double hi = *hi_it;
    if (!(hi > lo)) {
      lo -= 0.5;
      hi += 0.5;
    }
    const double width = (hi - lo) / histogram_bins;
    std::vector<long long> counts(histogram_bins, 0);
    for (double x : v) {
      const double pos = (x - lo) / width;
      const auto bin =
          std::clamp(static_cast<long long>(pos), 0LL, static_cast<long long>(histogram_bins - 1));
      ++counts[static_cast<std::size_t>(bin)];
    }
    const double total = static_cast<double>(v.size());
    for (std::size_t b = 0; b < counts.size(); ++b) {
      const double centre = lo + (static_cast<double>(b) + 0.5) * width;
      out << centre << ' ' << static_cast<double>(counts[b]) / (total * width) << '\n';
    }
  }
  out.close();
  if (!out) write_failed(path);
}

}  // namespace

mcmc_result run_mcmc(const objective_fn& f, const std::vector<double>& x0,
                     const std::vector<double>& covariance, const mcmc_options& options,
                     const std::string& psv_path, const std::string& hst_path,
                     const std::vector<std::string>& names, std::ostream& report) {
  const std::size_t n = x0.size();
  if (n == 0) throw run_stop(1, "Error in mcmc: there are no parameters to sample\n");
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw run_stop(1, "Error in mcmc: too many parameters for the file " + psv_path + "\n");
  }
  if (options.simulations < 0) {
    throw run_stop(1, "Error in mcmc: the number of simulations " + std::to_string(options.simulations) +
                          " is negative\n");
  }
  if (!(options.multiplier > 0) || !std::isfinite(options.multiplier)) {
    throw run_stop(1, "Error in mcmc: the proposal multiplier must be positive and finite\n");
  }
  if (!(options.grope >= 0 && options.grope <= 1)) {
    throw run_stop(1, "Error in mcmc: the share of Cauchy proposals must lie in [0, 1]\n");
  }
  if (!options.diagonal && covariance.size() != n * n) {
    throw run_stop(1, "Error in mcmc: the covariance matrix has " + std::to_string(covariance.size()) +
                          " entries where " + std::to_string(n) + " x " + std::to_string(n) +
                          " are needed\n");
  }
  const vec l = options.diagonal ? identity(n) : cholesky(covariance, n);

  // The starting point, and where the saved draws go.
  vec x = x0;
  bool append = false;
  if (options.resume) {
    if (auto saved = read_psv(psv_path); saved && !saved->empty()) {
      if (saved->back().size() != n) {
        throw run_stop(1, "Error in mcmc: the file " + psv_path + " holds draws of " +
                              std::to_string(saved->back().size()) + " parameters, not " + std::to_string(n) +
                              "\n");
      }
      x = saved->back();
      append = true;
    }
  }
  std::optional<psv_writer> psv;
  if (options.save_every > 0) psv.emplace(psv_path, n, append);

  std::vector<vec> history;
  if (!options.no_histogram) {
    history.assign(n, vec{});
    const auto expected = static_cast<std::size_t>(std::min(options.simulations, 1LL << 20));
    for (vec& h : history) h.reserve(expected);
  }

  draws rng(options.seed);
  double fx = f(x);
  if (!std::isfinite(fx)) fx = inf_value;
  double scale = 2.4 / std::sqrt(static_cast<double>(n));
  const long long adapt_until = options.no_scale ? 0 : options.simulations / 2;

  mcmc_result result;
  long long window_accepted = 0;
  vec z(n);
  vec proposal(n);
  for (long long draw = 1; draw <= options.simulations; ++draw) {
    const bool fat = options.grope > 0 && rng.uniform() < options.grope;
    for (double& zi : z) zi = fat ? rng.cauchy() : rng.normal();
    const double step = scale * options.multiplier;
    for (std::size_t i = 0; i < n; ++i) {
      double lz = 0;
      for (std::size_t k = 0; k <= i; ++k) lz += l[i * n + k] * z[k];
      proposal[i] = x[i] + step * lz;
    }
    const double fp = f(proposal);
    const double u = rng.uniform();
    if (std::isfinite(fp) && (fp <= fx || std::log(u) < fx - fp)) {
      x.swap(proposal);
      fx = fp;
      ++result.accepted;
      ++window_accepted;
    }

    if (psv && draw % options.save_every == 0) {
      psv->write(x);
      ++result.saved;
    }
    for (std::size_t i = 0; i < history.size(); ++i) history[i].push_back(x[i]);

    if (draw % adapt_window == 0) {
      if (draw <= adapt_until) {
        const double rate = static_cast<double>(window_accepted) / adapt_window;
        if (rate > 0.35)
          scale *= 1.1;
        else if (rate < 0.25)
          scale *= 0.9;
      }
      window_accepted = 0;
    }
  }
  if (psv) psv->close();
  if (!options.no_histogram) write_histogram(hst_path, history, names);

  const double rate = options.simulations > 0
                          ? static_cast<double>(result.accepted) / static_cast<double>(options.simulations)
                          : 0.0;
  report << "mcmc: " << options.simulations << " simulations, acceptance rate " << rate << ", "
         << result.saved << " draws saved\n";
  result.last = std::move(x);
  return result;
}

std::optional<std::vector<std::vector<double>>> read_psv(const std::string& path) {
  const input_file in = read_input_file(path);
  if (in.state == input_file::status::missing) return std::nullopt;
  if (in.state == input_file::status::refused) throw run_stop(1, refusal_message(path, in));
  const std::string& bytes = in.bytes;

  std::int32_t count = 0;
  if (bytes.size() < sizeof count) {
    throw run_stop(1, "Error reading the mcmc file " + path + ": it is shorter than its header\n");
  }
  std::memcpy(&count, bytes.data(), sizeof count);
  if (count <= 0) {
    throw run_stop(1, "Error reading the mcmc file " + path + ": the number of parameters " +
                          std::to_string(count) + " is not positive\n");
  }
  const auto n = static_cast<std::size_t>(count);
  const std::size_t body = bytes.size() - sizeof count;
  const std::size_t draw_bytes = n * sizeof(double);
  if (body % draw_bytes != 0) {
    throw run_stop(1, "Error reading the mcmc file " + path + ": " + std::to_string(body) +
                          " bytes after the header are not a whole number of draws of " + std::to_string(n) +
                          " parameters\n");
  }
  std::vector<std::vector<double>> result(body / draw_bytes, vec(n));
  for (std::size_t d = 0; d < result.size(); ++d) {
    std::memcpy(result[d].data(), bytes.data() + sizeof count + d * draw_bytes, draw_bytes);
  }
  return result;
}

}  // namespace kit::detail
