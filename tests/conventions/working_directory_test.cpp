// The working directory as the four programs take it: the same spellings,
// one wording for a directory that cannot be one (the same input gives the
// same message and the same exit status in every program), one directory
// however it is written, and the spelling the user wrote echoed back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

using e2e::sandbox;
using strings = std::vector<std::string>;

const std::string batch_binary = TIDRA_BATCH_BINARY;
const std::string explain_binary = TIDRA_EXPLAIN_BINARY;
const std::string curve_binary = TIDRA_CURVE_BINARY;

// One program, and how its command line names a working directory.
struct program {
  std::string name, binary;
  strings before, after;  // the other arguments, around the directory's
  strings spellings;      // "DIR" for a positional one, else the option
};

const std::vector<program>& programs() {
  static const std::vector<program> all = {
      {"tidra", e2e::tidra_binary, {"-nohess"}, {}, {"-wd", "--wd", "DIR"}},
      // A positional argument of tidra-batch that is no directory is the
      // constraints file.
      {"tidra-batch", batch_binary, {}, {"seasons.csv"}, {"-wd", "--wd"}},
      {"tidra-explain", explain_binary, {}, {}, {"-wd", "--wd", "DIR"}},
      {"tidra-curve",
       curve_binary,
       {"Bobs_a", "--from", "0", "--to", "900", "--steps", "3", "--csv", "-", "--svg", "/dev/null"},
       {},
       {"-wd", "--wd", "DIR", "-d", "--directory"}},
  };
  return all;
}

// The command line of `p` with each directory given by its spelling.
strings command(const program& p, const std::vector<std::pair<std::string, std::string>>& dirs) {
  strings args = p.before;
  for (const auto& [spelling, dir] : dirs) {
    if (spelling != "DIR") args.push_back(spelling);
    args.push_back(dir);
  }
  args.insert(args.end(), p.after.begin(), p.after.end());
  return args;
}

e2e::run_result run(const sandbox& box, const program& p, const strings& args) {
  e2e::run_options o;
  o.binary = p.binary;
  const auto r = box.run(args, o);
  EXPECT_FALSE(r.timed_out);
  return r;
}

std::string joined(const strings& args) {
  std::string s;
  for (const auto& a : args) s += " " + a;
  return s;
}

// The output without tidra-explain's title, which names the directory as
// the command line first gave it.
std::string without_title(const program& p, const std::string& out) {
  return p.binary == explain_binary ? out.substr(out.find('\n') + 1) : out;
}

void set_up(const sandbox& box) {
  box.copy_example("normal-season", "season");
  box.copy_example("low-biomass-season", "other");
  box.write("seasons.csv", e2e::read_file(e2e::examples_dir / "seasons.csv"));
  std::filesystem::create_directory_symlink("season", box.path("link"));
}

