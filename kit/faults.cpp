#include "kit/faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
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
  bool empty_only = false;
  char path[max_path] = {};
};
// Initialized at compile time: all zeros, so a run touches only the pages of
// the slots it uses.
constinit std::array<doomed_slot, max_files> doomed;

std::atomic<bool> deferred{false};
std::atomic<bool> handlers_enabled{true};
volatile std::sig_atomic_t interrupted = 0;

void remove_doomed_files() {
  for (auto& slot : doomed) {
    if (!slot.used.load()) continue;
    if (slot.empty_only) {
      const int fd = ::open(slot.path, O_WRONLY | O_TRUNC);
      if (fd >= 0) ::close(fd);
    } else {
      ::unlink(slot.path);
    }
  }
}

extern "C" void on_fault(int sig) {
  if (sig == SIGINT && deferred.load()) {
    interrupted = 1;
    return;
  }
  remove_doomed_files();
  ::_exit(1);
}

}  // namespace

void set_fault_handlers_enabled(bool enabled) {
  handlers_enabled.store(enabled);
}

void install_fault_handlers() {
  if (!handlers_enabled.load()) return;
  struct sigaction sa {};
  sa.sa_handler = on_fault;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGILL, SIGFPE, SIGSEGV}) sigaction(sig, &sa, nullptr);
}

int register_doomed_file(const std::string& path, bool empty_only) {
  if (path.size() >= max_path) return -1;
  for (std::size_t i = 0; i < max_files; ++i) {
    bool expected = false;
    // Claim the slot first so no other thread writes into it, then fill it.
    if (!doomed[i].claimed.compare_exchange_strong(expected, true)) continue;
    std::memcpy(doomed[i].path, path.c_str(), path.size() + 1);
    doomed[i].empty_only = empty_only;
    doomed[i].used.store(true);
    return static_cast<int>(i);
  }
  return -1;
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
