// Fuzz target: tidra-batch's CSV reader on arbitrary bytes. The first byte
// gives the size of the pieces (1 to 256 bytes) in which the rest, the CSV,
// is fed a second time, into two record stores in turn as the batch's
// workers take them. Read whole or in pieces, the input must give the same
// header, the same records numbered from row 1 on, or the same error; and
// lines without a double quote must split in place into the records the
// reader gives, as the batch splits them when it takes whole lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/csv_reader.h"

namespace {

struct reading {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
  std::string error;  // empty: none

  bool operator==(const reading&) const = default;
};

// Takes the complete records out of `store`, each numbered after the one before.
void take_records(batch::record_store& store, reading& into) {
  for (std::size_t r = 0; r < store.size(); ++r) {
    if (store[r].row != into.records.size() + 1) std::abort();
    std::vector<std::string> fields;
    for (std::size_t f = 0; f < store[r].field_count; ++f) fields.emplace_back(store.field(store[r], f));
    into.records.push_back(std::move(fields));
  }
  store.clear();
}

reading read_whole(std::string_view text) {
  reading result;
  batch::csv_reader reader;
  batch::record_store store;
  try {
    reader.feed(text, store);
    reader.finish(store);
    take_records(store, result);
  } catch (const std::runtime_error& e) {
    result.error = e.what();
  }
  result.header = reader.header();
  return result;
}

reading read_in_pieces(std::string_view text, std::size_t piece) {
  reading result;
  batch::csv_reader reader;
  batch::record_store stores[2];
  std::size_t turn = 0;
  try {
    for (; !text.empty(); ++turn) {
      const std::string_view part = text.substr(0, piece);
      text.remove_prefix(part.size());
      batch::record_store& store = stores[turn % 2];
      reader.feed(part, store);
      reader.detach(store);
      take_records(store, result);
    }
    reader.finish(stores[turn % 2]);
    take_records(stores[turn % 2], result);
  } catch (const std::runtime_error& e) {
    result.records.clear();  // what came before the error is not compared
    result.error = e.what();
  }
  result.header = reader.header();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  reading whole = read_whole(text);
  if (!whole.error.empty()) whole.records.clear();
  if (read_in_pieces(text, piece) != whole) std::abort();
  if (whole.error.empty() && !whole.records.empty() && whole.header.empty()) std::abort();

  // Without a quote, whole lines split in place as the reader splits them
  // after a header.
  if (text.find('"') == std::string_view::npos) {
    const reading parsed = read_whole("header\n" + std::string(text));
    batch::record_store in_place;
    batch::split_plain(text, in_place);
    reading split;
    take_records(in_place, split);
    if (!parsed.error.empty() || split.records != parsed.records) std::abort();
  }
  return 0;
}
