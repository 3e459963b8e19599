#include "batch/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "batch/csv_reader.h"
#include "batch/csv_writer.h"
#include "batch/rows.h"
#include "tidra/season_files.h"

namespace batch {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw run_failure(std::string("Error writing the output: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_all(int fd, const std::vector<std::string_view>& pieces) {
  // A few system calls for a chunk's many blocks.
  constexpr std::size_t most = 512;
  std::vector<iovec> io;
  for (std::size_t at = 0; at < pieces.size();) {
    io.clear();
    for (; at < pieces.size() && io.size() < most; ++at)
      if (!pieces[at].empty()) io.push_back(iovec{const_cast<char*>(pieces[at].data()), pieces[at].size()});
    std::size_t first = 0;
    while (first < io.size()) {
      const ssize_t n = ::writev(fd, io.data() + first, static_cast<int>(io.size() - first));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw run_failure(std::string("Error writing the output: ") + std::strerror(errno));
      }
      // Past the pieces written whole, into the one cut short.
      auto left = static_cast<std::size_t>(n);
      while (first < io.size() && left >= io[first].iov_len) left -= io[first++].iov_len;
      if (first < io.size()) {
        io[first].iov_base = static_cast<char*>(io[first].iov_base) + left;
        io[first].iov_len -= left;
      }
    }
  }
}

namespace {

constexpr std::size_t block_rows = 64;        // rows a worker evaluates at a time
constexpr std::size_t pieces_per_worker = 8;  // pieces of a chunk a worker splits and evaluates, about
constexpr std::size_t read_size = 1 << 18;

// The survey CSV: a named file or standard input, read in large pieces
// (a read returns what a pipe holds, so a co-process sees each line when it
// comes).
class input_file {
 public:
  explicit input_file(const std::string& path) {
    if (path == "-") {
      fd_ = STDIN_FILENO;
      name_ = "standard input";
      size_ = regular_size(fd_);
      return;
    }
    name_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw run_failure("Error: cannot open " + path + ": " + std::strerror(errno));
    owned_ = true;
    size_ = regular_size(fd_);
  }
  // The bytes a regular file held from where reading started; 0 when the
  // size is not known (a pipe, a terminal).
  std::uint64_t size() const { return size_; }
  std::uint64_t bytes_read() const { return bytes_read_; }
  ~input_file() {
    if (owned_) ::close(fd_);
  }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  const std::string& name() const { return name_; }

  // Up to `size` bytes; 0 at the end of the input, and ever after (a
  // terminal is not asked twice).
  std::size_t read(char* buf, std::size_t size) {
    while (!ended_) {
      const ssize_t n = ::read(fd_, buf, size);
      if (n > 0) {
        bytes_read_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (n == 0)
        ended_ = true;
      else if (errno != EINTR)
        throw run_failure("Error reading " + name_ + ": " + std::strerror(errno));
    }
    return 0;
  }
  bool ended() const { return ended_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool ended_ = false;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t size_ = 0;
  std::string name_;

  static std::uint64_t regular_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const off_t from = at > 0 && at <= st.st_size ? at : 0;
    return static_cast<std::uint64_t>(st.st_size - from);
  }
};

// The records of the input, as they are asked for: parsed here, one after
// the other; or, after the header, as whole lines that workers parse apart.
class record_source {
 public:
  explicit record_source(input_file& in) : in_(in), buffer_(read_size) {}

  const std::string& name() const { return in_.name(); }
  bool ended() const { return ended_; }
  bool has_header() const { return reader_.has_header(); }
  const std::vector<std::string>& header() const { return reader_.header(); }
  void keep_blank_lines() { reader_.keep_blank_lines(); }

