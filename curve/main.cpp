// tidra-curve: the rule's curve. One survey input of a working directory is
// stepped from one value to another, every other input as the directory has
// it; the nine limits of every step go to a CSV and the four TACs to an SVG
// chart with the thresholds the rules compare that input with.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "curve/chart.h"
#include "curve/sweep.h"
#include "curve/table.h"
#include "inputs/season_files.h"
#include "kit/run_guard.h"
#include "kit/run_stop.h"
#include "outputs/number_format.h"

namespace {

namespace fs = std::filesystem;

struct settings {
  std::string input;
  double from = 0;
  double to = 0;
  int steps = 100;
  std::string directory = ".";
  std::string csv;
  std::string svg;
};

[[noreturn]] void stop(const std::string& message) {
  throw kit::run_stop(1, "Error: " + message + "\n");
}

// An output must not replace an input file of the directory, nor take the
// name of tidra's own result, nor be the other output.
void check_output(const std::string& path, const std::string& what, const settings& set) {
  if (path.empty()) stop("the " + what + " needs a file name");
  if (path == "-") return;
  const std::string conflict = tidra::output_conflict(path, set.directory);
  if (!conflict.empty()) stop("the " + what + " " + path + " " + conflict + "; choose another name");
}

void write_file(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::cout << text << std::flush;
    if (!std::cout) stop("cannot write the standard output");
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) stop("cannot write " + path + ": " + std::strerror(errno));
  out << text;
  out.close();
  if (!out) stop("cannot write " + path + ": " + std::strerror(errno));
}

// The directory as the chart's title names it: as given, or, for the
// current directory, its whole path.
std::string shown_directory(const std::string& directory) {
  if (directory != "." && directory != "./") return directory;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return ec ? directory : here.string();
}

int run(const settings& set) {
  const curve::swept_input* const input = curve::find_sweepable(set.input);
  if (input == nullptr) throw kit::run_stop(1, curve::refusal(set.input) + "\n");
  if (!std::isfinite(set.from) || !std::isfinite(set.to)) stop("--from and --to must be finite numbers");
  if (!(set.from < set.to)) stop("--from must be below --to");
  if (!std::isfinite(set.to - set.from)) stop("the span from --from to --to is too large for a double");
  const std::string csv_path = set.csv.empty() ? "curve-" + set.input + ".csv" : set.csv;
  const std::string svg_path = set.svg.empty() ? "curve-" + set.input + ".svg" : set.svg;
  check_output(csv_path, "CSV", set);
  check_output(svg_path, "chart", set);
  if (csv_path == "-" && svg_path == "-") stop("the CSV and the chart cannot both go to the standard output");
  if (csv_path != "-" && svg_path != "-" && tidra::same_file(csv_path, svg_path))
    stop("the CSV and the chart would be the same file " + csv_path);

  // The reader points out on the error stream what tidra points out (a
  // decimal comma, say) as it reads.
  const tidra::season_inputs season = tidra::read_season_inputs(set.directory);

  const curve::sweep_range range{set.from, set.to, set.steps};
  curve::chart_request chart;
  chart.input = *input;
  chart.directory = shown_directory(set.directory);
  chart.range = range;
  chart.steps = curve::sweep(season.c, season.s, set.input, range);
  chart.thresholds = curve::thresholds(set.input, season.c);
  chart.own_value = curve::own_value(season.s, set.input);
  const tidra::evaluation own =
      tidra::evaluate(season.c, season.s, tidra::evaluation_options{.trace = false});
  chart.own_ok = own.ok;
  if (own.ok) chart.own_limits = own.value.limits;

  write_file(csv_path, curve::curve_csv(set.input, chart.steps));
  write_file(svg_path, curve::chart_svg(chart));

  std::size_t failed = 0;
  const curve::step* first = nullptr;
  for (const curve::step& st : chart.steps)
    if (!st.ok && failed++ == 0) first = &st;
  if (failed == 0) return 0;
  std::cerr << "Warning: " << failed << " of " << chart.steps.size()
            << " steps could not be evaluated (first " << set.input << " = " << curve::shortest(first->x)
            << ": " << first->cause
            << "); their rows in the CSV name the cause and the chart has gaps there\n"
            << std::flush;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "tidra-curve: the nine limits of a working directory's season with one survey input stepped\n"
      "from --from to --to, every other input as the directory has it: a CSV of the limits per step\n"
      "and an SVG chart of the four TACs with the thresholds of the rules.\n"
      "Exit status: 0 when every step was evaluated, 2 when some step could not be, 1 when the run failed."};
  settings set;
  std::string inputs;
  for (const auto& in : curve::sweepable_inputs()) inputs += (inputs.empty() ? "" : ", ") + in.name;
  app.add_option("INPUT", set.input, "the survey input to sweep: " + inputs)->required();
  app.add_option("--from", set.from, "the first value of the input")->required();
  app.add_option("--to", set.to, "the last value of the input (above --from)")->required();
  app.add_option("--steps", set.steps,
                 "equal steps from --from to --to: steps + 1 points, both ends included")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("-d,--directory", set.directory, "the working directory with the two input files")
      ->capture_default_str();
  app.add_option("--csv", set.csv,
                 "where to write the CSV (default curve-INPUT.csv; \"-\": standard output)");
  app.add_option("--svg", set.svg,
                 "where to write the chart (default curve-INPUT.svg; \"-\": standard output)");
  app.set_version_flag("--version", "tidra-curve " TIDRA_VERSION, "the program's name and version");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }
  int status = 0;
  const int stopped = kit::run_guarded([&] { status = run(set); });
  return stopped != 0 ? stopped : status;
}
