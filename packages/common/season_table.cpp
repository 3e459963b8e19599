#include "common/season_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <mutex>
#include <new>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "tidra/format.h"
#include "tidra/season_files.h"

namespace season_table {

namespace {

std::string default_shown(double v) {
  return std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf";
}

// A whole message of the reader on one line: without its "Error: " and its
// line end (the rest, advice included, stays).
std::string one_line(std::string message) {
  constexpr std::string_view prefix = "Error: ";
  if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

// Which input a refused name resembles, as words after a constraint's name:
// " (it differs from the input beta only in case)"; empty if none.
std::string resemblance(const std::string& refusal) {
  const auto which = refusal.find(", which ");
  if (which != std::string::npos) {
    const auto begin = which + 8;
    return " (it " + refusal.substr(begin, refusal.find("; ", begin) - begin) + ")";
  }
  constexpr std::string_view without = " without the index of its element: ";
  const auto element = refusal.find(without);
  if (element != std::string::npos) return " (" + refusal.substr(element + without.size()) + ")";
  return "";
}

// The constraints of a call: those given, over which the columns go.
// Returns the constraints with every one either given or a column.
tidra::constraints base_constraints(const constraint_values& given, const std::vector<bool>& columns) {
  tidra::constraints c;
  const std::size_t count = std::size(tidra::constraint_inputs);
  std::vector<bool> have = columns;
  std::vector<const std::string*> seen(count, nullptr);  // the name each constraint was given by
  for (const auto& [name, value] : given.given) {
    std::string refusal;
    const tidra::column_class k = tidra::classify_column(name, refusal);
    if (k.role != tidra::column_role::constraint) {
      const std::string hint = k.role == tidra::column_role::survey_input
                                   ? " (it is a survey input: give it in the survey)"
                                   : resemblance(refusal);
      throw input_error("constraints: \"" + tidra::shown_field(name) + "\" is not the name of a constraint" +
                        hint);
    }
    if (seen[k.index]) {
      const std::string& input = tidra::constraint_inputs[k.index].name;
      throw input_error(
          "constraints: " + input + " is given twice" +
          (*seen[k.index] == name ? "" : ", as \"" + *seen[k.index] + "\" and as \"" + name + "\""));
    }
    seen[k.index] = &name;
    if (!std::isfinite(value))
      throw input_error("constraints: " + name + " is " + default_shown(value) + ", not a finite number");
    tidra::constraint_inputs[k.index].of(c) = value;
    have[k.index] = true;
  }
  std::string missing;
  std::size_t absent = 0;
  for (std::size_t k = 0; k < count; ++k)
    if (!have[k]) {
      if (absent < 5) missing += std::string(absent ? ", " : "") + tidra::constraint_inputs[k].name;
      ++absent;
    }
  if (absent)
    throw input_error("constraints: " + std::to_string(absent) + " of the " + std::to_string(count) +
                      " constraints are neither given nor columns: " + missing + (absent > 5 ? ", ..." : ""));
  return c;
}

// The failed rows of one block of rows, with its causes once each.
struct block_failures {
  std::vector<std::size_t> rows;
  std::vector<std::uint32_t> cause_of;
  std::vector<std::string> causes;
  std::unordered_map<std::string, std::uint32_t> index;
  std::exception_ptr error;  // what stopped the block, if anything did
  // The failure of the last failed row and its cause: rows that fail alike
  // (a column of holes, a divisor that is 0 for all) take it without
  // putting the cause into words again.
  std::string last_message;
  std::uint64_t last_value = 0;
  std::uint32_t last_cause = 0;

  void add(std::size_t row, std::string cause) {
    const auto [it, fresh] = index.try_emplace(std::move(cause), static_cast<std::uint32_t>(causes.size()));
    if (fresh) causes.push_back(it->first);
    last_cause = it->second;
    rows.push_back(row);
    cause_of.push_back(it->second);
  }
  // Whether the failure is the last one again (the same message, and for an
  // input that is not a number the same bits: R tells NA from NaN); if so,
  // the row is added with its cause.
  bool again(std::size_t row, const tidra::error& e, std::uint64_t value) {
    if (rows.empty() || value != last_value || e.message != last_message) return false;
    rows.push_back(row);
    cause_of.push_back(last_cause);
    return true;
  }
  void remember(const tidra::error& e, std::uint64_t value) {
    last_message = e.message;
    last_value = value;
  }
};

constexpr auto poll_interval = std::chrono::milliseconds(5);
// The limits alone take a few tens of nanoseconds a row: a block of this
// many rows between two reads of the clock, long enough that the block
// evaluation streams through the columns (256 rows a call cost 3 to 12%
// more), short enough that an interrupt is still seen within milliseconds.
constexpr std::size_t rows_a_block = 4096;
// With the stage values a row's whole evaluation is held until it is
// copied out, about a kilobyte: fewer rows a block.
constexpr std::size_t staged_rows_a_block = 512;

}  // namespace

role role_of(const std::string& name) {
  std::string refusal;
  switch (tidra::classify_column(name, refusal).role) {
    case tidra::column_role::survey_input:
      return role::survey;
    case tidra::column_role::constraint:
      return role::constraint;
    case tidra::column_role::key:
      break;
  }
  return role::key;
}

std::string without_warning_prefix(const std::string& warning) {
  constexpr std::string_view prefix = "Warning: ";
  return warning.compare(0, prefix.size(), prefix) == 0 ? warning.substr(prefix.size()) : warning;
}

std::vector<std::string> stage_double_names() {
  std::vector<std::string> names;
  for (const auto& f : tidra::stage_fields) names.emplace_back(f.name);
  return names;
}

std::vector<std::string> flag_names() {
  std::vector<std::string> names;
  for (const auto& f : tidra::flag_fields) names.emplace_back(f.name);
  return names;
}

std::vector<std::string> output_names(bool stages) {
  std::vector<std::string> names(std::begin(limit_names), std::end(limit_names));
  if (stages) {
    names.emplace_back(tidra::stage_y_name);
    for (auto& n : stage_double_names()) names.push_back(std::move(n));
    for (auto& n : flag_names()) names.push_back(std::move(n));
  }
  names.emplace_back("error");
  return names;
}

std::vector<role> check_columns(const std::vector<std::string>& names, bool stages,
                                std::size_t first_column) {
  const tidra::column_layout l = tidra::classify_columns(names, output_names(stages), first_column);
  if (!l.refusal.empty()) throw input_error("the survey " + l.refusal);
  std::vector<role> roles;
  roles.reserve(l.columns.size());
  for (const auto& c : l.columns)
    roles.push_back(c.role == tidra::column_role::survey_input ? role::survey
                    : c.role == tidra::column_role::constraint ? role::constraint
                                                               : role::key);
  return roles;
}

unsigned checked_threads(long long threads) {
  if (threads < 1 || threads > max_threads)
    throw input_error("threads must be a whole number from 1 to " + std::to_string(max_threads) + ", not " +
                      std::to_string(threads));
  return static_cast<unsigned>(threads);
}

std::string in_users_words(std::string cause, std::string (*shown)(double)) {
  // A limit is named as the user's table names its column, in a sentence:
  // "the revised sardine TAB (TAB2)", not the program's line label
  // "the Revised sardine TAB".
  for (const auto& f : tidra::limit_fields) {
    const std::string label = f.label;
    if (cause.rfind("the " + label + " ", 0) != 0) continue;
    std::string named = label;
    if (!named.empty() && named[0] >= 'A' && named[0] <= 'Z')
      named[0] = static_cast<char>(named[0] - 'A' + 'a');
    cause.replace(4, label.size(), named + " (" + f.name + ")");
    break;
  }
  // A value that is not a finite number in the language's own words
  // ("NaN", R's "Inf"), not the C library's ("-nan", "inf").
  constexpr std::string_view opening = "not a finite number (";
  for (std::size_t at = cause.find(opening); at != std::string::npos; at = cause.find(opening, at + 1)) {
    const std::size_t begin = at + opening.size();
    const std::size_t end = cause.find(')', begin);
    if (end == std::string::npos) break;
    const std::string token = cause.substr(begin, end - begin);
    const double value = token == "inf"                      ? std::numeric_limits<double>::infinity()
                         : token == "-inf"                   ? -std::numeric_limits<double>::infinity()
                         : token == "nan" || token == "-nan" ? std::numeric_limits<double>::quiet_NaN()
                                                             : 0.0;
    if (value == 0.0) continue;
    cause.replace(begin, token.size(), (shown ? shown : default_shown)(value));
  }
  return cause;
}

std::string failure_cause(const tidra::error& failure, const tidra::constraints& c, const tidra::survey& s,
                          std::string (*shown)(double)) {
  // An input that is not a finite number: the library refuses it before
  // any rule, naming it; said here with the value as the caller shows it.
  if (failure.step == "the inputs" && !failure.subject.empty()) {
    tidra::constraints cc = c;
    tidra::survey ss = s;
    const double* field = tidra::constraint_field(cc, failure.subject);
    if (!field) field = tidra::survey_field(ss, failure.subject);
    if (field && !std::isfinite(*field)) {
      const std::string value = (shown ? shown : default_shown)(*field);
      return std::isnan(*field) ? "the input " + failure.subject + " is missing (" + value + ")"
                                : "the input " + failure.subject + " is not a finite number (" + value + ")";
    }
  }
  return in_users_words(tidra::error_cause(failure.message), shown);
}

failures evaluate(const table_in& in, const table_out& out, const evaluate_options& options) {
  if (options.threads < 1 || options.threads > max_threads) checked_threads(options.threads);
  std::vector<bool> constraint_columns(std::size(tidra::constraint_inputs), false);
  // Each column's place among tidra::inputs: the input it names, however
  // the caller spelt it ("avgw_a.1.", "beta ").
  std::vector<std::size_t> input_of;
  {
    std::vector<std::string> names;
    for (const auto& col : in.columns) names.push_back(col.name);
    const tidra::column_layout l = tidra::classify_columns(names, {}, in.first_row_number);
    if (!l.refusal.empty()) throw input_error("the survey " + l.refusal);
    for (std::size_t k = 0; k < l.columns.size(); ++k) {
      const tidra::column_class& c = l.columns[k];
      if (c.role == tidra::column_role::key)
        throw input_error("column " + in.columns[k].name + " is neither a survey input nor a constraint");
      if (c.role == tidra::column_role::constraint) constraint_columns[c.index] = true;
      input_of.push_back(
          c.role == tidra::column_role::constraint ? c.index : std::size(tidra::constraint_inputs) + c.index);
    }
  }
  const tidra::constraints base = base_constraints(in.constraints, constraint_columns);
  const bool stages = out.y != nullptr;
  const bool strict = options.strict;
  // Set when the evaluation is to stop: an interrupt, or an exception in a
  // block. The lowest failed row so far, in strict mode: the blocks past it
  // stop, those before it go on, so the row reported is the lowest.
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> first_failed{std::numeric_limits<std::size_t>::max()};

  // The rows [begin, end). `tick`, if set, is called between rows every so
  // often (one thread: the poll).
  const auto block = [&](std::size_t begin, std::size_t end, block_failures& failed,
                         const std::function<void()>& tick) {
    try {
      tidra::constraints c = base;
      tidra::survey s;
      struct bound_column {
        double* field;
        const double* values;
        std::ptrdiff_t stride;
      };
      std::vector<bound_column> bound;
      for (std::size_t k = 0; k < in.columns.size(); ++k) {
        const tidra::input_field& f = tidra::inputs[input_of[k]];
        double* field = f.kind == tidra::input_kind::control_parameter ? &f.of(c) : &f.of(s);
        bound.push_back({field, in.columns[k].values, in.columns[k].stride});
      }
      tidra::evaluator evaluator;
      const auto missing_row = [&](std::size_t i) {
        for (std::size_t k = 0; k < limit_count; ++k) out.limits[k][i] = out.missing;
        if (stages) {
          out.y[i] = out.missing_int;
          for (auto* p : out.stages) p[i] = out.missing;
          for (auto* p : out.flags) p[i] = out.missing_int;
        }
      };
      // A row that failed: missing values, and its cause. Returns whether
      // the block goes on.
      const auto fail = [&](std::size_t i, const tidra::error& e) {
        missing_row(i);
        // The bits of the input that is not a finite number, if that is the
        // failure.
        std::uint64_t value = 0;
        if (e.step == "the inputs")
          for (const auto& b : bound)
            if (!std::isfinite(*b.field)) {
              value = std::bit_cast<std::uint64_t>(*b.field);
              break;
            }
        if (!failed.again(i, e, value)) {
          // Running out of memory is no fault of the row: it ends the call.
          if (e.message == "Error: out of memory\n") throw std::bad_alloc();
          failed.add(i, failure_cause(e, c, s, in.shown));
          failed.remember(e, value);
        }
        if (!strict) return true;
        std::size_t lowest = first_failed.load();
        while (i < lowest && !first_failed.compare_exchange_weak(lowest, i)) {
        }
        return false;
      };
      // A block of rows at a time through the columns as they are: each
      // input column read in place from the block's first row, the
      // constraints given for the call one value for every row. Without the
      // stage values only the limits are computed, and nothing of the rules'
      // path is recorded or filled.
      std::array<double, tidra::inputs.size()> given{};
      tidra::season_columns seasons;
      for (std::size_t k = 0; k < tidra::inputs.size(); ++k) {
        given[k] = tidra::inputs[k].of(base, tidra::survey{});
        seasons.input[k] = {&given[k], 0};
      }
      struct placed_column {
        std::size_t input;
        const double* values;
        std::ptrdiff_t stride;
      };
      std::vector<placed_column> placed;
      for (std::size_t k = 0; k < in.columns.size(); ++k)
        placed.push_back({input_of[k], in.columns[k].values, in.columns[k].stride});
      std::vector<tidra::season_failure> refused;
      std::vector<tidra::evaluation> evaluations;
      const std::size_t rows_at_once = stages ? staged_rows_a_block : rows_a_block;
      for (std::size_t from = begin; from < end; from += rows_at_once) {
        if (stop.load(std::memory_order_relaxed)) [[unlikely]]
          return;
        if (strict && from > first_failed.load(std::memory_order_relaxed)) [[unlikely]]
          return;
        if (tick) tick();
        const std::size_t to = std::min(end, from + rows_at_once);
        seasons.count = to - from;
        for (const auto& p : placed)
          seasons.input[p.input] = {p.values + static_cast<std::ptrdiff_t>(from) * p.stride, p.stride};
        refused.clear();
        if (stages) {
          evaluator.evaluate(seasons, evaluations);
          for (std::size_t j = 0; j < seasons.count; ++j) {
            const tidra::evaluation& ev = evaluations[j];
            if (!ev.ok) {
              refused.push_back({j, ev.failure});
              continue;
            }
            const std::size_t i = from + j;
            const tidra::tac_limits& l = ev.value.limits;
            for (std::size_t k = 0; k < limit_count; ++k) out.limits[k][i] = l.*tidra::limit_fields[k].value;
            out.y[i] = ev.value.stages.y;
            for (std::size_t k = 0; k < out.stages.size(); ++k)
              out.stages[k][i] = ev.value.stages.*tidra::stage_fields[k].value;
            for (std::size_t k = 0; k < out.flags.size(); ++k)
              out.flags[k][i] = ev.value.ec.*tidra::flag_fields[k].value ? 1 : 0;
          }
        } else {
          tidra::limit_columns limits;
          for (std::size_t k = 0; k < limit_count; ++k) limits.limit[k] = out.limits[k] + from;
          evaluator.limits(seasons, limits, refused);
        }
        for (const tidra::season_failure& r : refused) {
          // The failed row's own inputs, for the words of its cause.
          const std::size_t i = from + r.season;
          for (const auto& b : bound) *b.field = b.values[static_cast<std::ptrdiff_t>(i) * b.stride];
          if (!fail(i, r.failure)) return;
        }
      }
    } catch (...) {
      failed.error = std::current_exception();
      stop.store(true);
    }
  };

  const std::size_t n = std::clamp<std::size_t>(options.threads, 1, std::max<std::size_t>(in.rows, 1));
  std::vector<block_failures> parts(n);
  bool interrupted_by_poll = false;
  std::exception_ptr poll_error;
  const auto ask_poll = [&] {
    if (!options.poll || stop.load()) return;
    try {
      if (options.poll()) interrupted_by_poll = true;
    } catch (...) {
      poll_error = std::current_exception();
    }
    if (interrupted_by_poll || poll_error) stop.store(true);
  };
  if (n == 1) {
    auto last = std::chrono::steady_clock::now();
    const std::function<void()> tick = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (now - last < poll_interval) return;
      last = now;
      ask_poll();
    };
    block(0, in.rows, parts[0], options.poll ? tick : std::function<void()>{});
  } else {
    std::mutex m;
    std::condition_variable cv;
    std::size_t running = n;
    {
      std::vector<std::jthread> workers;
      workers.reserve(n);
      try {
        for (std::size_t t = 0; t < n; ++t)
          workers.emplace_back([&, t] {
            block(in.rows * t / n, in.rows * (t + 1) / n, parts[t], {});
            const std::lock_guard<std::mutex> lock(m);
            --running;
            cv.notify_one();
          });
      } catch (const std::system_error&) {
        // A thread that cannot be started (no memory for its stack, or the
        // system's limit of threads): stop those that were, and go on to the
        // caller as what it is, a lack of memory.
        stop.store(true);
        {
          std::unique_lock<std::mutex> lock(m);
          running -= n - workers.size();
          cv.wait(lock, [&] { return running == 0; });
        }
        throw std::bad_alloc();
      }
      std::unique_lock<std::mutex> lock(m);
      while (!cv.wait_for(lock, poll_interval, [&] { return running == 0; })) {
        lock.unlock();
        ask_poll();
        lock.lock();
      }
    }
  }
  if (poll_error) std::rethrow_exception(poll_error);
  for (const auto& p : parts)
    if (p.error) std::rethrow_exception(p.error);
  if (interrupted_by_poll) throw interrupted();

