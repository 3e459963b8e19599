/*
 * Dense matrix routines and the text files that carry their results. Matrices are vectors of rows,
 * and the functions keep no state between calls. The factorisation and the eigenvalue iteration
 * work on copies, so their input stays as it was. The delta method writer ties the parts together:
 * it decomposes the Hessian, stores the covariance through the matrix writer, and derives standard
 * deviations and correlations from the covariance. File failures end the run by a thrown run_stop.
 */
#include "kit/linalg.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <numeric>

#include "kit/cifstream.h"
#include "kit/run_stop.h"

namespace kit::detail {
namespace {

// Stream errors are sticky, so this one test after the last write also catches a failed open. The
// flush comes first because buffered text has not yet met a full disk.
void check_written(std::ofstream& out, const std::string& path) {
  out.flush();
  if (!out) throw run_stop(1, "Error writing " + path + "\n");
}

}  // namespace

void write_matrix(const std::string& path, const matrix& m) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  out << m.size() << "\n" << std::setprecision(17);
  for (const auto& row : m) {
    for (std::size_t j = 0; j < row.size(); ++j) out << (j ? " " : "") << row[j];
    out << "\n";
  }
  check_written(out, path);
}

std::optional<matrix> read_matrix(const std::string& path) {
  cifstream in(path);
  // A refusal must be tested before is_open, so that a refused file ends the run with its own
  // message and is not reported as absent.
  if (!in.refusal().empty()) throw run_stop(1, in.refusal());
  if (!in.is_open()) return std::nullopt;
  auto bad = [&] {
    return run_stop(1, "Error reading " + path + ": the file is not a matrix of this kit\n");
  };
  // The range is checked before the cast, since converting a negative or huge double to size_t is
  // undefined. NaN fails the floor comparison; order 0 passes and gives an empty matrix.
  double order = 0;
  if (in.read_number(order).status != cifstream::read_status::ok || order < 0 || order > 1e6 ||
      order != std::floor(order))
    throw bad();
  const auto n = static_cast<std::size_t>(order);
  matrix m(n, std::vector<double>(n));
  for (auto& row : m)
    for (auto& v : row)
      if (in.read_number(v).status != cifstream::read_status::ok) throw bad();
  return m;
}

std::optional<matrix> inverse_spd(const matrix& a) {
  const std::size_t n = a.size();
  matrix l(n, std::vector<double>(n, 0.0));
  // Builds L column by column, reading only the diagonal and lower triangle of a; symmetry is
  // assumed, not checked. For rows (4 2) and (2 3), L has rows (2 0) and (1 sqrt 2).
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j][j];
    for (std::size_t k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
    // Written as a negation so that a NaN pivot is rejected too.
    if (!(d > 0) || !std::isfinite(d)) return std::nullopt;
    l[j][j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i][j];
      for (std::size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      l[i][j] = s / l[j][j];
    }
  }
  // Solve L L' X = I column by column.
  matrix inv(n, std::vector<double>(n, 0.0));
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<double> y(n, 0.0);
    // Forward substitution solves L y = e_c, with e_c the c-th unit vector.
    for (std::size_t i = 0; i < n; ++i) {
      double s = i == c ? 1.0 : 0.0;
      for (std::size_t k = 0; k < i; ++k) s -= l[i][k] * y[k];
      y[i] = s / l[i][i];
    }
    // Back substitution solves L' x = y from the last row up, reading L' as l[k][ii]. The
    // decrement inside the test lets the unsigned index reach 0 without wrapping.
    for (std::size_t ii = n; ii-- > 0;) {
      double s = y[ii];
      for (std::size_t k = ii + 1; k < n; ++k) s -= l[k][ii] * inv[k][c];
      inv[ii][c] = s / l[ii][ii];
    }
  }
  return inv;
}

void symmetric_eigen(const matrix& a, std::vector<double>& values, matrix& vectors) {
  const std::size_t n = a.size();
  matrix m = a;
  vectors.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) vectors[i][i] = 1.0;
  // Zeroing one entry can refill another, hence repeated sweeps; the cap bounds the work if the
  // absolute threshold is not reached.
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += m[p][q] * m[p][q];
    if (off < 1e-30) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        if (m[p][q] == 0.0) continue;
        const double theta = (m[q][q] - m[p][p]) / (2.0 * m[p][q]);
        // The smaller root for the tangent keeps the angle within 45 degrees. For rows (2 1) and
        // (1 2), theta is 0, t is 1, and the diagonal becomes 1 and 3.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double mkp = m[k][p], mkq = m[k][q];
          m[k][p] = c * mkp - s * mkq;
          m[k][q] = s * mkp + c * mkq;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double mpk = m[p][k], mqk = m[q][k];
          m[p][k] = c * mpk - s * mqk;
          m[q][k] = s * mpk + c * mqk;
        }
        // Accumulating the same column rotation keeps column i of vectors paired with m[i][i].
        for (std::size_t k = 0; k < n; ++k) {
          const double vkp = vectors[k][p], vkq = vectors[k][q];
          vectors[k][p] = c * vkp - s * vkq;
          vectors[k][q] = s * vkp + c * vkq;
        }
      }
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices, not values, so that eigenvectors can follow their eigenvalues.
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return m[i][i] < m[j][j]; });
  values.resize(n);
  matrix sorted(n, std::vector<double>(n));
  for (std::size_t c = 0; c < n; ++c) {
    values[c] = m[order[c]][order[c]];
    for (std::size_t r = 0; r < n; ++r) sorted[r][c] = vectors[r][order[c]];
  }
  vectors = sorted;
}

void write_delta_method_files(const std::string& program_name, const std::string& cov_path,
                              const std::vector<std::string>& names, const std::vector<double>& estimates,
                              const matrix& hessian, const matrix& covariance, bool eigvec) {
  const std::size_t n = names.size();
  {
    std::vector<double> values;
    matrix vectors;
    symmetric_eigen(hessian, values, vectors);
    const std::string path = program_name + ".eva";
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    out << std::setprecision(8);
    for (std::size_t i = 0; i < n; ++i) out << (i ? " " : "") << values[i];
    out << "\n";
    if (eigvec)
      for (const auto& row : vectors) {
        for (std::size_t j = 0; j < row.size(); ++j) out << (j ? " " : "") << row[j];
        out << "\n";
      }
    check_written(out, path);
  }
  write_matrix(cov_path, covariance);
  std::vector<double> sd(n);
  for (std::size_t i = 0; i < n; ++i) sd[i] = std::sqrt(covariance[i][i]);
  {
    const std::string path = program_name + ".std";
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    out << "index name value std.dev\n" << std::setprecision(8);
    for (std::size_t i = 0; i < n; ++i)
      out << i + 1 << " " << names[i] << " " << estimates[i] << " " << sd[i] << "\n";
    check_written(out, path);
  }
  {
    const std::string path = program_name + ".cor";
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    out << "index name value std.dev correlations\n" << std::setprecision(8);
    for (std::size_t i = 0; i < n; ++i) {
      out << i + 1 << " " << names[i] << " " << estimates[i] << " " << sd[i];
      // Lower triangle only, ending in the diagonal's 1. Covariance 2 with variances 4 and 9 gives
      // 2 / (2 * 3), about 0.333.
      for (std::size_t j = 0; j <= i; ++j) out << " " << covariance[i][j] / (sd[i] * sd[j]);
      out << "\n";
    }
    check_written(out, path);
  }
}

}  // namespace kit::detail