  // Reads line by line until the header is in. Each of these leaves `into`
  // with complete records only.
  void read_header(record_store& into) {
    while (!reader_.has_header() && !ended_) {
      if (held_ == taken_) pull(into);
      if (ended_) break;
      const char* const begin = buffer_.data() + taken_;
      const auto* line_end = static_cast<const char*>(std::memchr(begin, '\n', held_ - taken_));
      const std::size_t n = line_end ? static_cast<std::size_t>(line_end - begin) + 1 : held_ - taken_;
      // The line that completes the header ends with it when no carriage
      // return (but one just before its line end) could end a record first.
      const std::string_view text(begin, line_end ? n - 1 : n);
      const std::size_t cr = text.find('\r');
      lines_follow_ = line_end != nullptr && (cr == std::string_view::npos || cr + 1 == text.size());
      feed(into, n);
    }
    reader_.detach(into);
  }
  // Reads until `into` holds at least `want` records or the input ends.
  void fill(record_store& into, std::size_t want) {
    while (into.size() < want && !ended_) {
      if (held_ == taken_) pull(into);
      if (!ended_) feed(into, std::min<std::size_t>(held_ - taken_, 16384));
    }
    reader_.detach(into);
  }
  // Reads once, whatever the input holds now, and takes all of it.
  void read_available(record_store& into) {
    if (!ended_ && held_ == taken_) pull(into);
    if (!ended_) feed(into, held_ - taken_);
    reader_.detach(into);
  }

  // After the header: whether the bytes that follow begin a line, so that
  // they can be taken as whole lines.
  bool lines_follow() const { return lines_follow_ && !ended_; }

  enum class lines_taken {
    lines,       // `raw` holds whole lines, without a quote when asked: any line end ends a record
    none,        // the input has ended
    sequential,  // the bytes must be parsed in order: see parse_in_order
  };
  // About `want` bytes of whole lines (the last line may lack its line end
  // at the end of the input). Without `find_quotes`, `raw` may hold a quote
  // even when the lines are taken: the caller looks for it.
  lines_taken take_lines(std::string& raw, std::size_t want, bool find_quotes = true) {
    raw.assign(carry_);
    carry_.clear();
    raw.append(buffer_.data() + taken_, held_ - taken_);
    taken_ = held_;
    while (raw.size() < want && !in_.ended()) {
      const std::size_t old = raw.size();
      raw.resize(old + read_size);
      raw.resize(old + in_.read(raw.data() + old, read_size));
    }
    if (raw.empty()) return lines_taken::none;
    if (!in_.ended()) {
      const std::size_t last = raw.rfind('\n');
      if (last == std::string::npos) return lines_taken::sequential;
      carry_.assign(raw, last + 1);
      raw.resize(last + 1);
    }
    if (find_quotes && raw.find('"') != std::string::npos) return lines_taken::sequential;
    return lines_taken::lines;
  }
  // Parses `raw`, then `more` (lines taken after it), and the rest of a line
  // cut off after them in order, as the records after row `rows_before`;
  // from now on all is parsed in order.
  void parse_in_order(std::string_view raw, std::string_view more, std::uint64_t rows_before,
                      record_store& into) {
    reader_.number_rows_after(rows_before);
    feed_bytes(raw, into);
    feed_bytes(more, into);
    feed_bytes(carry_, into);
    carry_.clear();
    reader_.detach(into);
  }

 private:
  void pull(record_store& into) {
    held_ = in_.read(buffer_.data(), buffer_.size());
    taken_ = 0;
    if (held_ == 0) {
      try {
        reader_.finish(into);
      } catch (const std::runtime_error& e) {
        throw run_failure("Error reading " + in_.name() + ": " + e.what());
      }
      ended_ = true;
    }
  }
  void feed(record_store& into, std::size_t n) {
    feed_bytes(std::string_view(buffer_.data() + taken_, n), into);
    taken_ += n;
  }
  void feed_bytes(std::string_view bytes, record_store& into) {
    try {
      reader_.feed(bytes, into);
    } catch (const std::runtime_error& e) {
      throw run_failure("Error reading " + in_.name() + ": " + e.what());
    }
  }

