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

namespace kit {

// A start-up setting: a host that handles faults itself (a fuzzer, a
// sanitizer run) turns the kit's handlers off before any model is built.
void set_fault_handlers_enabled(bool enabled);

// For a program whose output must end at a boundary of its own (a tool that
// writes rows): from this call on, an interrupt (SIGINT), a termination
// request (SIGTERM) or a hang-up (SIGHUP) only raises a flag, also under
// the kit's fault handlers, and the program ends its run at the next
// boundary, through the run guard. The handler does nothing else but
// write a byte to a pipe (stop_request_fd()), and is installed without
// SA_RESTART.
void stop_at_boundaries_on_request();
// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP); 0 while
// none has.
int stop_requested();
// A file descriptor that becomes readable once a stop is requested, for a
// wait on input (poll) that must end then, whenever the signal comes; -1
// before stop_at_boundaries_on_request().
int stop_request_fd();
// "SIGINT", "SIGTERM" or "SIGHUP": the signal as a message names it.
const char* stop_signal_name(int sig);

}  // namespace kit

namespace kit::detail {

// Installs the handlers, once a process (later calls do nothing).
void install_fault_handlers();
// What kit::set_fault_handlers_enabled sets.
void set_handlers_enabled(bool enabled);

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
