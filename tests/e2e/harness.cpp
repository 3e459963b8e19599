/*
 * Gives each test a temporary directory and runs programs in it, collecting their output, error
 * stream and exit status. Runs go through sandbox::run_while, which forks the child, drains both
 * pipes against a deadline and reaps the child last. Around it stand helpers that take input files
 * apart, search for leftover temporary files and set up links for output names. The expected
 * limits are not stored: season_limits gets them from a plain run in a sandbox of its own and
 * keeps them in a cache behind a mutex, so tests on several threads can share them.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace fs = std::filesystem;

namespace {

// Both searches for leftovers below work from this list, so a new temporary name has to be added
// here to be noticed.
constexpr const char* temporary_names[] = {"gradfil1.tmp", "gradfil2.tmp", "varssave.tmp", "cmpdiff.tmp"};

// Reads errno, so it has to be called directly after the call that failed, before another one can
// change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The child's environment: this process's, without ADTMP and ADTMP1, with
// the changes applied in order.
std::vector<std::string> child_environment(const std::vector<env_change>& changes) {
  std::vector<std::pair<std::string, std::string>> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Splits at the first '=', so a value may contain more of them: "A=b=c" becomes A and "b=c".
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  // Removes each entry of that name, so a variable that is set again does not appear twice in the
  // child's environment.
  const auto drop = [&vars](const std::string& name) {
    std::erase_if(vars, [&name](const auto& v) { return v.first == name; });
  };
  // Otherwise settings of the person running the tests would decide where the temporary files go.
  drop("ADTMP");
  drop("ADTMP1");
  for (const auto& c : changes) {
    // Dropping first makes a change replace the old value. A change without a value just unsets
    // the variable, and of two changes to one name the later wins.
    drop(c.name);
    if (c.value) vars.emplace_back(c.name, *c.value);
  }
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

// The result points into the given strings and ends with the null that execve requires. It is
// valid as long as the vector and its strings are neither changed nor destroyed.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Writes a message from the child between fork and exec, where only
// async-signal-safe calls may be made.
[[noreturn]] void child_fail(const char* what, const char* name) {
  // Uses write, not a stream, because another thread may have held a stream or heap lock at the
  // moment of the fork. A failed write is dropped, as the child has no other way to report it.
  const auto put = [](const char* s) {
    const auto n = std::strlen(s);
    if (::write(STDERR_FILENO, s, n) < 0) return;
  };
  put("harness: ");
  put(what);
  put(" ");
  put(name);
  put("\n");
  ::_exit(127);
}

}  // namespace

sandbox::sandbox() {
  std::string tmpl = (fs::temp_directory_path() / "tidra-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the writable buffer, and tmpl holds the real
  // name only after the call.
  if (::mkdtemp(tmpl.data()) == nullptr) fail("mkdtemp " + tmpl);
  root_ = tmpl;
}

sandbox::~sandbox() {
  // The error_code form keeps remove_all from throwing on file system errors, since an exception
  // leaving a destructor would end the test program.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void sandbox::copy_example(const std::string& season, const std::string& into) const {
  // An empty `into` gives the box itself. Existing files are overwritten, so a test can call this
  // again for another season.
  const fs::path to = root_ / into;
  fs::create_directories(to);
  for (const char* name : {constraints_file, survey_file})
    fs::copy_file(examples_dir / season / name, to / name, fs::copy_options::overwrite_existing);
}

void sandbox::write(const std::string& rel, const std::string& text) const {
  const fs::path p = root_ / rel;
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushed before the check, since a full disk may show only when the buffered text is written
  // out.
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string sandbox::read(const std::string& rel) const {
  return read_file(root_ / rel);
}

bool sandbox::exists(const std::string& rel) const {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing counts as existing. A
  // missing name gives false, not an exception.
  return fs::exists(fs::symlink_status(root_ / rel, ec));
}

void sandbox::remove(const std::string& rel) const {
  // Takes files, links and whole directory trees; a link is removed without touching its target. A
  // missing name is no error, but an empty one would mean the box itself.
  fs::remove_all(root_ / rel);
}

std::vector<std::string> sandbox::files(const std::string& rel) const {
  const fs::path base = root_ / rel;
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(base)) {
    std::string name = entry.path().lexically_relative(base).generic_string();
    // is_directory follows links, so the second test is needed to list a link to a directory by
    // its bare name. Real directories get a slash, as in "season/".
    if (entry.is_directory() && !entry.is_symlink()) name += '/';
    names.push_back(name);
  }
  // The order of directory iteration is unspecified; sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

run_result sandbox::run(const std::vector<std::string>& args, const run_options& options) const {
  return run_while(args, options, nullptr);
}

run_result sandbox::run_while(const std::vector<std::string>& args, const run_options& options,
                              const std::function<void(pid_t)>& during) const {
  // The program's path comes first, as argv[0]. Arguments, environment and directory are all
  // prepared before the fork, because the child of a threaded process must not allocate memory.
  std::vector<std::string> argv_strings{options.binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = child_environment(options.env);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);
  const std::string cwd = (root_ / options.cwd).string();

  int out_pipe[2], err_pipe[2];
  // Tests start runs from several threads. Without close-on-exec, a child forked by another thread
  // could keep this pipe's write end open, and end of file would not come until that child ended
  // too.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe");
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) fail("open /dev/null");

  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies, so descriptors 0, 1 and 2 survive the exec while
    // the originals are closed by it.
    if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
        ::dup2(err_pipe[1], STDERR_FILENO) < 0)
      ::_exit(127);
    // Done after the streams are in place, so that the message of child_fail arrives in
    // result.err.
    if (::chdir(cwd.c_str()) != 0) child_fail("cannot enter", cwd.c_str());
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve has failed, as it does not return on success.
    child_fail("cannot run", argv[0]);
  }
  ::close(null_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // The child is reaped only after `during` has ended, so the pid it was
  // given names this child for as long as it runs.
  std::exception_ptr during_failed;
  // `during` gets its own thread because this one has to keep emptying the pipes; a child facing a
  // full pipe would block and might not reach the state `during` waits for.
  std::thread helper;
  if (during)
    helper = std::thread([&during, &during_failed, pid] {
      try {
        during(pid);
      } catch (...) {
        // An exception that left the thread function would call std::terminate, so it is kept and
        // rethrown on the calling thread.
        during_failed = std::current_exception();
      }
    });

  run_result result;
  // Kept for later as well: the helper must be joined and the child reaped before an exception may
  // leave this function.
  std::exception_ptr collect_failed;
  try {
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // One deadline for the whole run, on a clock that is not affected by changes of the system
    // time. Output from the child does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    // A pipe reports end of file once no process holds its write end, which is why the parent
    // closed its own copies above.
    int open_pipes = 2;
    while (open_pipes > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) {
        // The kill makes the status 128 + 9 = 137, so timed_out is what tells this from a SIGKILL
        // sent by somebody else.
        result.timed_out = true;
        ::kill(pid, SIGKILL);
        break;
      }
      const int ready = ::poll(fds, 2, static_cast<int>(left));
      if (ready < 0) {
        // The remaining time is worked out anew on the next turn, so interruptions do not lengthen
        // the wait.
        if (errno == EINTR) continue;
        fail("poll");
      }
      for (std::size_t i = 0; i < 2; ++i) {
        // revents may hold just POLLHUP when the child has closed its end; the read below then
        // returns 0 and closes this side.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        const auto n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          ::close(fds[i].fd);
          // poll skips negative descriptors, so the entry can stay and the index still matches its
          // sink.
          fds[i].fd = -1;
          --open_pipes;
        }
      }
    }
    for (auto& f : fds)
      if (f.fd >= 0) ::close(f.fd);
  } catch (...) {
    collect_failed = std::current_exception();
    ::kill(pid, SIGKILL);
  }
  if (helper.joinable()) helper.join();

  int wstatus = 0;
  // A signal to the test process can interrupt the wait, which is then repeated; giving up would
  // leave a zombie.
  while (::waitpid(pid, &wstatus, 0) < 0)
    if (errno != EINTR) fail("waitpid");
  // If both sides failed, the error from collecting the output is the one reported.
  if (collect_failed) std::rethrow_exception(collect_failed);
  if (during_failed) std::rethrow_exception(during_failed);
  if (WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    result.status = 128 + WTERMSIG(wstatus);
  return result;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  // For an empty file this sets the fail bit of `s`, but str() still returns an empty string,
  // which is what tests for an empty TAC.out rely on.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> input_names(const std::string& file) {
  std::vector<std::string> names;
  // Any name other than constraints_file is treated as the survey file.
  for (const tidra::input_field& f :
       file == constraints_file ? tidra::constraint_inputs : tidra::survey_inputs)
    names.emplace_back(f.name);
  return names;
}

std::string input_of(const std::string& file, std::size_t k, const std::string& name) {
  const std::size_t n = file == constraints_file ? tidra::constraint_count : tidra::survey_inputs.size();
  return "input " + std::to_string(k) + " of " + std::to_string(n) + " (" + name + ")";
}

std::vector<std::string> data_fields(const std::string& text) {
  std::vector<std::string> fields;
  for (const auto& line : lines_of(text)) {
    const auto first = line.find_first_not_of(" \t");
    // Skips a line only if '#' is its first character after blanks. Text behind a number is kept:
    // "5 # x" gives the three fields 5, # and x.
    if (first != std::string::npos && line[first] == '#') continue;
    std::istringstream in(line);
    for (std::string f; in >> f;) fields.push_back(f);
  }
  return fields;
}

std::vector<std::pair<std::string, std::string>> example_inputs(const std::string& season) {
  std::vector<std::pair<std::string, std::string>> season_inputs;
  for (const char* file : {constraints_file, survey_file}) {
    const auto names = input_names(file);
    const auto fields = data_fields(read_file(examples_dir / season / file));
    // Names and numbers are paired by position, so with unequal counts later names would get wrong
    // values or the loop would read past the end.
    if (fields.size() != names.size())
      throw std::runtime_error("examples/" + season + "/" + file + " holds " + std::to_string(fields.size()) +
                               " numbers, not " + std::to_string(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) season_inputs.emplace_back(names[i], fields[i]);
  }
  return season_inputs;
}

// A final newline does not start another line: "a\n" gives one line, "a\n\n" gives "a" and an
// empty one. A last line without newline is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> temporary_files_left(const sandbox& box, const run_options& options) {
  std::vector<std::string> found;
  const auto is_temporary = [](const fs::path& p) {
    const auto name = p.filename().string();
    return std::find(std::begin(temporary_names), std::end(temporary_names), name) !=
           std::end(temporary_names);
  };
  for (const auto& rel : box.files())
    if (is_temporary(rel)) found.push_back((box.root() / rel).string());
  for (const auto& c : options.env) {
    // An empty value is skipped because joining it with a name would give a path relative to the
    // test's own directory.
    if ((c.name != "ADTMP" && c.name != "ADTMP1") || !c.value || c.value->empty()) continue;
    for (const char* name : temporary_names) {
      const fs::path p = fs::path(*c.value) / name;
      std::error_code ec;
      if (fs::exists(fs::symlink_status(p, ec))) found.push_back(p.string());
    }
  }
  std::sort(found.begin(), found.end());
  // A directory named by ADTMP may lie inside the box, and its files are then found twice. unique
  // drops neighbours only, hence the sort before it.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<std::string> temporary_files_or_variants_left(const sandbox& box, const run_options& options) {
  // A plain name, or a plain name, a dot and a process id.
  const auto is_temporary = [](const std::string& name) {
    for (const char* plain : temporary_names) {
      const std::string base = plain;
      if (name == base) return true;
      // At least one digit must follow the dot: gradfil2.tmp.4711 counts, while "gradfil2.tmp."
      // and gradfil2.tmp.47a do not.
      if (name.size() > base.size() + 1 && name.compare(0, base.size() + 1, base + ".") == 0 &&
          std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size() + 1), name.end(),
                      [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    }
    return false;
  };
  std::vector<std::string> found;
  for (const auto& rel : box.files())
    if (is_temporary(fs::path(rel).filename().string())) found.push_back((box.root() / rel).string());
  for (const auto& c : options.env) {
    if ((c.name != "ADTMP" && c.name != "ADTMP1") || !c.value || c.value->empty()) continue;
    std::error_code ec;
    // The error_code forms make a missing or unreadable directory yield nothing instead of
    // throwing. Its subdirectories are not searched, unlike those of the box.
    for (fs::directory_iterator it(*c.value, ec), end; !ec && it != end; it.increment(ec))
      if (is_temporary(it->path().filename().string())) found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

const std::string& season_limits(const std::string& season) {
  static std::mutex m;
  static std::map<std::string, std::string> limits;
  // Held during the run as well, so threads that ask for the same season wait for one run instead
  // of each starting their own.
  std::lock_guard lock(m);
  auto it = limits.find(season);
  if (it == limits.end()) {
    sandbox box;
    box.copy_example(season);
    const auto r = box.run({"-nohess"});
    // Thrown before anything is stored, so a failed run is not cached and the next call tries
    // again.
    if (r.status != 0) throw std::runtime_error("the run on " + season + " failed: " + r.err);
    it = limits.emplace(season, box.read("TAC.out")).first;
  }
  // A std::map does not move its elements on insertion, so references handed out earlier stay
  // valid when another season is added.
  return it->second;
}

// The second value is the link's target, null for a TAC.out that must not exist yet; the two flags
// choose a hard link and a season in a subdirectory.
const std::vector<linked_output_case> linked_outputs = {
    {"symbolic link to TAC.out", "TAC.out", false, false, "would take the name of tidra's limits, TAC.out"},
    {"hard link to TAC.out", "TAC.out", true, false, "would take the name of tidra's limits, TAC.out"},
    {"symbolic link to a TAC.out yet to be made", nullptr, false, false,
     "would take the name of tidra's limits, TAC.out"},
    {"symbolic link to the working directory's TAC.out", "season/TAC.out", false, true,
     "would take the name of tidra's limits, TAC.out"},
    {"hard link to the survey file", "TIDRA_Survey.dat", true, false,
     "would replace the input file TIDRA_Survey.dat"},
    {"symbolic link to the constraints file of the working directory", "season/TIDRA_Constraints.dat", false,
     true, "would replace the input file TIDRA_Constraints.dat"},
};

std::string set_up_linked_output(const sandbox& box, const linked_output_case& c) {
  box.copy_example("normal-season", c.in_season ? "season" : "");
  const std::string target = c.target != nullptr ? c.target : "TAC.out";
  // Creates only what is missing, so an input file that copy_example has just put there keeps its
  // contents. With a null target nothing is written and the link dangles.
  if (c.target != nullptr && !box.exists(target)) box.write(target, "Sardine TAC: 224\n");
  if (c.hard)
    fs::create_hard_link(box.path(target), box.path("r.txt"));
  else
    fs::create_symlink(target, box.path("r.txt"));  // relative to r.txt's directory
  // The working directory relative to the box, matching the place the example was copied to.
  return c.in_season ? "season" : ".";
}

}  // namespace e2e