  input_file& in_;
  csv_reader reader_;
  std::vector<char> buffer_;
  std::size_t held_ = 0;
  std::size_t taken_ = 0;
  bool ended_ = false;
  bool lines_follow_ = false;
  std::string carry_;  // the start of a line cut off after the last whole line taken
};

// A run of records for one worker, with the output lines it gives and where
// each line ends. Each on cache lines of its own: workers fill neighbouring
// blocks at the same time.
struct alignas(64) block {
  std::size_t store = 0, begin = 0, end = 0;
  std::uint64_t rows_before = 0;  // rows of the input before the store's; 0 when its records carry their own
  std::string text;
  std::vector<std::size_t> line_ends;
  std::size_t first_failure = 0;  // the index of the first failed row; line_ends.size() when none
};

// Records to evaluate: in one store (parsed in order) or in one store per
// piece of `raw` (parsed by the workers), cut into blocks in input order.
struct chunk {
  std::string raw;
  std::vector<std::string_view> pieces;
  std::vector<record_store> stores;
  std::vector<block> blocks;
  std::size_t block_count = 0;
  std::uint64_t rows = 0;

  // For pieces split in place by the workers: the rows of the input before
  // the chunk's, once the chunk before is split (not_split until then;
  // in_order when a quote before it leaves its rows to be parsed in order,
  // or the run ends first),
  // and per piece its rows once split (not_split until then; in_order when
  // it holds a quote, so that it and all after it are parsed in order).
  static constexpr std::uint64_t not_split = ~std::uint64_t{0};
  static constexpr std::uint64_t in_order = not_split - 1;
  std::atomic<std::uint64_t> rows_before_chunk{0};
  std::unique_ptr<std::atomic<std::uint64_t>[]> piece_rows;

  // Blocks over the stores, whose records are the rows after `rows_before`.
  // The records of a store parsed in order carry their own row numbers.
  // A row split in place that is too long ends the run, naming the row and
  // `source`, as one parsed in order does.
  void make_blocks(std::size_t store_count, std::uint64_t rows_before, bool numbered,
                   const std::string& source = {}) {
    block_count = 0;
    rows = 0;
    for (std::size_t s = 0; s < store_count; ++s) {
      if (!numbered && stores[s].long_row() != 0)
        throw run_failure("Error reading " + source + ": " +
                          long_row_message(rows_before + rows + stores[s].long_row()));
      for (std::size_t begin = 0; begin < stores[s].size(); begin += block_rows) {
        if (blocks.size() == block_count) blocks.emplace_back();
        block& b = blocks[block_count++];
        b.store = s;
        b.begin = begin;
        b.end = std::min(begin + block_rows, stores[s].size());
        b.rows_before = numbered ? 0 : rows_before + rows;
      }
      rows += stores[s].size();
    }
  }
};

void process_block(chunk& c, block& b, row_processor& rows) {
  b.text.clear();
  b.line_ends.clear();
  b.first_failure = b.end - b.begin;
  const record_store& store = c.stores[b.store];
  for (std::size_t i = b.begin; i < b.end; ++i) {
    const record_store::record& r = store[i];
    const bool ok = rows.process(store, r, b.rows_before + r.row, b.text);
    if (!ok && b.first_failure == b.end - b.begin) b.first_failure = i - b.begin;
    b.line_ends.push_back(b.text.size());
  }
}

// The rows of the input before piece `p` of `c`, once the pieces before it
// are split; none when one of them is parsed in order (and so is `p`).
std::optional<std::uint64_t> rows_before_piece(const chunk& c, std::size_t p) {
  c.rows_before_chunk.wait(chunk::not_split, std::memory_order_acquire);
  std::uint64_t before = c.rows_before_chunk.load(std::memory_order_acquire);
  if (before == chunk::in_order) return std::nullopt;
  for (std::size_t q = 0; q < p; ++q) {
    c.piece_rows[q].wait(chunk::not_split, std::memory_order_acquire);
    const std::uint64_t n = c.piece_rows[q].load(std::memory_order_acquire);
    if (n == chunk::in_order) return std::nullopt;
    before += n;
  }
  return before;
}

// Piece `p` of `c` split in place and its rows evaluated into block `p`, in
// one task: the fields stay in the cache of the core that reads them. Its
// rows are numbered from those of the chunks and pieces before it, which
// other workers split meanwhile; only a failed row's line names its row, so a row is
// written on a guess of 0 rows before and written again once they are known,
// if it fails. A piece with a quote is left to be parsed in order.
void split_and_process(chunk& c, std::size_t p, row_processor& rows) {
  const std::string_view text = c.pieces[p];
  record_store& store = c.stores[p];
  std::uint64_t count = chunk::in_order;
  try {
    if (std::memchr(text.data(), '"', text.size()) == nullptr) {
      split_plain(text, store);
      count = store.size();
    }
  } catch (...) {
    c.piece_rows[p].store(chunk::in_order, std::memory_order_release);
    c.piece_rows[p].notify_all();
    throw;
  }
  c.piece_rows[p].store(count, std::memory_order_release);
  c.piece_rows[p].notify_all();
  if (count == chunk::in_order) return;
  block& b = c.blocks[p];
  b.store = p;
  b.begin = 0;
  b.end = store.size();
  b.text.clear();
  b.line_ends.clear();
  b.first_failure = b.end;
  std::optional<std::uint64_t> before;
  if (const std::uint64_t known = c.rows_before_chunk.load(std::memory_order_acquire);
      p == 0 && known != chunk::not_split && known != chunk::in_order)
    before = known;
  for (std::size_t i = 0; i < b.end; ++i) {
    const record_store::record& r = store[i];
    const std::size_t line = b.text.size();
    bool ok = rows.process(store, r, before.value_or(0) + r.row, b.text);
    if (!ok && !before) {
      before = rows_before_piece(c, p);
      if (!before) return;  // parsed in order, after a quote before it
      b.text.resize(line);
      ok = rows.process(store, r, *before + r.row, b.text);
    }
    if (!ok && b.first_failure == b.end) b.first_failure = i;
    b.line_ends.push_back(b.text.size());
  }
  b.rows_before = before.value_or(0);
}

// Worker threads, each with its own row processor, taking the tasks of the
// jobs started in turn: the tasks of a job are taken once those of the job
// before it are, so that the workers go on to the next job while the last
// tasks of one end.
class worker_pool {
 public:
  using task = std::function<void(std::size_t worker, std::size_t task)>;

