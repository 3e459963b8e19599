/*
 * Checks how read_psv turns a binary file into draws and how it reacts to a bad one. Each test
 * gets its own temporary directory from the fixture, builds a file image in memory, writes it and
 * reads it back by path. An absent file is an ordinary result without a value, while a malformed
 * file ends the run with a message, which stop_message captures for comparison.
 */
#include "kit/psv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kit::detail {
namespace {

namespace fs = std::filesystem;
using vec = std::vector<double>;
using draws_t = std::vector<vec>;

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lays out an int32 count of values per draw and then the doubles, all in the machine's own byte
// order. The count is not checked against the values, so malformed images can be built too: count
// 2 with six values makes three draws.
std::string psv_image(std::int32_t count, const vec& values) {
  std::string s(sizeof count + values.size() * sizeof(double), '\0');
  std::memcpy(s.data(), &count, sizeof count);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(s.data() + sizeof count, values.data(), values.size() * sizeof(double));
  return s;
}

class PsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock stamp separates runs and the counter separates tests within one process, even if
    // two read the same tick.
    dir_ =
        fs::temp_directory_path() / ("tidra_psv_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failed cleanup there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string psv() const { return path("chain.psv"); }

  fs::path dir_;
};

using test_support::stop_message;

TEST_F(PsvTest, ReadPsv) {
  EXPECT_FALSE(read_psv(path("missing.psv")).has_value());

  // A header alone is a valid file with no draws, which must stay distinct from the missing file
  // above.
  write_bytes(psv(), psv_image(1, {}));
  ASSERT_TRUE(read_psv(psv()).has_value());
  EXPECT_TRUE(read_psv(psv())->empty());

  write_bytes(psv(), psv_image(2, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
  EXPECT_EQ(read_psv(psv()), (draws_t{{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}}));
}

TEST_F(PsvTest, MalformedPsvEndsTheRunNamingTheFile) {
  struct case_t {
    const char* what;
    std::string bytes;
  };
  // This is 4 + 4 * 8 = 36 bytes. Cutting 8 leaves three values, one and a half draws, so the
  // truncated case ends on a whole double but not on a whole draw.
  const std::string whole = psv_image(2, {1.0, 2.0, 3.0, 4.0});
  const case_t cases[] = {
      {"empty", ""},
      {"shorter than the header", whole.substr(0, 3)},
      {"count zero", psv_image(0, {})},
      {"count negative", psv_image(-3, {1.0, 2.0, 3.0})},
      {"truncated mid-draw", whole.substr(0, whole.size() - 8)},
      {"stray bytes after the draws", whole + "x"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(psv(), c.bytes);
    const std::string message = stop_message([&] { read_psv(psv()); });
    EXPECT_NE(message.find(psv()), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace kit::detail
