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
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "explain/explorer.h"
#include "explain/html_report.h"
#include "kit/file_rewrite.h"
#include "kit/output_file.h"
#include "kit/run_guard.h"
#include "kit/run_stop.h"
#include "tidra/season_files.h"
#include "tidra/working_directory.h"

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
  std::vector<std::string> wd;  // each -wd or --wd, to refuse two that differ
  std::string output;
  bool json = false;
  bool html = false;
  std::string units;
  bool serving = false;
  int port = 0;
  std::string listen;
  app.add_option("DIRECTORY", positional, "the working directory (default: the current directory)");
  app.add_option("--wd", wd, "the working directory, as tidra's -wd (also written -wd)")
      ->allow_extra_args(false);
  auto* as_json = app.add_flag("--json", json, "one JSON document in place of the text");
  auto* as_html = app.add_flag("--html", html,
                               "the working group's report: one self-contained HTML page (styles and charts "
                               "inline), laid out on A4 when printed")
                      ->excludes(as_json);
  app.add_option("--units", units,
                 "with --html: the unit of biomasses, catches and limits, as the report's charts and inputs "
                 "name it (default \"as in the input files\")")
      ->needs(as_html);
  auto* to_file =
      app.add_option("-o,--output", output, "write the report to this file rather than to standard output");
  auto* serve =
      app.add_flag("--serve", serving,
                   "the what-if explorer: a web server on this machine's loopback address with a page "
                   "on which the season's inputs can be changed and the limits follow; "
                   "Ctrl-C (or SIGTERM) stops it")
          ->excludes(as_json)
          ->excludes(as_html)
          ->excludes(to_file);
  app.add_option("--port", port, "with --serve: the port to listen on (default: a free one)")
      ->transform(CLI::Validator([](std::string& text) { return tidra::check_whole_number(text, 1, 65535); },
                                 "", "a decimal whole number"))
      ->needs(serve);
  app.add_option("--listen", listen,
                 "with --serve: the IP address to listen on (default 127.0.0.1); an address other than a "
                 "loopback one lets other machines use the explorer, and is warned of")
      ->needs(serve);

  std::vector<std::string> args = tidra::tool_arguments(argc, argv);
  std::reverse(args.begin(), args.end());
  app.set_version_flag("--version", "tidra-explain " TIDRA_VERSION, "the program's name and version");
  try {
    app.parse(args);
  } catch (const CLI::ExtrasError&) {
    std::cerr << tidra::unexpected_arguments(app.remaining(), "tidra-explain",
                                             "one working directory: DIR, -wd DIR or --wd DIR");
    return 1;
  } catch (const CLI::ParseError& e) {
    // --help and --version print their text here.
    return kit::print_and_end([&] { return app.exit(e) == 0 ? 0 : 1; });
  }
  std::string refused;
  std::vector<tidra::given_directory> given = {{positional, "DIR"}};
  for (auto& g : tidra::as_written(wd, argc, argv, {"-wd", "--wd"})) given.push_back(std::move(g));
  const std::string directory = tidra::choose_working_directory(given, refused);
  if (!refused.empty()) {
    std::cerr << refused;
    return 1;
  }
  if (serving) {
    explain::serve_options so;
    so.directory = directory;
    so.port = port;
    so.address_given = !listen.empty();
    if (!listen.empty()) so.address = listen;
    so.program = "tidra-explain " TIDRA_VERSION;
    return explain::serve(so);
  }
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
    // The reader's warnings go to standard error as tidra writes them.
    for (const auto& w : tidra::reading_warnings(e.inputs)) std::cerr << w << '\n';
    const std::string report =
        json   ? explain::json_report(e)
        : html ? explain::html_report(e, explain::rule_charts(e, units),
                                      {"tidra-explain " TIDRA_VERSION, units, explain::report_date(), {}, {}})
               : explain::text_report(e);
    kit::write_output(output.empty() ? "-" : output, report);
    if (e.read_error) std::cerr << *e.read_error << std::flush;
    if (e.failure) std::cerr << e.failure->message << std::flush;
    return e.ok() ? 0 : 1;
  });
}
