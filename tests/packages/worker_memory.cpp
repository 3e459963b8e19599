// The test's global allocation: it fails on threads other than the test's
// own while workers_out_of_memory is set, for a worker that runs out of
// memory. In a file of its own, so that no caller's code is compiled
// against it.
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

std::atomic<bool> workers_out_of_memory{false};

namespace {
const std::thread::id test_thread = std::this_thread::get_id();
}

void* operator new(std::size_t size) {
  if (workers_out_of_memory.load() && std::this_thread::get_id() != test_thread) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
