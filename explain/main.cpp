// tidra-explain: why each limit of a season is what it is. Reads the two
// data files of a working directory as tidra reads them, evaluates the
// procedure, and reports every input with its origin, then for each limit
// the stages of its rule with the value after each and the stage that
// decided it. Writes no file unless asked (-o), and never "TAC.out".
//
// Exit status, as for tidra-batch and tidra-curve: 0 when the season was
// explained; 1 when the command line is wrong, an input could not be read,
// the procedure cannot evaluate the season or the report cannot be written
// (also where it would replace an input file or take the name "TAC.out").
// One season has no part that can fail while the rest is written, so the
// status 2 of the other tools (some rows or steps failed) never occurs.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "explain/explanation.h"
#include "inputs/season_files.h"
#include "kit/file_rewrite.h"
#include "kit/output_file.h"
#include "kit/run_guard.h"
#include "kit/run_stop.h"

namespace {

// The day the report is made, in the local time zone; or, where
// SOURCE_DATE_EPOCH is set (the convention of reproducible builds), that
// moment's day in UTC, so that a report made again is the same byte for byte.
std::string report_date() {
  std::time_t now = std::time(nullptr);
  bool utc = false;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end == '\0' && seconds >= 0) {
      now = static_cast<std::time_t>(seconds);
      utc = true;
    }
  }
  std::tm parts{};
  if (utc ? gmtime_r(&now, &parts) == nullptr : localtime_r(&now, &parts) == nullptr) return "";
  char buf[32];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d", &parts) > 0 ? buf : "";
}

}  // namespace

int main(int argc, char** argv) {
  kit::fail_writes_rather_than_signal();
  CLI::App app{
      "tidra-explain: the limits of the season in a working directory, and why each is what it is.\n"
      "Shows every input with its file and line, then for each TAC and TAB the stages of its rule in\n"
      "their order, the value after each, and the stage that decided it; as text, as JSON or as an HTML "
      "page.\n"
      "Writes no file unless -o is given.\n"
      "Exit status: 0 when the season was explained, 1 when the command line is wrong, an input cannot be\n"
      "read, the season cannot be evaluated or the report cannot be written."};
  app.name("tidra-explain");
  std::string positional;
  std::string wd;
  std::string output;
  bool json = false;
  bool html = false;
  std::string units;
  app.add_option("DIRECTORY", positional, "the working directory (default: the current directory)");
  app.add_option("--wd", wd, "the working directory, as tidra's -wd (also written -wd)");
  auto* as_json = app.add_flag("--json", json, "one JSON document in place of the text");
  auto* as_html = app.add_flag("--html", html,
               "the working group's report: one self-contained HTML page (styles and charts inline), "
               "laid out on A4 when printed")
      ->excludes(as_json);
  app.add_option("--units", units,
                 "the unit of biomasses, catches and limits, as the report's charts and inputs name it "
                 "(default \"as in the input files\")")
      ->needs(as_html);
  auto* to_file =
      app.add_option("-o,--output", output, "write the report to this file rather than to standard output");

  // tidra's option is "-wd", one dash: take it as CLI11's "--wd".
  std::vector<std::string> args(argv + 1, argv + argc);
  for (auto& a : args)
    if (a == "-wd") a = "--wd";
  std::reverse(args.begin(), args.end());
  app.set_version_flag("--version", "tidra-explain " TIDRA_VERSION, "the program's name and version");
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // --help and --version print their text here.
    return kit::print_and_end([&] { return app.exit(e) == 0 ? 0 : 1; });
  }
  if (!wd.empty() && !positional.empty() && wd != positional) {
    std::cerr << "Error: two working directories given: " << positional << " and " << wd << " (-wd)\n";
    return 1;
  }
  const std::string directory = !wd.empty() ? wd : !positional.empty() ? positional : ".";
  if (to_file->count() > 0 && output.empty()) {
    std::cerr << "Error: the report needs a file name\n";
    return 1;
  }
  if (!output.empty()) {
    const std::string conflict = tidra::output_conflict(output, directory);
    if (!conflict.empty()) {
      std::cerr << "Error: the report " << output << " " << conflict << "; choose another name\n";
      return 1;
    }
  }

  // The kit's one catch: a stop or a fault of the program itself ends the
  // run with its message, as in the other tools.
  return kit::run_guarded([&] {
    const explain::explanation e = explain::explain_directory(directory);
    const std::string report =
        json   ? explain::json_report(e)
        : html ? explain::html_report(e, explain::rule_charts(e, units),
                                      {"tidra-explain " TIDRA_VERSION, units, report_date()})
               : explain::text_report(e);
    if (output.empty()) {
      std::cout << report << std::flush;
      if (!std::cout) throw kit::run_stop(1, "Error: the report could not be written to standard output\n");
    } else {
      if (const int err = kit::write_whole_file(output, report); err != 0)
        throw kit::run_stop(1,
                            "Error: cannot write the report to " + output + ": " + std::strerror(err) + "\n");
    }
    if (e.read_error) std::cerr << *e.read_error << std::flush;
    if (e.failure) std::cerr << e.failure->message << std::flush;
    return e.ok() ? 0 : 1;
  });
}
