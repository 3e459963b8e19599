#include "kit/file_rewrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kit {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() /
           ("tidra_rewrite_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// Whatever stood in the file before, it ends holding the new bytes alone:
// a longer old content leaves no tail, a shorter one no gap.
TEST_F(FileRewrite, TheFileHoldsTheNewBytesAlone) {
  const fs::path p = dir_ / "tidra.par";
  const std::string binary("\x01\0\0\0\0\0\0\0", 8);
  for (const std::string& before : {std::string(), std::string("x"), std::string(5000, 'y')}) {
    if (!before.empty()) std::ofstream(p, std::ios::binary) << before;
    for (const std::string& text : {std::string("# f1:\n0\n"), binary, std::string()}) {
      ASSERT_EQ(rewrite_file(p.string(), text), 0);
      EXPECT_EQ(contents(p), text) << "before: " << before.size() << " bytes";
    }
    fs::remove(p);
  }
}

TEST_F(FileRewrite, ANewFileIsCreatedAndAFailureGivesItsReason) {
  const fs::path p = dir_ / "tidra.bar";
  ASSERT_EQ(rewrite_file(p.string(), "abc"), 0);
  EXPECT_EQ(contents(p), "abc");
  EXPECT_EQ(rewrite_file((dir_ / "no" / "such").string(), "abc"), ENOENT);
  EXPECT_EQ(rewrite_file(dir_.string(), "abc"), EISDIR);
}

// A device has no length to cut: writing to it goes through.
TEST_F(FileRewrite, ADeviceIsWrittenWithoutCutting) {
  EXPECT_EQ(rewrite_file("/dev/null", "abc"), 0);
}

// A whole file: the new bytes alone, also over a longer file; a failure
// gives its reason, and a device (a full one too) is written, never cut.
TEST_F(FileRewrite, AWholeFileHoldsTheBytesAloneOrTheFailureIsNamed) {
  const fs::path p = dir_ / "report.txt";
  std::ofstream(p, std::ios::binary) << std::string(5000, 'y');
  ASSERT_EQ(write_whole_file(p.string(), "abc\n"), 0);
  EXPECT_EQ(contents(p), "abc\n");
  ASSERT_EQ(write_whole_file(p.string(), ""), 0);
  EXPECT_EQ(contents(p), "");
  EXPECT_EQ(write_whole_file((dir_ / "no" / "such").string(), "abc"), ENOENT);
  EXPECT_EQ(write_whole_file(dir_.string(), "abc"), EISDIR);
  EXPECT_EQ(write_whole_file("/dev/null", "abc"), 0);
  EXPECT_EQ(write_whole_file("/dev/full", "abc"), ENOSPC);
}

}  // namespace
}  // namespace kit
