// The two data files of a working directory, read as tidra reads them: the
// kit's data-file reader with the checks and messages of tidra, and where
// each input came from (file, line, the warnings given for it), for tools
// that show the season's inputs beside what the procedure made of them.
#pragma once

#include <string>
#include <vector>

#include "inputs/input_checker.h"
#include "kit/ad_comm.h"
#include "tidra/values.h"

namespace tidra {

struct input_origin {
  std::string name;  // "min_s", "avgw_a[1]", "current_y", ... as constraint_names()/survey_names()
  double value = 0;
  std::string file;  // the file as messages name it ("TIDRA_Constraints.dat")
  int line = 0;      // 1-based line of the input's number in that file
  std::vector<std::string>
      warnings;  // what the reader pointed out for this input, one line each, no line end
};

struct season_inputs {
  constraints c;
  survey s;
  std::vector<input_origin> origins;  // the 26 constraints, then the 12 survey inputs, in file order
};

// Reads "TIDRA_Constraints.dat" and "TIDRA_Survey.dat" in `directory` with the data-file reader and the
// checks of tidra; creates no file (in particular not "TAC.out"). An input that cannot be read ends the
// run (kit::run_stop, with tidra's message). The warnings are written to standard error as tidra writes
// them, and kept in the origins.
season_inputs read_season_inputs(const std::string& directory);
// The same, with the origins of the inputs read so far kept in `read_so_far` as they are read, so
// that a caller can still show them when a later input ends the run.
season_inputs read_season_inputs(const std::string& directory, std::vector<input_origin>& read_so_far);

// Why a tool must not write its output to `path`, as words that follow the path ("would replace the
// input file TIDRA_Survey.dat"); empty when it may. It must not be an input file of `directory`,
// nor tidra's limits: a file named "TAC.out", or the file "TAC.out" of the current directory or
// of `directory`. Files are compared by identity (device and inode), so that a symbolic link, a
// hard link or another spelling of the path is refused as the file itself.
std::string output_conflict(const std::string& path, const std::string& directory);
// Whether two paths name the same file (device and inode), also through links or a different
// spelling; for a file that does not exist yet, whether a write to each would reach the same path.
bool same_file(const std::string& a, const std::string& b);
// Whether the open file `fd` is the file at `path`.
bool same_file(int fd, const std::string& path);

// The readers that tidra's data part and the tools share. Each switches the current data file of
// `comm` to `file` and reads its numbers in order, with the checks of tidra; `seen`, if given, sees
// every number kept. The survey reader stops on a current year outside the range of year indices as
// soon as it has read it.
void read_constraints(kit::ad_comm& comm, const std::string& file, constraints& c,
                      const input_checker::observer& seen = {});
void read_survey(kit::ad_comm& comm, const std::string& file, survey& s,
                 const input_checker::observer& seen = {});

}  // namespace tidra
