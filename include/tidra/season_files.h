// The two data files of a working directory, read as tidra reads them: the
// kit's data-file reader with tidra's checks and messages, and where each
// input came from (file, line, the warnings given for it), for tools that
// show a season's inputs beside what the procedure made of them. A reading
// prints nothing, creates no file (in particular not "TAC.out") and never
// ends the process: an input that cannot be read comes back as tidra's
// message, and the warnings tidra would write as it reads are kept with the
// inputs they concern.
#pragma once

#include <string>
#include <vector>

#include "tidra/schema.h"

namespace tidra {

// The files of a working directory, as tidra names them.
inline constexpr const char* constraints_file = "TIDRA_Constraints.dat";
inline constexpr const char* survey_file = "TIDRA_Survey.dat";
inline constexpr const char* tac_file = "TAC.out";

struct input_origin {
  std::string name;  // "min_s", "avgw_a[1]", "current_y", ... as the schema names it
  double value = 0;
  std::string file;  // the file as messages name it ("TIDRA_Constraints.dat")
  int line = 0;      // 1-based line of the input's number in that file
  // What the reader pointed out for this input, one line each, no line end.
  std::vector<std::string> warnings;
};

struct season_inputs {
  constraints c;
  survey s;
  std::vector<input_origin> origins;  // the 26 constraints, then the 12 survey inputs, in file order
};

// A reading of both files. When an input cannot be read (or a file cannot
// be opened, or the directory is not one), `ok` is false, `message` is
// tidra's message for it ("Error: TIDRA_Survey.dat line 3: ...", with its
// line end) and the origins are those of the inputs read before it.
struct season_reading {
  bool ok = false;
  season_inputs inputs;
  std::string message;
};

// Reads "TIDRA_Constraints.dat" and "TIDRA_Survey.dat" in `directory` ("" or
// "." for the current directory).
season_reading read_season_files(const std::string& directory);

// One file of either kind, at `path`, named so in messages and origins.
struct constraints_reading {
  bool ok = false;
  constraints values;
  std::vector<input_origin> origins;
  std::string message;
};
struct survey_reading {
  bool ok = false;
  survey values;
  std::vector<input_origin> origins;
  std::string message;
};
constraints_reading read_constraints_file(const std::string& path);
survey_reading read_survey_file(const std::string& path);

// Every warning of the origins, in their order: what tidra writes to its
// error stream as it reads, one line each without its line end.
std::vector<std::string> reading_warnings(const std::vector<input_origin>& origins);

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

}  // namespace tidra
