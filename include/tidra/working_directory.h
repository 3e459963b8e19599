// The working directory on the tools' command lines, one convention for
// all: a positional DIR, tidra's own "-wd DIR", "--wd DIR", and the
// spellings a tool had before (tidra-curve's -d, --directory); and one
// wording for an argument a tool does not take.
#pragma once

#include <string>
#include <vector>

namespace tidra {

// The arguments after the program's name, with tidra's one-dash "-wd"
// spelled "--wd", as the tools' option parsers take it.
std::vector<std::string> tool_arguments(int argc, char** argv);

// A working directory as one spelling gave it ("" when that one was not
// used): the spelling names it in a refusal ("DIR", "-wd", "-d").
struct given_directory {
  std::string value;
  std::string spelling;
};
// The directory named, "." when none is; two that differ are refused:
// `error` is then "Error: two working directories given: a (DIR) and b (-wd)".
std::string choose_working_directory(const std::vector<given_directory>& given, std::string& error);

// The refusal of arguments a tool does not take, the same words in every
// tool: `takes` says what it takes in their place.
std::string unexpected_arguments(const std::vector<std::string>& extras, const std::string& tool,
                                 const std::string& takes);

}  // namespace tidra
