// The one way the kit reads a whole file: data files, parameter input files,
// the saved MCMC draws. A file that is read must be a regular file (a FIFO
// would wait for a writer for ever, a device such as /dev/zero never ends,
// a directory cannot be read as text) of at most `max_input_bytes`, so a
// wrong name gives a message at once, never a hang or an exhausted memory.
#pragma once

#include <cstddef>
#include <string>

namespace kit {

// 16 MiB: a data file of the kit holds a few hundred numbers at most.
inline constexpr std::size_t max_input_bytes = std::size_t{16} << 20;

struct input_file {
  enum class status {
    read,     // `bytes` holds the whole file
    missing,  // it could not be opened (`error` says why): a caller may treat it as absent
    refused,  // it is there but is no file to read (`reason` says why)
  };
  status state = status::missing;
  std::string bytes;
  int error = 0;       // errno of the failed open, for `missing`
  std::string reason;  // for `refused`: "it is a directory, not a regular file", ...
};

// Opens `path` (following symbolic links) without waiting on a FIFO and
// reads it whole when it is a regular file of at most `limit` bytes.
input_file read_input_file(const std::string& path, std::size_t limit = max_input_bytes);

// The message for a refused file, as the kit and the tools write it:
// "Error: cannot read NAME: REASON\n".
std::string refusal_message(const std::string& name, const input_file& file);

// Why `dir` cannot be the working directory of a run, as every program of
// the kit's and the tools write it ("Error: the working directory DIR does
// not exist\n", "... is a file, not a directory", "... is not a
// directory", "... cannot be read: REASON" with the system's reason), or
// "" when it can: a directory whose files can be reached by name.
std::string working_directory_refusal(const std::string& dir);

}  // namespace kit
