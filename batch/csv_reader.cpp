#include "batch/csv_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace batch {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// libcsv drops blanks around fields unless told that nothing is a blank.
int no_blanks(unsigned char) {
  return 0;
}

bool has_blank(std::string_view bytes) {
  return std::memchr(bytes.data(), ' ', bytes.size()) != nullptr ||
         std::memchr(bytes.data(), '\t', bytes.size()) != nullptr;
}

}  // namespace

void record_store::move_open_fields(record_store& to) {
  const std::size_t first = records_.empty() ? 0 : records_.back().first_field + records_.back().field_count;
  for (std::size_t i = first; i < fields_.size(); ++i)
    to.add_field(base() + fields_[i].begin, fields_[i].end - fields_[i].begin);
  if (text_ == nullptr && first < fields_.size()) bytes_.resize(fields_[first].begin);
  fields_.resize(first);
}

namespace {

// The bytes that end a field of text without quotes.
constexpr auto field_stops = [] {
  std::array<bool, 256> stops{};
  stops[','] = stops['\r'] = stops['\n'] = true;
  return stops;
}();

// Calls `stop(i)` for each i in [from, to) where text[i] ends a field, in order.
template <typename Stop>
void find_stops(const char* text, std::size_t from, std::size_t to, Stop&& stop) {
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the lines are mostly numbers, and a test of
  // each byte in turn costs more than the rest of splitting.
  const __m128i comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= to; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
      stop(i + static_cast<std::size_t>(__builtin_ctz(mask)));
  }
#endif
  for (; i < to; ++i)
    if (field_stops[static_cast<unsigned char>(text[i])]) stop(i);
}

}  // namespace

std::string long_row_message(std::uint64_t row) {
  return (row == 0 ? std::string("the header row") : "row " + std::to_string(row)) + " is longer than " +
         std::to_string(max_row_bytes) + " bytes (" + std::to_string(max_row_bytes >> 20) +
         " MiB), the most a row may hold";
}

row_error::row_error(kind cause, std::uint64_t row, quote in_quote, std::uint64_t at)
    : std::runtime_error(
          cause == kind::long_row ? long_row_message(row)
          : row == 0 ? std::string("the header: the quote that opens a field there is never closed")
                     : "row " + std::to_string(row) + ": the quote that opens a field there is never closed"),
      cause_(cause),
      row_(row),
      in_quote_(in_quote),
      at_(at) {}

std::string row_error::message(std::uint64_t rows_before) const {
  return row_error(cause_, row_ + rows_before).what();
}

row_error settle(const row_error& e, const std::function<std::string_view()>& rest) {
  if (e.cause() != row_error::kind::long_row || e.in_quote() == row_error::quote::none) return e;
  bool after_quote = e.in_quote() == row_error::quote::after_quote;
  for (std::string_view bytes = rest(); !bytes.empty(); bytes = rest()) {
    for (const char c : bytes) {
      if (after_quote) {
        if (c == ',' || c == '\r' || c == '\n') return row_error(row_error::kind::long_row, e.row());
        after_quote = false;  // a quote of the field, or a quote kept with what follows it
      } else if (c == '"') {
        after_quote = true;
      }
    }
  }
  if (after_quote) return row_error(row_error::kind::long_row, e.row());
  return row_error(row_error::kind::open_quote, e.row());
}

void split_plain(std::string_view text, record_store& into) {
  into.clear();
  into.text_ = text.data();
  const char* const base = text.data();
  std::uint64_t row = 0;
  std::size_t begin = 0;         // where the current field begins
  std::size_t record_begin = 0;  // where the current record begins
  bool in_record = false;        // a comma was seen since the last line end
  const auto end_record = [&](std::size_t end) {
    if (end - record_begin > max_row_bytes && into.long_row_ == 0) into.long_row_ = row + 1;
    into.end_record(++row);
  };
  find_stops(base, 0, text.size(), [&](std::size_t i) {
    if (base[i] == ',') {
      into.fields_.push_back(record_store::span{begin, i});
      in_record = true;
    } else {
      if (in_record || i > begin) {
        into.fields_.push_back(record_store::span{begin, i});
        end_record(i);
        in_record = false;
      }  // else an empty line, or the second byte of CRLF: no record
      record_begin = i + 1;
    }
    begin = i + 1;
  });
  if (in_record || text.size() > begin) {
    into.fields_.push_back(record_store::span{begin, text.size()});
    end_record(text.size());
  }
}

csv_reader::csv_reader() {
  if (csv_init(&parser_, 0) != 0) throw std::runtime_error("cannot set up the CSV parser");
  // libcsv grows its field buffer by this much at a time: a long field
  // should not take many copies.
  csv_set_blk_size(&parser_, 16384);
}

csv_reader::~csv_reader() {
  csv_free(&parser_);
}

