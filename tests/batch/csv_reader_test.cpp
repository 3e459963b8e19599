// tidra-batch's in-place splitting of lines without quotes against the CSV
// reader it stands in for: the same records, fields and row numbers.
#include "batch/csv_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The records of a store, field by field; each numbered after the one before.
std::vector<std::vector<std::string>> records_of(const batch::record_store& store) {
  std::vector<std::vector<std::string>> records;
  for (std::size_t r = 0; r < store.size(); ++r) {
    records.emplace_back();
    for (std::size_t f = 0; f < store[r].field_count; ++f)
      records.back().emplace_back(store.field(store[r], f));
    EXPECT_EQ(store[r].row, r + 1);
  }
  return records;
}

// The records of `text` as the CSV reader gives them after a header line.
std::vector<std::vector<std::string>> read_with_parser(const std::string& text) {
  batch::csv_reader reader;
  batch::record_store store;
  reader.feed("header\n", store);
  reader.feed(text, store);
  reader.finish(store);
  return records_of(store);
}

std::vector<std::vector<std::string>> split_in_place(const std::string& text) {
  batch::record_store store;
  batch::split_plain(text, store);
  return records_of(store);
}

TEST(SplitPlain, GivesTheRecordsOfTheCsvReader) {
  const char* const cases[] = {"",          "a,b\n",          "a,b",    "a,,b,\n",    ",\n",
                               "\n\n\na\n", "a\r\nb\r\n",     "a\rb\r", "a\r\r\n\nb", " a , b \n",
                               "\t,\t\n",   "1,2\n\n3,4\r\n", "x",      ",",          "a,b\n,\n,,\n"};
  for (const char* c : cases) EXPECT_EQ(split_in_place(c), read_with_parser(c)) << '"' << c << '"';
  // Lines long enough to cross the splitter's sixteen-byte steps.
  std::mt19937_64 rng(7);
  const std::string alphabet = "a1.,, \t\r\n\n";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const std::size_t n = rng() % 80;
    for (std::size_t k = 0; k < n; ++k) text += alphabet[rng() % alphabet.size()];
    ASSERT_EQ(split_in_place(text), read_with_parser(text)) << '"' << text << '"';
  }
}

// The reader's end: a quote still open names its row, whatever was fed in
// between; a quote closed by the last byte, doubled quotes and a quote within
// a field that does not begin with one are no open quote.
TEST(CsvReader, AQuoteOpenAtTheEndNamesItsRow) {
  const struct {
    std::vector<std::string> pieces;  // fed one after the other, after a header line
    std::string error;                // empty: none
  } cases[] = {
      {{"a\n\"b\n"}, "row 2: the quote that opens a field there is never closed"},
      {{"a,\"b", "\nc,d\n", "e\n"}, "row 1: the quote that opens a field there is never closed"},
      {{"1\n2\n3,\"x\"\"y"}, "row 3: the quote that opens a field there is never closed"},
      {{"a,\"b\""}, ""},
      {{"a,\"b", "\""}, ""},
      {{"a,\"b\"\"\"\n"}, ""},
      {{"a,b\"c\n"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pieces[0]);
    batch::csv_reader reader;
    batch::record_store store;
    reader.feed("header\n", store);
    for (const auto& p : c.pieces) reader.feed(p, store);
    std::string error;
    try {
      reader.finish(store);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
  }
  batch::csv_reader header_only;
  batch::record_store store;
  header_only.feed("\"a,b\n", store);
  EXPECT_THROW(header_only.finish(store), std::runtime_error);
}

}  // namespace
