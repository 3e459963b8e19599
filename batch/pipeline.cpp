#include "batch/pipeline.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/csv_writer.h"
#include "batch/part.h"
#include "batch/rows.h"
#include "kit/faults.h"

namespace batch {
namespace {

// The most bytes a part of a named file ranges over, and the bytes a part
// of a stream is read to: enough rows (about 300 of 14 numbers) that
// handing a part out costs little beside them; few enough that a part's
// bytes, fields and output lines stay in its core's own cache while it is
// parsed and evaluated (with 512 KiB they did not: 10% more time on 12
// threads), and that the parts in flight take little memory.
constexpr std::uint64_t most_part_bytes = 1 << 16;
// A named file is cut into at least this many parts per worker, so that
// none waits long for another at the end, nor at all on a small file.
constexpr std::uint64_t parts_per_worker = 8;

// Writes the lines of the parts in input order, stops after the first
// failed row with --strict, and shows the progress.
class part_writer {
 public:
  part_writer(const run_settings& settings, const input_file& in)
      : strict_(settings.strict), name_(in.name()), shown_(settings.progress, in.size()) {}

  std::uint64_t rows() const { return rows_; }
  bool any_failed() const { return any_failed_; }

  // The lines of `p`, whose beginning holds, after the rows written so far;
  // `bytes_done` of the input are then done. Returns whether the run stops
  // (--strict); a row that could not be read ends the run after the lines
  // of the rows before it.
  bool write(const part& p, std::uint64_t bytes_done) {
    // A stop asked for by a signal ends the run here, between two parts:
    // what is written is whole rows.
    if (const int sig = kit::stop_requested(); sig != 0) interrupted(sig);
    any_failed_ = any_failed_ || p.any_failed;
    if (strict_ && p.any_failed) {
      write_all(STDOUT_FILENO, std::string_view(p.text).substr(0, p.failed_through));
      rows_ += p.first_failed_row;
      return true;
    }
    write_all(STDOUT_FILENO, p.text);
    if (p.failed_reading)
      throw run_failure("Error reading " + name_ + ": " + p.failed_reading->message(rows_));
    rows_ += p.records.size();
    bytes_done_ = bytes_done;
    shown_.update(rows_, bytes_done);
    return false;
  }
  void finish(std::uint64_t bytes_done) { shown_.finish(rows_, bytes_done); }
  // Ends the run on a request to stop, after the rows written so far.
  [[noreturn]] void interrupted(int sig) {
    shown_.finish(rows_, bytes_done_);
    throw interrupted_failure(sig, true, rows_);
  }

 private:
  bool strict_;
  const std::string& name_;
  progress shown_;
  std::uint64_t rows_ = 0;
  std::uint64_t bytes_done_ = 0;  // of the input, through the rows written
  bool any_failed_ = false;
};

// A part that failed on a row too long inside a quoted field: the field
// followed (settle(), csv_reader.h) through the rest of a named file that
// ends at `input_end`, to tell a quote never closed.
void settle_in_file(part& p, const input_file& in, std::uint64_t input_end) {
  if (!p.failed_reading || p.failed_reading->in_quote() == row_error::quote::none) return;
  std::string buffer(std::size_t{1} << 20, '\0');
  std::uint64_t at = p.failed_reading->at();
  p.failed_reading = settle(*p.failed_reading, [&]() -> std::string_view {
    if (at >= input_end) return {};
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), input_end - at));
    const std::size_t got = in.read_at(buffer.data(), want, at);
    at = got < want ? input_end : at + got;  // a file cut shorter ends there
    return std::string_view(buffer.data(), got);
  });
}

// The same for a part of a stream: its own bytes after where the reader
// stopped, then `read_after` (the bytes read after the part and not yet
// parsed here, in order), then the rest of the input.
void settle_in_stream(part& p, input_file& in, const std::vector<std::string_view>& read_after) {
  if (!p.failed_reading || p.failed_reading->in_quote() == row_error::quote::none) return;
  const auto from = static_cast<std::size_t>(p.failed_reading->at() - p.bytes_at);
  std::vector<std::string_view> held{p.bytes.view().substr(std::min(from, p.bytes.size()))};
  held.insert(held.end(), read_after.begin(), read_after.end());
  std::size_t next = 0;
  std::string buffer;
  p.failed_reading = settle(*p.failed_reading, [&]() -> std::string_view {
    while (next < held.size())
      if (!held[next++].empty()) return held[next - 1];
    buffer.resize(std::size_t{1} << 20);
    return std::string_view(buffer.data(), in.read(buffer.data(), buffer.size()));
  });
}

// Where a named file's parts range: from the first byte after the header to
// the file's end, in equal ranges.
struct file_ranges {
  std::uint64_t begin = 0, end = 0, each = 1, count = 0;