  explicit worker_pool(std::size_t workers) {
    for (std::size_t w = 0; w < workers; ++w) threads_.emplace_back([this, w] { work(w); });
  }
  // The tasks begun end; those not begun are dropped.
  ~worker_pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  // Starts tasks 0 .. count - 1 of `job` on the workers; returns the job's
  // number, to wait() for it.
  std::uint64_t start(std::size_t count, task job) {
    std::uint64_t number = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(job_state{std::move(job), count, 0, 0, nullptr});
      number = first_job_ + jobs_.size() - 1;
    }
    wake_.notify_all();
    return number;
  }
  // Waits for the tasks of job `number` and of the jobs before it, and
  // throws again the first failure of one of their tasks.
  void wait(std::uint64_t number) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] {
      for (std::size_t j = 0; j < jobs_.size() && first_job_ + j <= number; ++j)
        if (jobs_[j].finished != jobs_[j].count) return false;
      return true;
    });
    std::exception_ptr failed;
    for (; !jobs_.empty() && first_job_ <= number; ++first_job_) {
      if (!failed) failed = jobs_.front().failed;
      jobs_.pop_front();
    }
    if (failed) std::rethrow_exception(failed);
  }

 private:
  struct job_state {
    task run;
    std::size_t count = 0, taken = 0, finished = 0;
    std::exception_ptr failed;
  };

  job_state* open_job() {
    for (auto& j : jobs_)
      if (j.taken < j.count) return &j;
    return nullptr;
  }

  void work(std::size_t w) {
    job_state* job = nullptr;
    std::exception_ptr failure;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (job != nullptr) {
        if (failure && !job->failed) job->failed = failure;
        if (++job->finished == job->count) done_.notify_all();
        job = nullptr;
      }
      wake_.wait(lock, [&] { return stopping_ || (job = open_job()) != nullptr; });
      if (stopping_) return;
      const std::size_t t = job->taken++;
      lock.unlock();
      failure = nullptr;
      try {
        job->run(w, t);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool stopping_ = false;
  std::deque<job_state> jobs_;  // jobs not waited for, from job first_job_ on
  std::uint64_t first_job_ = 0;
};

// "\r1200000 rows done, 650000 rows a second, 43% of the input" on the
// error stream, four times a second, from one second into the run; the
// percentage is of the bytes read when the input's size is known. Once the
// run ends, the last line stays, with a line end.
class progress {
 public:
  progress(progress_mode mode, const input_file& in)
      : on_(mode == progress_mode::always ||
            (mode == progress_mode::terminal && ::isatty(STDERR_FILENO) == 1)),
        always_(mode == progress_mode::always),
        in_(in),
        size_(on_ ? in.size() : 0),
        start_(clock::now()),
        last_(start_) {}
  void update(std::uint64_t rows) {
    if (!on_) return;
    const auto now = clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    shown_ = true;
    show(rows, now, "");
  }
  void finish(std::uint64_t rows) {
    if (!shown_ && !always_) return;
    show(rows, clock::now(), "\n");
  }

 private:
  using clock = std::chrono::steady_clock;

  void show(std::uint64_t rows, clock::time_point now, const char* end) {
    char line[160];
    int n = std::snprintf(line, sizeof line, "\r%llu %s done", static_cast<unsigned long long>(rows),
                          rows == 1 ? "row" : "rows");
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds > 0 && n > 0)
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %.0f rows a second",
                         static_cast<double>(rows) / seconds);
    if (size_ > 0 && n > 0) {
      const std::uint64_t read = std::min(in_.bytes_read(), size_);
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", %llu%% of the input",
                         static_cast<unsigned long long>(read * 100 / size_));
    }
    // Blanks over the rest of a longer line shown before.
    const int width = std::max(n, width_);
    width_ = n;
    std::fprintf(stderr, "%s%*s%s", line, width - n, "", end);
    std::fflush(stderr);
  }

  bool on_;
  bool always_;
  const input_file& in_;
  std::uint64_t size_;
  bool shown_ = false;
  int width_ = 0;
  clock::time_point start_, last_;
};

