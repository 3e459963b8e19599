// tidra-batch: the management procedure for many seasons at once. The
// constraints come from a file read as tidra reads it; the seasons are the
// records of a CSV, and each gets its limits (or the cause it has none) on a
// line of the output CSV.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <thread>

#include "batch/constraints_file.h"
#include "batch/run.h"
#include "kit/output_file.h"
#include "kit/run_guard.h"
#include "tidra/season_files.h"
#include "tidra/working_directory.h"

int main(int argc, char** argv) {
  kit::fail_writes_rather_than_signal();
  CLI::App app{
      "tidra-batch: the sardine-anchovy management procedure for every season of a CSV.\n"
      "The CSV's header names the " +
      std::to_string(tidra::survey_inputs.size()) +
      " survey inputs in any order; a column named after a constraint\n"
      "overrides it for its row; any other column is a key carried through to the output.\n"
      "Exit status: 0 when every row was evaluated, 2 when some row failed, 1 when the run failed."};
  std::string constraints_path;
  batch::run_settings settings;
  settings.threads = std::max(1u, std::thread::hardware_concurrency());
  std::string format = "shortest";
  std::vector<std::string> wd;  // each -wd or --wd, to refuse two that differ
  app.add_option("CONSTRAINTS_FILE", constraints_path,
                 "the constraints, as in TIDRA_Constraints.dat, or a working directory whose "
                 "TIDRA_Constraints.dat they are");
  app.add_option(
         "--wd", wd,
         "the working directory whose TIDRA_Constraints.dat holds the constraints, as tidra's -wd (also "
         "written -wd); the one argument is then the survey CSV")
      ->allow_extra_args(false);
  auto* survey_given =
      app.add_option("SURVEY_CSV", settings.survey_path, "the survey records; \"-\" or none: standard input");
  app.add_flag("--stages", settings.output.stages,
               "also write every stage value and the exceptional-circumstances flags");
  app.add_option("--format", format,
                 "numbers: \"shortest\" (reads back exactly), \"digits17\" (17 significant digits, "
                 "for readers such as R's read.csv that round the shortest form) or \"tac\" (as TAC.out)")
      ->check(CLI::IsMember({"shortest", "digits17", "tac"}));
  // Written in decimal digits: "0x10", "08" or "1e3" mean different
  // numbers to different readers.
  app.add_option("--threads", settings.threads, "threads that evaluate (default: one per core)")
      ->transform(CLI::Validator([](std::string& text) { return tidra::check_whole_number(text, 1, 4096); },
                                 "", "a decimal whole number"));
  app.add_flag("--strict", settings.strict, "stop at the first row that fails");
  bool progress = false;
  bool no_progress = false;
  auto* shown = app.add_flag("--progress", progress,
                             "show rows done, rows a second and how much of the input is read on the error "
                             "stream, also when it is not a terminal");
  app.add_flag("--no-progress", no_progress, "never show progress (by default it shows on a terminal)")
      ->excludes(shown);
  app.add_flag("--serve", settings.serve,
               "co-process: answer each record as soon as it is read, on one thread, flushed");
  app.set_version_flag("--version", "tidra-batch " TIDRA_VERSION, "the program's name and version");
  std::vector<std::string> args = tidra::tool_arguments(argc, argv);
  std::reverse(args.begin(), args.end());
  const std::string takes = "the constraints (a file, DIR, -wd DIR or --wd DIR) and one survey CSV";
  try {
    app.parse(args);
  } catch (const CLI::ExtrasError&) {
    std::cerr << tidra::unexpected_arguments(app.remaining(), "tidra-batch", takes);
    return 1;
  } catch (const CLI::ParseError& e) {
    // --help and --version print their text here.
    return kit::print_and_end([&] { return app.exit(e) == 0 ? 0 : 1; });
  }
  // With -wd, the constraints are the directory's and the one positional
  // argument is the CSV; a positional directory is a working directory.
  if (!wd.empty()) {
    if (survey_given->count() > 0) {
      std::cerr << tidra::unexpected_arguments({settings.survey_path}, "tidra-batch", takes);
      return 1;
    }
    std::string refused;
    const std::string dir =
        tidra::choose_working_directory(tidra::as_written(wd, argc, argv, {"-wd", "--wd"}), refused);
    if (refused.empty()) refused = tidra::working_directory_refusal(dir);
    if (!refused.empty()) {
      std::cerr << refused;
      return 1;
    }
    settings.survey_path = constraints_path.empty() ? "-" : constraints_path;
    constraints_path = dir + "/" + tidra::constraints_file;
  } else if (constraints_path.empty()) {
    std::cerr << "Error: tidra-batch needs the constraints: a file, or a working directory (DIR, -wd DIR or "
                 "--wd DIR) whose TIDRA_Constraints.dat holds them\n";
    return 1;
  } else {
    std::error_code ec;
    if (std::filesystem::is_directory(constraints_path, ec)) {
      if (const std::string refused = tidra::working_directory_refusal(constraints_path); !refused.empty()) {
        std::cerr << refused;
        return 1;
      }
      constraints_path = constraints_path + "/" + tidra::constraints_file;
    }
  }
  settings.progress = progress      ? batch::progress_mode::always
                      : no_progress ? batch::progress_mode::never
                                    : batch::progress_mode::terminal;
  settings.output.style = format == "tac"        ? batch::number_style::tac
                          : format == "digits17" ? batch::number_style::digits17
                                                 : batch::number_style::shortest;

  return kit::run_guarded([&] {
    batch::refuse_output_into_an_input(constraints_path, settings.survey_path);
    const tidra::constraints constraints = batch::read_constraints_file(constraints_path);
    return batch::run(settings, constraints);
  });
}
