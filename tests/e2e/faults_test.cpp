// Runs that cannot go as planned: limits or report files that cannot be
// written, temporary directories and working directories that are missing,
// signals, and input files that are empty, cut short or hold odd bytes. Each
// stops with exit status 1 and a message, leaves no temporary file and no
// limit in TAC.out, or reads on and gives the limits of the numbers it holds.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::run_options;
using e2e::run_result;
using strings = std::vector<std::string>;

using e2e::contains;
using e2e::ends_with;
using e2e::season_limits;

std::string joined(const strings& items) {
  std::string s;
  for (const auto& i : items) s += (s.empty() ? "" : " ") + i;
  return s;
}

std::string example_file(const std::string& season, const std::string& name) {
  return e2e::read_file(e2e::examples_dir / season / name);
}

// `text` with its one line `old_line` replaced by `new_line`.
std::string with_line(const std::string& text, const std::string& old_line, const std::string& new_line) {
  std::string out;
  int found = 0;
  for (const auto& line : e2e::lines_of(text)) {
    if (line == old_line) {
      ++found;
      out += new_line + "\n";
    } else {
      out += line + "\n";
    }
  }
  if (found != 1) throw std::runtime_error(std::to_string(found) + " lines \"" + old_line + "\"");
  return out;
}

// The comment lines of a text: those whose first non-blank character is '#'.
bool is_comment_line(const std::string& line) {
  const auto first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] == '#';
}

using e2e::data_fields;

std::string comment_lines(const std::string& text) {
  std::string out;
  for (const auto& line : e2e::lines_of(text))
    if (is_comment_line(line)) out += line + "\n";
  return out;
}

class faults : public ::testing::Test {
 protected:
  // Runs and checks that the run ended by itself and left none of the kit's
  // temporary files, under any of their names.
  run_result run(const strings& args, const run_options& options = {}) {
    auto r = box.run(args, options);
    check_after(r, args, options);
    return r;
  }

  void check_after(const run_result& r, const strings& args, const run_options& options) {
    EXPECT_FALSE(r.timed_out) << joined(args);
    const auto left = e2e::temporary_files_or_variants_left(box, options);
    EXPECT_TRUE(left.empty()) << "after " << joined(args) << ": " << joined(left);
  }

  // TAC.out is there and holds no limit.
  void expect_no_limits(const std::string& rel = "TAC.out") {
    ASSERT_TRUE(box.exists(rel)) << rel;
    EXPECT_EQ(box.read(rel), "") << rel;
  }

  e2e::sandbox box;
};

// --- The limits file and the report file ---

struct blocked_limits_case {
  const char* name;
  std::function<void(const e2e::sandbox&)> block;
  std::function<std::string()> message;
  std::function<void(const e2e::sandbox&)> check_left;  // what stands at TAC.out afterwards
};
void PrintTo(const blocked_limits_case& c, std::ostream* os) {
  *os << c.name;
}

class blocked_limits : public faults, public ::testing::WithParamInterface<blocked_limits_case> {};

