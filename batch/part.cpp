#include "batch/part.h"

#include <algorithm>
#include <cstring>

namespace batch {

char* byte_buffer::reserve_more(std::size_t n) {
  if (capacity_ - size_ < n) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n);
    auto fresh = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

std::size_t find_line_end(std::string_view text, std::size_t from) {
  if (from >= text.size()) return std::string_view::npos;
  const char* const begin = text.data() + from;
  const std::size_t n = text.size() - from;
  const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', n));
  const std::size_t before_lf = lf != nullptr ? static_cast<std::size_t>(lf - begin) : n;
  if (const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', before_lf)))
    return from + static_cast<std::size_t>(cr - begin);
  return lf != nullptr ? from + before_lf : std::string_view::npos;
}

std::size_t find_last_line_end(std::string_view text) {
  if (text.empty()) return std::string_view::npos;
  const auto* lf = static_cast<const char*>(::memrchr(text.data(), '\n', text.size()));
  const std::size_t after = lf != nullptr ? static_cast<std::size_t>(lf - text.data()) + 1 : 0;
  if (const auto* cr = static_cast<const char*>(::memrchr(text.data() + after, '\r', text.size() - after)))
    return static_cast<std::size_t>(cr - text.data());
  return lf != nullptr ? after - 1 : std::string_view::npos;
}

void part::reset() {
  empty_range = false;
  starts_at = ends_at = 0;
  records.clear();
  failed_reading.reset();
  text.clear();
  failed_through = 0;
  first_failed_row = 0;
  any_failed = false;
  abandoned = false;
  failure = nullptr;
}

namespace {

bool has_quote(std::string_view text) {
  return !text.empty() && std::memchr(text.data(), '"', text.size()) != nullptr;
}

// Parses the rows of `text`, which begins where a row may begin, through
// the CSV reader, each line end fed on its own so that the place where the
// last complete row ends is known; with `last`, the input ends after it.
// Returns where that place is in `text`, its end when no row is open there.
std::size_t parse_quoted(std::string_view text, bool last, record_store& into) {
  csv_reader reader;
  reader.start_after_header();
  std::size_t at = 0, cut = 0;
  while (at < text.size()) {
    const std::size_t line_end = find_line_end(text, at);
    const std::size_t to = line_end == std::string_view::npos ? text.size() : line_end + 1;
    reader.feed(text.substr(at, to - at), into);
    at = to;
    if (line_end != std::string_view::npos && reader.between_records()) cut = at;
  }
  if (last) {
    reader.finish(into);
    cut = text.size();
  }
  reader.detach(into);
  return cut;
}

}  // namespace

void parse_file_part(part& p, const input_file& in, std::uint64_t input_end, bool known) {
  p.reset();
  const std::uint64_t begin = p.range_begin, end = p.range_end;
  // The guess looks at the byte before the range too: a row begins at the
  // range's first byte when the byte before ends a line.
  const std::uint64_t from = known ? begin : begin - 1;
  p.bytes.clear();
  p.bytes_at = from;
  std::uint64_t input_ends = input_end;
  // Reads on until the bytes reach `until` or the input ends. A file cut
  // shorter while the run reads it ends where the read found its end: the
  // row cut there is the last, as it would be on standard input.
  const auto read_to = [&](std::uint64_t until) {
    until = std::min(until, input_ends);
    while (p.bytes_at + p.bytes.size() < until) {
      const auto want = static_cast<std::size_t>(until - p.bytes_at - p.bytes.size());
      const std::size_t got = in.read_at(p.bytes.reserve_more(want), want, p.bytes_at + p.bytes.size());
      p.bytes.grow_by(got);
      if (got < want) {
        input_ends = p.bytes_at + p.bytes.size();
        return;
      }
    }
  };
  // Most rows end within a few hundred bytes of the range.
  constexpr std::uint64_t ahead = 1024;
  read_to(end + ahead);
  std::size_t first = 0;  // where the first row begins in the bytes
  if (known) {
    if (begin >= end) {
      p.starts_at = p.ends_at = begin;
      return;
    }
  } else {
    const std::size_t line_end =
        find_line_end(p.bytes.view().substr(0, static_cast<std::size_t>(end - begin)), 0);
    if (line_end == std::string_view::npos) {
      p.empty_range = true;
      return;
    }
    first = line_end + 1;
  }
  p.starts_at = from + first;
  const auto range_last = static_cast<std::size_t>(end - 1 - from);  // the range's last byte, in the bytes
  try {
    // The part ends after the first line end from the range's last byte on
    // outside quotes: in text without a quote, the first line end there.
    // A row looked for further than the most a row may hold is too long.
    std::size_t line_end = std::string_view::npos;
    bool at_end = end >= input_ends;
    if (at_end) {
      read_to(input_ends);
    } else {
      const std::size_t farthest = range_last + max_row_bytes + 2;
      for (std::size_t look = range_last;;) {
        line_end = find_line_end(p.bytes.view(), look);
        if (line_end != std::string_view::npos || p.bytes.size() >= farthest) break;
        if (p.bytes_at + p.bytes.size() >= input_ends) {
          at_end = true;
          break;
        }
        look = p.bytes.size();
        read_to(p.bytes_at + std::min<std::size_t>(farthest, p.bytes.size() * 2));
      }
    }
    const std::size_t text_end = line_end != std::string_view::npos ? line_end + 1 : p.bytes.size();
    const std::string_view text = p.bytes.view().substr(first, text_end - first);
    if (!has_quote(text)) {
      split_plain(text, p.records);
      if (p.records.long_row() != 0)
        p.failed_reading.emplace(row_error::kind::long_row, p.records.long_row());
      p.ends_at = p.bytes_at + text_end;
      return;
    }
    if (at_end) {
      parse_quoted(text, true, p.records);
      p.ends_at = input_ends;
      return;
    }
    // Quoted fields: the reader takes the range, then each line end after
    // it, until one ends a row.
    csv_reader reader;
    reader.start_after_header();
    reader.feed(p.bytes.view().substr(first, range_last - first), p.records);
    std::size_t at = range_last;
    for (;;) {
      const std::size_t next = find_line_end(p.bytes.view(), at);
      if (next == std::string_view::npos) {
        if (p.bytes_at + p.bytes.size() >= input_ends) {
          reader.feed(p.bytes.view().substr(at), p.records);
          reader.finish(p.records);
          at = p.bytes.size();
          break;
        }
        // The reader fails a row that grows too long, which bounds this.
        reader.feed(p.bytes.view().substr(at), p.records);
        at = p.bytes.size();
        read_to(p.bytes_at + p.bytes.size() * 2);
        continue;
      }
      reader.feed(p.bytes.view().substr(at, next + 1 - at), p.records);
      at = next + 1;
      if (reader.between_records()) break;
    }
    reader.detach(p.records);
    p.ends_at = p.bytes_at + at;
  } catch (const row_error& e) {
    p.failed_reading = e;
    p.failed_reading->move_by(p.bytes_at + first);
  }
}

void parse_read_part(part& p) {
  p.reset();
  p.starts_at = p.bytes_at;
  const std::string_view text = p.bytes.view();
  try {
    if (!has_quote(text)) {
      split_plain(text, p.records);
      if (p.records.long_row() != 0)
        p.failed_reading.emplace(row_error::kind::long_row, p.records.long_row());
      p.ends_at = p.bytes_at + text.size();
      return;
    }
    p.ends_at = p.bytes_at + parse_quoted(text, p.last, p.records);
  } catch (const row_error& e) {
    p.failed_reading = e;
    p.failed_reading->move_by(p.bytes_at);
  }
}

void prepend(part& p, std::string_view before) {
  if (before.empty()) return;
  const std::size_t n = p.bytes.size();
  p.bytes.reserve_more(before.size());
  std::memmove(p.bytes.data() + before.size(), p.bytes.data(), n);
  std::memcpy(p.bytes.data(), before.data(), before.size());
  p.bytes.grow_by(before.size());
  p.bytes_at -= before.size();
}

void evaluate_part(part& p, row_processor& rows, const rows_before_part& rows_before) {
  p.text.clear();
  p.any_failed = false;
  p.abandoned = false;
  const record_store& store = p.records;
  // Rows before a row that could not be read are evaluated; that one and
  // those after it are not.
  const std::uint64_t readable = p.failed_reading ? p.failed_reading->row() : ~std::uint64_t{0};
  std::size_t count = 0;
  while (count < store.size() && store[count].row < readable) ++count;
  std::optional<std::uint64_t> before;
  bool asked = false;
  for (std::size_t i = 0; i < count; ++i) {
    const record_store::record& r = store[i];
    const std::size_t in_block = i % row_processor::block_rows;
    if (rows.in_blocks()) {
      if (in_block == 0) rows.evaluate_block(store, i, std::min(count, i + row_processor::block_rows));
      if (rows.put_evaluated(store, r, in_block, p.text)) continue;
    }
    const std::size_t line = p.text.size();
    bool ok = rows.process(store, r, before.value_or(0) + r.row, p.text);
    if (!ok && !asked) {
      // Only a failed row's line names its row: it is written again with
      // its number once the rows before the part are known.
      asked = true;
      before = rows_before();
      if (!before) {
        p.abandoned = true;
        return;
      }
      p.text.resize(line);
      ok = rows.process(store, r, *before + r.row, p.text);
    }
    if (!ok && !p.any_failed) {
      p.any_failed = true;
      p.failed_through = p.text.size();
      p.first_failed_row = r.row;
    }
  }
  if (!p.any_failed) p.failed_through = p.text.size();
}

}  // namespace batch
