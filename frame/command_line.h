// tidra's command line before the kit takes it. The kit knows one spelling
// of the working directory, "-wd DIR"; tidra also takes those of its tools,
// "--wd DIR" (or "--wd=DIR") and one DIR alone, and hands each to the kit as
// "-wd DIR". The kit's option table says which arguments are the values of
// its options ("-ind FILE", "-maxph 3"): those are never a DIR.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tidra {

struct frame_command_line {
  std::vector<std::string> args;  // as the kit takes them, the program's name first
  // Why the command line is refused before the run touches any file ("" when
  // it is not): two different working directories, or a DIR that cannot be
  // one. A directory of -wd or --wd is the kit's to check, as ever.
  std::string refusal;
};
frame_command_line kit_command_line(int argc, const char* const* argv);

// tidra's own options, after the kit's in the usage text of -help and -?:
// lines in the kit's layout.
void print_own_options(std::ostream& os);

}  // namespace tidra