// Writes the lines of a chunk in order. With `strict`, stops after the
// first failed row, and says so.
struct chunk_writer {
  chunk_writer(progress_mode mode, const input_file& in) : shown(mode, in) {}
  bool strict = false;
  bool any_failed = false;
  std::uint64_t rows = 0;
  progress shown;
  std::vector<std::string_view> pending;

  bool write(const chunk& c) {
    pending.clear();
    bool stopped = false;
    for (std::size_t i = 0; i < c.block_count && !stopped; ++i) {
      const block& b = c.blocks[i];
      const bool failed = b.first_failure < b.line_ends.size();
      any_failed = any_failed || failed;
      if (failed && strict) {
        pending.push_back(std::string_view(b.text).substr(0, b.line_ends[b.first_failure]));
        rows += b.first_failure + 1;
        stopped = true;
      } else {
        pending.push_back(b.text);
        rows += b.line_ends.size();
      }
    }
    write_all(STDOUT_FILENO, pending);
    shown.update(rows);
    return stopped;
  }
};

layout header_layout(const record_source& source, const output_options& options) {
  if (!source.has_header()) throw run_failure("Error: " + source.name() + " is empty: it has no header row");
  return read_layout(source.header(), source.name(), options);
}

int serve(record_source& source, const run_settings& settings, const tidra::constraints& constraints) {
  record_store records;
  while (!source.has_header() && !source.ended()) source.read_available(records);
  const layout l = header_layout(source, settings.output);
  write_all(STDOUT_FILENO, output_header(l, settings.output));
  row_processor rows(l, constraints, settings.output);
  bool any_failed = false;
  std::string line;
  for (;;) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      line.clear();
      const bool ok = rows.process(records, records[i], records[i].row, line);
      write_all(STDOUT_FILENO, line);
      any_failed = any_failed || !ok;
      if (!ok && settings.strict) return 2;
    }
    records.clear();
    if (source.ended()) break;
    source.read_available(records);
  }
  return any_failed ? 2 : 0;
}

