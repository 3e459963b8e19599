// The arguments the exponential's benchmarks time: the rules' two arguments
// over 4,096 drawn seasons (gamma's, then E's, as the rules form them), and
// 8,192 uniform over [-746, 60), the range the rules can reach.
#pragma once

#include <random>
#include <vector>

namespace bench {

inline std::vector<double> season_arguments() {
  std::mt19937_64 g(4096);
  std::uniform_real_distribution<double> bobs(0, 5000), t(0, 6);
  std::vector<double> out;
  for (int i = 0; i < 4096; ++i) {
    out.push_back((bobs(g) - 2000.0) * (-0.0025));
    out.push_back((t(g) + 6.0) * 0.5 * 0.9 / 12.0);
  }
  return out;
}

inline std::vector<double> rules_range() {
  std::mt19937_64 g(60);
  std::uniform_real_distribution<double> u(-746.0, 60.0);
  std::vector<double> out(8192);
  for (double& x : out) x = u(g);
  return out;
}

}  // namespace bench