void csv_reader::feed(std::string_view bytes, record_store& into) {
  fed_ += bytes.size();
  if (at_start_) {
    const std::size_t take = std::min(bytes.size(), byte_order_mark.size() - start_.size());
    start_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    const bool could_be_mark = byte_order_mark.substr(0, start_.size()) == start_;
    if (could_be_mark && start_.size() < byte_order_mark.size()) return;
    at_start_ = false;
    if (!could_be_mark) parse(start_, into, bytes.size());
    start_.clear();
  }
  parse(bytes, into, 0);
}

void csv_reader::attach(record_store& into) {
  if (into_ == &into) return;
  open_.move_open_fields(into);
  open_.clear();
  into_ = &into;
}

void csv_reader::detach(record_store& into) {
  if (into_ != &into) return;
  into.move_open_fields(open_);
  into_ = nullptr;
}

void csv_reader::finish(record_store& into) {
  attach(into);
  if (at_start_) {
    at_start_ = false;
    parse(start_, into, 0);
    start_.clear();
  }
  // A quote never closed takes the rest of the input into one field: name
  // the row it opened in rather than let it pass for a short record.
  // (libcsv's states: 2 is inside a field, and `quoted` says it began with
  // a quote; a quote just read that may close it is state 3.)
  if (parser_.quoted != 0 && parser_.pstate == 2)
    throw row_error(row_error::kind::open_quote, has_header_ ? rows_ + 1 : 0);
  csv_fini(&parser_, on_field, on_record, this);
  if (long_row_ != no_long_row) throw row_error(row_error::kind::long_row, long_row_);
}

void csv_reader::start_after_header() {
  at_start_ = false;
  has_header_ = true;
}

void csv_reader::parse(std::string_view bytes, record_store& into, std::size_t after) {
  attach(into);
  if (keep_blank_lines_) {
    // Line by line: a line end at the start of a line, with no record or
    // quoted field open (libcsv's state 0), is a blank line.
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
      bytes.remove_prefix(line.size());
      if (has_header_ && at_line_start_ && parser_.pstate == 0 && (line == "\n" || line == "\r\n")) {
        into_->end_record(++rows_);
        continue;
      }
      at_line_start_ = end != std::string_view::npos;
      parse_in_steps(line, bytes.size() + after);
    }
    return;
  }
  parse_in_steps(bytes, after);
}

void csv_reader::parse_in_steps(std::string_view bytes, std::size_t after) {
  constexpr std::size_t step = 8192;
  while (!bytes.empty()) {
    const std::string_view some = bytes.substr(0, step);
    bytes.remove_prefix(some.size());
    // libcsv's own test for blanks is much faster than a function of ours;
    // on bytes without any blank the two read alike.
    csv_set_space_func(&parser_, has_blank(some) ? no_blanks : nullptr);
    if (csv_parse(&parser_, some.data(), some.size(), on_field, on_record, this) != some.size())
      throw std::runtime_error(csv_strerror(csv_error(&parser_)));
    // A record that ended too long, or the one being read, in its fields
    // and in libcsv's field buffer (libcsv's callbacks cannot throw).
    if (long_row_ != no_long_row) throw row_error(row_error::kind::long_row, long_row_);
    if (open_bytes_ + parser_.entry_pos > max_row_bytes + 1) {
      // Inside a quoted field (libcsv's state 2, or 3 right after a quote
      // in it), the row may be a quote never closed: where the reader
      // stopped is kept for settle().
      const auto in_quote = parser_.quoted == 0   ? row_error::quote::none
                            : parser_.pstate == 2 ? row_error::quote::inside
                            : parser_.pstate == 3 ? row_error::quote::after_quote
                                                  : row_error::quote::none;
      throw row_error(row_error::kind::long_row, has_header_ ? rows_ + 1 : 0, in_quote,
                      fed_ - bytes.size() - after);
    }
  }
}

void csv_reader::on_field(void* data, std::size_t size, void* self) {
  auto& r = *static_cast<csv_reader*>(self);
  const char* const bytes = size > 0 ? static_cast<const char*>(data) : "";
  r.open_bytes_ += size + 1;
  if (r.has_header_)
    r.into_->add_field(bytes, size);
  else
    r.header_.emplace_back(bytes, size);
}

void csv_reader::on_record(int, void* self) {
  static_cast<csv_reader*>(self)->end_record();
}

void csv_reader::end_record() {
  // Each field counted with the comma after it: one more than the row.
  if (open_bytes_ > max_row_bytes + 1 && long_row_ == no_long_row) long_row_ = has_header_ ? rows_ + 1 : 0;
  open_bytes_ = 0;
  if (has_header_)
    into_->end_record(++rows_);
  else
    has_header_ = true;
}

}  // namespace batch
