// The round trip of one record through the co-process (`tidra-batch
// --serve`) against its floor, a co-process that only echoes each line as
// it comes (this program with --echo), taken in turn, round after round;
// and against one `tidra` process per call (the survey file written, the
// run, "TAC.out" read back). All measured in this one run.
//
// usage: tidra_coprocess_bench TIDRA_BATCH TIDRA CONSTRAINTS_FILE [RECORDS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The twelve names after sim and year stand in the order of season::v, so a change of order here
// must be made in random_season too.
const char* survey_header =
    "sim,year,current_y,Bobs_s,Bobs_a,NRecobs_a,NRecobs_s,C_a0,t,TAC_s_lastyear,TAC_a_lastyear,C_a1,r_sur,r_"
    "com\n";

// The same twelve values serve both measurements: as cells of a CSV row and as lines of the survey
// file.
struct season {
  double v[12];
};

// A braced list is evaluated from left to right, so the draws come in column order and one seed
// gives the same seasons again.
season random_season(std::mt19937_64& gen) {
  auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  return {{26, u(0, 5000), u(0, 5000), u(0, 1000), u(0, 50), u(0, 50), u(0, 6), u(0, 600), u(0, 600),
           u(0, 20), u(0, 0.3), u(0, 0.3)}};
}

std::string csv_line(const season& s) {
  std::string line = "1,26";
  char buf[32];
  for (double x : s.v) {
    // Seventeen significant digits let a double read back exactly; with comma, sign, point and
    // exponent the text still fits the 32 bytes.
    std::snprintf(buf, sizeof buf, ",%.17g", x);
    line += buf;
  }
  return line + "\n";
}

// A pipe may take only part of the text, so the rest is offered again until all is written.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) std::exit(2);
    done += static_cast<std::size_t>(n);
  }
}

// Reads up to and including the next line end.
void read_line(int fd, std::string& pending) {
  char buf[4096];
  for (;;) {
    // Text already held is searched before reading, since a read with no answer outstanding would
    // block for good.
    const auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      pending.erase(0, nl + 1);
      return;
    }
    const auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) std::exit(3);
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

// The floor's co-process: each line back as soon as it is whole.
int echo() {
  std::string pending;
  char buf[4096];
  for (;;) {
    const auto n = ::read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    pending.append(buf, static_cast<std::size_t>(n));
    // Searching from the back sends all whole lines in one write and keeps an unfinished tail for
    // the next read.
    const auto nl = pending.rfind('\n');
    if (nl == std::string::npos) continue;
    write_all(1, pending.substr(0, nl + 1));
    pending.erase(0, nl + 1);
  }
}

// The round trip through the co-process that `argv` starts.
double coprocess_seconds(const std::vector<const char*>& argv, int records, std::mt19937_64& gen) {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::exit(2);
  const pid_t pid = ::fork();
  // The child must drop its copy of to_child's write end, or its standard input would never reach
  // end of file and the waitpid below would hang.
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    std::vector<const char*> args = argv;
    args.push_back(nullptr);
    ::execv(args[0], const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::string pending;
  write_all(to_child[1], survey_header);
  // The answer to the header shows that the child is up, so starting it stays outside the clock.
  read_line(from_child[0], pending);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < records; ++i) {
    write_all(to_child[1], csv_line(random_season(gen)));
    read_line(from_child[0], pending);
  }
  const auto end = std::chrono::steady_clock::now();
  ::close(to_child[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration<double>(end - start).count() / records;
}

// Each timed call covers writing the survey, starting and awaiting the process, and reading its
// output; the constraints are copied once, beforehand.
double process_seconds(const char* tidra, const char* constraints, int calls, std::mt19937_64& gen) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tidra-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(constraints, dir / "TIDRA_Constraints.dat", fs::copy_options::overwrite_existing);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    {
      // The inner block closes the stream, so the survey is complete on disk before the child
      // starts.
      std::ofstream survey(dir / "TIDRA_Survey.dat");
      const season s = random_season(gen);
      survey.precision(17);
      for (double x : s.v) survey << x << "\n";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execl(tidra, tidra, "-nohess", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream limits(dir / "TAC.out");
    std::string all((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
    if (all.empty()) {
      std::fprintf(stderr, "tidra wrote no limits in %s (status %d)\n", dir.c_str(), status);
      std::exit(4);
    }
  }
  const auto end = std::chrono::steady_clock::now();
  fs::remove_all(dir);
  return std::chrono::duration<double>(end - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  // This must precede the count of arguments, which would refuse a lone --echo.
  if (argc == 2 && std::string(argv[1]) == "--echo") return echo();
  if (argc < 4) {
    std::fputs("usage: tidra_coprocess_bench TIDRA_BATCH TIDRA CONSTRAINTS_FILE [RECORDS]\n", stderr);
    return 2;
  }
  const int records = argc > 4 ? std::atoi(argv[4]) : 20000;
  std::mt19937_64 gen(2026);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<double> trips, echoes;
  // By default each round sends 20000 / 9 + 1 = 2223 records; the added one keeps the divisor
  // above zero for small counts.
  for (int round = 0; round < 9; ++round) {
    trips.push_back(coprocess_seconds({argv[1], "--serve", argv[3]}, records / 9 + 1, gen));
    echoes.push_back(coprocess_seconds({self.c_str(), "--echo"}, records / 9 + 1, gen));
  }
  // The vector is taken by value, so sorting leaves the caller's order alone; of nine rounds,
  // index 4 is the middle one.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double trip = median(trips), floor = median(echoes);
  // The runs change directory: the program by its absolute path.
  const std::string tidra = std::filesystem::absolute(argv[2]).string();
  const double call = process_seconds(tidra.c_str(), argv[3], 200, gen);
  std::printf(
      "co-process round trip:      %8.1f us per record, %.2fx its floor (an echo co-process, %.1f us)\n",
      trip * 1e6, trip / floor, floor * 1e6);
  std::printf("one tidra process per call: %8.1f us per record\n", call * 1e6);
  // The aim is only printed: a ratio below 100 still exits with 0.
  std::printf("co-process / process per call: %.0fx faster (aim: at least 100x)\n", call / trip);
  return 0;
}
