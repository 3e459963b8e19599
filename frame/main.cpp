// tidra: the season's sardine and anchovy catch limits, by the fixed
// harvest-control management procedure, from the two data files of the
// working directory.
#include <cstring>
#include <iostream>
#include <memory>

#include "kit/gradient_structure.h"
#include "kit/run_guard.h"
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
  return kit::run_guarded([&] {
    // The kit reads its buffer settings when the model builds its
    // derivative structure: they come first.
    kit::gradient_structure::set_MAX_NVAR_OFFSET(10000);
    kit::gradient_structure::set_NUM_DEPENDENT_VARIABLES(8000);
    kit::gradient_structure::set_GRADSTACK_BUFFER_SIZE(2000000);
    kit::gradient_structure::set_CMPDIF_BUFFER_SIZE(2100000);
    kit::gradient_structure::set_NO_DERIVATIVES();
    kit::gradient_structure::set_YES_SAVE_VARIABLES_VALUES();
    kit::arrmblsize = 2000000;

    auto model = std::make_unique<tidra::model_parameters>(kit::arrmblsize, argc, argv);
    model->iprint = 10;
    model->preliminary_calculations();
    model->computations(argc, argv);
    // Destroying the model releases the kit's buffers and removes its
    // temporary files, then closes "TAC.out", locked to the end.
    model.reset();
  });
}
