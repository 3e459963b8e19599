// The floor of tidra-batch: a minimal single-threaded batch with the same
// output, byte for byte, for a CSV of plain numbers. It reads the CSV in
// 1 MiB pieces, finds line ends and commas with memchr, reads each number
// with std::from_chars, evaluates the four rules in plain doubles and writes
// the limits with std::to_chars (the shortest form that reads back exactly),
// the key columns as they stand and an empty error cell.
//
// A column named after a constraint overrides it for its row. Nothing more:
// no quotes, no blanks around numbers, no empty cells, no error cells. It stops with status 1 on anything
// else, and on a season that tidra stops on.
//
// usage: tidra_floor_batch CONSTRAINTS_FILE SURVEY_CSV  (output on standard output)
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plain_inputs.h"
#include "plain_rules.h"

namespace {

constexpr std::size_t piece = 1 << 20;

[[noreturn]] void refuse(const char* why) {
  std::fprintf(stderr, "tidra_floor_batch: %s\n", why);
  std::exit(1);
}

class output {
 public:
  output() : buf_(piece + 4096) {}
  ~output() { flush(); }
  char* room() {
    if (at_ > piece) flush();
    return buf_.data() + at_;
  }
  void advance(char* p) { at_ = static_cast<std::size_t>(p - buf_.data()); }
  void flush() {
    for (std::size_t done = 0; done < at_;) {
      const ssize_t n = ::write(STDOUT_FILENO, buf_.data() + done, at_ - done);
      if (n <= 0) refuse("cannot write the output");
      done += static_cast<std::size_t>(n);
    }
    at_ = 0;
  }

 private:
  std::vector<char> buf_;
  std::size_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) refuse("usage: tidra_floor_batch CONSTRAINTS_FILE SURVEY_CSV");
  static const char* const names[38] = {
      "current_y", "Bobs_s",         "Bobs_a",         "NRecobs_a", "NRecobs_s", "C_a0",
      "t",         "TAC_s_lastyear", "TAC_a_lastyear", "C_a1",      "r_sur",     "r_com",
      "min_s",     "max_s",          "min_a",          "max_a",     "tier_s",    "tier_a",
      "maxred_s",  "maxred_a",       "maxinc1_a",      "maxinc2_a", "EC_s",      "EC_a",
      "Bstar",     "beta",           "alpha",          "alpha_ad",  "delta",     "q",
      "p",         "TAB_rh",         "TAB_ads",        "Bavg_a",    "NRecavg_a", "avgwc_a0",
      "avgw_a[1]", "avgw_a[2]"};
  double kv[26];
  if (!plain_read_numbers(argv[1], kv, 26)) refuse("cannot read the constraints");
  plain_constraints k;
  std::memcpy(&k, kv, sizeof k);

  const int fd = ::open(argv[2], O_RDONLY);
  if (fd < 0) refuse("cannot open the CSV");
  std::vector<char> buf(2 * piece);
  std::size_t held = 0;
  auto fill = [&](std::size_t keep_from) {
    std::memmove(buf.data(), buf.data() + keep_from, held - keep_from);
    held -= keep_from;
    if (buf.size() - held < piece) buf.resize(held + piece);
    const ssize_t n = ::read(fd, buf.data() + held, piece);
    if (n < 0) refuse("cannot read the CSV");
    held += static_cast<std::size_t>(n);
    return n > 0;
  };

  // The header: where each survey input stands; any other column is a key.
  std::vector<int> slot;  // per column: the survey input or constraint, or -1 for a key
  bool overrides = false;
  output out;
  std::size_t at = 0;
  {
    const char* nl;
    while ((nl = static_cast<const char*>(std::memchr(buf.data(), '\n', held))) == nullptr)
      if (!fill(0)) refuse("no header");
    const std::string_view header(buf.data(), static_cast<std::size_t>(nl - buf.data()));
    std::string line;
    for (std::size_t b = 0;;) {
      const std::size_t e = std::min(header.find(',', b), header.size());
      const std::string_view name = header.substr(b, e - b);
      int which = -1;
      for (int i = 0; i < 38; ++i)
        if (name == names[i]) which = i;
      slot.push_back(which);
      overrides = overrides || which >= 12;
      if (which < 0) line.append(name).append(",");
      if (e == header.size()) break;
      b = e + 1;
    }
    line += "TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add,error\n";
    char* p = out.room();
    std::memcpy(p, line.data(), line.size());
    out.advance(p + line.size());
    at = header.size() + 1;
  }

  double sv[38];  // the survey inputs, then the constraints
  std::memcpy(sv + 12, kv, sizeof kv);
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(buf.data() + at, '\n', held - at));
    if (nl == nullptr) {
      if (fill(at)) {
        at = 0;
        continue;
      }
      if (held != 0) refuse("a last line without its line end");
      break;
    }
    const char* c = buf.data() + at;
    char* p = out.room();
    for (const int which : slot) {
      if (c > nl) refuse("a row with fewer fields than the header");
      const char* comma = static_cast<const char*>(std::memchr(c, ',', static_cast<std::size_t>(nl - c)));
      const char* end = comma ? comma : nl;
      if (which < 0) {
        std::memcpy(p, c, static_cast<std::size_t>(end - c));
        p += end - c;
        *p++ = ',';
      } else if (std::from_chars(c, end, sv[which]).ptr != end) {
        refuse("a cell that is not a plain number");
      }
      c = end + 1;
    }
    if (c != nl + 1) refuse("a row with more fields than the header");
    plain_survey s;
    std::memcpy(&s, sv, sizeof s);
    if (overrides) std::memcpy(&k, sv + 12, sizeof k);
    plain_limits lim;
    if (!plain_rules(&k, &s, &lim, nullptr)) refuse("a season that tidra stops on");
    const double* v = &lim.TAC_s;
    for (int i = 0; i < 9; ++i) {
      p = std::to_chars(p, p + 32, v[i]).ptr;
      *p++ = ',';
    }
    *p++ = '\n';
    out.advance(p);
    at = static_cast<std::size_t>(nl - buf.data()) + 1;
  }
  ::close(fd);
  return 0;
}
