/*
 * Helps command-line tools with their arguments: it normalises the working directory option,
 * settles on one directory from those given and words the complaint about leftovers. Problems come
 * back as message text, and nothing here prints or exits.
 */
#include "tidra/working_directory.h"

namespace tidra {

std::vector<std::string> tool_arguments(int argc, char** argv) {
  // Drops the program's name, so argc must be at least 1.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (auto& a : args)
    if (a == "-wd") a = "--wd";
  return args;
}

// Empty values count as not given, and repeats of one value agree. Values are compared as text, so
// "data" and "data/" conflict. error is written only on a conflict; with nothing given the result
// is ".".
std::string choose_working_directory(const std::vector<given_directory>& given, std::string& error) {
  const given_directory* chosen = nullptr;
  for (const auto& g : given) {
    if (g.value.empty()) continue;
    if (chosen == nullptr) {
      chosen = &g;
    } else if (g.value != chosen->value) {
      error = "Error: two working directories given: " + chosen->value + " (" + chosen->spelling + ") and " +
              g.value + " (" + g.spelling + ")\n";
      return {};
    }
  }
  return chosen ? chosen->value : ".";
}

std::string unexpected_arguments(const std::vector<std::string>& extras, const std::string& tool,
                                 const std::string& takes) {
  std::string list;
  // Three extras read "a", "b" and "c", in quotes.
  for (std::size_t i = 0; i < extras.size(); ++i)
    list += (i == 0 ? "" : i + 1 == extras.size() ? " and " : ", ") + ("\"" + extras[i] + "\"");
  return "Error: " + std::string(extras.size() == 1 ? "the argument " : "the arguments ") + list +
         (extras.size() == 1 ? " was" : " were") + " not expected; " + tool + " takes " + takes + "\n";
}

}  // namespace tidra