  file_ranges(std::uint64_t data_begin, std::uint64_t data_end, std::size_t workers)
      : begin(data_begin), end(std::max(data_begin, data_end)) {
    const std::uint64_t bytes = end - begin;
    each = std::clamp<std::uint64_t>((bytes + parts_per_worker * workers - 1) / (parts_per_worker * workers),
                                     1, most_part_bytes);
    count = (bytes + each - 1) / each;
  }
  void set(part& p, std::uint64_t number) const {
    p.range_begin = begin + number * each;
    p.range_end = std::min(end, p.range_begin + each);
    p.last = p.range_end == end;
  }
};

// Reads the next part of a stream: what `carry` holds (the start of a line
// read with the part before), then at least most_part_bytes, to the last
// line end read (the rest carried to the next part), or all of it at the end
// of the input. A row without a line end in more than the most a row may
// hold is handed out as it is: it fails, however the part is parsed.
void read_part(input_file& in, part& p, std::uint64_t at, std::string& carry) {
  p.bytes.clear();
  p.bytes_at = at;
  p.last = false;
  if (!carry.empty()) {
    std::memcpy(p.bytes.reserve_more(carry.size()), carry.data(), carry.size());
    p.bytes.grow_by(carry.size());
  }
  carry.clear();
  std::size_t target = most_part_bytes;
  for (;;) {
    if (p.bytes.size() >= target) {
      const std::size_t line_end = find_last_line_end(p.bytes.view());
      if (line_end != std::string_view::npos) {
        carry.assign(p.bytes.view().substr(line_end + 1));
        p.bytes.shrink_to(line_end + 1);
        return;
      }
      if (p.bytes.size() > max_row_bytes + 2) return;
      target = p.bytes.size() + (1 << 16);
    }
    const std::size_t want = target - p.bytes.size();
    const std::size_t got = in.read(p.bytes.reserve_more(want), want);
    if (got == 0) {
      p.last = true;
      return;
    }
    p.bytes.grow_by(got);
  }
}

// The parts of one thread: each parsed from where the part before ended,
// evaluated and written before the next is read.
class parts_alone {
 public:
  parts_alone(input_file& in, row_processor& rows, part_writer& writer)
      : in_(in), rows_(rows), writer_(writer) {}

  void run_file(const file_ranges& ranges) {
    std::uint64_t ends_at = ranges.begin;
    for (std::uint64_t n = 0; n < ranges.count; ++n) {
      ranges.set(p_, n);
      p_.range_begin = std::max(p_.range_begin, ends_at);
      parse_file_part(p_, in_, ranges.end, true);
      evaluate_part(p_, rows_, [this] { return std::optional(writer_.rows()); });
      settle_in_file(p_, in_, ranges.end);
      if (writer_.write(p_, p_.ends_at)) return;
      ends_at = p_.ends_at;
    }
  }

  void run_stream(std::uint64_t at, std::string carry) {
    std::string rest;  // a row begun in the part before, when its line end is inside quotes
    do {
      read_part(in_, p_, at, carry);
      at = p_.bytes_at + p_.bytes.size();
      prepend(p_, rest);
      parse_read_part(p_);
      evaluate_part(p_, rows_, [this] { return std::optional(writer_.rows()); });
      settle_in_stream(p_, in_, {carry});
      if (writer_.write(p_, in_.bytes_read())) return;
      rest.assign(p_.bytes.view().substr(static_cast<std::size_t>(p_.ends_at - p_.bytes_at)));
    } while (!p_.last);
  }

 private:
  input_file& in_;
  row_processor& rows_;
  part_writer& writer_;
  part p_;
};

// The signals that ask the run to stop, blocked on this thread while it
// lives (threads started meanwhile keep them blocked).
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
  }
  ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t before_;
};

