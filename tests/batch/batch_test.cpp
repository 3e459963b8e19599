// tidra-batch through the real binary: the CSV it reads and writes, the
// errors of rows and of runs with their exit statuses, its limits against
// those of the real tidra and of the library, the same bytes for any number
// of threads, and the co-process answering each record before the next one
// is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "tidra/format.h"
#include "tidra/procedure.h"

namespace {

using e2e::sandbox;

const std::string batch_binary = TIDRA_BATCH_BINARY;

const std::vector<std::string> survey_columns = {"current_y",      "Bobs_s", "Bobs_a", "NRecobs_a",
                                                 "NRecobs_s",      "C_a0",   "t",      "TAC_s_lastyear",
                                                 "TAC_a_lastyear", "C_a1",   "r_sur",  "r_com"};
const std::string survey_header =
    "current_y,Bobs_s,Bobs_a,NRecobs_a,NRecobs_s,C_a0,t,TAC_s_lastyear,TAC_a_lastyear,C_a1,r_sur,r_com";
// examples/normal-season, and its limits as "TAC.out" has them (README).
const std::string normal_survey = "26,1500,2100,320,20,15,1.5,280,400,5,0.12,0.18";
const std::string normal_limits = "224,262.5,362.5,422.5,60,37.0959,59.375,68.375,9";
const std::string limits_header = "TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add,error";
const std::string no_limits = ",,,,,,,,";

e2e::run_result run_batch(const sandbox& box, const std::vector<std::string>& args) {
  e2e::run_options options;
  options.binary = batch_binary;
  auto r = box.run(args, options);
  EXPECT_FALSE(r.timed_out);
  return r;
}

// The records of a CSV text as RFC 4180 reads them (quotes doubled inside
// quoted fields; line ends "\n" or "\r\n").
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      if (!field.empty() && field.back() == '\r') field.pop_back();
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !row.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The cell of `row` under the column `name` of `header`.
const std::string& cell(const std::vector<std::string>& header, const std::vector<std::string>& row,
                        const std::string& name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return row.at(i);
  throw std::runtime_error("no column " + name);
}

// The numbers of a data file: its fields, comment lines left out.
std::vector<std::string> data_fields(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream words(line);
    std::string w;
    while (words >> w) fields.push_back(w);
  }
  return fields;
}

// The nine values of "TAC.out", as text.
std::vector<std::string> tac_values(const std::string& tac_out) {
  std::vector<std::string> values;
  for (const auto& line : e2e::lines_of(tac_out)) values.push_back(line.substr(line.rfind(": ") + 2));
  return values;
}

double number(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
  return v;
}

std::string g17(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Seasons inside the procedure's domain, in the order of survey_columns.
std::vector<std::array<double, 12>> random_seasons(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<std::array<double, 12>> seasons;
  for (std::size_t i = 0; i < n; ++i) {
    const double year = std::floor(u(2, 80));
    seasons.push_back({year, u(0, 5000), u(0, 5000), u(0, 1000), u(0, 1000), u(0, 50), u(0, 3), u(0, 600),
                       u(0, 600), u(0, 20), u(0, 0.3), u(0, 0.3)});
  }
  return seasons;
}

std::string csv_cells(const std::array<double, 12>& season) {
  std::string s;
  for (std::size_t i = 0; i < season.size(); ++i) s.append(i ? "," : "").append(g17(season[i]));
  return s;
}

// A child with its standard input and output on pipes, for a conversation
// line by line; its standard error goes to a file of the sandbox.
class conversation {
 public:
  conversation(const sandbox& box, const std::vector<std::string>& args) : err_path_(box.path("stderr.txt")) {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv_strings{batch_binary};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string cwd = box.root().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0)
        ::_exit(127);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ~conversation() {
    close_input();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(from_child_);
  }
  conversation(const conversation&) = delete;
  conversation& operator=(const conversation&) = delete;

  void write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(to_child_, text.data() + done, text.size() - done);
      if (n <= 0) throw std::runtime_error("cannot write to the child");
      done += static_cast<std::size_t>(n);
    }
  }
  void close_input() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
  }
  // The next line of the child's output without its line end; nothing when
  // none comes within the time.
  std::optional<std::string> read_line(int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return std::nullopt;
    }
  }
  // Everything the child still writes, until it closes its output.
  std::string read_rest() {
    while (read_some(10000)) {
    }
    return std::exchange(pending_, {});
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string error_output() const { return e2e::read_file(err_path_); }
  pid_t pid() const { return pid_; }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{from_child_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::read(from_child_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  std::filesystem::path err_path_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

class Batch : public ::testing::Test {
 protected:
  void SetUp() override { box.copy_example(); }
  // Runs tidra-batch on `csv` (as the file seasons.csv) with the example's
  // constraints and the options.
  e2e::run_result run_on(const std::string& csv, std::vector<std::string> options = {"--format", "tac"}) {
    box.write("seasons.csv", csv);
    std::vector<std::string> args{e2e::constraints_file, "seasons.csv"};
    args.insert(args.end(), options.begin(), options.end());
    return run_batch(box, args);
  }
  sandbox box;
};

// ---------------------------------------------------------------- the CSV

struct csv_case {
  const char* what;
  std::string input;
  std::string output;  // after the header line
  int status;
};

TEST_F(Batch, ReadsTheRecordsOfACsv) {
  const std::string h = "sim," + survey_header + "\n";
  const std::string ok = normal_limits + ",\n";
  const csv_case cases[] = {
      {"keys quoted, with a comma, a quote and a line end, are written back quoted",
       h + "\"a,\"\"b\"\"\"," + normal_survey + "\n\"two\nlines\"," + normal_survey + "\n",
       "\"a,\"\"b\"\"\"," + ok + "\"two\nlines\"," + ok, 0},
      {"quoted numbers, and numbers with blanks around them",
       h + "1,\"26\",\" 1500\",2100 ,320,20,15,1.5,280,400,5,0.12,\t0.18\n", "1," + ok, 0},
      {"blanks in a key are kept", h + " a  b ," + normal_survey + "\n", " a  b ," + ok, 0},
      {"CRLF line ends",
       "sim," + survey_header + "\r\n1," + normal_survey + "\r\n2," + normal_survey + "\r\n",
       "1," + ok + "2," + ok, 0},
      {"CR line ends", "sim," + survey_header + "\r1," + normal_survey + "\r2," + normal_survey + "\r",
       "1," + ok + "2," + ok, 0},
      {"empty lines are no records: the rows count on after them",
       h + "\n1," + normal_survey + "\n\n\r\n2,26,1500,x,320,20,15,1.5,280,400,5,0.12,0.18\n\n",
       "1," + ok + "2," + no_limits + ",\"row 2: column Bobs_a: \"\"x\"\" is not a number\"\n", 2},
      {"a last record without a line end", h + "1," + normal_survey, "1," + ok, 0},
      {"a byte order mark before the header", "\xEF\xBB\xBF" + h + "1," + normal_survey + "\n", "1," + ok, 0},
      {"keys anywhere, in header order, around survey columns in another order",
       "r_com,year,r_sur,C_a1,TAC_a_lastyear,TAC_s_lastyear,t,C_a0,NRecobs_s,NRecobs_a,Bobs_a,Bobs_s,"
       "current_y,sim\n"
       "0.18,2026,0.12,5,400,280,1.5,15,20,320,2100,1500,26,7\n",
       "2026,7," + ok, 0},
      {"no key at all", survey_header + "\n" + normal_survey + "\n", ok, 0},
      {"a header alone", h, "", 0},
      {"a bad cell fails its row only",
       h + "1," + normal_survey + "\n2,26,1500,2100,abc,20,15,1.5,280,400,5,0.12,0.18\n3," + normal_survey +
           "\n",
       "1," + ok + "2," + no_limits + ",\"row 2: column NRecobs_a: \"\"abc\"\" is not a number\"\n3," + ok,
       2},
      {"cells that are no whole finite number",
       h + "1,26,1500,2100,320,20,15,1.5,280,400,5,0.12,0.18x\n"
           "2,26,1500,2100,320,20,15,nan,280,400,5,0.12,0.18\n"
           "3,26,1500,1e999,320,20,15,1.5,280,400,5,0.12,0.18\n"
           "4,26,1500,2100,320,20,15,1.5,280,400,5,0.12,1 8\n",
       "1," + no_limits + ",\"row 1: column r_com: \"\"0.18x\"\" is not a number\"\n2," + no_limits +
           ",\"row 2: column t: \"\"nan\"\" is not a finite number\"\n3," + no_limits +
           ",\"row 3: column Bobs_a: \"\"1e999\"\" is too large for a double\"\n4," + no_limits +
           ",\"row 4: column r_com: \"\"1 8\"\" is not a number\"\n",
       2},
      {"an empty cell is a missing input", h + "1,26,1500,2100,320,20,15,,280,400,5,0.12,0.18\n",
       "1," + no_limits + ",row 1: column t is missing\n", 2},
      {"a row with more or fewer fields than the header",
       h + "1," + normal_survey + ",9\n2,26\n3," + normal_survey + "\n",
       "1," + no_limits + ",row 1: 14 fields where the header has 13\n2," + no_limits +
           ",row 2: 2 fields where the header has 13\n3," + ok,
       2},
  };
  // On one thread the records are parsed in order; on more, the workers
  // parse lines apart where they can.
  for (const char* threads : {"1", "3"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + std::string(", threads ") + threads);
      const auto r = run_on(c.input, {"--format", "tac", "--threads", threads});
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, "");
      ASSERT_NE(r.out.find('\n'), std::string::npos);
      EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), c.output);
    }
  }
  // A number below the range of a double reads as 0, as in the data files.
  const auto tiny = run_on(h + "1,26,1500,2100,320,20,15,1.5,280,400,5,1e-999,0.18\n", {"--stages"});
  const auto zero = run_on(h + "1,26,1500,2100,320,20,15,1.5,280,400,5,0,0.18\n", {"--stages"});
  EXPECT_EQ(tiny.status, 0);
  EXPECT_EQ(tiny.out, zero.out);
}