  if (strict) {
    for (const auto& p : parts)
      if (!p.rows.empty()) {
        const std::string& cause = p.causes[p.cause_of.front()];
        throw row_error(p.rows.front(), cause,
                        "row " + std::to_string(p.rows.front() + in.first_row_number) + ": " + cause);
      }
    return {};
  }
  // The blocks' failures in row order, each distinct cause once.
  failures all;
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::size_t total = 0;
  for (const auto& p : parts) total += p.rows.size();
  all.rows.reserve(total);
  all.cause_of.reserve(total);
  for (auto& p : parts) {
    std::vector<std::uint32_t> global(p.causes.size());
    for (std::size_t k = 0; k < p.causes.size(); ++k) {
      const auto it = index.find(p.causes[k]);
      if (it != index.end()) {
        global[k] = it->second;
        continue;
      }
      global[k] = static_cast<std::uint32_t>(all.causes.size());
      all.causes.push_back(p.causes[k]);
      index.emplace(all.causes.back(), global[k]);
    }
    all.rows.insert(all.rows.end(), p.rows.begin(), p.rows.end());
    for (const std::uint32_t k : p.cause_of) all.cause_of.push_back(global[k]);
  }
  return all;
}

std::pair<tidra::constraints, tidra::survey> one_season(
    const std::vector<std::pair<std::string, double>>& season, const constraint_values& constraints) {
  std::vector<std::string> names;
  for (const auto& [name, value] : season) names.push_back(name);
  const tidra::column_layout l = tidra::classify_columns(names, {}, 0);
  if (!l.refusal.empty()) {
    std::string refusal = l.refusal;
    // One season names its values, not columns.
    if (refusal.rfind("names the ", 0) == 0) {
      // "names the column t twice (columns 0 and 3)": "names t twice";
      // "names the input beta twice, as ... (columns 0 and 3)" keeps its
      // spellings.
      refusal.erase(refusal.rfind(" (columns "));
      if (refusal.rfind("names the column ", 0) == 0) refusal.erase(6, 11);
    } else if (refusal.rfind("has a column ", 0) == 0) {
      refusal = "has a value " + refusal.substr(13);
    } else if (refusal.rfind("has no column", 0) == 0) {
      refusal = "has no value for the survey input" + refusal.substr(13);
    }
    throw input_error("the season " + refusal);
  }
  std::vector<bool> constraint_values_given(std::size(tidra::constraint_inputs), false);
  for (const auto& c : l.columns)
    if (c.role == tidra::column_role::constraint) constraint_values_given[c.index] = true;
  tidra::constraints c = base_constraints(constraints, constraint_values_given);
  tidra::survey s;
  for (std::size_t k = 0; k < season.size(); ++k) {
    const tidra::column_class& what = l.columns[k];
    if (what.role == tidra::column_role::survey_input)
      tidra::survey_inputs[what.index].of(s) = season[k].second;
    if (what.role == tidra::column_role::constraint)
      tidra::constraint_inputs[what.index].of(c) = season[k].second;
  }
  return {c, s};
}

namespace {

// The reader's values and warnings, as the caller's data.
template <class Reading>
read_values values_of(const Reading& read) {
  if (!read.ok) throw input_error(one_line(read.message));
  read_values r;
  for (const auto& o : read.origins) {
    r.values.emplace_back(o.name, o.value);
    for (const auto& w : o.warnings) r.warnings.push_back(without_warning_prefix(w));
  }
  return r;
}

// The reader's "Error trying to open data input file X" is the program's
// own wording; a package's user is told which file and why, in words.
void require_openable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  throw input_error("cannot open the data file " + path + ": " + std::strerror(errno));
}

}  // namespace

read_values read_constraints_file(const std::string& path) {
  require_openable(path);
  return values_of(tidra::read_constraints_file(path));
}

read_values read_survey_file(const std::string& path) {
  require_openable(path);
  return values_of(tidra::read_survey_file(path));
}

}  // namespace season_table