// The parts on many threads: handed out in input order to the workers, who
// parse and evaluate them on guessed beginnings (see part.h), a few parts
// per worker in flight; written here in order, each after its beginning is
// proven, or after it is parsed and evaluated again here when it is not.
class parts_in_parallel {
 public:
  parts_in_parallel(input_file& in, std::vector<std::unique_ptr<row_processor>>& rows, part_writer& writer)
      : in_(in), rows_(rows), writer_(writer), slots_(2 * (rows.size() - 1) + 2) {
    // The workers never take a request to stop: it goes to this thread,
    // whose read of standard input it breaks into, and which stops the run
    // between two parts.
    const signals_blocked blocked;
    for (std::size_t w = 0; w + 1 < rows.size(); ++w) threads_.emplace_back([this, w] { work(w); });
  }
  ~parts_in_parallel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    changed_.notify_all();
    evaluated_.notify_all();
    for (auto& t : threads_) t.join();
  }
  parts_in_parallel(const parts_in_parallel&) = delete;
  parts_in_parallel& operator=(const parts_in_parallel&) = delete;

  void run_file(const file_ranges& ranges) {
    parse_ = [this, &ranges](part& p) { parse_file_part(p, in_, ranges.end, p.range_begin == ranges.begin); };
    ends_at_ = ranges.begin;
    std::uint64_t started = 0;
    for (std::uint64_t n = 0; n < ranges.count; ++n) {
      for (; started < ranges.count && started < n + slots_.size(); ++started) {
        ranges.set(slot_of(started).p, started);
        start(started);
      }
      part& p = wait_for(n);
      if (p.empty_range) {  // within a row of the part before
        written(n);
        continue;
      }
      if (p.starts_at != ends_at_ || p.abandoned) {
        parse_again(n);
        p.range_begin = ends_at_;
        parse_file_part(p, in_, ranges.end, true);
        evaluate_part(p, *rows_.back(), [this] { return std::optional(writer_.rows()); });
      }
      settle_in_file(p, in_, ranges.end);
      if (writer_.write(p, p.ends_at)) return;
      ends_at_ = p.ends_at;
      written(n);
    }
  }

  void run_stream(std::uint64_t at, std::string carry) {
    parse_ = [](part& p) { parse_read_part(p); };
    ends_at_ = at;
    std::string rest;  // a row begun in the last part written, when its line end is inside quotes
    std::uint64_t read = 0;
    bool ended = false;
    for (std::uint64_t n = 0;;) {
      if (n < read && is_done(n)) {
        if (write_stream_part(n, rest, read, carry)) return;
        ++n;
      } else if (!ended && read < n + slots_.size()) {
        part& p = slot_of(read).p;
        read_part(in_, p, at, carry);
        at = p.bytes_at + p.bytes.size();
        ended = p.last;
        start(read++);
      } else if (n < read) {
        wait_for(n);
      } else {
        return;
      }
    }
  }

 private:
  enum class stage { free, started, parsed, evaluated, parsed_again };
  struct slot {
    part p;
    stage at = stage::free;
  };

  slot& slot_of(std::uint64_t n) { return slots_[n % slots_.size()]; }

  // Part `n` of a stream, of the `read` read so far, with `carry` read
  // after them.
  bool write_stream_part(std::uint64_t n, std::string& rest, std::uint64_t read, const std::string& carry) {
    part& p = slot_of(n).p;
    if (p.starts_at != ends_at_ || p.abandoned) {
      parse_again(n);
      prepend(p, rest);
      parse_read_part(p);
      evaluate_part(p, *rows_.back(), [this] { return std::optional(writer_.rows()); });
    }
    if (p.failed_reading && p.failed_reading->in_quote() != row_error::quote::none) {
      std::vector<std::string_view> read_after;
      for (std::uint64_t q = n + 1; q < read; ++q) read_after.push_back(slot_of(q).p.bytes.view());
      read_after.push_back(carry);
      settle_in_stream(p, in_, read_after);
    }
    if (writer_.write(p, in_.bytes_read())) return true;
    rest.assign(p.bytes.view().substr(static_cast<std::size_t>(p.ends_at - p.bytes_at)));
    ends_at_ = p.ends_at;
    written(n);
    return false;
  }

  void start(std::uint64_t n) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot_of(n).at = stage::started;
      queue_.push_back(n);
    }
    work_ready_.notify_one();
  }
  bool is_done(std::uint64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot_of(n).at == stage::evaluated;
  }
  // Part `n` once a worker has evaluated it; a failure of the run there is
  // thrown again here.
  part& wait_for(std::uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    waited_for_ = n;
    evaluated_.wait(lock, [&] { return slot_of(n).at == stage::evaluated; });
    waited_for_ = nobody;
    part& p = slot_of(n).p;
    if (p.failure) std::rethrow_exception(p.failure);
    return p;
  }
  // From now on part `n` is parsed again here: the workers do not count
  // its rows as it was parsed.
  void parse_again(std::uint64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    slot_of(n).at = stage::parsed_again;
  }
  void written(std::uint64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    slot_of(n).at = stage::free;
    written_parts_ = n + 1;
    written_rows_ = writer_.rows();
    written_end_ = ends_at_;
    if (counting_ > 0) changed_.notify_all();
  }

  void work(std::size_t w) {
    for (;;) {
      std::uint64_t n = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        n = queue_.front();
        queue_.pop_front();
      }
      part& p = slot_of(n).p;
      try {
        parse_(p);
      } catch (...) {
        p.failure = std::current_exception();
      }
      set_stage(n, stage::parsed);
      if (!p.failure) {
        try {
          evaluate_part(p, *rows_[w], [this, n] { return rows_before(n); });
        } catch (...) {
          p.failure = std::current_exception();
        }
      }
      set_stage(n, stage::evaluated);
    }
  }
  // Wakes only who waits for it: this thread for the part it writes next,
  // a worker that counts the rows before its part for any part parsed.
  void set_stage(std::uint64_t n, stage s) {
    std::lock_guard<std::mutex> lock(mutex_);
    slot_of(n).at = s;
    if (counting_ > 0) changed_.notify_all();
    if (s == stage::evaluated && waited_for_ == n) evaluated_.notify_one();
  }

  // The rows of the input before part `n`: those written, and those of the
  // parts after them, once each is parsed and its beginning holds. None when
  // the beginning of part `n` does not hold, or the run stops.
  std::optional<std::uint64_t> rows_before(std::uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopping_) return std::nullopt;
      std::uint64_t rows = written_rows_, ends_at = written_end_;
      bool known = true;
      for (std::uint64_t q = written_parts_; q < n && known; ++q) {
        const slot& s = slot_of(q);
        if (s.at != stage::parsed && s.at != stage::evaluated) {
          known = false;
        } else if (!s.p.empty_range) {
          // A part whose beginning does not hold, or that has a row it
          // could not read, is parsed again (or ends the run) when it is
          // written.
          if (s.p.starts_at != ends_at || s.p.failed_reading || s.p.failure) {
            known = false;
          } else {
            rows += s.p.records.size();
            ends_at = s.p.ends_at;
          }
        }
      }
      if (known) {
        if (slot_of(n).p.starts_at != ends_at) return std::nullopt;
        return rows;
      }
      ++counting_;
      changed_.wait(lock);
      --counting_;
    }
  }

  input_file& in_;
  std::vector<std::unique_ptr<row_processor>>& rows_;  // one per worker, and the last for this thread
  part_writer& writer_;
  std::function<void(part&)> parse_;
  std::uint64_t ends_at_ = 0;  // where the rows of the last part written end

  std::mutex mutex_;
  std::condition_variable work_ready_, changed_, evaluated_;
  static constexpr std::uint64_t nobody = ~std::uint64_t{0};
  std::uint64_t waited_for_ = nobody;  // the part this thread waits for
  int counting_ = 0;                   // workers waiting to count the rows before their parts
  std::vector<slot> slots_;
  std::deque<std::uint64_t> queue_;
  bool stopping_ = false;
  std::uint64_t written_parts_ = 0, written_rows_ = 0, written_end_ = 0;
  // Last, so that they go first: when the run leaves early, the workers end
  // before the parts they work on.
  std::vector<std::thread> threads_;
};

