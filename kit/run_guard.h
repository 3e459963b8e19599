// The entry point's one catch: runs the program's body and turns the way it
// ended into the exit status. By the time the message is written, unwinding
// has destroyed the model, so its clean-up (temporary files removed, open
// files flushed and closed) has run.
#pragma once

#include <exception>
#include <iostream>
#include <new>
#include <type_traits>

#include "kit/output_file.h"
#include "kit/run_stop.h"

namespace kit {

// `body` returns nothing (the run ended well: status 0) or the exit status.
template <class Body>
int run_guarded(Body&& body) {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return 0;
    } else {
      return body();
    }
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

// A text the program prints on standard output and then ends, such as its
// usage or its version: `print` writes it and returns the exit status. A
// text that did not reach standard output (a full disk, a closed pipe)
// ends the run with status 1 and the message instead.
template <class Print>
int print_and_end(Print&& print) {
  return run_guarded([&] {
    watch_standard_output();
    const int status = print();
    check_standard_output();
    return status;
  });
}

}  // namespace kit
