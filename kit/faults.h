// The kit's fault handlers and the files they remove.
//
// An interrupt, a termination request, an illegal instruction, a
// floating-point fault or a segmentation fault ends the program at once with
// exit status 1 and prints nothing; before it goes, the handler removes the
// temporary files of every live model. While the minimizer runs, an
// interrupt only raises a flag, which the minimizer answers with its prompt.
#pragma once

#include <string>

namespace kit::detail {

void install_fault_handlers();

// A start-up setting: a host that handles faults itself (a fuzzer, a
// sanitizer run) turns the kit's handlers off before any model is built.
void set_fault_handlers_enabled(bool enabled);

// Files the handlers remove on their way out, or with `empty_only` empty
// (results a run that ends on a fault must not leave behind). Returns a slot
// to release (-1 when the table is full).
int register_doomed_file(const std::string& path, bool empty_only = false);
void release_doomed_file(int slot);

// While an interrupt is only to be flagged (the minimizer is running).
void set_interrupt_deferred(bool deferred);
// True once if an interrupt came while deferred; clears the flag.
bool take_interrupt();

}  // namespace kit::detail
