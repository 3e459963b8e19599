/*
 * Loads a binary file of draws, a 32-bit parameter count n followed by rows of n doubles in the
 * machine's own byte order, into one vector per draw. A missing file gives nullopt, while a
 * refused or malformed one ends the run.
 */
#include "kit/psv.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/input_file.h"
#include "kit/run_stop.h"

namespace kit::detail {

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
  // Rejecting zero here also keeps the modulus below from dividing by zero.
  if (count <= 0) {
    throw run_stop(1, "Error reading the mcmc file " + path + ": the number of parameters " +
                          std::to_string(count) + " is not positive\n");
  }
  const auto n = static_cast<std::size_t>(count);
  const std::size_t body = bytes.size() - sizeof count;
  const std::size_t draw_bytes = n * sizeof(double);
  // With n = 3 a draw takes 24 bytes: a 48-byte body gives 2 draws, 46 bytes are refused, and an
  // empty body gives an empty vector.
  if (body % draw_bytes != 0) {
    throw run_stop(1, "Error reading the mcmc file " + path + ": " + std::to_string(body) +
                          " bytes after the header are not a whole number of draws of " + std::to_string(n) +
                          " parameters\n");
  }
  std::vector<std::vector<double>> result(body / draw_bytes, std::vector<double>(n));
  for (std::size_t d = 0; d < result.size(); ++d) {
    std::memcpy(result[d].data(), bytes.data() + sizeof count + d * draw_bytes, draw_bytes);
  }
  return result;
}

}  // namespace kit::detail
