#include "kit/faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace kit::detail {
namespace {

constexpr std::size_t max_files = 64;
constexpr std::size_t max_path = 4096;

// The table is written before a slot is marked used and read only through
// the used flag, so the handler sees whole paths.
struct doomed_slot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> used{false};
  int emptied_fd = -1;  // an open file to empty; otherwise the path is removed
  char path[max_path] = {};
};
// Initialized at compile time, so a run touches only the pages of the slots
// it uses.
constinit std::array<doomed_slot, max_files> doomed;

std::atomic<bool> deferred{false};
// Set once the program stops at its own boundaries; the signal that asked.
std::atomic<bool> stops_on_request{false};
std::atomic<int> stop_signal{0};
// The pipe the handler writes to: its ends, -1 until the setting is made.
std::atomic<int> stop_pipe_read{-1}, stop_pipe_write{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may store only a lock-free atomic");

bool is_stop_request(int sig) {
  return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}
std::atomic<bool> handlers_enabled{true};
volatile std::sig_atomic_t interrupted = 0;

void remove_doomed_files() {
  for (auto& slot : doomed) {
    if (!slot.used.load()) continue;
    if (slot.emptied_fd >= 0) {
      const int emptied = ::ftruncate(slot.emptied_fd, 0);
      (void)emptied;
    } else {
      ::unlink(slot.path);
    }
  }
}

// The signals whose default action ends the process; SIGKILL and SIGSTOP
// cannot be caught, and the real-time signals follow in the loop below.
constexpr int fatal_signals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
                                 SIGSTKFLT,
#endif
                                 SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
                                 SIGPWR,
#endif
                                 SIGSYS};

extern "C" void on_fault(int sig, siginfo_t* info, void*) {
  if (is_stop_request(sig) && stops_on_request.load()) {
    const int saved = errno;
    stop_signal.store(sig);
    if (const int fd = stop_pipe_write.load(); fd >= 0) {
      const ssize_t woke = ::write(fd, "s", 1);  // non-blocking: a full pipe is already readable
      (void)woke;
    }
    errno = saved;
    return;
  }
  if (sig == SIGINT && deferred.load()) {
    interrupted = 1;
    return;
  }
  // The kernel sends these to the process whose own write met a closed pipe
  // or the file-size limit; that write then fails and the run reports it.
  if ((sig == SIGPIPE || sig == SIGXFSZ) && info != nullptr && info->si_code == SI_USER &&
      info->si_pid == ::getpid())
    return;
  remove_doomed_files();
  ::_exit(1);
}

int claim_slot(const std::string& path, int fd) {
  if (path.size() >= max_path) return -1;
  for (std::size_t i = 0; i < max_files; ++i) {
    bool expected = false;
    // Claim the slot first so no other thread writes into it, then fill it.
    if (!doomed[i].claimed.compare_exchange_strong(expected, true)) continue;
    std::memcpy(doomed[i].path, path.c_str(), path.size() + 1);
    doomed[i].emptied_fd = fd;
    doomed[i].used.store(true);
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void set_handlers_enabled(bool enabled) {
  handlers_enabled.store(enabled);
}

void install_fault_handlers() {
  // Once a process: some fifty signals, each a system call.
  static std::atomic<bool> installed{false};
  if (!handlers_enabled.load() || installed.exchange(true)) return;
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  // No second signal breaks into the clean-up.
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  for (int sig : fatal_signals) sigaction(sig, &sa, nullptr);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
}

int register_doomed_file(const std::string& path) {
  return claim_slot(path, -1);
}

int register_emptied_file(int fd) {
  return fd < 0 ? -1 : claim_slot("", fd);
}

void release_doomed_file(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < max_files) {
    doomed[static_cast<std::size_t>(slot)].used.store(false);
    doomed[static_cast<std::size_t>(slot)].claimed.store(false);
  }
}

void set_interrupt_deferred(bool d) {
  deferred.store(d);
}

bool take_interrupt() {
  if (!interrupted) return false;
  interrupted = 0;
  return true;
}

}  // namespace kit::detail

namespace kit {

void set_fault_handlers_enabled(bool enabled) {
  detail::set_handlers_enabled(enabled);
}

void stop_at_boundaries_on_request() {
  if (detail::stops_on_request.load()) return;
  // pipe() and fcntl() rather than pipe2(), which not every system has.
  int ends[2];
  if (::pipe(ends) == 0) {
    for (const int fd : ends) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    detail::stop_pipe_read.store(ends[0]);
    detail::stop_pipe_write.store(ends[1]);
  }
  detail::stops_on_request.store(true);
  // The kit's own handler, which now only flags these three; installed
  // here for them alone, so that the program's other signals keep their
  // actions until a model installs the rest.
  struct sigaction sa {};
  sa.sa_sigaction = detail::on_fault;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int stop_requested() {
  return detail::stop_signal.load();
}

int stop_request_fd() {
  return detail::stop_pipe_read.load();
}

const char* stop_signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace kit