// On one thread: read a chunk, evaluate it, write it. Whole lines without
// quotes are split in place while the input allows, then records are parsed
// in order.
void run_alone(record_source& source, chunk& c, std::size_t chunk_rows, row_processor& rows,
               chunk_writer& writer) {
  if (c.stores[0].empty() && source.lines_follow()) {
    std::uint64_t rows_before = 0;
    auto taken = source.take_lines(c.raw, 1 << 20);
    for (; taken == record_source::lines_taken::lines; taken = source.take_lines(c.raw, 1 << 20)) {
      split_plain(c.raw, c.stores[0]);
      c.make_blocks(1, rows_before, false, source.name());
      rows_before += c.rows;
      for (std::size_t b = 0; b < c.block_count; ++b) process_block(c, c.blocks[b], rows);
      if (writer.write(c)) return;
    }
    c.stores[0].clear();
    if (taken == record_source::lines_taken::none) return;
    // A quote, or a line longer than a chunk.
    source.parse_in_order(c.raw, {}, rows_before, c.stores[0]);
  }
  for (;;) {
    source.fill(c.stores[0], chunk_rows);
    c.make_blocks(1, 0, true);
    if (c.block_count == 0) return;
    for (std::size_t b = 0; b < c.block_count; ++b) process_block(c, c.blocks[b], rows);
    if (writer.write(c)) return;
    c.stores[0].clear();
  }
}

class parallel_run {
 public:
  parallel_run(record_source& source, std::vector<std::unique_ptr<row_processor>>& rows, chunk_writer& writer)
      : source_(source), rows_(rows), writer_(writer), pool_(rows.size()) {
    for (auto& c : chunks_) {
      c.stores.resize(pieces_per_worker * rows.size());
      c.blocks.resize(c.stores.size());
      c.piece_rows = std::make_unique<std::atomic<std::uint64_t>[]>(c.stores.size());
    }
  }

  // The records after the header (the first of them, if any, in `first`):
  // as whole lines parsed by the workers while the input allows, then in
  // order.
  void run(record_store& first) {
    if (first.empty() && source_.lines_follow())
      run_lines();
    else
      run_in_order(first);
  }

 private:
  // Three chunks in flight: while the workers split and evaluate the pieces
  // of the two chunks read last (one job each, the second begun as the
  // first ends), this thread writes the chunk before them, or reads the
  // next. Reading and writing do not hold the workers up, nor does the
  // last piece of a chunk.
  void run_lines() {
    const std::size_t want = std::max<std::size_t>(1 << 20, rows_.size() << 19);
    const unblock_on_leaving unblock{chunks_};
    chunk* older = &chunks_[0];  // in the workers, its rows after rows_before_
    chunk* newer = &chunks_[1];  // in the workers when its lines were taken, its rows after the older's
    chunk* free = &chunks_[2];
    auto taken = source_.take_lines(older->raw, want, false);
    if (taken != record_source::lines_taken::lines) return finish_lines(taken, *older);
    std::uint64_t older_job = start_pieces(*older, rows_before_);
    taken = source_.take_lines(newer->raw, want, false);
    std::uint64_t newer_job = 0;
    if (taken == record_source::lines_taken::lines) newer_job = start_pieces(*newer, chunk::not_split);
    for (;;) {
      const bool newer_started = taken == record_source::lines_taken::lines;
      pool_.wait(older_job);
      const std::size_t whole = settle(*older);
      rows_before_ += older->rows;
      if (whole < older->pieces.size()) {
        // A quote in piece `whole`: the pieces before it are written, and
        // from it on all is parsed in order.
        if (newer_started) {
          set_rows_before(*newer, chunk::in_order);
          pool_.wait(newer_job);
        }
        if (writer_.write(*older)) return;
        const std::string_view raw = older->raw;
        const auto from = static_cast<std::size_t>(older->pieces[whole].data() - raw.data());
        record_store& first = free->stores[0];
        first.clear();
        source_.parse_in_order(raw.substr(from), newer->raw, rows_before_, first);
        return run_in_order(first);
      }
      if (!newer_started) {
        if (writer_.write(*older)) return;
        return finish_lines(taken, *newer);
      }
      set_rows_before(*newer, rows_before_);
      taken = source_.take_lines(free->raw, want, false);
      if (taken == record_source::lines_taken::lines) older_job = start_pieces(*free, chunk::not_split);
      if (writer_.write(*older)) return;
      std::swap(older_job, newer_job);
      chunk* const written = older;
      older = newer;
      newer = free;
      free = written;
    }
  }