// The parts of the input after the header, every way of reading it.
void run_parts(input_file& in, record_source& source, std::vector<std::unique_ptr<row_processor>>& rows,
               part_writer& writer, std::uint64_t data_begin, std::size_t workers) {
  if (in.readable_at_offsets()) {
    const file_ranges ranges(data_begin, in.size(), workers);
    if (workers == 1)
      parts_alone(in, *rows[0], writer).run_file(ranges);
    else
      parts_in_parallel(in, rows, writer).run_file(ranges);
    writer.finish(ranges.end);
  } else if (!source.ended()) {
    std::string carry(source.read_after_header());
    if (workers == 1)
      parts_alone(in, *rows[0], writer).run_stream(data_begin, std::move(carry));
    else
      parts_in_parallel(in, rows, writer).run_stream(data_begin, std::move(carry));
    writer.finish(in.bytes_read());
  } else {
    writer.finish(in.bytes_read());
  }
}

}  // namespace

int run_batch(input_file& in, record_source& source, const run_settings& settings,
              const tidra::constraints& constraints) {
  try {
    source.read_header();
  } catch (const read_interrupted& e) {
    throw interrupted_failure(e.signal, false, 0);
  }
  const layout l = header_layout(source, settings.output);
  write_all(STDOUT_FILENO, output_header(l, settings.output));

  const std::size_t workers = std::max(1u, settings.threads);
  std::vector<std::unique_ptr<row_processor>> rows;
  for (std::size_t w = 0; w < (workers == 1 ? 1 : workers + 1); ++w)
    rows.push_back(std::make_unique<row_processor>(l, constraints, settings.output));
  part_writer writer(settings, in);
  const std::uint64_t data_begin = source.header_bytes();
  try {
    run_parts(in, source, rows, writer, data_begin, workers);
  } catch (const read_interrupted& e) {
    writer.interrupted(e.signal);
  }
  return writer.any_failed() ? 2 : 0;
}

}  // namespace batch
