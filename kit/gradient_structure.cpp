#include "kit/gradient_structure.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kit/faults.h"
#include "kit/run_stop.h"

namespace kit {

long arrmblsize = 0;

namespace {

std::mutex settings_mutex;
derivative_settings current;  // guarded by settings_mutex
std::atomic<int> live{0};

void refuse_late_change(const char* what) {
  if (live.load() > 0)
    throw run_stop(1, std::string("Error: ") + what +
                          " cannot be changed once the derivative structure exists; set it before "
                          "the model is built\n");
}

std::string directory_of(const char* variable, const std::string& fallback) {
  const char* v = std::getenv(variable);
  if (v == nullptr || *v == '\0') return fallback;
  std::string dir = v;
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string creation_error(const std::string& path, const char* variable, int err) {
  const char* v = std::getenv(variable);
  return "Error trying to create the temporary file " + path +
         (v && *v ? std::string(" (in the directory of ") + variable + ")" : "") + ": " + std::strerror(err) +
         "\n";
}

// Opens a temporary file for this run alone: a regular file, never through a
// symbolic link (ADTMP may name a directory that others can write to),
// private to the user and empty. Returns -1 when another live run holds it
// (its lock), and ends the run on any other failure.
int open_private(const std::string& path, const char* variable) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw run_stop(1, creation_error(path, variable, errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return -1;
    throw run_stop(1, creation_error(path, variable, err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw run_stop(1, "Error: the temporary file " + path + " is not a regular file\n");
  }
  // A file left at the name by an earlier run keeps its old bits and
  // contents when it is reopened: make it private and empty.
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    throw run_stop(
        1, "Error trying to make the temporary file " + path + " private: " + std::strerror(err) + "\n");
  }
  return fd;
}

}  // namespace

void gradient_structure::set_MAX_NVAR_OFFSET(long n) {
  refuse_late_change("MAX_NVAR_OFFSET");
  std::lock_guard lock(settings_mutex);
  current.max_nvar_offset = n;
}
void gradient_structure::set_NUM_DEPENDENT_VARIABLES(long n) {
  std::lock_guard lock(settings_mutex);
  current.num_dependent_variables = n;
}
void gradient_structure::set_GRADSTACK_BUFFER_SIZE(long long entries) {
  refuse_late_change("GRADSTACK_BUFFER_SIZE");
  std::lock_guard lock(settings_mutex);
  current.gradstack_buffer_size = entries;
}
void gradient_structure::set_CMPDIF_BUFFER_SIZE(long long bytes) {
  refuse_late_change("CMPDIF_BUFFER_SIZE");
  std::lock_guard lock(settings_mutex);
  current.cmpdif_buffer_size = bytes;
}
void gradient_structure::set_NO_DERIVATIVES() {
  std::lock_guard lock(settings_mutex);
  current.derivatives = false;
}
void gradient_structure::set_YES_DERIVATIVES() {
  std::lock_guard lock(settings_mutex);
  current.derivatives = true;
}
void gradient_structure::set_YES_SAVE_VARIABLES_VALUES() {
  std::lock_guard lock(settings_mutex);
  current.save_variables_values = true;
}
void gradient_structure::set_NO_SAVE_VARIABLES_VALUES() {
  std::lock_guard lock(settings_mutex);
  current.save_variables_values = false;
}
derivative_settings gradient_structure::settings() {
  std::lock_guard lock(settings_mutex);
  return current;
}
int gradient_structure::live_structures() {
  return live.load();
}

namespace detail {

derivative_structure::derivative_structure(const std::string& fallback_dir, long long cmpdif_bytes,
                                           long long gradstack_entries)
    : settings_(gradient_structure::settings()) {
  if (cmpdif_bytes > 0) settings_.cmpdif_buffer_size = cmpdif_bytes;
  if (gradstack_entries > 0) settings_.gradstack_buffer_size = gradstack_entries;
  // Recording is off outside the kit's own derivative computations.
  recording_ = false;

  const std::string dir0 = directory_of("ADTMP", fallback_dir);
  const std::string dir1 = directory_of("ADTMP1", fallback_dir);
  const struct {
    std::string path;
    const char* variable;
  } files[] = {{dir0 + "gradfil1.tmp", "ADTMP"},
               {dir1 + "gradfil2.tmp", "ADTMP1"},
               {dir1 + "varssave.tmp", "ADTMP1"},
               {dir1 + "cmpdiff.tmp", "ADTMP1"}};
  live.fetch_add(1);
  counted_ = true;
  try {
    for (const auto& f : files) {
      std::string path = f.path;
      int fd = open_private(path, f.variable);
      if (fd < 0) {
        // Another run holds this name (runs may share ADTMP): this run
        // takes a name of its own.
        path = f.path + "." + std::to_string(::getpid());
        fd = open_private(path, f.variable);
        if (fd < 0) throw run_stop(1, "Error: the temporary file " + path + " is in use by another run\n");
      }
      fds_.push_back(fd);
      paths_.push_back(path);
      slots_.push_back(register_doomed_file(path));
    }
  } catch (...) {
    release();
    throw;
  }
}

derivative_structure::~derivative_structure() {
  release();
}

void derivative_structure::release() {
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    // Unlinked while still locked, so no other run takes the old file.
    ::unlink(paths_[i].c_str());
    ::close(fds_[i]);
    release_doomed_file(slots_[i]);
  }
  fds_.clear();
  paths_.clear();
  slots_.clear();
  if (counted_) live.fetch_sub(1);
  counted_ = false;
}

void derivative_structure::begin(var_registry& registry) {
  recording_ = true;
  registry.save(saved_);
  // Values past the in-memory buffer go to "varssave.tmp".
  const auto capacity = static_cast<std::size_t>(std::max<long long>(0, settings_.gradstack_buffer_size));
  spilled_ = 0;
  if (saved_.size() > capacity) {
    const std::size_t n = saved_.size() - capacity;
    const auto bytes = static_cast<ssize_t>(n * sizeof(double));
    if (::pwrite(fds_[2], saved_.data() + capacity, n * sizeof(double), 0) != bytes)
      throw run_stop(1, "Error writing the temporary file " + paths_[2] + "\n");
    saved_.resize(capacity);
    spilled_ = n;
  }
}

void derivative_structure::end(var_registry& registry) {
  recording_ = false;
  if (!settings_.save_variables_values) {
    registry.zero_all();
    return;
  }
  if (spilled_ > 0) {
    const std::size_t capacity = saved_.size();
    saved_.resize(capacity + spilled_);
    const auto bytes = static_cast<ssize_t>(spilled_ * sizeof(double));
    if (::pread(fds_[2], saved_.data() + capacity, spilled_ * sizeof(double), 0) != bytes)
      throw run_stop(1, "Error reading the temporary file " + paths_[2] + "\n");
  }
  registry.restore(saved_);
}

}  // namespace detail
}  // namespace kit