  // Starts the job of the pieces of `c`, whose rows follow `rows_before`
  // rows of the input (not_split: not known yet).
  std::uint64_t start_pieces(chunk& c, std::uint64_t rows_before) {
    cut_into_pieces(c);
    c.rows_before_chunk.store(rows_before, std::memory_order_relaxed);
    for (std::size_t p = 0; p < c.pieces.size(); ++p)
      c.piece_rows[p].store(chunk::not_split, std::memory_order_relaxed);
    chunk* const job = &c;
    return pool_.start(c.pieces.size(),
                       [this, job](std::size_t w, std::size_t p) { split_and_process(*job, p, *rows_[w]); });
  }

  static void set_rows_before(chunk& c, std::uint64_t rows_before) {
    c.rows_before_chunk.store(rows_before, std::memory_order_release);
    c.rows_before_chunk.notify_all();
  }

  // However the run leaves, the workers do not wait for rows before a chunk
  // that will not be split: its rows are not written.
  struct unblock_on_leaving {
    chunk (&chunks)[3];
    ~unblock_on_leaving() {
      for (chunk& c : chunks)
        if (c.rows_before_chunk.load(std::memory_order_relaxed) == chunk::not_split)
          set_rows_before(c, chunk::in_order);
    }
  };

  // The blocks of the pieces of `c` split in place, up to the first that is
  // parsed in order; returns how many. A row split in place that is too
  // long ends the run, naming the row, as one parsed in order does.
  std::size_t settle(chunk& c) const {
    c.rows = 0;
    c.block_count = 0;
    const std::uint64_t before = c.rows_before_chunk.load(std::memory_order_relaxed);
    for (std::size_t p = 0; p < c.pieces.size(); ++p) {
      const std::uint64_t n = c.piece_rows[p].load(std::memory_order_acquire);
      if (n == chunk::in_order) break;
      if (c.stores[p].long_row() != 0)
        throw run_failure("Error reading " + source_.name() + ": " +
                          long_row_message(before + c.rows + c.stores[p].long_row()));
      c.rows += n;
      c.block_count = p + 1;
    }
    return c.block_count;
  }

  // After the whole lines: the end of the input, or bytes to be parsed in
  // order (a line longer than a chunk) in `c.raw`.
  void finish_lines(record_source::lines_taken taken, chunk& c) {
    if (taken != record_source::lines_taken::sequential) return;
    record_store& first = chunks_[0].stores[0];
    first.clear();
    source_.parse_in_order(c.raw, {}, rows_before_, first);
    run_in_order(first);
  }

  // The workers evaluate one chunk while this thread reads the next and
  // writes the one before.
  void run_in_order(record_store& first) {
    const std::size_t chunk_rows = std::max<std::size_t>(4096, rows_.size() * 2 * block_rows);
    chunk* current = &chunks_[0];
    chunk* next = &chunks_[1];
    if (&first != &current->stores[0]) std::swap(first, current->stores[0]);
    source_.fill(current->stores[0], chunk_rows);
    current->make_blocks(1, 0, true);
    bool running = current->block_count > 0;
    if (running) start_blocks(*current);
    while (running) {
      next->stores[0].clear();
      source_.fill(next->stores[0], chunk_rows);
      pool_.wait(last_job_);
      next->make_blocks(1, 0, true);
      const bool more = next->block_count > 0;
      if (more) start_blocks(*next);
      const bool stopped = writer_.write(*current);
      if (stopped) {
        if (more) pool_.wait(last_job_);
        return;
      }
      std::swap(current, next);
      running = more;
    }
  }

