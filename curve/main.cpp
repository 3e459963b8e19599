// tidra-curve: the rule's curve. One input of a working directory (a survey
// input or a control parameter) is stepped from one value to another, every
// other input as the directory has it; the nine limits of every step go to a
// CSV and the limits chosen to an SVG chart with the thresholds the rules
// compare that input with. With --by, a second input is stepped too, and the
// chart is a heat map of one limit over the two.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "curve/chart.h"
#include "curve/rule_chart.h"
#include "curve/sweep.h"
#include "curve/table.h"
#include "kit/file_rewrite.h"
#include "kit/output_file.h"
#include "kit/run_guard.h"
#include "kit/run_stop.h"
#include "tidra/format.h"
#include "tidra/season_files.h"
#include "tidra/working_directory.h"

namespace {

namespace fs = std::filesystem;

// Filled by the parser in main and read-only from there on: run() takes it by const reference and
// works out the default file names and limits in locals of its own.
struct settings {
  std::string input;
  double from = 0;
  double to = 0;
  // N steps make N + 1 points, both ends included, so the default of 100 evaluates 101 points. The
  // parser keeps this at 1000000 or less, so the + 1 cannot overflow an int.
  int steps = 100;
  std::string directory = ".";
  // Unset means the option was absent and run() builds the name from the input; a set but empty
  // string gets past value_or and is then stopped by check_output.
  std::optional<std::string> csv, svg;  // as given: an empty name is refused
  // The chart.
  std::optional<std::string> title, subtitle, x_label, y_label;
  std::string units;
  int width = 960, height = 600;
  std::vector<std::string> limits;
  bool show_directory = false;
  // The second input of a heat map.
  std::string by;
  double by_from = 0, by_to = 0;
  int by_steps = 40;
  bool by_range_given = false;    // both --by-from and --by-to
  bool by_options_given = false;  // any of --by-from, --by-to and --by-steps
};

// At most this many points in a heat map: a cell each in the chart.
constexpr long long max_grid_points = 250000;

// Throws rather than exits, so it belongs in code called from run(), which main wraps in
// kit::run_guarded. The prefix and the newline are added here; messages passed in carry neither.
[[noreturn]] void stop(const std::string& message) {
  throw kit::run_stop(1, "Error: " + message + "\n");
}

// An output must not replace an input file of the directory, nor take the
// name of tidra's own result, nor be the other output.
void check_output(const std::string& path, const std::string& what, const settings& set) {
  if (path.empty()) stop("the " + what + " needs a file name");
  // A lone hyphen is the standard output, which has no place in the directory to conflict with.
  // That both outputs do not claim it is checked in run(), where both names are known.
  if (path == "-") return;
  const std::string conflict = tidra::output_conflict(path, set.directory);
  if (!conflict.empty()) stop("the " + what + " " + path + " " + conflict + "; choose another name");
}

void write_file(const std::string& path, const std::string& text) {
  kit::write_output(path, text);
}

// The directory as the chart's title names it: as given, or, for the
// current directory, its whole path.
std::string shown_directory(const std::string& directory) {
  // Only these two spellings are replaced; another relative path, such as "../2020", is shown as
  // typed.
  if (directory != "." && directory != "./") return directory;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  // When the current path cannot be read, the title falls back to the dot as given; this alone
  // does not end the run.
  return ec ? directory : here.string();
}

// The first three arguments are option names used in the messages, so one check serves both the
// swept input and the --by input. The order of the tests matters: each later one relies on what
// the earlier ones have ruled out.
void check_range(const char* from, const char* to, const char* steps, double lo, double hi, int n) {
  if (!std::isfinite(lo) || !std::isfinite(hi))
    stop(std::string(from) + " and " + to + " must be finite numbers");
  // Equal ends are refused as well, since x_at and the steps need a span above zero.
  if (!(lo < hi)) stop(std::string(from) + " must be below " + to);
  // Two finite ends can still be too far apart: from -1e308 to 1e308 the difference is 2e308,
  // which overflows to infinity and would spoil each point computed from it.
  if (!std::isfinite(hi - lo))
    stop(std::string("the span from ") + from + " to " + to + " is too large for a double");
  // N steps are N + 1 points, each a double of its own: a span with fewer
  // doubles in it would give rows that repeat one value.
  if (!curve::points_apart({lo, hi, n}))
    stop(std::string("from ") + curve::shortest(lo) + " to " + curve::shortest(hi) + " the " +
         std::to_string(n + 1) + " points of " + steps + " " + std::to_string(n) +
         " cannot all be told apart as doubles; take fewer steps or a wider span");
}

std::string limit_names() {
  std::string names;
  for (const auto& l : curve::all_limits()) names += (names.empty() ? "" : ", ") + l.name;
  return names;
}

// The limits asked for, each once and each one of the nine.
std::vector<std::string> chosen_limits(const settings& set) {
  std::vector<std::string> out;
  for (const std::string& name : set.limits) {
    if (curve::find_limit(name) == nullptr)
      stop("\"" + name + "\" is not a limit; --limits takes names among " + limit_names());
    if (std::find(out.begin(), out.end(), name) != out.end()) stop("--limits names " + name + " twice");
    out.push_back(name);
  }
  return out;
}

// The optional texts are copied as optionals, so the drawing code can still tell an absent title,
// which gets a default, from one given as empty.
curve::chart_style style_of(const settings& set, const std::vector<std::string>& limits) {
  curve::chart_style style;
  style.title = set.title;
  style.subtitle = set.subtitle;
  style.x_label = set.x_label;
  style.y_label = set.y_label;
  style.units = set.units;
  style.width = set.width;
  style.height = set.height;
  style.limits = limits;
  // Left unset without the flag, so the directory's name gets into the chart only on request.
  if (set.show_directory) style.directory = shown_directory(set.directory);
  return style;
}

int run(const settings& set) {
  const curve::swept_input* const input = curve::find_sweepable(set.input);
  if (input == nullptr) throw kit::run_stop(1, curve::refusal(set.input) + "\n");
  check_range("--from", "--to", "--steps", set.from, set.to, set.steps);
  const bool heat_map = !set.by.empty();
  const curve::swept_input* by = nullptr;
  if (heat_map) {
    by = curve::find_sweepable(set.by);
    if (by == nullptr) throw kit::run_stop(1, curve::refusal(set.by) + "\n");
    if (set.by == set.input) stop("--by must name another input than " + set.input);
    if (!set.by_range_given) stop("--by needs --by-from and --by-to");
    check_range("--by-from", "--by-to", "--by-steps", set.by_from, set.by_to, set.by_steps);
    if (static_cast<long long>(set.steps + 1) * (set.by_steps + 1) > max_grid_points)
      stop("a heat map of " + std::to_string(set.steps + 1) + " by " + std::to_string(set.by_steps + 1) +
           " points is too large; at most " + std::to_string(max_grid_points) + " points");
  } else if (set.by_options_given) {
    stop("--by-from, --by-to and --by-steps need --by");
  }
  std::vector<std::string> limits = chosen_limits(set);
  if (heat_map && limits.size() > 1)
    stop("a heat map (--by) shows one limit; --limits names " + std::to_string(limits.size()));
  if (heat_map && limits.empty()) limits = {"TAC3_a"};
  const std::string stem = "curve-" + set.input + (heat_map ? "-by-" + set.by : "");
  const std::string csv_path = set.csv.value_or(stem + ".csv");
  const std::string svg_path = set.svg.value_or(stem + ".svg");
  check_output(csv_path, "CSV", set);
  check_output(svg_path, "chart", set);
  if (csv_path == "-" && svg_path == "-") stop("the CSV and the chart cannot both go to the standard output");
  if (csv_path != "-" && svg_path != "-" && tidra::same_file(csv_path, svg_path))
    stop("the CSV and the chart would be the same file " + csv_path);

  // The reader points out on the error stream what tidra points out (a
  // decimal comma, say) as it reads.
  const tidra::season_reading read = tidra::read_season_files(set.directory);
  for (const auto& w : tidra::reading_warnings(read.inputs.origins)) std::cerr << w << '\n';
  if (!read.ok) throw kit::run_stop(1, read.message);
  const tidra::season_inputs& season = read.inputs;
  const curve::sweep_range range{set.from, set.to, set.steps};
  const curve::chart_style style = style_of(set, limits);

  if (heat_map) {
    curve::heatmap_request hm;
    hm.x = *input;
    hm.y = *by;
    hm.grid = curve::sweep_grid(season.c, season.s, set.input, range, set.by,
                                {set.by_from, set.by_to, set.by_steps});
    hm.limit = limits.front();
    hm.own_x = curve::own_value(season.c, season.s, set.input);
    hm.own_y = curve::own_value(season.c, season.s, set.by);
    const tidra::limits_evaluation own = tidra::evaluate_limits(season.c, season.s);
    hm.own_ok = own.ok;
    if (own.ok) hm.own_limits = own.limits;
    hm.style = style;
    write_file(csv_path, curve::grid_csv(hm.grid));
    write_file(svg_path, curve::heatmap_svg(hm));
    std::size_t failed = 0;
    const curve::step* first = nullptr;
    std::size_t first_at = 0;
    for (std::size_t k = 0; k < hm.grid.cells.size(); ++k)
      if (!hm.grid.cells[k].ok && failed++ == 0) {
        first = &hm.grid.cells[k];
        first_at = k;
      }
    if (failed == 0) return 0;
    const double first_y = curve::sweep_point(
        hm.grid.y_range, static_cast<int>(first_at / static_cast<std::size_t>(set.steps + 1)));
    std::cerr << "Warning: " << failed << " of " << hm.grid.cells.size()
              << " points could not be evaluated (first " << set.input << " = " << curve::shortest(first->x)
              << ", " << set.by << " = " << curve::shortest(first_y) << ": " << first->cause
              << "); their rows in the CSV name the cause and the heat map shows them grey\n"
              << std::flush;
    return 2;
  }

  const curve::chart_request chart = curve::rule_chart_request(season.c, season.s, set.input, range, style);
  write_file(csv_path, curve::curve_csv(set.input, chart.steps));
  write_file(svg_path, curve::chart_svg(chart));

  std::size_t failed = 0, grid = 0;
  const curve::step* first = nullptr;
  for (const curve::step& st : chart.steps) {
    if (st.refined) continue;
    ++grid;
    if (!st.ok && failed++ == 0) first = &st;
  }
  if (failed == 0) return 0;
  std::cerr << "Warning: " << failed << " of " << grid << " steps could not be evaluated (first " << set.input
            << " = " << curve::shortest(first->x) << ": " << first->cause
            << "); their rows in the CSV name the cause and the chart has gaps there\n"
            << std::flush;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kit::fail_writes_rather_than_signal();
  CLI::App app{
      "tidra-curve: the nine limits of a working directory's season with one input (a survey input or a\n"
      "control parameter) stepped from --from to --to, every other input as the directory has it: a CSV of\n"
      "the limits per step and an SVG chart of the limits chosen, with the thresholds of the rules and the\n"
      "breakpoints found by refinement. With --by, a second input is stepped too, and the chart is a heat\n"
      "map of one limit over the two, with the thresholds of the rules as contour lines.\n"
      "Exit status: 0 when every step was evaluated, 2 when some step could not be, 1 when the run failed."};
  settings set;
  std::string inputs;
  for (const auto& in : curve::sweepable_inputs()) inputs += (inputs.empty() ? "" : ", ") + in.name;
  app.add_option("INPUT", set.input, "the input to sweep: " + inputs)->required();
  // An empty value ("--from \"$X\"" with X unset) is no number; the parser
  // would take it as 0.
  const auto a_number = CLI::Validator(
      [](std::string& text) {
        return text.empty() ? std::string("an empty value is not a number") : std::string();
      },
      "", "a number");
  // A count of steps or pixels is written in decimal digits: "0x10", "08"
  // or "1e3" mean different numbers to different readers. (A transform, as
  // it hands the parser the plain form: "08" is 8.)
  const auto whole_number = [](auto lo, auto hi) {
    return CLI::Validator([lo = static_cast<long long>(lo), hi = static_cast<long long>(hi)](
                              std::string& text) { return tidra::check_whole_number(text, lo, hi); },
                          "", "a decimal whole number");
  };
  app.add_option("--from", set.from, "the first value of the input")->required()->check(a_number);
  app.add_option("--to", set.to, "the last value of the input (above --from)")->required()->check(a_number);
  app.add_option("--steps", set.steps,
                 "equal steps from --from to --to: steps + 1 points, both ends included")
      ->transform(whole_number(1, 1000000))
      ->capture_default_str();
  std::string positional_directory;
  std::vector<std::string> directory_option, wd;  // every one given, to refuse two that differ
  app.add_option("DIRECTORY", positional_directory,
                 "the working directory with the two input files (default: the current directory)");
  app.add_option("-d,--directory", directory_option, "the working directory, as DIRECTORY")
      ->allow_extra_args(false);
  app.add_option("--wd", wd, "the working directory, as tidra's -wd (also written -wd)")
      ->allow_extra_args(false);
  app.add_option("--csv", set.csv,
                 "where to write the CSV (default curve-INPUT.csv; \"-\": standard output)");
  app.add_option("--svg", set.svg,
                 "where to write the chart (default curve-INPUT.svg; \"-\": standard output)");
  app.add_option("--limits", set.limits,
                 "the limits to draw, by name, comma-separated (default TAC_s,TAC1_a,TAC2_a,TAC3_a; with "
                 "--by, one, default TAC3_a): " +
                     limit_names())
      ->delimiter(',');
  app.add_option("--title", set.title, "the chart's title (default: the limits and the input in words)");
  app.add_option("--subtitle", set.subtitle, "the line under the title (\"\": none)");
  app.add_option("--x-label", set.x_label, "the label of the horizontal axis");
  app.add_option("--y-label", set.y_label, "the label of the vertical axis");
  app.add_option("--units", set.units,
                 "the unit of biomasses, catches in weight and limits, as the axes name it (default: \"as in "
                 "the input files\")");
  app.add_option("--width", set.width, "the chart's width in pixels")
      ->transform(whole_number(curve::min_width, curve::max_size))
      ->capture_default_str();
  app.add_option("--height", set.height, "the chart's height in pixels")
      ->transform(whole_number(curve::min_height, curve::max_size))
      ->capture_default_str();
  app.add_flag("--show-directory", set.show_directory, "name the working directory under the title");
  app.add_option("--by", set.by, "a second input, stepped from --by-from to --by-to: a heat map");
  auto* by_from =
      app.add_option("--by-from", set.by_from, "the first value of the second input")->check(a_number);
  auto* by_to = app.add_option("--by-to", set.by_to, "the last value of the second input")->check(a_number);
  auto* by_steps = app.add_option("--by-steps", set.by_steps, "equal steps of the second input")
                       ->transform(whole_number(1, 100000))
                       ->capture_default_str();
  app.set_version_flag("--version", "tidra-curve " TIDRA_VERSION, "the program's name and version");
  std::vector<std::string> args = tidra::tool_arguments(argc, argv);
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::ExtrasError&) {
    std::cerr << tidra::unexpected_arguments(app.remaining(), "tidra-curve",
                                             "one input to sweep and one working directory: INPUT [DIR], "
                                             "-d DIR, -wd DIR or --wd DIR");
    return 1;
  } catch (const CLI::ParseError& e) {
    // --help and --version print their text here.
    return kit::print_and_end([&] { return app.exit(e) == 0 ? 0 : 1; });
  }
  std::string refused;
  // The positional one first, then the options in the command line's order.
  std::vector<tidra::given_directory> options =
      tidra::as_written(directory_option, argc, argv, {"-d", "--directory"});
  for (auto& g : tidra::as_written(wd, argc, argv, {"-wd", "--wd"})) options.push_back(std::move(g));
  std::stable_sort(options.begin(), options.end(),
                   [](const auto& a, const auto& b) { return a.position < b.position; });
  std::vector<tidra::given_directory> given = {{positional_directory, "DIR"}};
  given.insert(given.end(), options.begin(), options.end());
  set.directory = tidra::choose_working_directory(given, refused);
  if (!refused.empty()) {
    std::cerr << refused;
    return 1;
  }
  set.by_range_given = by_from->count() > 0 && by_to->count() > 0;
  set.by_options_given = by_from->count() > 0 || by_to->count() > 0 || by_steps->count() > 0;
  return kit::run_guarded([&] { return run(set); });
}
