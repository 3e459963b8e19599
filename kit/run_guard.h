// The entry point's one catch: runs the program's body and turns the way it
// ended into the exit status. By the time the message is written, unwinding
// has destroyed the model, so its clean-up (temporary files removed, open
// files flushed and closed) has run.
#pragma once

#include <exception>
#include <iostream>
#include <new>

#include "kit/run_stop.h"

namespace kit {

template <class Body>
int run_guarded(Body&& body) {
  try {
    body();
    return 0;
  } catch (const run_stop& stop) {
    std::cout.flush();
    std::cerr << stop.message() << std::flush;
    return stop.status();
  } catch (const std::bad_alloc&) {
    std::cerr << "Error: the kit could not allocate the memory it needs\n";
    return 1;
  } catch (const std::exception& e) {
    // A fault of the program itself, not of its inputs.
    std::cerr << "Internal error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace kit