// A name that cannot be a working directory: in every program and every
// spelling, status 1 and one message. (tidra-explain also shows on standard
// output that the inputs could not be read; tidra empties TAC.out for -wd.)
TEST(WorkingDirectory, EveryProgramRefusesOneThatCannotBeOneInOneWording) {
  sandbox box;
  set_up(box);
  const struct {
    std::string dir, err;
  } cases[] = {
      {"missing", "Error: the working directory missing does not exist\n"},
      {"season/TIDRA_Survey.dat",
       "Error: the working directory season/TIDRA_Survey.dat is a file, not a directory\n"},
      {"season/TIDRA_Survey.dat/x",
       "Error: the working directory season/TIDRA_Survey.dat/x does not exist\n"},
      {"/dev/null", "Error: the working directory /dev/null is not a directory\n"},
  };
  for (const auto& c : cases)
    for (const auto& p : programs())
      for (const auto& spelling : p.spellings) {
        const strings args = command(p, {{spelling, c.dir}});
        SCOPED_TRACE(p.name + joined(args));
        const auto r = run(box, p, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        if (p.binary != explain_binary) {
          EXPECT_EQ(r.out, "");
        }
      }
}

// A directory whose files cannot be reached is named, with the system's
// reason. The permission bits deny nothing to root: there the case cannot
// be made, and is skipped.
TEST(WorkingDirectory, EveryProgramNamesOneItCannotSearchWithTheReason) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "running as root, whom the permission bits of a directory do not deny";
  sandbox box;
  set_up(box);
  box.copy_example("normal-season", "closed");
  std::filesystem::permissions(box.path("closed"), std::filesystem::perms::none);
  for (const auto& p : programs())
    for (const auto& spelling : p.spellings) {
      const strings args = command(p, {{spelling, "closed"}});
      SCOPED_TRACE(p.name + joined(args));
      const auto r = run(box, p, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: the working directory closed cannot be read: Permission denied\n");
    }
  std::filesystem::permissions(box.path("closed"), std::filesystem::perms::owner_all);
}

// Two directories are refused by every program in one wording, each named
// with the spelling the command line gave it, positional first; one
// directory written two ways (a trailing '/', "./", a symbolic link) is one,
// and gives what the plain spelling gives.
TEST(WorkingDirectory, TwoAreRefusedAsWrittenAndOneWrittenTwoWaysIsOne) {
  sandbox box;
  set_up(box);
  for (const auto& p : programs()) {
    const auto& spellings = p.spellings;
    for (std::size_t i = 0; i < spellings.size(); ++i)
      for (std::size_t j = 0; j < spellings.size(); ++j) {
        if (spellings[i] == "DIR" && spellings[j] == "DIR") continue;  // the tools' "not expected"
        const std::string first = spellings[j] == "DIR" ? spellings[j] : spellings[i];
        const std::string second = spellings[j] == "DIR" ? spellings[i] : spellings[j];
        {
          const strings args = command(p, {{spellings[i], "season"}, {spellings[j], "other"}});
          SCOPED_TRACE(p.name + joined(args));
          const auto r = run(box, p, args);
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, "");
          const bool swapped = spellings[j] == "DIR";
          EXPECT_EQ(r.err,
                    "Error: two working directories given: " + std::string(swapped ? "other" : "season") +
                        " (" + first + ") and " + (swapped ? "season" : "other") + " (" + second + ")\n");
        }
        const auto plain = run(box, p, command(p, {{spellings[i], "season"}}));
        ASSERT_EQ(plain.status, 0) << plain.err;
        for (const std::string same : {"season/", "./season", "link", "season"}) {
          const strings args = command(p, {{spellings[i], "season"}, {spellings[j], same}});
          SCOPED_TRACE(p.name + joined(args));
          const auto r = run(box, p, args);
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(without_title(p, r.out), without_title(p, plain.out));
          if (p.binary == e2e::tidra_binary) {
            EXPECT_EQ(box.read("TAC.out"), e2e::season_limits());
          }
        }
      }
  }
}

// The whole numbers of the tools' options are decimal digits: "0x10",
// "1e3", "+5" are refused by name, saying what is taken; "08" is 8.
TEST(WorkingDirectory, WholeNumbersOfTheToolsOptionsAreDecimal) {
  sandbox box;
  set_up(box);
  const strings curve = {"Bobs_a", "--from", "0",     "--to",      "900",
                         "--csv",  "-",      "--svg", "/dev/null", "season"};
  const auto with = [](strings a, const strings& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const struct {
    std::string binary;
    strings args;
    std::string err;  // "" for a run that is taken
  } cases[] = {
      {batch_binary,
       {"--threads", "0x10", "season", "seasons.csv"},
       "--threads: 0x10 is not a decimal whole number from 1 to 4096"},
      {batch_binary,
       {"--threads", "1e3", "season", "seasons.csv"},
       "--threads: 1e3 is not a decimal whole number from 1 to 4096"},
      {batch_binary,
       {"--threads", "+5", "season", "seasons.csv"},
       "--threads: +5 is not a decimal whole number from 1 to 4096"},
      {batch_binary,
       {"--threads", "5000", "season", "seasons.csv"},
       "--threads: 5000 is not a decimal whole number from 1 to 4096"},
      {batch_binary, {"--threads", "00000000000000000000000000016", "season", "seasons.csv"}, ""},
      {batch_binary, {"--threads", "08", "season", "seasons.csv"}, ""},
      {curve_binary, with(curve, {"--steps", "0x10"}),
       "--steps: 0x10 is not a decimal whole number from 1 to 1000000"},
      {curve_binary, with(curve, {"--steps", "08"}), ""},
      {curve_binary, with(curve, {"--width", "1e3"}),
       "--width: 1e3 is not a decimal whole number from 640 to 20000"},
      {curve_binary,
       with(curve, {"--by", "NRecobs_a", "--by-from", "0", "--by-to", "5", "--by-steps", "0x2"}),
       "--by-steps: 0x2 is not a decimal whole number from 1 to 100000"},
      {explain_binary,
       {"--serve", "--port", "0x50", "season"},
       "--port: 0x50 is not a decimal whole number from 1 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binary + joined(c.args));
    e2e::run_options o;
    o.binary = c.binary;
    const auto r = box.run(c.args, o);
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + "\nRun with --help for more information.\n");
  }
  // "08" is 8: nine points.
  e2e::run_options o;
  o.binary = curve_binary;
  const auto eight = box.run(with(curve, {"--steps", "08"}), o);
  const auto plain = box.run(with(curve, {"--steps", "8"}), o);
  EXPECT_EQ(eight.out, plain.out);
  EXPECT_EQ(e2e::lines_of(plain.out).size(), 10u) << plain.out;
}

}  // namespace
