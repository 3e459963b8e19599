#include "tidra/working_directory.h"

#include <filesystem>

#include "kit/input_file.h"
#include "tidra/season_files.h"

namespace tidra {

std::vector<std::string> tool_arguments(int argc, char** argv) {
  // Drops the program's name, so argc must be at least 1.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (auto& a : args)
    if (a == "-wd") a = "--wd";
  return args;
}

namespace {

// Whether `arg` is option `name` as a command line writes it.
bool written_as(const std::string& arg, const std::string& name) {
  if (arg == name) return true;
  const bool long_name = name.size() > 2 && name[1] == '-';
  if (long_name) return arg.compare(0, name.size() + 1, name + "=") == 0;
  // "-d" with its value joined; "-wd" is a name of its own, never "-w" and "d".
  return name.size() == 2 && arg.size() > 2 && arg[1] != '-' && arg.compare(0, 2, name) == 0;
}

// A directory's name without what does not change the directory it names:
// "a/./b/" is "a/b".
std::string plain_name(const std::string& dir) {
  std::string p = std::filesystem::path(dir).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::vector<given_directory> as_written(const std::vector<std::string>& values, int argc, char** argv,
                                        const std::vector<std::string>& names) {
  std::vector<given_directory> spellings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;  // the rest are positional arguments
    for (const auto& name : names)
      if (written_as(arg, name)) {
        spellings.push_back({"", name, i});
        break;
      }
  }
  std::vector<given_directory> given;
  for (std::size_t i = 0; i < values.size(); ++i) {
    given.push_back(i < spellings.size() ? spellings[i] : given_directory{"", names.front(), argc});
    given.back().value = values[i];
  }
  return given;
}

std::string choose_working_directory(const std::vector<given_directory>& given, std::string& error) {
  const given_directory* chosen = nullptr;
  for (const auto& g : given) {
    if (g.value.empty()) continue;
    if (chosen == nullptr) {
      chosen = &g;
      continue;
    }
    // The same directory by identity where both are there; by name where
    // one is not (the refusal of the missing one comes later).
    const bool same = g.value == chosen->value || same_file(g.value, chosen->value) ||
                      plain_name(g.value) == plain_name(chosen->value);
    if (!same) {
      error = "Error: two working directories given: " + chosen->value + " (" + chosen->spelling + ") and " +
              g.value + " (" + g.spelling + ")\n";
      return {};
    }
  }
  return chosen ? chosen->value : ".";
}

std::string working_directory_refusal(const std::string& dir) {
  return kit::working_directory_refusal(dir);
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

std::string check_whole_number(std::string& text, long long lo, long long hi) {
  // "--steps \"$N\"" with N unset: the parser would take it as 0.
  if (text.empty()) return "an empty value is not a number";
  const std::string refusal =
      text + " is not a decimal whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  std::size_t first = 0;
  while (first + 1 < text.size() && text[first] == '0') ++first;  // "08" is 8, "0" stays
  const std::string digits = text.substr(first);
  // More digits than the bound has are above it, however many zeros lead.
  if (digits.empty() || digits.size() > std::to_string(hi).size()) return refusal;
  for (const char c : digits)
    if (c < '0' || c > '9') return refusal;
  const long long value = std::stoll(digits);
  if (value < lo || value > hi) return refusal;
  text = digits;
  return "";
}

}  // namespace tidra
