// The CSV side of tidra-batch's input: bytes split into records and fields
// by libcsv (quoted fields with embedded commas, quotes and line ends; LF or
// CRLF line ends; blanks kept as part of a field), the first record taken as
// the header and the others collected, complete, into a record store. Empty
// lines are no records, and a UTF-8 byte order mark at the start of the
// input is not part of its first field.
#pragma once

#include <csv.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

// The most a row of the survey CSV may hold, its line end aside: 1 MiB. A
// longer row is no season (its 12 numbers and keys take a few hundred
// bytes) but a wrong file, such as one without line ends, read whole.
inline constexpr std::size_t max_row_bytes = std::size_t{1} << 20;
// "row N is longer than 1048576 bytes (1 MiB), the most a row may hold";
// row 0 is the header row.
std::string long_row_message(std::uint64_t row);

// A failure of the reader that names a row: a row too long, or a quote
// never closed (what() words it for the rows as the reader counted them).
// A part of the input read apart from the rows before it counts its rows
// from 1, and renames the row once the rows before are known.
//
// A row that grows too long inside a quoted field may be a quote never
// closed, which takes the rest of the input: that is known only at the end
// of the input, or when the quote closes. Such an error says where in the
// quoted field the reader stopped (in_quote()) and how far into its input
// (at()); settle() follows the field through the bytes after it.
class row_error : public std::runtime_error {
 public:
  enum class kind { long_row, open_quote };
  // Where a row too long stopped: not in a quoted field, inside one, or
  // right after a quote inside one (which may close it).
  enum class quote { none, inside, after_quote };
  row_error(kind cause, std::uint64_t row, quote in_quote = quote::none, std::uint64_t at = 0);
  kind cause() const { return cause_; }
  std::uint64_t row() const { return row_; }
  quote in_quote() const { return in_quote_; }
  std::uint64_t at() const { return at_; }
  // For a reader whose input began `offset` bytes into the whole input.
  void move_by(std::uint64_t offset) { at_ += offset; }
  // The message for the same row after `rows_before` rows of the input.
  std::string message(std::uint64_t rows_before) const;

 private:
  kind cause_;
  std::uint64_t row_;
  quote in_quote_;
  std::uint64_t at_;
};

// A row too long inside a quoted field, followed through the rest of the
// input, which `rest` hands out in order from at() on (an empty view at its
// end): a quote never closed when the input ends inside the field, else the
// row too long. Any other error is as it was.
//
// The field is followed as libcsv reads it with this reader's settings
// (strict mode off, no blanks trimmed): inside it, a quote followed by a
// quote is a quote of the field; followed by a comma or a line end, or as
// the input's last byte, it closes the field; followed by anything else it
// is kept, and the field goes on.
row_error settle(const row_error& e, const std::function<std::string_view()>& rest);

// Complete records, their fields in one buffer that is kept from one use to
// the next, or in the text they were split from (which must then outlive
// the store's use). Each on cache lines of its own, since workers fill
// neighbouring stores at the same time.
class alignas(64) record_store {
 public:
  struct record {
    std::size_t first_field = 0;  // index of its first field
    std::size_t field_count = 0;
    std::uint64_t row = 0;  // data records count from 1
  };

  void clear() {
    bytes_.clear();
    fields_.clear();
    records_.clear();
    text_ = nullptr;
    long_row_ = 0;
  }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const record& operator[](std::size_t i) const { return records_[i]; }
  // Field `i` of record `r` (i < r.field_count).
  std::string_view field(const record& r, std::size_t i) const {
    const span f = fields_[r.first_field + i];
    return std::string_view(base() + f.begin, f.end - f.begin);
  }

