// The end-to-end harness: a fresh temporary directory per test, the input
// files put into it, a binary run there as a child process, and what the run
// printed and left behind.
//
//   e2e::sandbox box;                       // removed again when it goes
//   box.copy_example();                     // the two input files of normal-season
//   auto r = box.run({"-nohess"});          // tidra, cwd = the sandbox
//   EXPECT_EQ(r.status, 0);
//   EXPECT_EQ(box.read("TAC.out"), ...);
//   EXPECT_TRUE(e2e::temporary_files_left(box).empty());
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tidra/schema.h"

namespace e2e {

inline const std::string tidra_binary = TIDRA_BINARY;
inline const std::string test_model_binary = TIDRA_TEST_MODEL_BINARY;
inline const std::filesystem::path examples_dir = TIDRA_EXAMPLES_DIR;

// The names of the two input files.
inline constexpr const char* constraints_file = "TIDRA_Constraints.dat";
inline constexpr const char* survey_file = "TIDRA_Survey.dat";

// What a run gave: its exit code (128 + the signal, when a signal ended it)
// and everything it wrote to standard output and standard error.
struct run_result {
  int status = -1;
  std::string out;
  std::string err;
  bool timed_out = false;  // the child was killed after run_options::timeout_seconds
};

// One change to the child's environment: `name` set to `value`, or removed
// when there is no value.
struct env_change {
  std::string name;
  std::optional<std::string> value;
};

struct run_options {
  // The program; argv[0] is this string as it stands. A relative path is
  // taken from the run's working directory.
  std::string binary = tidra_binary;
  // The working directory, relative to the sandbox ("" is the sandbox).
  std::string cwd;
  // Applied in order to this process's environment, from which ADTMP and
  // ADTMP1 are always taken out first: without a change the kit's temporary
  // files go to the working directory.
  std::vector<env_change> env;
  int timeout_seconds = 20;
};

// A unique directory under the system's temporary directory, removed with
// everything in it when the sandbox is destroyed. All relative paths below
// are taken from it.
class sandbox {
 public:
  sandbox();
  ~sandbox();
  sandbox(const sandbox&) = delete;
  sandbox& operator=(const sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& rel) const { return root_ / rel; }

  // Copies the two input files of examples/<season> into the directory
  // `into` (created when missing).
  void copy_example(const std::string& season = "normal-season", const std::string& into = "") const;
  // Creates or replaces a file (and its parent directories).
  void write(const std::string& rel, const std::string& text) const;
  // The whole file; throws std::runtime_error when it cannot be read.
  std::string read(const std::string& rel) const;
  // True also for a symbolic link whose target is missing.
  bool exists(const std::string& rel) const;
  void remove(const std::string& rel) const;
  // Every entry under `rel`, recursively, as sorted paths relative to `rel`
  // with '/' between the parts; a directory ends in '/'. Symbolic links are
  // listed, not followed.
  std::vector<std::string> files(const std::string& rel = "") const;

  // Runs the binary with these arguments: stdin from /dev/null, stdout and
  // stderr captured apart.
  run_result run(const std::vector<std::string>& args, const run_options& options = {}) const;
  // The same run, and `during(pid)` called on a thread of its own as soon as
  // the child has started, while its output is collected (so a child that
  // writes much never blocks on a full pipe). Returns once both the child
  // and `during` have ended; the timeout counts from the start.
  run_result run_while(const std::vector<std::string>& args, const run_options& options,
                       const std::function<void(pid_t)>& during) const;

 private:
  std::filesystem::path root_;
};

// The whole file at `p`; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// The lines of a text, without their '\n'; a last line without one counts.
std::vector<std::string> lines_of(const std::string& text);

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The names of the inputs of a file, as the schema gives them, in file order
// ("avgw_a[1]"; a survey series without its year).
std::vector<std::string> input_names(const std::string& file);
// "input K of N (name)", as the reader's messages count the K-th input of
// one of the two files (`file`: constraints_file or survey_file).
std::string input_of(const std::string& file, std::size_t k, const std::string& name);
// The fields of the data lines of a data file's text (its comment lines,
// those whose first non-blank character is '#', left out), in order.
std::vector<std::string> data_fields(const std::string& text);
// The season of examples/<season> by input name, each value as its file
// writes it.
std::vector<std::pair<std::string, std::string>> example_inputs(const std::string& season = "normal-season");

// The labels of the nine lines of "TAC.out", in its order.
inline const std::vector<std::string> limit_labels = {"Sardine TAC: ",
                                                      "Initial anchovy TAC: ",
                                                      "Revised anchovy TAC: ",
                                                      "Final anchovy TAC: ",
                                                      "Additional season anchovy TAC: ",
                                                      "Initial sardine TAB: ",
                                                      "Revised sardine TAB: ",
                                                      "Final sardine TAB: ",
                                                      "Additional season sardine TAB: "};

// "TAC.out" of a tidra run with `-nohess` on the unchanged files of
// examples/<season>, run once per season and process; throws
// std::runtime_error when that run fails.
const std::string& season_limits(const std::string& season = "normal-season");

// An output file of a tool that is tidra's limits or an input file under
// another name: a symbolic link (also to a file yet to be made), a hard
// link, or the TAC.out of the working directory.
struct linked_output_case {
  const char* what;
  const char* target;  // what r.txt links to; nullptr: a TAC.out not yet made
  bool hard;
  bool in_season;        // the inputs (and the target) in "season/" rather than here
  const char* conflict;  // how the tool's refusal names the clash
};
extern const std::vector<linked_output_case> linked_outputs;

// Sets up the case in `box`: the inputs of examples/normal-season, the
// target (a TAC.out of a run before, where it is one), and r.txt linked to
// it. Returns the working directory to give the tool.
std::string set_up_linked_output(const sandbox& box, const linked_output_case& c);

// The kit's four temporary files (gradfil1.tmp, gradfil2.tmp, varssave.tmp,
// cmpdiff.tmp) found anywhere under the sandbox or in the directories that
// `options` gives ADTMP and ADTMP1: their paths, empty when none is left.
std::vector<std::string> temporary_files_left(const sandbox& box, const run_options& options = {});
// As temporary_files_left, and also the names a run takes when another run
// holds the plain ones ("gradfil1.tmp.<pid>", ...).
std::vector<std::string> temporary_files_or_variants_left(const sandbox& box,
                                                          const run_options& options = {});

}  // namespace e2e