TEST_P(blocked_limits, StopsTheRunWithTheSystemsReason) {
  const auto& c = GetParam();
  box.copy_example();
  c.block(box);
  const auto r = run({});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, c.message())) << r.err;
  c.check_left(box);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, blocked_limits,
    ::testing::Values(
        blocked_limits_case{
            "device_full", [](const e2e::sandbox& b) { fs::create_symlink("/dev/full", b.path("TAC.out")); },
            [] { return std::string("Error writing TAC.out: ") + std::strerror(ENOSPC) + "\n"; },
            [](const e2e::sandbox& b) {
              ASSERT_TRUE(fs::is_symlink(b.path("TAC.out")));
              EXPECT_EQ(fs::read_symlink(b.path("TAC.out")), fs::path("/dev/full"));
            }},
        blocked_limits_case{
            "directory", [](const e2e::sandbox& b) { fs::create_directory(b.path("TAC.out")); },
            [] { return std::string("Error: cannot create TAC.out: ") + std::strerror(EISDIR) + "\n"; },
            [](const e2e::sandbox& b) {
              ASSERT_TRUE(fs::is_directory(b.path("TAC.out")));
              EXPECT_TRUE(fs::is_empty(b.path("TAC.out")));
            }}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct blocked_report_case {
  const char* name;
  strings args;
  const char* earlier_report;  // written by a phase before the failing one; none: ""
};
void PrintTo(const blocked_report_case& c, std::ostream* os) {
  *os << c.name;
}

class blocked_report : public faults, public ::testing::WithParamInterface<blocked_report_case> {};

TEST_P(blocked_report, StopsTheRunAndTakesBackTheLimits) {
  const auto& c = GetParam();
  box.copy_example();
  fs::create_directory(box.path("tidra.rep"));
  const auto r = run(c.args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(ends_with(r.err, "error trying to open report filetidra.rep\n")) << r.err;
  expect_no_limits();
  if (*c.earlier_report == '\0') {
    EXPECT_FALSE(contains(r.out, "final TAC before")) << r.out;
  } else {
    // An earlier phase computed and wrote its limits: they are gone too.
    EXPECT_TRUE(box.exists(c.earlier_report));
    EXPECT_TRUE(contains(r.out, "final TAC before")) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, blocked_report,
    ::testing::Values(blocked_report_case{"one_phase", {"-nohess"}, ""}, blocked_report_case{"plain", {}, ""},
                      blocked_report_case{"last_of_two_phases", {"-maxph", "2", "-nohess"}, "tidra.r01"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Missing directories ---

class absent_temporary_directory : public faults, public ::testing::WithParamInterface<const char*> {};

TEST_P(absent_temporary_directory, NamesTheFileAndLeavesNoLimits) {
  const std::string variable = GetParam();
  box.copy_example();
  const std::string missing = box.path("no-such-dir").string();
  run_options o;
  o.env = {{variable, missing}};
  const auto r = run({"-nohess"}, o);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string first_file = variable == "ADTMP" ? "gradfil1.tmp" : "gradfil2.tmp";
  EXPECT_TRUE(contains(r.err, missing + "/" + first_file)) << r.err;
  expect_no_limits();
  EXPECT_FALSE(box.exists("no-such-dir"));
}

INSTANTIATE_TEST_SUITE_P(Variables, absent_temporary_directory, ::testing::Values("ADTMP", "ADTMP1"),
                         [](const auto& tp) { return std::string(tp.param); });

class missing_working_directory : public faults, public ::testing::WithParamInterface<bool> {};

TEST_P(missing_working_directory, IsReportedAndOnlyTheEmptiedLimitsAreHere) {
  const bool absolute = GetParam();
  box.copy_example("normal-season", "here");
  box.write("here/TAC.out", season_limits());
  const auto before = box.files("here");
  const std::string dir = absolute ? box.path("gone").string() : "../gone";
  run_options o;
  o.cwd = "here";
  const auto r = run({"-nohess", "-wd", dir}, o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(ends_with(r.err, "Error: the working directory " + dir + " does not exist\n")) << r.err;
  EXPECT_EQ(box.files("here"), before);
  expect_no_limits("here/TAC.out");
  EXPECT_FALSE(box.exists("gone"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, missing_working_directory, ::testing::Bool(),
                         [](const auto& tp) { return std::string(tp.param ? "absolute" : "relative"); });

// --- Signals ---

struct signal_case {
  const char* name;
  int signal;
  int delay_ms;  // after the first limits are in TAC.out
};
void PrintTo(const signal_case& c, std::ostream* os) {
  *os << c.name;
}

class signalled_run : public faults, public ::testing::WithParamInterface<signal_case> {};

TEST_P(signalled_run, ExitsWithStatusOneAndLeavesNoLimits) {
  const auto& c = GetParam();
  box.copy_example();
  // Far more phases than the run lives through: each writes the limits again.
  const strings args = {"-maxph", "200000", "-nohess"};
  std::atomic<bool> limits_seen{false};
  const auto r = box.run_while(args, {}, [&](pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto size = fs::file_size(box.path("TAC.out"), ec);
      if (!ec && size > 0) {
        limits_seen = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    ::kill(pid, c.signal);
  });
  check_after(r, args, {});
  ASSERT_TRUE(limits_seen) << "no limits within 10 s: " << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  expect_no_limits();
}

// Every signal whose default action ends the process; a broken pipe and an
// exceeded file-size limit sent by another process end the run as the
// others do.
INSTANTIATE_TEST_SUITE_P(Cases, signalled_run,
                         ::testing::Values(signal_case{"interrupt_at_once", SIGINT, 0},
                                           signal_case{"interrupt_later", SIGINT, 300},
                                           signal_case{"terminate_at_once", SIGTERM, 0},
                                           signal_case{"terminate_later", SIGTERM, 300},
                                           signal_case{"hang_up", SIGHUP, 0}, signal_case{"quit", SIGQUIT, 0},
                                           signal_case{"abort", SIGABRT, 0}, signal_case{"user1", SIGUSR1, 0},
                                           signal_case{"user2", SIGUSR2, 0}, signal_case{"alarm", SIGALRM, 0},
                                           signal_case{"broken_pipe", SIGPIPE, 0},
                                           signal_case{"file_size_limit", SIGXFSZ, 0},
                                           signal_case{"cpu_limit", SIGXCPU, 0},
                                           signal_case{"first_real_time", SIGRTMIN, 0}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// --- Input files without their numbers ---

struct hollow_input_case {
  const char* name;
  const char* file;
  std::function<std::string(const std::string&)> content;  // from the example's text
  std::function<std::string(const std::string&)> message;  // from the file as written
};
void PrintTo(const hollow_input_case& c, std::ostream* os) {
  *os << c.name;
}

class hollow_input : public faults, public ::testing::WithParamInterface<hollow_input_case> {};

TEST_P(hollow_input, NamesTheFirstMissingInput) {
  const auto& c = GetParam();
  box.copy_example();
  const std::string hollow = c.content(box.read(c.file));
  box.write(c.file, hollow);
  const auto r = run({"-nohess"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, c.message(hollow))) << r.err;
  expect_no_limits();
}

// The message names the file's last line, where it ends: `last_line`, or
// (0) the last line of the file as written, for a file whose lines come from
// the example.
std::function<std::string(const std::string&)> missing(const std::string& file, const std::string& first,
                                                       int last_line) {
  return [=](const std::string& hollow) {
    const std::size_t line = last_line ? static_cast<std::size_t>(last_line) : e2e::lines_of(hollow).size();
    return "Error: " + file + " line " + std::to_string(line) + ": cannot read " +
           e2e::input_of(file, 1, first) + ": the file ends before it\n";
  };
}
auto constraints_missing(int last_line = 0) {
  return missing(e2e::constraints_file, "min_s", last_line);
}
auto survey_missing(int last_line) {
  return missing(e2e::survey_file, "current_y", last_line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, hollow_input,
    ::testing::Values(hollow_input_case{"empty_constraints", e2e::constraints_file,
                                        [](const std::string&) { return ""; }, constraints_missing(1)},
                      hollow_input_case{"empty_survey", e2e::survey_file,
                                        [](const std::string&) { return ""; }, survey_missing(1)},
                      hollow_input_case{"blank_constraints", e2e::constraints_file,
                                        [](const std::string&) { return std::string(" \n\n  \n"); },
                                        constraints_missing(3)},
                      hollow_input_case{"comments_only_constraints", e2e::constraints_file, comment_lines,
                                        constraints_missing()},
                      hollow_input_case{"comments_only_survey", e2e::survey_file, comment_lines,
                                        survey_missing(13)}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- Input files cut short at every byte ---

// The names of the inputs of a file, in order, as messages give them; those
// of the survey carry their year, which comes from the first number read.
strings input_names(const std::string& file, const strings& fields) {
  const auto year = [&](double offset) {
    const double y = fields.empty() ? 0.0 : std::stod(fields[0]);
    return std::to_string(static_cast<long long>(std::trunc(y - offset)));
  };
  const std::string c = year(0.0), c1 = year(1.0);
  strings names;
  for (const tidra::input_field& f :
       file == e2e::constraints_file ? tidra::constraint_inputs : tidra::survey_inputs) {
    std::string name = f.name;
    if (f.year == tidra::input_year::last_year) name += "[" + c1 + "]";
    if (f.year == tidra::input_year::this_year) name += "[" + c + "]";
    names.push_back(name);
  }
  return names;
}

// The numbers of a text, one a line.
std::string clean_text(const strings& fields) {
  std::string s;
  for (const auto& f : fields) s += f + "\n";
  return s;
}

struct cut_job {
  std::size_t length;    // bytes of the example kept
  std::string text;      // the cut file
  std::string message;   // the error the run must end with; empty: the run must succeed
  std::string expected;  // TAC.out
};

class cut_input : public ::testing::TestWithParam<const char*> {};

TEST_P(cut_input, StopsAtTheFirstMissingNumberOrReadsWhatIsLeft) {
  const std::string file = GetParam();
  const std::string other = file == e2e::constraints_file ? e2e::survey_file : e2e::constraints_file;
  const std::string full = example_file("normal-season", file);
  const std::string other_text = example_file("normal-season", other);
  const std::size_t total = e2e::input_names(file).size();

  // What each cut must give. A cut that leaves every number gives the limits
  // of a clean file holding those numbers, run once per distinct file.
  std::vector<cut_job> jobs;
  std::map<std::string, std::string> clean_limits;
  for (std::size_t length = 0; length < full.size(); ++length) {
    cut_job job{length, full.substr(0, length), "", ""};
    const auto fields = data_fields(job.text);
    if (fields.size() < total) {
      const auto names = input_names(file, fields);
      // The line of the cut file's last byte: a line feed there ends its line.
      const auto last_line = 1 + (length == 0 ? 0 : std::count(job.text.begin(), job.text.end() - 1, '\n'));
      job.message = "Error: " + file + " line " + std::to_string(last_line) + ": cannot read " +
                    e2e::input_of(file, fields.size() + 1, names[fields.size()]) +
                    ": the file ends before it\n";
    } else {
      const std::string clean = clean_text(fields);
      auto it = clean_limits.find(clean);
      if (it == clean_limits.end()) {
        e2e::sandbox box;
        box.copy_example();
        box.write(file, clean);
        const auto r = box.run({"-nohess"});
        ASSERT_EQ(r.status, 0) << "the clean file\n" << clean << r.err;
        it = clean_limits.emplace(clean, box.read("TAC.out")).first;
      }
      job.expected = it->second;
    }
    jobs.push_back(std::move(job));
  }
  // The cuts within the last number, and those in the comment lines before
  // it, are among them: a last number of more than one character cut short
  // is another clean file.
  ASSERT_GE(clean_limits.size(), data_fields(full).back().size() > 1 ? 2u : 1u);

  // Eight workers, each in its own directory, take the cuts in turn.
  std::atomic<std::size_t> next{0};
  const auto worker = [&]() {
    strings failures;
    e2e::sandbox box;
    box.copy_example();
    box.write(other, other_text);
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      const auto& job = jobs[i];
      box.write(file, job.text);
      box.remove("TAC.out");
      const auto r = box.run({"-nohess"});
      std::string why;
      if (r.timed_out) why += " timed out;";
      const auto left = e2e::temporary_files_or_variants_left(box);
      if (!left.empty()) why += " left " + joined(left) + ";";
      const std::string tac = box.exists("TAC.out") ? box.read("TAC.out") : "<no TAC.out>";
      if (job.message.empty()) {
        if (r.status != 0) why += " status " + std::to_string(r.status) + ";";
        if (tac != job.expected) why += " TAC.out:\n" + tac + "instead of\n" + job.expected;
      } else {
        if (r.status != 1) why += " status " + std::to_string(r.status) + ";";
        if (!contains(r.err, job.message)) why += " no message \"" + job.message + "\";";
        if (tac != "") why += " TAC.out:\n" + tac;
      }
      if (!why.empty())
        failures.push_back("cut after " + std::to_string(job.length) + " bytes:" + why + "\nstderr:\n" +
                           r.err);
    }
    return failures;
  };
  std::vector<std::future<strings>> workers;
  for (int w = 0; w < 8; ++w) workers.push_back(std::async(std::launch::async, worker));
  std::size_t failed = 0;
  for (auto& w : workers) {
    for (const auto& f : w.get()) {
      if (++failed <= 5) ADD_FAILURE() << f;
    }
  }
  EXPECT_EQ(failed, 0u) << "of " << jobs.size() << " cuts of " << file;
}

INSTANTIATE_TEST_SUITE_P(Files, cut_input, ::testing::Values(e2e::constraints_file, e2e::survey_file),
                         [](const auto& tp) {
                           const std::string name = tp.param;
                           return name.substr(6, name.find('.') - 6);
                         });

// --- Odd bytes ---

struct odd_bytes_case {
  const char* name;
  const char* file;
  std::function<std::string(const std::string&)> edit;
  int status;
  std::string message;  // on the error stream; empty: neither an error nor a warning
};
void PrintTo(const odd_bytes_case& c, std::ostream* os) {
  *os << c.name;
}

class odd_bytes : public faults, public ::testing::WithParamInterface<odd_bytes_case> {};

TEST_P(odd_bytes, AreReportedOrReadAsTheNumbersTheyHold) {
  const auto& c = GetParam();
  box.copy_example();
  box.write(c.file, c.edit(box.read(c.file)));
  const auto r = run({"-nohess"});
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.message.empty()) {
    EXPECT_FALSE(contains(r.err, "Warning")) << r.err;
    EXPECT_FALSE(contains(r.err, "Error: cannot read")) << r.err;
  } else {
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  if (c.status == 0)
    EXPECT_EQ(box.read("TAC.out"), season_limits());
  else
    expect_no_limits();
}

std::string with_bom(const std::string& text) {
  return "\xEF\xBB\xBF" + text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, odd_bytes,
    ::testing::Values(
        odd_bytes_case{"nul_for_first_digit", e2e::constraints_file,
                       [](const std::string& text) {
                         return with_line(text, "90",
                                          std::string("\0"
                                                      "0",
                                                      2));
                       },
                       1,
                       "Error: TIDRA_Constraints.dat line 3: cannot read " +
                           e2e::input_of(e2e::constraints_file, 1, "min_s") +
                           ": the field "
                           "\"\\x000\" is not a number\n"},
        odd_bytes_case{
            "nul_after_number", e2e::constraints_file,
            [](const std::string& text) { return with_line(text, "12", std::string("12\0", 3)); }, 0,
            "Warning: TIDRA_Constraints.dat line 52: " +
                e2e::input_of(e2e::constraints_file, 26, "avgw_a[2]") +
                ": the field "
                "\"12\\x00\" reads as 12; the characters \"\\x00\" after the number are ignored\n"},
        odd_bytes_case{"nul_after_last_number_at_end", e2e::survey_file,
                       [](const std::string& text) {
                         // The last byte of the file, in place of its last line end.
                         if (!ends_with(text, "\n0.18\n")) throw std::runtime_error("the survey changed");
                         return text.substr(0, text.size() - 1) + std::string("\0", 1);
                       },
                       0,
                       "Warning: TIDRA_Survey.dat line 25: " + e2e::input_of(e2e::survey_file, 12, "r_com") +
                           ": the field \"0.18\\x00\" reads "
                           "as 0.18; the characters \"\\x00\" after the number are ignored\n"},
        odd_bytes_case{"byte_order_mark_constraints", e2e::constraints_file, with_bom, 0, ""},
        odd_bytes_case{"byte_order_mark_survey", e2e::survey_file, with_bom, 0, ""},
        odd_bytes_case{"byte_order_mark_before_a_number", e2e::constraints_file,
                       [](const std::string& text) { return with_bom(clean_text(data_fields(text))); }, 0,
                       ""},
        odd_bytes_case{"long_comment_line", e2e::constraints_file,
                       [](const std::string& text) {
                         return with_line(text, "90", "# " + std::string(100000, 'x') + "\n90");
                       },
                       0, ""}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A field longer than the reader's limit used to be cut in two, and every
// later input shifted by one: now it ends the run, naming file, line and
// input; a field of exactly the limit is still one number.
TEST_F(faults, AFieldLongerThanTheReadersLimitEndsTheRun) {
  const std::string zeros_8001 = std::string(7997, '0') + "1500";  // Bobs_s, 8001 characters
  const std::string zeros_8000 = std::string(7996, '0') + "1500";
  const std::string shown = "\"" + std::string(40, '0') + "...\"";
  const struct {
    const char* file;
    const char* old_line;
    std::string field;
    int status;
    std::string message;
  } cases[] = {
      {e2e::survey_file, "1500", zeros_8001, 1,
       "Error: TIDRA_Survey.dat line 5: cannot read " + e2e::input_of(e2e::survey_file, 2, "Bobs_s[25]") +
           ": the field " + shown + " is longer than 8000 characters\n"},
      {e2e::constraints_file, "90", std::string(9000, '7'), 1,
       "Error: TIDRA_Constraints.dat line 3: cannot read " +
           e2e::input_of(e2e::constraints_file, 1, "min_s") + ": the field \"" + std::string(40, '7') +
           "...\" is longer than 8000 characters\n"},
      {e2e::survey_file, "1500", zeros_8000, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field.size());
    box.copy_example();
    box.write(c.file, with_line(box.read(c.file), c.old_line, c.field));
    const auto r = run({"-nohess"});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_FALSE(contains(r.err, "Warning")) << r.err;
      EXPECT_EQ(box.read("TAC.out"), season_limits());
    } else {
      EXPECT_TRUE(contains(r.err, c.message)) << r.err;
      expect_no_limits();
    }
  }
}

}  // namespace
