#include "batch/csv_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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
  const std::size_t begin = first == 0 ? 0 : field_ends_[first - 1];
  for (std::size_t i = first; i < field_ends_.size(); ++i) {
    const std::size_t from = i == 0 ? 0 : field_ends_[i - 1];
    to.add_field(bytes_.data() + from, field_ends_[i] - from);
  }
  bytes_.resize(begin);
  field_ends_.resize(first);
}

csv_reader::csv_reader(start from)
    : at_start_(from == start::header), has_header_(from == start::records_only) {
  if (csv_init(&parser_, 0) != 0) throw std::runtime_error("cannot set up the CSV parser");
  // libcsv grows its field buffer by this much at a time: a long field
  // should not take many copies.
  csv_set_blk_size(&parser_, 16384);
}

csv_reader::~csv_reader() {
  csv_free(&parser_);
}

void csv_reader::feed(std::string_view bytes, record_store& into) {
  if (at_start_) {
    const std::size_t take = std::min(bytes.size(), byte_order_mark.size() - start_.size());
    start_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    const bool could_be_mark = byte_order_mark.substr(0, start_.size()) == start_;
    if (could_be_mark && start_.size() < byte_order_mark.size()) return;
    at_start_ = false;
    if (!could_be_mark) parse(start_, into);
    start_.clear();
  }
  parse(bytes, into);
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
    parse(start_, into);
    start_.clear();
  }
  csv_fini(&parser_, on_field, on_record, this);
}

void csv_reader::parse(std::string_view bytes, record_store& into) {
  attach(into);
  constexpr std::size_t piece = 8192;
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, piece);
    bytes.remove_prefix(part.size());
    // libcsv's own test for blanks is much faster than a function of ours;
    // on bytes without any blank the two read alike.
    csv_set_space_func(&parser_, has_blank(part) ? no_blanks : nullptr);
    if (csv_parse(&parser_, part.data(), part.size(), on_field, on_record, this) != part.size())
      throw std::runtime_error(csv_strerror(csv_error(&parser_)));
  }
}

void csv_reader::on_field(void* data, std::size_t size, void* self) {
  auto& r = *static_cast<csv_reader*>(self);
  const char* const bytes = size > 0 ? static_cast<const char*>(data) : "";
  if (r.has_header_)
    r.into_->add_field(bytes, size);
  else
    r.header_.emplace_back(bytes, size);
}

void csv_reader::on_record(int, void* self) {
  static_cast<csv_reader*>(self)->end_record();
}

void csv_reader::end_record() {
  if (has_header_)
    into_->end_record(++rows_);
  else
    has_header_ = true;
}

}  // namespace batch
