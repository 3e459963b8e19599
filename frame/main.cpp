// tidra: the season's sardine and anchovy catch limits, by the fixed
// harvest-control management procedure, from the two data files of the
// working directory.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "kit/ad_comm.h"
#include "kit/gradient_structure.h"
#include "kit/run_guard.h"
#include "kit/run_stop.h"
#include "rules/model.h"

int main(int argc, char* argv[]) {
  // The program's own version, before the kit takes the command line: the
  // kit knows its own name and version, not the program's.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      return kit::print_and_end([] {
        std::cout << "tidra " TIDRA_VERSION "\n";
        return 0;
      });
    }
  }
  // The usage text: the kit's options, then the program's own, which the
  // kit does not know. It reads and writes no file.
  if (kit::ad_comm::usage_requested(argc, argv)) {
    return kit::print_and_end([&] {
      kit::ad_comm::print_usage(std::cout,
                                kit::ad_comm::program_name_of(argc > 0 && argv[0] ? argv[0] : "model"));
      tidra::print_own_options(std::cout);
      return 0;
    });
  }
  const tidra::frame_command_line command_line = tidra::kit_command_line(argc, argv);
  std::vector<const char*> kit_argv;
  for (const auto& a : command_line.args) kit_argv.push_back(a.c_str());
  const int kit_argc = static_cast<int>(kit_argv.size());
  kit_argv.push_back(nullptr);
  return kit::run_guarded([&] {
    // A command line refused as a whole touches no file, not even TAC.out.
    if (!command_line.refusal.empty()) throw kit::run_stop(1, command_line.refusal);
    // The kit reads its buffer settings when the model builds its
    // derivative structure: they come first.
    kit::gradient_structure::set_MAX_NVAR_OFFSET(10000);
    kit::gradient_structure::set_NUM_DEPENDENT_VARIABLES(8000);
    kit::gradient_structure::set_GRADSTACK_BUFFER_SIZE(2000000);
    kit::gradient_structure::set_CMPDIF_BUFFER_SIZE(2100000);
    kit::gradient_structure::set_NO_DERIVATIVES();
    kit::gradient_structure::set_YES_SAVE_VARIABLES_VALUES();
    kit::arrmblsize = 2000000;

    auto model = std::make_unique<tidra::model_parameters>(kit::arrmblsize, kit_argc, kit_argv.data());
    model->iprint = 10;
    model->preliminary_calculations();
    model->computations(kit_argc, kit_argv.data());
    // Destroying the model releases the kit's buffers and removes its
    // temporary files, then closes "TAC.out", locked to the end.
    model.reset();
  });
}