TEST_F(Batch, TheHeaderNamesTheKeysThenTheLimitsAndTheStages) {
  auto r = run_on("year,sim," + survey_header + "\n", {});
  EXPECT_EQ(r.out, "year,sim," + limits_header + "\n");
  r = run_on("\"a,b\"," + survey_header + "\n", {"--stages"});
  EXPECT_EQ(r.out,
            "\"a,b\",TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add,y,gamma,r_y,TAC_before_s,"
            "TAC_after_s,TAC_EC_s,TAC1_before_a,TAC1_after_a,lam,NRec_bc_a,TAC2_before_a,TAC2_after_a,"
            "Bproj0_a_revised,Bproj_a_revised,NRec_star_revised,lambda_revised,TAC3_before_a,TAC3_after_a,B1,"
            "B2,Bproj0_a,Bproj_a,NRec_star,lambda,temp,EC_sardine,EC_anchovy_initial,EC_anchovy_revised,"
            "EC_anchovy_final,error\n");
}

TEST_F(Batch, StagesAreTheValuesOfTheTrace) {
  // The trace of the normal season (README): final TAC before 450, after the
  // maximum increase 422.5, Bproj 105.919 2631.81, band 900 .. 1400; the
  // low-biomass season declares sardine exceptional circumstances.
  for (const char* season : {"normal-season", "low-biomass-season"}) {
    SCOPED_TRACE(season);
    box.copy_example(season);
    const auto survey = data_fields(box.read(e2e::survey_file));
    std::string values;
    for (const auto& v : survey) values += (values.empty() ? "" : ",") + v;
    const auto r = run_on(survey_header + "\n" + values + "\n", {"--stages", "--format", "tac"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = parse_csv(r.out);
    ASSERT_EQ(rows.size(), 2u);
    const auto& h = rows[0];
    const auto& v = rows[1];
    EXPECT_EQ(cell(h, v, "y"), survey[0]);
    if (std::string(season) == "normal-season") {
      EXPECT_EQ(cell(h, v, "TAC3_before_a"), "450");
      EXPECT_EQ(cell(h, v, "TAC3_after_a"), "422.5");
      EXPECT_EQ(cell(h, v, "Bproj0_a"), "105.919");
      EXPECT_EQ(cell(h, v, "Bproj_a"), "2631.81");
      EXPECT_EQ(cell(h, v, "B1"), "900");
      EXPECT_EQ(cell(h, v, "B2"), "1400");
      EXPECT_EQ(cell(h, v, "EC_sardine"), "0");
    } else {
      EXPECT_EQ(cell(h, v, "EC_sardine"), "1");
    }
    EXPECT_EQ(cell(h, v, "error"), "");
  }
}

// ------------------------------------------------- errors of the whole run

TEST_F(Batch, ABadHeaderOrInputFailsTheRun) {
  const struct {
    const char* what;
    std::string csv;
    std::string message;
  } cases[] = {
      {"a survey input missing",
       "sim,current_y,Bobs_s,Bobs_a,NRecobs_a,NRecobs_s,C_a0,TAC_s_lastyear,TAC_a_lastyear,C_a1,r_sur,"
       "r_com\n1\n",
       "Error: the header of seasons.csv has no column t; it must name all 12 survey inputs\n"},
      {"two missing", "sim,current_y,Bobs_s\n",
       "Error: the header of seasons.csv has no columns Bobs_a, NRecobs_a, NRecobs_s, C_a0, t, "
       "TAC_s_lastyear, TAC_a_lastyear, C_a1, r_sur, r_com; it must name all 12 survey inputs\n"},
      {"a column twice", "sim," + survey_header + ",sim\n",
       "Error: the header of seasons.csv names the column sim twice (columns 1 and 14)\n"},
      {"a survey input twice", survey_header + ",Bobs_a\n",
       "Error: the header of seasons.csv names the column Bobs_a twice (columns 3 and 13)\n"},
      {"an input under both its spellings", survey_header + ",avgw_a[1],avgw_a.1.\n",
       "Error: the header of seasons.csv names the input avgw_a[1] twice, as \"avgw_a[1]\" and as "
       "\"avgw_a.1.\" (columns 13 and 14)\n"},
      {"an input with and without blanks", "beta," + survey_header + ",beta \n",
       "Error: the header of seasons.csv names the input beta twice, as \"beta\" and as \"beta \" (columns 1 "
       "and 14)\n"},
      {"a key named like an output column", "TAC_s," + survey_header + "\n",
       "Error: the header of seasons.csv has a column TAC_s, which is a column of the output; rename it\n"},
      {"a constraint but for the case of its letters", survey_header + ",Beta\n",
       "Error: the header of seasons.csv has a column Beta, which differs from the input beta only in case; "
       "name it beta, or give the key another name\n"},
      {"a survey input but for the case of its letters", "sim,R_SUR," + survey_header + "\n",
       "Error: the header of seasons.csv has a column R_SUR, which differs from the input r_sur only in "
       "case; name it r_sur, or give the key another name\n"},
      {"a vector of constraints without its index", survey_header + ", avgw_a \n",
       "Error: the header of seasons.csv has a column avgw_a without the index of its element: the "
       "constraints are avgw_a[1] (recruits) and avgw_a[2] (older anchovy)\n"},
      {"a survey input one character off", "sim,NRecobs_aa," + survey_header + "\n",
       "Error: the header of seasons.csv has a column NRecobs_aa, which is one character away from the input "
       "NRecobs_a; name it NRecobs_a, or give the key a name further from the inputs' names\n"},
      {"semicolons for commas", "sim;current_y;Bobs_s;Bobs_a\n1;26;1500;2100\n",
       "Error: the header of seasons.csv has semicolons but no comma: tidra-batch reads fields separated by "
       "commas, with decimal points (export the CSV with a comma as the separator)\n"},
      {"no header", "", "Error: seasons.csv is empty: it has no header row\n"},
      {"empty lines only", "\n\r\n\n", "Error: seasons.csv is empty: it has no header row\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run_on(c.csv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message);
  }
  auto r = run_batch(box, {e2e::constraints_file, "missing.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: cannot open missing.csv: No such file or directory\n");
  box.write("dir/x", "");
  r = run_batch(box, {e2e::constraints_file, "dir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error reading dir: Is a directory\n");
  box.write("seasons.csv", survey_header + "\n" + normal_survey + "\n");
  r = run_batch(box, {"dir", "seasons.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // A directory is a working directory, whose constraints file this one lacks.
  EXPECT_EQ(r.err, "Error trying to open data input file dir/TIDRA_Constraints.dat\n");
  r = run_batch(box, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "Error: tidra-batch needs the constraints: a file, or a working directory (DIR, -wd DIR or --wd DIR) "
      "whose TIDRA_Constraints.dat holds them\n");
  r = run_batch(box, {e2e::constraints_file, "--threads", "0"});
  EXPECT_EQ(r.status, 1);
  r = run_batch(box, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--serve"), std::string::npos);
}

// A quote never closed took the rest of the input into one field, reported
// only as "1 field where the header has 13": the row it opened in is named,
// whichever way the rows are read.
TEST_F(Batch, AQuoteNeverClosedNamesTheRowItOpenedIn) {
  const std::string h = "sim," + survey_header + "\n";
  const struct {
    const char* what;
    std::string csv;
    std::string message;
  } cases[] = {
      {"in a key", h + "1," + normal_survey + "\n\"2," + normal_survey + "\n3," + normal_survey + "\n",
       "Error reading seasons.csv: row 2: the quote that opens a field there is never closed\n"},
      {"after quoted rows", h + "\"a\"," + normal_survey + "\n\"b\nc\"," + normal_survey + "\n4,26,\"1500\n",
       "Error reading seasons.csv: row 3: the quote that opens a field there is never closed\n"},
      {"in the header", "\"sim," + survey_header + "\n1," + normal_survey + "\n",
       "Error reading seasons.csv: the header: the quote that opens a field there is never closed\n"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--threads", "1"}, {"--threads", "4"}, {"--serve"}}) {
      SCOPED_TRACE(std::string(c.what) + " " + mode[0]);
      const auto r = run_on(c.csv, mode);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.message);
    }
  }
  // A quote closed at the very end is no error.
  const auto closed = run_on(h + "\"1\"," + normal_survey + "\n\"2\"," + normal_survey);
  EXPECT_EQ(closed.status, 0) << closed.err;
}

TEST_F(Batch, ReadsTheConstraintsFileAsTidraDoes) {
  // The same file given to both programs: tidra-batch stops (or warns) with
  // tidra's message, which follows the kit's line about its default data file.
  const std::string good = box.read(e2e::constraints_file);
  const auto replace_line = [&good](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find("\n" + from + "\n") + 1, from.size(), to);
    return s;
  };
  const struct {
    const char* what;
    std::string file;
    int status;
  } cases[] = {
      {"not a number", replace_line("150", "abc"), 1},
      {"too large", replace_line("0.25", "1e999"), 1},
      {"ends early", good.substr(0, good.find("# avgw_a")), 1},
      {"a decimal comma", replace_line("0.25", "0,25"), 1},
      {"a character after the number: a warning", replace_line("0.25", "0.25t"), 0},
      {"a number after the last input: a warning", good + "7\n", 0},
      {"a control character in the field", replace_line("1800", std::string("18\x01") + "00"), 0},
  };
  box.write("seasons.csv", survey_header + "\n" + normal_survey + "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    box.write(e2e::constraints_file, c.file);
    const auto tidra = box.run({"-nohess"});
    const auto batch = run_batch(box, {e2e::constraints_file, "seasons.csv", "--format", "tac"});
    const std::string kit_line = "Error trying to open data input file tidra.dat\n";
    ASSERT_EQ(tidra.err.substr(0, kit_line.size()), kit_line);
    EXPECT_EQ(tidra.status, c.status);
    EXPECT_EQ(batch.status, c.status);
    EXPECT_EQ(batch.err, tidra.err.substr(kit_line.size()));
    if (c.status == 0) {
      // The values read are those tidra used.
      std::string limits;
      for (const auto& v : tac_values(box.read("TAC.out"))) limits += v + ",";
      EXPECT_EQ(batch.out, limits_header + "\n" + limits + "\n");
    }
  }
  const auto r = run_batch(box, {"nowhere.dat", "seasons.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error trying to open data input file nowhere.dat\n");
}

// ---------------------------------------------------------- errors of rows

TEST_F(Batch, RowsThatCannotBeEvaluatedAndTheExitStatus) {
  const std::string h = "sim," + survey_header + ",Bavg_a,NRecavg_a\n";
  const std::string csv = h + "1," + normal_survey + ",,\n2," + normal_survey + ",0,\n3," + normal_survey +
                          ",,0\n4,1e30,1500,2100,320,20,15,1.5,280,400,5,0.12,0.18,,\n5," + normal_survey +
                          ",,\n6,0.5,1500,2100,320,20,15,1.5,280,400,5,0.12,0.18,,\n";
  const std::string expected =
      h.substr(0, 4) + limits_header + "\n1," + normal_limits + ",\n2," + no_limits +
      ",\"row 2: the initial anchovy TAC divides by Bavg_a, which is 0\"\n3," + no_limits +
      ",\"row 3: the anchovy index of the revised anchovy TAC divides by NRecavg_a, which is 0\"\n4," +
      no_limits + ",row 4: current_y 1e+30 lies outside the range of years the program can index\n5," +
      normal_limits + ",\n6," + no_limits +
      // A year between 0 and 1 has no last year: said in the year's terms
      // (tidra itself stops with the kit's index message).
      ",\"row 6: current_y 0.5 cannot index the years: this year's index, trunc(current_y) = 0, and last "
      "year's, trunc(current_y - 1) = 0, must be one apart\"\n";
  auto r = run_on(csv);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");

  // --strict: the rows before the first failed row, that row, and no more.
  for (const char* threads : {"1", "4"}) {
    r = run_on(csv, {"--format", "tac", "--strict", "--threads", threads});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, expected.substr(0, expected.find("\n3,") + 1));
  }
  r = run_on(h + "1," + normal_survey + ",,\n", {"--format", "tac", "--strict"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, h.substr(0, 4) + limits_header + "\n1," + normal_limits + ",\n");
}

TEST_F(Batch, AnOutputThatCannotBeWrittenFailsTheRun) {
  // Enough rows for several chunks on every thread count.
  std::string csv = "sim," + survey_header + "\n";
  for (int i = 0; i < 30000; ++i) csv += std::to_string(i) + "," + normal_survey + "\n";
  box.write("seasons.csv", csv);
  const auto whole = run_batch(box, {e2e::constraints_file, "seasons.csv"});
  ASSERT_EQ(whole.status, 0);
  e2e::run_options options;
  options.binary = "/bin/sh";
  for (const char* threads : {"1", "4"}) {
    // A device that takes nothing: the header already fails.
    auto r = box.run({"-c", "exec \"$0\" \"$@\" > /dev/full", batch_binary, e2e::constraints_file,
                      "seasons.csv", "--threads", threads},
                     options);
    EXPECT_EQ(r.status, 1) << threads;
    EXPECT_EQ(r.err, std::string("Error writing standard output: ") + std::strerror(ENOSPC) + "\n")
        << threads;
    // A file that may not grow past 50 kB (the stand-in for a full disk):
    // the header and some parts of rows go out, the write that reaches the
    // limit is cut short and the next one fails. The file is then cut back
    // to the last whole row, so that it holds whole rows only.
    r = box.run({"-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\" > limited.csv", batch_binary,
                 e2e::constraints_file, "seasons.csv", "--threads", threads},
                options);
    EXPECT_EQ(r.status, 1) << threads;
    EXPECT_EQ(r.err, std::string("Error writing standard output: ") + std::strerror(EFBIG) + "\n") << threads;
    const std::string written = box.read("limited.csv");
    EXPECT_GT(written.size(), 40000u) << threads;
    EXPECT_LT(written.size(), 51200u) << threads;
    EXPECT_TRUE(e2e::ends_with(written, "\n")) << threads;
    EXPECT_TRUE(whole.out.compare(0, written.size(), written) == 0) << threads;
  }
}

// Standard output into a file the run reads: appended to the survey CSV the
// run read its own lines back until the disk filled. Refused before any
// line is written; the files stay as they were.
TEST_F(Batch, AnOutputIntoTheSurveyCsvOrTheConstraintsFileIsRefused) {
  const std::string csv = survey_header + "\n" + normal_survey + "\n";
  const std::string constraints = box.read(e2e::constraints_file);
  const std::string b = "'" + batch_binary + "' ";
  const struct {
    std::string command;
    int status;
    std::string err;
  } cases[] = {
      {b + "TIDRA_Constraints.dat a.csv >> a.csv", 1,
       "Error: the standard output is the survey CSV a.csv, which tidra-batch reads; write the output to "
       "another file\n"},
      {b + "TIDRA_Constraints.dat < a.csv >> a.csv", 1,
       "Error: the standard output is the survey CSV on standard input, which tidra-batch reads; write the "
       "output to another file\n"},
      {b + "TIDRA_Constraints.dat ./sub/../a.csv >> linked.csv", 1,
       "Error: the standard output is the survey CSV ./sub/../a.csv, which tidra-batch reads; write the "
       "output to another file\n"},
      {b + "TIDRA_Constraints.dat a.csv >> TIDRA_Constraints.dat", 1,
       "Error: the standard output is the constraints file TIDRA_Constraints.dat, which tidra-batch reads; "
       "write the output to another file\n"},
      {b + "TIDRA_Constraints.dat a.csv >> out.csv", 0, ""},
      {b + "TIDRA_Constraints.dat < /dev/null > /dev/null", 1,
       "Error: standard input is empty: it has no header row\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    box.remove("out.csv");
    box.remove("linked.csv");
    box.write("a.csv", csv);
    box.write("sub/.keep", "");
    std::filesystem::create_hard_link(box.path("a.csv"), box.path("linked.csv"));
    e2e::run_options options;
    options.binary = "/bin/sh";
    const auto r = box.run({"-c", c.command}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(box.read("a.csv"), csv);
    EXPECT_EQ(box.read(e2e::constraints_file), constraints);
    if (c.status == 0) {
      EXPECT_EQ(box.read("out.csv").substr(0, 6), "TAC_s,");
    }
  }
}

TEST_F(Batch, AConstraintColumnOverridesTheFileForItsRow) {
  // Expected: tidra on a constraints file with the overridden values.
  const std::string good = box.read(e2e::constraints_file);
  std::string changed = good;
  changed.replace(changed.find("\n0.12\n") + 1, 4, "0.2");   // beta
  changed.replace(changed.find("\n4\n12\n") + 1, 1, "3.5");  // avgw_a[1]
  box.copy_example("normal-season", "changed");
  box.write("changed/" + std::string(e2e::constraints_file), changed);
  e2e::run_options in_changed;
  in_changed.cwd = "changed";
  const auto tidra = box.run({"-nohess"}, in_changed);
  ASSERT_EQ(tidra.status, 0) << tidra.err;
  std::string changed_limits;
  for (const auto& v : tac_values(box.read("changed/TAC.out"))) changed_limits += v + ",";

  const auto r = run_on("avgw_a[1],sim," + survey_header + ",beta\n3.5,1," + normal_survey + ",0.2\n,2," +
                        normal_survey + ",\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "sim," + limits_header + "\n1," + changed_limits + "\n2," + normal_limits + ",\n");
  EXPECT_NE(changed_limits, normal_limits + ",");
}

// R's read.csv() and data.frame() repair "avgw_a[1]" to "avgw_a.1.", and a
// spreadsheet leaves blanks after a name: a CSV that went through either
// still overrides its constraints, as the packages take the same names.
TEST_F(Batch, RsSpellingOfAnInputAndBlanksAroundItNameTheInput) {
  // Seasons whose final anchovy TAC depends on avgw_a[1].
  const std::string season = "26,1500,800,320,20,15,1.5,280,400,5,0.12,0.18";
  const auto run_with = [&](const std::string& avgw, const std::string& beta) {
    return run_on(survey_header + ",maxinc2_a," + avgw + "," + beta + "\n" + season + ",1000,4,0.12\n" +
                  season + ",1000,6,0.2\n");
  };
  const auto expected = run_with("avgw_a[1]", "beta");
  ASSERT_EQ(expected.status, 0) << expected.err;
  const auto rows = parse_csv(expected.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(cell(rows[0], rows[1], "TAC3_a"), cell(rows[0], rows[2], "TAC3_a"));
  EXPECT_NE(cell(rows[0], rows[1], "TAC_s"), cell(rows[0], rows[2], "TAC_s"));
  for (const auto& [avgw, beta] : {std::pair<std::string, std::string>{"avgw_a.1.", "beta "},
                                   {" avgw_a.1.\t", "\tbeta"},
                                   {"avgw_a[1] ", " beta "}}) {
    SCOPED_TRACE("\"" + avgw + "\", \"" + beta + "\"");
    const auto r = run_with(avgw, beta);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
  }
}

// ------------------------------------------------------------- the limits

TEST_F(Batch, GivesTheLimitsOfTidraAndOfTheLibrary) {
  // Both examples, and random seasons with the constraints of the normal
  // season: a sample run through tidra itself ("TAC.out" format), every one
  // against the library (the shortest format reads back to its doubles, and
  // digits17 is printf's "%.17g" of them).
  struct season {
    std::string constraints_dir;
    std::vector<std::string> survey;  // as text, read alike by both programs
  };
  std::vector<season> seasons;
  for (const char* dir : {"normal-season", "low-biomass-season"})
    seasons.push_back({dir, data_fields(e2e::read_file(e2e::examples_dir / dir / e2e::survey_file))});
  for (const auto& s : random_seasons(300, 20260101)) {
    std::vector<std::string> text;
    for (const double v : s) text.push_back(g17(v));
    seasons.push_back({"normal-season", text});
  }

  // One CSV per constraints file, each row keyed by its season's index.
  std::vector<std::vector<std::string>> tac_rows(seasons.size()), shortest_rows(seasons.size()),
      digits17_rows(seasons.size());
  for (const char* dir : {"normal-season", "low-biomass-season"}) {
    std::string csv = "i," + survey_header + "\n";
    for (std::size_t i = 0; i < seasons.size(); ++i) {
      if (seasons[i].constraints_dir != dir) continue;
      csv += std::to_string(i);
      for (const auto& v : seasons[i].survey) csv += "," + v;
      csv += "\n";
    }
    box.write("seasons.csv", csv);
    const std::string constraints = (e2e::examples_dir / dir / e2e::constraints_file).string();
    for (const std::string format : {"tac", "shortest", "digits17"}) {
      std::vector<std::string> args{constraints, "seasons.csv", "--format", format};
      const auto r = run_batch(box, args);
      ASSERT_LE(r.status, 2) << r.err;
      const auto rows = parse_csv(r.out);
      auto& into = format == "tac" ? tac_rows : format == "shortest" ? shortest_rows : digits17_rows;
      for (std::size_t k = 1; k < rows.size(); ++k) into[std::stoul(rows[k][0])] = rows[k];
    }
  }

  for (std::size_t i = 0; i < seasons.size(); ++i) {
    SCOPED_TRACE("season " + std::to_string(i));
    const auto& s = seasons[i];
    ASSERT_EQ(tac_rows[i].size(), 11u);
    ASSERT_EQ(shortest_rows[i].size(), 11u);
    if (i < 2 || i % 10 == 0) {
      const std::string dir = "run" + std::to_string(i);
      box.copy_example(s.constraints_dir, dir);
      std::string survey_file;
      for (const auto& v : s.survey) survey_file += v + "\n";
      box.write(dir + "/" + e2e::survey_file, survey_file);
      e2e::run_options there;
      there.cwd = dir;
      const auto tidra = box.run({"-nohess"}, there);
      const auto limits = tac_values(box.read(dir + "/TAC.out"));
      if (tidra.status == 0) {
        ASSERT_EQ(limits.size(), 9u);
        EXPECT_EQ(std::vector<std::string>(tac_rows[i].begin() + 1, tac_rows[i].end() - 1), limits);
        EXPECT_EQ(tac_rows[i].back(), "");
      } else {
        EXPECT_NE(tac_rows[i].back(), "") << tidra.err;
      }
      box.remove(dir);
    }

    tidra::constraints k;
    const auto cs =
        data_fields(e2e::read_file(e2e::examples_dir / s.constraints_dir / e2e::constraints_file));
    for (std::size_t j = 0; j < cs.size(); ++j)
      *tidra::constraint_field(k, tidra::constraint_names()[j]) = number(cs[j]);
    tidra::survey sv;
    for (std::size_t j = 0; j < s.survey.size(); ++j)
      *tidra::survey_field(sv, survey_columns[j]) = number(s.survey[j]);
    const auto ev = tidra::evaluate(k, sv);
    const auto& row = shortest_rows[i];
    if (!ev.ok) {
      EXPECT_NE(row.back(), "");
      continue;
    }
    const double expected[] = {ev.value.limits.TAC_s,  ev.value.limits.TAC1_a,    ev.value.limits.TAC2_a,
                               ev.value.limits.TAC3_a, ev.value.limits.TAC_add_a, ev.value.limits.TAB1,
                               ev.value.limits.TAB2,   ev.value.limits.TAB3,      ev.value.limits.TAB_add};
    for (std::size_t j = 0; j < 9; ++j) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(number(row[j + 1])), std::bit_cast<std::uint64_t>(expected[j]))
          << row[j + 1] << " against " << g17(expected[j]);
      EXPECT_EQ(digits17_rows[i][j + 1], g17(expected[j]));
    }
    EXPECT_EQ(row.back(), "");
    EXPECT_EQ(digits17_rows[i].back(), "");
  }
}

TEST_F(Batch, FailedRowsAmongGoodOnesLeaveEveryOtherRowItsOwnLimits) {
  // Rows that cannot be read as a season (a cell that is no number, a
  // short row) and seasons the procedure refuses (Bavg_a 0), scattered
  // among good ones over several hundred rows, with two constraints
  // overridden in some rows and left to the file (an empty cell) in
  // others: every good row has the library's limits for its own season,
  // bit for bit, and every failed row its own message, on one thread and
  // on several.
  tidra::constraints file;
  const auto cs = data_fields(box.read(e2e::constraints_file));
  for (std::size_t j = 0; j < cs.size(); ++j)
    *tidra::constraint_field(file, tidra::constraint_names()[j]) = number(cs[j]);
  const auto seasons = random_seasons(700, 3141);
  std::mt19937_64 rng(2718);
  const auto u = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::string csv = "sim," + survey_header + ",beta,Bavg_a\n";
  std::vector<std::string> expected;  // each row's output line
  tidra::evaluator library;
  for (std::size_t i = 0; i < seasons.size(); ++i) {
    const std::string row = std::to_string(i + 1);
    const std::string beta = i % 3 == 0 ? "" : g17(u(0.05, 0.3));
    const std::string bavg = i % 11 == 4 ? "0" : i % 5 == 0 ? "" : g17(u(500, 3000));
    if (i % 13 == 6) {
      std::string cells = csv_cells(seasons[i]);
      cells.replace(0, cells.find(','), "x");
      csv += row + "," + cells + "," + beta + "," + bavg + "\n";
      expected.push_back(row + "," + no_limits + ",\"row " + row +
                         ": column current_y: \"\"x\"\" is not a number\"");
      continue;
    }
    if (i % 17 == 9) {
      csv += row + ",26,1\n";
      expected.push_back(row + "," + no_limits + ",row " + row + ": 3 fields where the header has 15");
      continue;
    }
    csv += row + "," + csv_cells(seasons[i]) + "," + beta + "," + bavg + "\n";
    tidra::constraints c = file;
    if (!beta.empty()) c.beta = number(beta);
    if (!bavg.empty()) c.Bavg_a = number(bavg);
    tidra::survey s;
    for (std::size_t j = 0; j < survey_columns.size(); ++j)
      *tidra::survey_field(s, survey_columns[j]) = seasons[i][j];
    const tidra::limits_evaluation ev = library.limits(c, s);
    if (!ev.ok) {
      // The causes of this test's refusals have a comma: the cell is quoted.
      const std::string cause = "row " + row + ": " + tidra::error_cause(ev.failure.message);
      EXPECT_NE(cause.find(','), std::string::npos) << cause;
      expected.push_back(row + "," + no_limits + ",\"" + cause + "\"");
      continue;
    }
    std::string line = row;
    for (const auto& f : tidra::limit_fields) {
      char buf[32];
      line += "," + std::string(buf, std::to_chars(buf, buf + sizeof buf, ev.limits.*f.value).ptr);
    }
    expected.push_back(line + ",");
  }
  box.write("seasons.csv", csv);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const auto r = run_batch(box, {e2e::constraints_file, "seasons.csv", "--threads", threads});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    const auto lines = e2e::lines_of(r.out);
    ASSERT_EQ(lines.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 1], expected[i]);
  }
}

// ---------------------------------------------------------------- threads

TEST_F(Batch, TheOutputIsTheSameForAnyNumberOfThreads) {
  // Rows of every kind: good ones, failed ones (a zero divisor by an
  // override, a cell that is no number, a short row), empty lines and CRLF
  // line ends; in the last part also quoted keys with line ends in them,
  // after which every thread count reads the rest in order.
  const auto key = [](std::size_t i) {
    return i >= 40000 && i % 3 == 0 ? "s,\n" + std::to_string(i / 100) : std::to_string(i / 100);
  };
  std::string csv = "sim,year," + survey_header + ",Bavg_a\n";
  const auto seasons = random_seasons(50000, 7);
  for (std::size_t i = 0; i < seasons.size(); ++i) {
    csv += (i >= 40000 && i % 3 == 0 ? "\"" + key(i) + "\"" : key(i)) + "," + std::to_string(i % 100) + ",";
    if (i % 997 == 5)
      csv += "26,1";
    else if (i % 1499 == 7)
      csv += csv_cells(seasons[i]) + "x,";
    else
      csv += csv_cells(seasons[i]) + (i % 733 == 11 ? ",0" : ",");
    csv += i % 5 == 0 ? "\r\n" : "\n";
    if (i % 777 == 0) csv += "\n";
  }
  box.write("seasons.csv", csv);
  std::vector<e2e::run_result> runs;
  for (const char* threads : {"1", "2", "8"})
    runs.push_back(run_batch(box, {e2e::constraints_file, "seasons.csv", "--threads", threads}));
  for (const auto& r : runs) {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(runs[0].out == runs[1].out);
  EXPECT_TRUE(runs[0].out == runs[2].out);

  // In input order: every row's keys, and its own number in its error.
  const auto rows = parse_csv(runs[0].out);
  ASSERT_EQ(rows.size(), seasons.size() + 1);
  for (std::size_t i = 0; i < seasons.size(); ++i) {
    const auto& row = rows[i + 1];
    ASSERT_EQ(row.size(), 12u);
    ASSERT_EQ(row[0], key(i));
    ASSERT_EQ(row[1], std::to_string(i % 100));
    const bool bad = i % 997 == 5 || i % 1499 == 7 || i % 733 == 11;
    ASSERT_EQ(row.back().empty(), !bad) << row.back();
    if (bad) {
      ASSERT_EQ(row.back().rfind("row " + std::to_string(i + 1) + ": ", 0), 0u) << row.back();
    }
  }

  // --strict stops after the same row: the header, the rows before the
  // first failed one, and that one.
  std::size_t lines = 1;
  while (rows[lines].back().empty()) ++lines;
  std::size_t strict_end = 0;
  for (std::size_t k = 0; k <= lines; ++k) strict_end = runs[0].out.find('\n', strict_end) + 1;
  for (const char* threads : {"1", "8"}) {
    const auto r = run_batch(box, {e2e::constraints_file, "seasons.csv", "--threads", threads, "--strict"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, runs[0].out.substr(0, strict_end));
  }

  // A row of the most a row may hold (1 MiB) is read as any other, split in
  // place or in order; one byte more ends the run, naming the row, for any
  // number of threads.
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    const std::string long_key((1 << 20) - normal_survey.size() - 1 + extra, 'k');
    box.write("long.csv", "sim," + survey_header + "\n1," + normal_survey + "\n" + long_key + "," +
                              normal_survey + "\n3," + normal_survey + "\n");
    const auto alone =
        run_batch(box, {e2e::constraints_file, "long.csv", "--threads", "1", "--format", "tac"});
    if (extra == 0) {
      EXPECT_EQ(alone.status, 0) << alone.err;
      EXPECT_TRUE(alone.out == "sim," + limits_header + "\n1," + normal_limits + ",\n" + long_key + "," +
                                   normal_limits + ",\n3," + normal_limits + ",\n");
    } else {
      EXPECT_EQ(alone.status, 1);
      EXPECT_EQ(
          alone.err,
          "Error reading long.csv: row 2 is longer than 1048576 bytes (1 MiB), the most a row may hold\n");
    }
    for (const char* threads : {"2", "8"}) {
      const auto shared =
          run_batch(box, {e2e::constraints_file, "long.csv", "--threads", threads, "--format", "tac"});
      EXPECT_EQ(shared.status, alone.status) << threads;
      EXPECT_EQ(shared.err, alone.err) << threads;
      if (extra == 0) {
        EXPECT_TRUE(shared.out == alone.out) << threads;
      }
    }
  }
}

// The ways a CSV can reach tidra-batch: a named file, whose parts the
// workers read themselves (on 1 to 16 threads, so that on a small file the
// parts range over a few bytes each, most of them within one row), and
// standard input, read a part at a time, from a file and through a pipe.
struct way_of_reading {
  std::string what;
  std::string threads;
  enum { named, redirected, piped } from;
};

// Every thread count on a named file for a small file; for a large one a
// few, as many parts are cut from it either way.
std::vector<way_of_reading> every_way_of_reading(bool small) {
  std::vector<way_of_reading> ways;
  for (int t = 1; t <= 16; ++t)
    if (small || t <= 3 || t == 8 || t == 16)
      ways.push_back({"named file", std::to_string(t), way_of_reading::named});
  for (const char* t : {"1", "3", "8"}) {
    ways.push_back({"standard input from the file", t, way_of_reading::redirected});
    ways.push_back({"standard input through a pipe", t, way_of_reading::piped});
  }
  return ways;
}

// tidra-batch on `file` of the sandbox that way, with the example's
// constraints and `options`.
e2e::run_result run_way(const sandbox& box, const way_of_reading& way, const std::string& file,
                        const std::vector<std::string>& options) {
  std::vector<std::string> args{e2e::constraints_file, "--threads", way.threads};
  args.insert(args.end(), options.begin(), options.end());
  if (way.from == way_of_reading::named) {
    args.push_back(file);
    return run_batch(box, args);
  }
  std::string command = way.from == way_of_reading::piped ? "cat " + file + " | exec " : "exec ";
  command += batch_binary;
  for (const auto& a : args) command += " " + a;
  if (way.from == way_of_reading::redirected) command += " < " + file;
  e2e::run_options shell;
  shell.binary = "/bin/sh";
  auto r = box.run({"-c", command}, shell);
  EXPECT_FALSE(r.timed_out);
  return r;
}

// Runs `file` every way there is, and expects of each the output, the exit
// status and the message (naming its input) of the first: one thread on the
// named file, which is returned.
e2e::run_result expect_the_same_every_way(const sandbox& box, const std::string& file,
                                          const std::vector<std::string>& options = {}) {
  std::error_code not_regular;  // /dev/zero: taken as large
  const auto ways = every_way_of_reading(std::filesystem::file_size(box.path(file), not_regular) < 100000);
  const auto first = run_way(box, ways[0], file, options);
  std::string on_standard_input = first.err;
  for (std::size_t at = 0; (at = on_standard_input.find(file, at)) != std::string::npos;)
    on_standard_input.replace(at, file.size(), "standard input");
  for (std::size_t i = 1; i < ways.size(); ++i) {
    SCOPED_TRACE(ways[i].what + ", threads " + ways[i].threads);
    const auto r = run_way(box, ways[i], file, options);
    EXPECT_EQ(r.status, first.status);
    EXPECT_EQ(r.err, ways[i].from == way_of_reading::named ? first.err : on_standard_input);
    EXPECT_TRUE(r.out == first.out) << r.out.size() << " bytes against " << first.out.size();
  }
  return first;
}

// Quoted fields with line ends in them, so many that most places where a
// part could begin lie inside one, among failed rows, empty lines and CRLF
// line ends: every way of reading gives the same bytes, each row its own
// keys and its own number in its error, including after a part begun
// inside a quoted field is parsed again.
TEST_F(Batch, QuotedLineEndsAcrossThePartsGiveTheSameRowsEveryWay) {
  const auto key = [](std::size_t i) {
    return i % 3 == 0 ? std::to_string(i) : "k\n" + std::to_string(i) + "\r\n,\"x\"\n";
  };
  for (const std::size_t rows : {std::size_t{40}, std::size_t{12000}}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    const auto seasons = random_seasons(rows, 11);
    std::string csv = "sim,year," + survey_header + "\n";
    for (std::size_t i = 0; i < rows; ++i) {
      std::string k = key(i);
      if (i % 3 != 0) {
        std::string quoted = "\"";
        for (const char c : k) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        k = quoted + "\"";
      }
      csv += k + "," + std::to_string(i % 30) + ",";
      if (i % 13 == 4)
        csv += "26,1";
      else if (i % 17 == 9)
        csv += csv_cells(seasons[i]) + "x";
      else
        csv += csv_cells(seasons[i]);
      csv += i % 4 == 1 ? "\r\n" : "\n";
      if (i % 29 == 0) csv += "\n";
    }
    box.write("quoted.csv", csv);
    const auto first = expect_the_same_every_way(box, "quoted.csv");
    EXPECT_EQ(first.status, 2);
    EXPECT_EQ(first.err, "");
    const auto out = parse_csv(first.out);
    ASSERT_EQ(out.size(), rows + 1);
    for (std::size_t i = 0; i < rows; ++i) {
      ASSERT_EQ(out[i + 1][0], key(i));
      const bool bad = i % 13 == 4 || i % 17 == 9;
      ASSERT_EQ(out[i + 1].back().empty(), !bad) << out[i + 1].back();
      if (bad) {
        ASSERT_EQ(out[i + 1].back().rfind("row " + std::to_string(i + 1) + ": ", 0), 0u) << out[i + 1].back();
      }
    }
    // --strict stops after the first failed row (row 5), every way.
    const auto strict = expect_the_same_every_way(box, "quoted.csv", {"--strict"});
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(parse_csv(strict.out).size(), 6u);
  }
}

// A quote never closed, opened near the start, in the middle, or in the last
// row of a file of many parts, is named by the row it opened in, every way;
// the rows before it are written.
TEST_F(Batch, AQuoteNeverClosedIsNamedWhereverItOpens) {
  const std::string row = "1," + normal_survey + "\n";
  for (const std::size_t opens : {std::size_t{1}, std::size_t{2}, std::size_t{3000}, std::size_t{6000}}) {
    SCOPED_TRACE("opens in row " + std::to_string(opens));
    std::string csv = "sim," + survey_header + "\n";
    for (std::size_t i = 1; i <= 6000; ++i) csv += i == opens ? "\"" + row : row;
    box.write("open.csv", csv);
    const auto first = expect_the_same_every_way(box, "open.csv", {"--format", "tac"});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, "Error reading open.csv: row " + std::to_string(opens) +
                             ": the quote that opens a field there is never closed\n");
    std::string before = "sim," + limits_header + "\n";
    for (std::size_t i = 1; i < opens; ++i) before += "1," + normal_limits + ",\n";
    EXPECT_TRUE(first.out == before);
  }
}

// A quote never closed with more than the most a row may hold after it was
// named a row too long. The field is now followed to the end of the input
// (or to its closing quote), and a quote never closed is named at the row
// it opens in, every way of reading and in the co-process; a quoted field
// that does close after more than 1 MiB is a row too long, as before. The
// rows before it are written.
TEST_F(Batch, AQuoteNeverClosedBeforeMoreThanTheLongestRowIsNamedAsSuch) {
  const std::string header = "sim," + survey_header + "\n";
  const std::string row = "1," + normal_survey + "\n";
  std::string rows;  // more than 1 MiB of rows
  while (rows.size() <= (std::size_t{5} << 18)) rows += row;
  const std::size_t many = rows.size() / row.size();
  const std::string never_closed = ": the quote that opens a field there is never closed";
  const std::string too_long = " is longer than 1048576 bytes (1 MiB), the most a row may hold";
  const struct {
    const char* what;
    std::string csv;
    std::string message;  // after "Error reading FILE: "
    std::size_t rows_before;
  } cases[] = {
      {"opens in row 2", header + row + "\"" + row + rows, "row 2" + never_closed, 1},
      {"opens after many rows", header + rows + "\"" + row + rows,
       "row " + std::to_string(many + 1) + never_closed, many},
      {"doubled quotes and a quote among text keep it open",
       header + row + "\"a\"\"b\"c" + row + rows + "\"\"", "row 2" + never_closed, 1},
      {"in the header", "\"" + header + rows, "the header" + never_closed, 0},
      {"closes after 1 MiB", header + row + "\"" + row + rows + "\"," + normal_survey + "\n" + row,
       "row 2" + too_long, 1},
      {"closes with the input's last byte", header + row + "\"" + rows + "\"", "row 2" + too_long, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    box.write("open.csv", c.csv);
    const auto first = expect_the_same_every_way(box, "open.csv", {"--format", "tac"});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, "Error reading open.csv: " + c.message + "\n");
    std::string before =
        c.rows_before > 0 || c.message.rfind("row", 0) == 0 ? "sim," + limits_header + "\n" : "";
    for (std::size_t i = 0; i < c.rows_before; ++i) before += "1," + normal_limits + ",\n";
    EXPECT_TRUE(first.out == before) << first.out.size() << " bytes against " << before.size();
    const auto served = run_batch(box, {"--serve", e2e::constraints_file, "open.csv", "--format", "tac"});
    EXPECT_EQ(served.status, 1);
    EXPECT_EQ(served.err, first.err);
    EXPECT_TRUE(served.out == first.out);
  }
}

// A row of more than 1 MiB ends the run, naming it, after the rows before
// it, however it is read: split in place (also after many parts of rows, and
// with failed rows after it, which the workers may have begun), through
// libcsv after a quote, in a quoted field, or from a file that never ends a
// line (/dev/zero), every way of reading.
TEST_F(Batch, ARowLongerThanTheLimitEndsTheRunNamingIt) {
  const std::string header = "sim," + survey_header + "\n";
  const std::string row = "1," + normal_survey + "\n";
  const std::string mib(1 << 20, 'k');
  std::string rows_before, failed_after;
  for (int i = 0; i < 60000; ++i) {
    rows_before += row;
    failed_after += "1," + normal_survey + ",0\n";
  }
  const struct {
    const char* name;
    std::string text;  // empty: the CSV is a link to /dev/zero
    std::string row;
  } cases[] = {
      {"plain", header + row + mib + "," + normal_survey + "\n" + row, "row 2"},
      {"plain_between_many_rows", header + rows_before + mib + "," + normal_survey + "\n" + failed_after,
       "row 60001"},
      {"quoted_field", header + row + "\"" + mib + "\"," + normal_survey + "\n" + row, "row 2"},
      {"many_fields_after_a_quote",
       header + "\"1\"," + normal_survey + "\n" + row + "2," + normal_survey + std::string(1 << 19, ',') +
           std::string(1 << 19, ',') + "\n",
       "row 3"},
      {"header", "sim" + mib + "," + survey_header + "\n" + row, "the header row"},
      {"no_line_ends", "", "the header row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box.remove("long.csv");
    if (c.text.empty())
      std::filesystem::create_symlink("/dev/zero", box.path("long.csv"));
    else
      box.write("long.csv", c.text);
    const auto first = expect_the_same_every_way(box, "long.csv");
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, "Error reading long.csv: " + c.row +
                             " is longer than 1048576 bytes (1 MiB), the most a row may hold\n");
  }
}

// ------------------------------------------------------ faults of the run

// Whether the child `pid`, not yet reaped, has ended.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid == pid;
}

// Waits until the child `pid` holds `file` open; false when it ended first.
bool wait_until_open(pid_t pid, const std::filesystem::path& file) {
  const auto target = std::filesystem::canonical(file);
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  while (!has_ended(pid)) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec))
      if (std::filesystem::read_symlink(entry.path(), ec) == target) return true;
    std::this_thread::yield();
  }
  return false;
}

// `n` rows of the normal season, keyed by their numbers from 1.
std::string many_rows(std::size_t n) {
  std::string csv = "sim," + survey_header + "\n";
  for (std::size_t i = 1; i <= n; ++i) csv += std::to_string(i) + "," + normal_survey + "\n";
  return csv;
}

// A named CSV cut shorter while the run reads it: the workers, which read
// it at offsets up to the size it had when it was opened, asked for the
// bytes past the cut for ever. It ends as the cut file does, named or on
// standard input: the rows before the cut, the row cut in two failed, exit
// status 2. The cut is made while the run is stopped, just after it opened
// the file, three quarters into it.
TEST_F(Batch, ACsvCutShorterWhileTheRunReadsItEndsAtTheCut) {
  const std::string csv = many_rows(400000);
  // Within a row, after its key and its first input: "300001,26".
  const std::size_t row_begins = csv.find('\n', csv.size() * 3 / 4) + 1;
  const std::size_t cut = csv.find(',', csv.find(',', row_begins) + 1);
  const std::string key = csv.substr(row_begins, csv.find(',', row_begins) - row_begins);
  box.write("cut.csv", csv.substr(0, cut));
  const auto cut_first = run_batch(box, {e2e::constraints_file, "cut.csv", "--threads", "1"});
  ASSERT_EQ(cut_first.status, 2);
  ASSERT_EQ(cut_first.err, "");
  EXPECT_TRUE(e2e::ends_with(
      cut_first.out, "\n" + key + "," + no_limits + ",row " + key + ": 2 fields where the header has 13\n"));
  const auto on_standard_input =
      run_way(box, {"standard input", "4", way_of_reading::redirected}, "cut.csv", {});
  EXPECT_EQ(on_standard_input.status, 2);
  EXPECT_TRUE(on_standard_input.out == cut_first.out);
  for (const char* threads : {"1", "2", "4", "8", "15"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    box.write("seasons.csv", csv);
    e2e::run_options options;
    options.binary = batch_binary;
    options.timeout_seconds = 30;
    bool opened = false;
    const auto r =
        box.run_while({e2e::constraints_file, "seasons.csv", "--threads", threads}, options, [&](pid_t pid) {
          opened = wait_until_open(pid, box.path("seasons.csv"));
          ::kill(pid, SIGSTOP);
          std::filesystem::resize_file(box.path("seasons.csv"), cut);
          ::kill(pid, SIGCONT);
        });
    ASSERT_FALSE(r.timed_out) << "the run did not end";
    EXPECT_TRUE(opened);
    EXPECT_EQ(r.status, cut_first.status);
    EXPECT_EQ(r.err, cut_first.err);
    EXPECT_TRUE(r.out == cut_first.out) << r.out.size() << " bytes against " << cut_first.out.size();
  }
}

// A request to stop (SIGTERM, SIGINT) during a long run into a file killed
// it inside a write, leaving a row cut inside a number that a reader who
// ignores the exit status takes for a real one. The run now stops between
// two parts: the file holds whole rows, the same as the first lines of a
// run that was not interrupted, and the message says how many, with exit
// status 1. The signal is sent while the run is stopped (SIGSTOP), once it
// has written its first row, so that it surely comes during the run.
TEST_F(Batch, AnInterruptedRunLeavesWholeRowsAndSaysHowMany) {
  box.write("seasons.csv", many_rows(1000000));
  e2e::run_options shell;
  shell.binary = "/bin/sh";
  const auto into_file = [&](const char* threads) {
    return std::vector<std::string>{"-c",          "exec \"$0\" \"$@\" > out.csv",
                                    batch_binary,  e2e::constraints_file,
                                    "seasons.csv", "--threads",
                                    threads};
  };
  const auto whole = box.run(into_file("4"), shell);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string all = box.read("out.csv");
  const std::string header = all.substr(0, all.find('\n') + 1);
  for (const int sig : {SIGTERM, SIGINT}) {
    for (const char* threads : {"1", "4"}) {
      const std::string name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
      SCOPED_TRACE(name + ", threads " + threads);
      box.remove("out.csv");
      bool sent = false;
      const auto r = box.run_while(into_file(threads), shell, [&](pid_t pid) {
        const auto written = [&] {
          std::error_code ec;
          const auto size = std::filesystem::file_size(box.path("out.csv"), ec);
          return ec ? 0 : size;
        };
        while (!has_ended(pid) && written() <= header.size()) std::this_thread::yield();
        if (::kill(pid, SIGSTOP) != 0 || has_ended(pid)) return;
        sent = ::kill(pid, sig) == 0;
        ::kill(pid, SIGCONT);
      });
      ASSERT_TRUE(sent);
      EXPECT_EQ(r.status, 1);
      const std::string out = box.read("out.csv");
      const auto lines = e2e::lines_of(out);
      ASSERT_GT(lines.size(), 1u);
      EXPECT_LT(out.size(), all.size());
      EXPECT_TRUE(e2e::ends_with(out, "\n"));
      EXPECT_TRUE(all.compare(0, out.size(), out) == 0) << "the output is no prefix of whole rows";
      EXPECT_EQ(r.err, "Error: the run was interrupted (" + name +
                           "): the output holds the header and the first " +
                           std::to_string(lines.size() - 1) + " rows, each whole\n");
    }
  }
}

// ---------------------------------------------------- standard input, serve

TEST_F(Batch, ReadsStandardInputWhenTheCsvIsADashOrAbsent) {
  const std::string csv = "sim," + survey_header + "\n1," + normal_survey + "\n2," + normal_survey + "\n";
  const auto from_file = run_on(csv);
  ASSERT_EQ(from_file.status, 0);
  for (const bool dash : {true, false}) {
    std::vector<std::string> args{e2e::constraints_file};
    if (dash) args.push_back("-");
    args.insert(args.end(), {"--format", "tac"});
    conversation c(box, args);
    c.write(csv);
    c.close_input();
    EXPECT_EQ(c.read_rest(), from_file.out);
    EXPECT_EQ(c.wait(), 0);
  }
}

TEST_F(Batch, ServeAnswersEachRecordBeforeTheNextIsWritten) {
  conversation c(box, {"--serve", e2e::constraints_file, "--format", "tac"});
  c.write("sim," + survey_header + "\r\n");
  EXPECT_EQ(c.read_line(), "sim," + limits_header);
  c.write("1," + normal_survey + "\r\n");
  EXPECT_EQ(c.read_line(), "1," + normal_limits + ",");
  c.write("\"two\nlines\",26,1500,2100,320,20,15,1.5,280,400,5,0.12,abc\n");
  EXPECT_EQ(c.read_line(), "\"two");
  EXPECT_EQ(c.read_line(), "lines\"," + no_limits + ",\"row 2: column r_com: \"\"abc\"\" is not a number\"");
  c.write("3,");
  EXPECT_EQ(c.read_line(200), std::nullopt);  // half a record is not answered
  c.write(normal_survey + "\n");
  EXPECT_EQ(c.read_line(), "3," + normal_limits + ",");
  c.close_input();
  EXPECT_EQ(c.read_rest(), "");
  EXPECT_EQ(c.wait(), 2);
  EXPECT_EQ(c.error_output(), "");
}

// The co-process answers as before with the handler of the requests to
// stop; one that comes while it waits for the driver's next line ends the
// run at once, after the answers written, with exit status 1.
TEST_F(Batch, ServeStopsOnARequestWhileItWaitsForALine) {
  for (const int sig : {SIGTERM, SIGINT}) {
    conversation c(box, {"--serve", e2e::constraints_file, "--format", "tac"});
    c.write("sim," + survey_header + "\n1," + normal_survey + "\n");
    EXPECT_EQ(c.read_line(), "sim," + limits_header);
    EXPECT_EQ(c.read_line(), "1," + normal_limits + ",");
    c.write("2,");  // half a line: the co-process waits for the rest
    ::kill(c.pid(), sig);
    EXPECT_EQ(c.read_rest(), "");
    EXPECT_EQ(c.wait(), 1);
    EXPECT_EQ(c.error_output(), std::string("Error: the run was interrupted (") +
                                    (sig == SIGTERM ? "SIGTERM" : "SIGINT") +
                                    "): the output holds the header and the first 1 row, each whole\n");
  }
}

TEST_F(Batch, ServeWithABadHeaderEndsTheRun) {
  conversation c(box, {"--serve", e2e::constraints_file});
  c.write("sim,current_y\n");
  EXPECT_EQ(c.read_rest(), "");
  EXPECT_EQ(c.wait(), 1);
  EXPECT_EQ(
      c.error_output(),
      "Error: the header of standard input has no columns Bobs_s, Bobs_a, NRecobs_a, NRecobs_s, C_a0, t, "
      "TAC_s_lastyear, TAC_a_lastyear, C_a1, r_sur, r_com; it must name all 12 survey inputs\n");
}

TEST_F(Batch, ServeStrictStopsAtTheFirstFailedRow) {
  conversation c(box, {"--serve", "--strict", e2e::constraints_file, "--format", "tac"});
  c.write(survey_header + "\n" + normal_survey + "\n");
  EXPECT_EQ(c.read_line(), limits_header);
  EXPECT_EQ(c.read_line(), normal_limits + ",");
  c.write("26\n");
  EXPECT_EQ(c.read_line(), no_limits + ",row 2: 1 field where the header has 12");
  EXPECT_EQ(c.wait(), 2);
}

}  // namespace

namespace {

// With the cap TAB_ads on the final TAB's increment, TAB_add is the
// difference of two sums, TAB3 = TAB2 + TAB_ads and TAB2: in full precision
// it can lie above TAB_ads in its last digits, as the README says. Here
// lambda = r_y = (0.3 + 0.3) × 0.5, TAC1_a 262.5, TAC2_a 362.5 (the
// normal season's) and TAB_rh 9.3 give TAB2 = 118.05 to six digits.
TEST(BatchNumbers, TheAdditionalSeasonTabIsTheDifferenceOfTheTwoTabsAndCanExceedTabAdsInItsLastDigits) {
  sandbox box;
  box.copy_example();
  box.write("in.csv", survey_header + ",TAB_rh\n26,1500,2100,320,20,15,1.5,280,400,5,0.3,0.3,9.3\n");
  const double lambda = (0.3 + 0.3) * 0.5;
  const double tab2 = (lambda * 262.5 + lambda * (362.5 - 262.5)) + 9.3;
  const double tab_add = (tab2 + 10) - tab2;
  ASSERT_GT(tab_add, 10.0);
  char buf[40];
  const auto end = std::to_chars(buf, buf + sizeof buf, tab_add).ptr;
  const auto shortest = run_batch(box, {"TIDRA_Constraints.dat", "in.csv"});
  ASSERT_EQ(shortest.status, 0) << shortest.err;
  const auto rows = parse_csv(shortest.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][8], std::string(buf, end));
  EXPECT_EQ(rows[1][8], "10.000000000000014");
  const auto tac = run_batch(box, {"--format", "tac", "TIDRA_Constraints.dat", "in.csv"});
  EXPECT_EQ(parse_csv(tac.out)[1][8], "10");
}

}  // namespace