  // The record being read: its fields one by one, then its end.
  void add_field(const char* data, std::size_t size) {
    const std::size_t begin = bytes_.size();
    bytes_.append(data, size);
    fields_.push_back(span{begin, bytes_.size()});
  }
  void end_record(std::uint64_t row) {
    const std::size_t first =
        records_.empty() ? 0 : records_.back().first_field + records_.back().field_count;
    records_.push_back(record{first, fields_.size() - first, row});
  }
  // The fields after the last complete record, moved to `to` (appended).
  void move_open_fields(record_store& to);
  // For records split in place: the first (counting from 1) longer than
  // max_row_bytes, 0 when none is.
  std::uint64_t long_row() const { return long_row_; }

 private:
  friend void split_plain(std::string_view text, record_store& into);
  struct span {
    std::size_t begin, end;
  };
  const char* base() const { return text_ != nullptr ? text_ : bytes_.data(); }

  std::string bytes_;
  const char* text_ = nullptr;  // the text the fields lie in, when not in bytes_
  std::vector<span> fields_;
  std::vector<record> records_;
  std::uint64_t long_row_ = 0;
};

// Whole lines of text without a double quote, split into records as the CSV
// reader splits them, but in place: fields end at a comma, records at a
// carriage return or line feed, and empty lines are no records. `into` is
// emptied first and then refers to `text`; its records count from row 1.
void split_plain(std::string_view text, record_store& into);

class csv_reader {
 public:
  csv_reader();
  ~csv_reader();
  csv_reader(const csv_reader&) = delete;
  csv_reader& operator=(const csv_reader&) = delete;

  // Takes the next bytes of the input: the records they complete go to
  // `into` (the header, the first record, is kept apart), and so do the
  // fields read so far of a record that goes on. Throws std::runtime_error
  // when libcsv fails (out of memory) and row_error when a row grows longer
  // than max_row_bytes.
  void feed(std::string_view bytes, record_store& into);
  // The end of the input: a last record without a line end is complete.
  // Throws row_error, naming the row, when a quoted field is open.
  void finish(record_store& into);

  // For a part of the input that begins where a record may begin, after a
  // header read elsewhere: no byte order mark, every record a row, counted
  // from 1.
  void start_after_header();
  // Whether the bytes fed so far end where a record may begin: no record
  // and no quoted field is open (the last byte a line end outside quotes,
  // or none fed).
  bool between_records() const { return parser_.pstate == 0 && open_bytes_ == 0; }
  // Takes the fields of a record that goes on out of `into`, which then
  // holds complete records only, to put them into the store of the next feed.
  void detach(record_store& into);

  // The row number of the last record: the next gets the one after.
  void number_rows_after(std::uint64_t row) { rows_ = row; }

  // For the co-process, which answers every line it is sent: a line that is
  // empty (outside a quoted field) is a record of no fields, where a file's
  // blank lines are otherwise skipped.
  void keep_blank_lines() { keep_blank_lines_ = true; }

  bool has_header() const { return has_header_; }
  const std::vector<std::string>& header() const { return header_; }

 private:
  void attach(record_store& into);
  // `after`: the bytes fed that come after these, not parsed yet.
  void parse(std::string_view bytes, record_store& into, std::size_t after);
  void parse_in_steps(std::string_view bytes, std::size_t after);
  void end_record();
  static void on_field(void* data, std::size_t size, void* self);
  static void on_record(int terminator, void* self);

  csv_parser parser_{};
  std::string start_;  // the first bytes, until they are known not to be a byte order mark
  bool at_start_ = true;
  record_store* into_ = nullptr;
  record_store open_;  // fields of a record that goes on, between two stores
  bool has_header_ = false;
  bool keep_blank_lines_ = false;
  bool at_line_start_ = true;  // the bytes parsed so far end with a line end
  std::vector<std::string> header_;
  std::uint64_t rows_ = 0;
  std::size_t open_bytes_ = 0;  // bytes of the fields of the record being read
  std::uint64_t fed_ = 0;       // bytes fed, from the first
  static constexpr std::uint64_t no_long_row = ~std::uint64_t{0};
  std::uint64_t long_row_ = no_long_row;  // the first row found too long
};

}  // namespace batch
