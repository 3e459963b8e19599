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

// What stands at a temporary file's name, if the run may not remove it
// ("a symbolic link", "a file of another user", ...); empty for a stale
// file of an earlier run of this user, which the caller may remove. Sets
// `held` when a live run holds the file (its lock). The file is opened for
// reading only, never followed through a link, never waited on.
std::string what_stands_at(const std::string& path, bool& held) {
  held = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Gone since (the run that held it has ended): the name is free again.
  if (fd < 0 && errno == ENOENT) return "";
  if (fd < 0)
    return errno == ELOOP ? "a symbolic link"
                          : std::string("a file it cannot open (") + std::strerror(errno) + ")";
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0)
    why = std::string("a file it cannot examine (") + std::strerror(errno) + ")";
  else if (S_ISDIR(st.st_mode))
    why = "a directory";
  else if (!S_ISREG(st.st_mode))
    why = "a file that is not a regular file";
  else if (st.st_uid != ::geteuid())
    why = "a file of another user (uid " + std::to_string(st.st_uid) + ")";
  else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    held = true;
  // Its links counted under the lock: a run removes its own file only
  // while it holds the lock, so none is removed from now on; one already
  // removed (no link left) has freed the name.
  else if (::fstat(fd, &st) != 0)
    why = std::string("a file it cannot examine (") + std::strerror(errno) + ")";
  else if (st.st_nlink > 1)
    why = "a file with " + std::to_string(st.st_nlink) + " hard links";
  else if (st.st_nlink == 1 && ::unlink(path.c_str()) != 0 && errno != ENOENT)
    why = std::string("a stale file it cannot remove (") + std::strerror(errno) + ")";
  ::close(fd);
  return why;
}

// Creates a temporary file for this run alone: new (never an existing file
// opened for writing), never through a symbolic link, private to the user,
// and locked while the run holds it, so that runs may share one directory.
// Returns -1 when the name belongs to a live run, and ends the run on any
// other failure, naming the file. A stale file of an earlier run of this
// user (a regular file with one link) is removed first; anything else at
// the name stops the run and is left as it is.
int create_private(const std::string& path, const char* variable) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      struct stat st {};
      // Between the creation and the lock another run may have taken the
      // new file for a stale one and removed it: then the name is not ours.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 1) return fd;
      ::close(fd);
      return -1;
    }
    if (errno != EEXIST) throw run_stop(1, creation_error(path, variable, errno));
    bool held = false;
    const std::string why = what_stands_at(path, held);
    if (held) return -1;
    if (!why.empty()) {
      const char* v = std::getenv(variable);
      throw run_stop(1, "Error trying to create the temporary file " + path +
                            (v && *v ? std::string(" (in the directory of ") + variable + ")" : "") +
                            ": the name is taken by " + why + ", which the run may not remove\n");
    }
  }
  // Freed, and taken again at once by another run, time after time.
  return -1;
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
      int fd = create_private(path, f.variable);
      if (fd < 0) {
        // Another run holds this name (runs may share ADTMP): this run
        // takes a name of its own.
        path = f.path + "." + std::to_string(::getpid());
        fd = create_private(path, f.variable);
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
