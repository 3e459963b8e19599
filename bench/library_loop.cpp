// The floor of the packages' benchmarks: the library's own evaluator loop
// over seasons held in memory, as a C++ program would run it, with no
// conversion on either side. Reads the constraints file and a raw file of
// doubles (12 columns of N seasons, one column after the other, in the order
// of the survey file), evaluates every season REPEAT times on one thread and
// prints the best time of a pass in seconds and the sum of the final
// anchovy TACs (to check it saw the same seasons).
//
// usage: tidra_library_loop CONSTRAINTS_FILE SEASONS.bin N [REPEAT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "batch/constraints_file.h"
#include "tidra/procedure.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CONSTRAINTS_FILE SEASONS.bin N [REPEAT]\n", argv[0]);
    return 2;
  }
  const tidra::constraints c = batch::read_constraints_file(argv[1]);
  const std::size_t n = std::strtoull(argv[3], nullptr, 10);
  const int repeat = argc > 4 ? std::atoi(argv[4]) : 3;
  const auto& names = tidra::survey_names();
  std::vector<double> columns(names.size() * n);
  std::ifstream in(argv[2], std::ios::binary);
  in.read(reinterpret_cast<char*>(columns.data()),
          static_cast<std::streamsize>(columns.size() * sizeof(double)));
  if (!in) {
    std::fprintf(stderr, "cannot read %zu seasons from %s\n", n, argv[2]);
    return 1;
  }
  tidra::evaluator evaluator;
  double best = 1e300, sum = 0;
  for (int r = 0; r < repeat; ++r) {
    sum = 0;
    const auto start = std::chrono::steady_clock::now();
    tidra::survey s;
    std::vector<double*> fields;
    for (const auto& name : names) fields.push_back(tidra::survey_field(s, name));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < fields.size(); ++k) *fields[k] = columns[k * n + i];
      // The limits only, as the packages evaluate them without stages.
      const tidra::limits_evaluation ev = evaluator.limits(c, s);
      if (ev.ok) sum += ev.limits.TAC3_a;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::printf("%.6f %.17g\n", best, sum);
  return 0;
}
