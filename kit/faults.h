// The kit's fault handlers and the files they remove.
//
// Every signal whose default action ends the process (an interrupt, a
// termination request, a hang-up, quit, abort, the user signals, an alarm,
// a CPU-time limit, an illegal instruction, a floating-point or a
// segmentation fault, ...) ends the program at once with exit status 1 and
// prints nothing; before it goes, the handler removes the temporary files of
// every live model and empties the result files. While the minimizer runs,
// an interrupt only raises a flag, which the minimizer answers with its
// prompt. A broken pipe (SIGPIPE) or an exceeded file-size limit (SIGXFSZ)
// that the run's own write met is left to that write, which then fails
// (EPIPE, EFBIG) and is reported as a write error; sent by another process,
// they end the run as the others do.
#pragma once

#include <string>

namespace kit::detail {

// Installs the handlers, once a process (later calls do nothing).
void install_fault_handlers();

// A start-up setting: a host that handles faults itself (a fuzzer, a
// sanitizer run) turns the kit's handlers off before any model is built.
void set_fault_handlers_enabled(bool enabled);

// Files the handlers remove on their way out. Returns a slot to release
// (-1 when the table is full).
int register_doomed_file(const std::string& path);
// An open file the handlers empty (results a run that ends on a fault must
// not leave behind); released as the others.
int register_emptied_file(int fd);
void release_doomed_file(int slot);

// While an interrupt is only to be flagged (the minimizer is running).
void set_interrupt_deferred(bool deferred);
// True once if an interrupt came while deferred; clears the flag.
bool take_interrupt();

}  // namespace kit::detail
