// Files written whole: a small file of the kit written again on every run
// (the parameter files), and a program's output file.
#pragma once

#include <string>
#include <string_view>

namespace kit {

// Writes `bytes` as the whole content of the file at `path`, created (0666
// less the umask) if it does not exist. An existing regular file is written
// over from its start and then cut to the new length, not emptied first:
// emptying a file that still holds the last run's data makes some file
// systems (ext4) write that data out at once, which would cost a short run
// more than all its arithmetic. Returns 0, or errno of the step that failed.
int rewrite_file(const std::string& path, std::string_view bytes);

// Writes `bytes` as the whole content of the file at `path`, created (0666
// less the umask) or emptied first. Where a write fails (a full disk, the
// file-size limit), a regular file is emptied again, so that no part of the
// bytes is left to pass for the whole. Returns 0, or errno of the step that
// failed.
// `*created`, when given, tells whether the file was created or opened, so
// that a failure after it is one of writing.
int write_whole_file(const std::string& path, std::string_view bytes, bool* created = nullptr);

// A program's output: standard output for "-" (held to its writes, as
// watch_standard_output() does), else the file at `path`, written whole as
// above. A failure ends the run (run_stop, status 1) naming the output and
// the system's reason, in the words every program uses: "Error: cannot
// create PATH: REASON" for a file that cannot be created, "Error writing
// PATH: REASON" or "Error writing standard output: REASON" for a write
// that failed (a full disk, the file-size limit, a closed pipe).
void write_output(const std::string& path, std::string_view bytes);

}  // namespace kit
