// Small dense linear algebra for the Hessian step, and its files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kit::detail {

using matrix = std::vector<std::vector<double>>;

// A square matrix as text: its order on the first line, then one row a line,
// each value written so that it reads back to the same double.
void write_matrix(const std::string& path, const matrix& m);
// nullopt when the file cannot be opened; ends the run when it is malformed.
std::optional<matrix> read_matrix(const std::string& path);

// Inverse of a symmetric positive-definite matrix (Cholesky); nullopt when
// the matrix is not positive definite.
std::optional<matrix> inverse_spd(const matrix& a);

// Eigenvalues (ascending) and eigenvectors (columns) of a symmetric matrix,
// by Jacobi rotations.
void symmetric_eigen(const matrix& a, std::vector<double>& values, matrix& vectors);

// The files of the delta method: program name + ".eva" (the Hessian's
// eigenvalues, and with `eigvec` its eigenvectors), `cov_path` (the
// covariance matrix), program name + ".std" (estimates and standard
// deviations) and + ".cor" (estimates, standard deviations, correlations).
void write_delta_method_files(const std::string& program_name, const std::string& cov_path,
                              const std::vector<std::string>& names, const std::vector<double>& estimates,
                              const matrix& hessian, const matrix& covariance, bool eigvec);

}  // namespace kit::detail
