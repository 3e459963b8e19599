// Many runs at once, sharing the directories of the temporary files, and
// many runs of one working directory in turn: each run gives the limits of
// its own season and leaves nothing behind.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using e2e::run_options;
using e2e::run_result;
using strings = std::vector<std::string>;

std::string joined(const strings& items) {
  std::string s;
  for (const auto& i : items) s += (s.empty() ? "" : " ") + i;
  return s;
}

// TAC.out of one run without options on the unchanged files of a season.
std::string plain_limits(const std::string& season) {
  e2e::sandbox box;
  box.copy_example(season);
  const auto r = box.run({});
  if (r.status != 0) throw std::runtime_error("the plain run on " + season + " failed: " + r.err);
  return box.read("TAC.out");
}

std::string season_of(int run) {
  return run % 2 == 0 ? "normal-season" : "low-biomass-season";
}

class shared_temporary_directory : public ::testing::TestWithParam<strings> {};

TEST_P(shared_temporary_directory, EachOfManyRunsGivesItsOwnLimits) {
  constexpr int runs = 32;
  const std::string normal = plain_limits("normal-season");
  const std::string low = plain_limits("low-biomass-season");
  ASSERT_NE(normal, low);

  e2e::sandbox box;
  e2e::sandbox tmp;
  for (int i = 0; i < runs; ++i) box.copy_example(season_of(i), "run" + std::to_string(i));

  // All start together, so that they hold the shared names at the same time.
  std::latch start(runs);
  std::vector<std::future<run_result>> started;
  for (int i = 0; i < runs; ++i) {
    started.push_back(std::async(std::launch::async, [&, i] {
      run_options o;
      o.cwd = "run" + std::to_string(i);
      o.env = {{"ADTMP", tmp.root().string()}, {"ADTMP1", tmp.root().string()}};
      start.arrive_and_wait();
      return box.run(GetParam(), o);
    }));
  }
  for (int i = 0; i < runs; ++i) {
    const auto r = started[static_cast<std::size_t>(i)].get();
    const std::string dir = "run" + std::to_string(i);
    EXPECT_FALSE(r.timed_out) << dir;
    EXPECT_EQ(r.status, 0) << dir << ": " << r.err;
    EXPECT_EQ(box.read(dir + "/TAC.out"), i % 2 == 0 ? normal : low) << dir << ", " << season_of(i);
  }
  EXPECT_EQ(tmp.files(), strings{});
  EXPECT_EQ(e2e::temporary_files_or_variants_left(box), strings{});
}

INSTANTIATE_TEST_SUITE_P(Options, shared_temporary_directory,
                         ::testing::Values(strings{}, strings{"-gbs", "8"}), [](const auto& tp) {
                           return tp.param.empty() ? std::string("plain") : std::string("spilling");
                         });

TEST(runs_in_turn, LeaveOneBlockOfLimits) {
  const std::string normal = plain_limits("normal-season");
  e2e::sandbox box;
  box.copy_example();
  for (int i = 0; i < 32; ++i) {
    const auto r = box.run({"-nohess"});
    ASSERT_EQ(r.status, 0) << "run " << i + 1 << ": " << r.err;
  }
  EXPECT_EQ(box.read("TAC.out"), normal);
  EXPECT_EQ(e2e::lines_of(box.read("TAC.out")).size(), 9u);
  const auto left = e2e::temporary_files_or_variants_left(box);
  EXPECT_TRUE(left.empty()) << joined(left);
}

}  // namespace
