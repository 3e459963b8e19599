// The working directory on the programs' command lines, one convention for
// all four: a positional DIR, tidra's own "-wd DIR", "--wd DIR", and the
// spellings a tool had before (tidra-curve's -d, --directory); one wording
// for a directory that cannot be one, and for an argument a tool does not
// take; and the whole numbers of the tools' options, decimal only.
#pragma once

#include <string>
#include <vector>

namespace tidra {

// The arguments after the program's name, with tidra's one-dash "-wd"
// spelled "--wd", as the tools' option parsers take it.
std::vector<std::string> tool_arguments(int argc, char** argv);

// A working directory as one spelling gave it ("" when that one was not
// used): the spelling names it in a refusal ("DIR", "-wd", "--wd", "-d").
struct given_directory {
  std::string value;
  std::string spelling;
  int position = 0;  // of its option among the arguments, when as_written found it
};
// The directories an option of a tool's parser took (`values`, in the order
// of the command line), each with the name it was written with there: one
// of `names` ("-wd", "--wd"), alone before its value, or a long name with
// "=VALUE", or a one-letter name with its value joined ("-dDIR").
std::vector<given_directory> as_written(const std::vector<std::string>& values, int argc, char** argv,
                                        const std::vector<std::string>& names);
// The directory named, "." when none is. Two names of one directory (a
// trailing '/', a symbolic link and its target) are one directory; two that
// differ are refused: `error` is then "Error: two working directories given:
// a (DIR) and b (--wd)", each as the command line wrote it.
std::string choose_working_directory(const std::vector<given_directory>& given, std::string& error);

// Why `dir` cannot be a working directory, in the words of all four programs
// ("Error: the working directory DIR does not exist\n", "... is a file, not
// a directory", "... is not a directory", "... cannot be read: REASON" with
// the system's reason); "" when it can.
std::string working_directory_refusal(const std::string& dir);

// The refusal of arguments a tool does not take, the same words in every
// tool: `takes` says what it takes in their place.
std::string unexpected_arguments(const std::vector<std::string>& extras, const std::string& tool,
                                 const std::string& takes);

// A whole number of a tool's option: decimal digits only ("0x10", "1e3",
// "+5" and " 5" are none), from `lo` to `hi`. When it is one, `text` is set
// to its plain form ("08" is 8) and "" comes back; otherwise the reason, to
// follow the option's name: "0x10 is not a decimal whole number from 1 to
// 4096" ("an empty value is not a number" for "").
std::string check_whole_number(std::string& text, long long lo, long long hi);

}  // namespace tidra
