// Fuzz target: a whole model on arbitrary input files. The first two bytes
// give the length of the constraints file; the rest of the bytes after it is
// the survey file. Both are written into a scratch directory, then the data
// part and the report pass run in process, as in a run of tidra. A run may
// stop (kit::run_stop) but must never crash, leak or write a limit that is
// not a finite number.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "kit/faults.h"
#include "kit/gradient_structure.h"
#include "kit/run_stop.h"
#include "rules/model.h"

namespace {

void write_file(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::ostringstream quiet;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kit::set_fault_handlers_enabled(false);
  kit::gradient_structure::set_NO_DERIVATIVES();
  kit::gradient_structure::set_YES_SAVE_VARIABLES_VALUES();
  char dir[] = "/tmp/tidra-model-fuzz-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  // The model's messages and trace are not the fuzzer's business.
  std::cerr.rdbuf(quiet.rdbuf());
  std::cout.rdbuf(quiet.rdbuf());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n =
      (static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8) % (size - 1);
  write_file(tidra::constraints_file, data + 2, n);
  write_file(tidra::survey_file, data + 2 + n, size - 2 - n);
  quiet.str("");
  const char* argv[] = {"tidra", nullptr};
  try {
    tidra::model_parameters model(2000000, 1, argv);
    model.preliminary_calculations();
    model.report();
    std::ifstream tac(tidra::tac_file);
    std::string line;
    while (std::getline(tac, line))
      if (line.find("inf") != std::string::npos || line.find("nan") != std::string::npos) std::abort();
  } catch (const kit::run_stop&) {
  }
  return 0;
}