  void start_blocks(chunk& c) {
    chunk* const p = &c;
    last_job_ = pool_.start(c.block_count, [this, p](std::size_t w, std::size_t b) {
      process_block(*p, p->blocks[b], *rows_[w]);
    });
  }

  // A few pieces per worker (so that none waits long for another), each of
  // whole lines.
  void cut_into_pieces(chunk& c) const {
    c.pieces.clear();
    const std::string_view raw = c.raw;
    const std::size_t parts = pieces_per_worker * rows_.size();
    std::size_t begin = 0;
    for (std::size_t k = 1; k < parts && begin < raw.size(); ++k) {
      const std::size_t at = std::max(begin, raw.size() * k / parts);
      const std::size_t line_end = raw.find('\n', at);
      if (line_end == std::string_view::npos || line_end + 1 >= raw.size()) break;
      c.pieces.push_back(raw.substr(begin, line_end + 1 - begin));
      begin = line_end + 1;
    }
    c.pieces.push_back(raw.substr(begin));
  }

  record_source& source_;
  std::vector<std::unique_ptr<row_processor>>& rows_;
  chunk_writer& writer_;
  chunk chunks_[3];
  std::uint64_t rows_before_ = 0;  // rows in the chunks before
  std::uint64_t last_job_ = 0;     // of the blocks parsed in order
  // Last, so that it goes first: when a failure leaves the run early, the
  // workers end their tasks, on the chunks, before anything else goes.
  worker_pool pool_;
};

int batch(input_file& in, record_source& source, const run_settings& settings,
          const tidra::constraints& constraints) {
  record_store first;
  source.read_header(first);
  const layout l = header_layout(source, settings.output);
  write_all(STDOUT_FILENO, output_header(l, settings.output));

  const std::size_t threads = std::max(1u, settings.threads);
  std::vector<std::unique_ptr<row_processor>> rows;
  for (std::size_t w = 0; w < threads; ++w)
    rows.push_back(std::make_unique<row_processor>(l, constraints, settings.output));
  chunk_writer writer(settings.progress, in);
  writer.strict = settings.strict;
  if (threads == 1) {
    chunk c;
    c.stores.resize(1);
    std::swap(c.stores[0], first);
    run_alone(source, c, 4096, *rows[0], writer);
  } else {
    parallel_run(source, rows, writer).run(first);
  }
  writer.shown.finish(writer.rows);
  return writer.any_failed ? 2 : 0;
}

}  // namespace

void refuse_output_into_an_input(const std::string& constraints_path, const std::string& survey_path) {
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
  const auto refuse = [](const std::string& what) {
    throw run_failure("Error: the standard output is " + what +
                      ", which tidra-batch reads; write the output to another file");
  };
  if (survey_path == "-") {
    struct stat in {};
    if (::fstat(STDIN_FILENO, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      refuse("the survey CSV on standard input");
  } else if (tidra::same_file(STDOUT_FILENO, survey_path)) {
    refuse("the survey CSV " + survey_path);
  }
  if (tidra::same_file(STDOUT_FILENO, constraints_path)) refuse("the constraints file " + constraints_path);
}

int run(const run_settings& settings, const tidra::constraints& constraints) {
  input_file in(settings.survey_path);
  record_source source(in);
  // A driver that sends one line and waits for one line back must have an
  // answer for a blank line too.
  if (settings.serve) source.keep_blank_lines();
  return settings.serve ? serve(source, settings, constraints) : batch(in, source, settings, constraints);
}

}  // namespace batch
