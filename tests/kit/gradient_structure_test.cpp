/*
 * Exercises the life of a derivative structure: it copies the settings, makes four temporary
 * files, runs computations over a registry of variables and removes the files when it goes. ADTMP,
 * ADTMP1 and a fallback directory decide where the files stand, and they are made in a fixed
 * order, so a failure halfway has earlier ones to clear away. A computation saves the values, runs
 * the callable with recording on, and then restores the values, or zeroes them if saving is off.
 * Settings, environment and the count of live structures belong to the whole process, so the
 * fixture puts back what a test changes.
 */
#include "kit/gradient_structure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/run_stop.h"
#include "kit/variables.h"
#include "support/test_support.h"

namespace kit {
namespace {

namespace fs = std::filesystem;
using detail::derivative_structure;

using test_support::stop_message;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The buffer iterators keep white space and line ends. A file that cannot be opened gives an empty
// string too, so an empty result does not prove that the file exists.
std::string file_bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A variable of the environment, put back as it was when the guard goes.
class env_guard {
 public:
  explicit env_guard(const char* name) : name_(name) {
    // The text is copied because a later setenv may invalidate the pointer from getenv. An unset
    // variable leaves old_ empty, which differs from one set to an empty string.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~env_guard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would put the variable back a second time, possibly over a newer value.
  env_guard(const env_guard&) = delete;
  env_guard& operator=(const env_guard&) = delete;

  void set(const std::string& v) const { ::setenv(name_, v.c_str(), 1); }
  void unset() const { ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the fixture passes string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Each test starts with ADTMP and ADTMP1 unset, a fresh directory, and the
// kit's settings as they were; all of it is put back afterwards.
class GradientStructureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes first because the size setters refuse to work while a structure is alive.
    ASSERT_EQ(gradient_structure::live_structures(), 0) << "a derivative structure outlived its test";
    saved_ = gradient_structure::settings();
    adtmp_.unset();
    adtmp1_.unset();
    std::string tmpl = (fs::temp_directory_path() / "tidra_gradient_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The fallback is joined directly to the file names, so it must end in a slash: fallback_ +
    // "cmpdiff.tmp".
    fallback_ = dir_ + "/";
  }
  void TearDown() override {
    EXPECT_EQ(gradient_structure::live_structures(), 0);
    // The size setters end the run if a structure still exists, so a test has to destroy its
    // structures before it returns.
    gradient_structure::set_MAX_NVAR_OFFSET(saved_.max_nvar_offset);
    gradient_structure::set_NUM_DEPENDENT_VARIABLES(saved_.num_dependent_variables);
    gradient_structure::set_GRADSTACK_BUFFER_SIZE(saved_.gradstack_buffer_size);
    gradient_structure::set_CMPDIF_BUFFER_SIZE(saved_.cmpdif_buffer_size);
    if (saved_.derivatives)
      gradient_structure::set_YES_DERIVATIVES();
    else
      gradient_structure::set_NO_DERIVATIVES();
    if (saved_.save_variables_values)
      gradient_structure::set_YES_SAVE_VARIABLES_VALUES();
    else
      gradient_structure::set_NO_SAVE_VARIABLES_VALUES();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string subdir(const std::string& name) const {
    const std::string d = dir_ + "/" + name;
    fs::create_directory(d);
    return d;
  }

  // The guards are members, so they restore the environment when the fixture is destroyed, after
  // TearDown has run.
  env_guard adtmp_{"ADTMP"};
  env_guard adtmp1_{"ADTMP1"};
  derivative_settings saved_;
  std::string dir_;
  std::string fallback_;
};

// --- settings ------------------------------------------------------------------

TEST_F(GradientStructureTest, SizesCannotChangeWhileAStructureExists) {
  struct setter {
    const char* name;
    void (*set)();
  };
  const setter setters[] = {
      {"MAX_NVAR_OFFSET", [] { gradient_structure::set_MAX_NVAR_OFFSET(123); }},
      {"GRADSTACK_BUFFER_SIZE", [] { gradient_structure::set_GRADSTACK_BUFFER_SIZE(456); }},
      {"CMPDIF_BUFFER_SIZE", [] { gradient_structure::set_CMPDIF_BUFFER_SIZE(789); }},
  };
  {
    derivative_structure s(fallback_, 0, 0);
    EXPECT_EQ(gradient_structure::live_structures(), 1);
    for (const auto& st : setters) {
      SCOPED_TRACE(st.name);
      const std::string msg = stop_message(st.set);
      EXPECT_TRUE(contains(msg, st.name)) << msg;
      EXPECT_EQ(msg.back(), '\n');
    }
    // A refused call must also leave the old size in place, not merely report the refusal.
    const auto now = gradient_structure::settings();
    EXPECT_EQ(now.max_nvar_offset, saved_.max_nvar_offset);
    EXPECT_EQ(now.gradstack_buffer_size, saved_.gradstack_buffer_size);
    EXPECT_EQ(now.cmpdif_buffer_size, saved_.cmpdif_buffer_size);

    // The number of dependent variables may still change.
    gradient_structure::set_NUM_DEPENDENT_VARIABLES(77);
    EXPECT_EQ(gradient_structure::settings().num_dependent_variables, 77);
  }
  EXPECT_EQ(gradient_structure::live_structures(), 0);
  for (const auto& st : setters) {
    SCOPED_TRACE(st.name);
    // The same calls work once the structure's block has closed, since its destructor lowers the
    // count.
    EXPECT_NO_THROW(st.set());
  }
  const auto now = gradient_structure::settings();
  EXPECT_EQ(now.max_nvar_offset, 123);
  EXPECT_EQ(now.gradstack_buffer_size, 456);
  EXPECT_EQ(now.cmpdif_buffer_size, 789);
}

TEST_F(GradientStructureTest, CopiesTheSettingsWhenCreatedAndTakesCommandLineSizes) {
  gradient_structure::set_GRADSTACK_BUFFER_SIZE(1000);
  gradient_structure::set_CMPDIF_BUFFER_SIZE(2000);
  gradient_structure::set_NO_SAVE_VARIABLES_VALUES();
  {
    derivative_structure s(fallback_, 0, 0);
    gradient_structure::set_YES_SAVE_VARIABLES_VALUES();  // too late for s
    EXPECT_EQ(s.settings().gradstack_buffer_size, 1000);
    EXPECT_EQ(s.settings().cmpdif_buffer_size, 2000);
    EXPECT_FALSE(s.settings().save_variables_values);
  }
  {
    // The second argument is the CMPDIF size and the third the GRADSTACK size, the reverse of the
    // order of the setters above. Zero, as in the block before, keeps the value of the setting.
    derivative_structure s(fallback_, 3333, 4444);
    EXPECT_EQ(s.settings().cmpdif_buffer_size, 3333);
    EXPECT_EQ(s.settings().gradstack_buffer_size, 4444);
    EXPECT_TRUE(s.settings().save_variables_values);
  }
}

// --- temporary files -----------------------------------------------------------

TEST_F(GradientStructureTest, FilesGoToTheDirectoriesOfAdtmpAndAdtmp1PrivateAndAreRemoved) {
  const std::string d0 = subdir("zero");
  const std::string d1 = subdir("one");
  struct layout {
    const char* what;
    // nullopt leaves the variable unset, and an empty string sets it to nothing; both lead to the
    // fallback directory.
    std::optional<std::string> adtmp, adtmp1;
    std::string gradfil1_dir, others_dir;
  };
  const std::vector<layout> layouts = {
      {"both set", d0, d1, d0 + "/", d1 + "/"},
      {"both set with a trailing slash", d0 + "/", d1 + "/", d0 + "/", d1 + "/"},
      {"only ADTMP set", d0, std::nullopt, d0 + "/", fallback_},
      {"only ADTMP1 set", std::nullopt, d1, fallback_, d1 + "/"},
      {"neither set", std::nullopt, std::nullopt, fallback_, fallback_},
      {"both empty", std::string(), std::string(), fallback_, fallback_},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.what);
    // Both outcomes are handled because the value from the previous layout would otherwise stay in
    // the environment.
    if (l.adtmp)
      adtmp_.set(*l.adtmp);
    else
      adtmp_.unset();
    if (l.adtmp1)
      adtmp1_.set(*l.adtmp1);
    else
      adtmp1_.unset();
    // ADTMP places the first file only and ADTMP1 the other three. The order is relied on
    // elsewhere: index 2 is taken as the varssave file.
    const std::vector<std::string> expected = {l.gradfil1_dir + "gradfil1.tmp", l.others_dir + "gradfil2.tmp",
                                               l.others_dir + "varssave.tmp", l.others_dir + "cmpdiff.tmp"};
    {
      derivative_structure s(fallback_, 0, 0);
      EXPECT_EQ(s.temporary_files(), expected);
      for (const auto& p : expected) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link in place of the file would fail the
        // check for a regular file.
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << p;
        // The mask also covers the set-user, set-group and sticky bits, so the mode has to be
        // exactly read and write for the owner.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
      }
    }
    // symlink_status makes a dangling link count as left behind, where a plain exists would follow
    // it and miss it.
    for (const auto& p : expected) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p << " was left behind";
  }
}

TEST_F(GradientStructureTest, AStaleFileAtOneOfTheNamesIsReplacedByANewPrivateOne) {
  const std::string old = fallback_ + "cmpdiff.tmp";
  {
    std::ofstream out(old);
    out << "stale contents";
  }
  // A mode other than 0600 makes reuse of the old file visible in the permissions too.
  ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(::stat(old.c_str(), &before), 0);
  // Kept open, so that its inode cannot be reused for the new file.
  std::ifstream keep(old);
  {
    derivative_structure s(fallback_, 0, 0);
    EXPECT_EQ(file_bytes(old), "");
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(st.st_ino, before.st_ino) << "the stale file was opened for writing, not replaced";
  }
  EXPECT_FALSE(fs::exists(old));
  std::string stale;
  // The open stream still reaches the old file after its name is gone, so its contents can be
  // compared.
  std::getline(keep, stale);
  EXPECT_EQ(stale, "stale contents") << "the stale file's contents were changed";
}

TEST_F(GradientStructureTest, ANameHeldByALiveStructureIsTakenWithTheProcessNumber) {
  const std::string suffix = "." + std::to_string(::getpid());
  {
    derivative_structure first(fallback_, 0, 0);
    derivative_structure second(fallback_, 0, 0);
    ASSERT_EQ(second.temporary_files().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      // With process number 4711 the second structure would use gradfil1.tmp.4711 beside the first
      // one's gradfil1.tmp.
      EXPECT_EQ(second.temporary_files()[i], first.temporary_files()[i] + suffix);
      EXPECT_TRUE(fs::exists(second.temporary_files()[i]));
    }
    // Both the plain name and the one with the process number are now taken and there is no
    // further choice, so construction ends the run.
    EXPECT_THROW(derivative_structure third(fallback_, 0, 0), run_stop);
  }
  // The constructor that threw must not have been counted, as no destructor runs for it.
  EXPECT_EQ(gradient_structure::live_structures(), 0);
  for (const char* name : {"gradfil1.tmp", "gradfil2.tmp", "varssave.tmp", "cmpdiff.tmp"}) {
    EXPECT_FALSE(fs::exists(fallback_ + name)) << name;
    EXPECT_FALSE(fs::exists(fallback_ + name + suffix)) << name;
  }
}

TEST_F(GradientStructureTest, ASymbolicLinkAtOneOfTheNamesIsRefused) {
  const std::string d1 = subdir("one");
  adtmp1_.set(d1);
  const std::string target = dir_ + "/precious.txt";
  {
    std::ofstream out(target);
    out << "keep me";
  }
  struct link_case {
    const char* name;
    std::string target;
    std::vector<std::string> made_before;  // removed again
  };
  // The link stands at the first, third and fourth name in turn, so zero, two and three files
  // exist before it is met. They must be removed by the failing constructor itself. The last link
  // dangles, and opening it with creation allowed would make the target.
  const std::vector<link_case> cases = {
      {"gradfil1.tmp", target, {}},
      {"varssave.tmp", target, {fallback_ + "gradfil1.tmp", d1 + "/gradfil2.tmp"}},
      {"cmpdiff.tmp",
       dir_ + "/nowhere.txt",
       {fallback_ + "gradfil1.tmp", d1 + "/gradfil2.tmp", d1 + "/varssave.tmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = (std::string(c.name) == "gradfil1.tmp" ? fallback_ : d1 + "/") + c.name;
    fs::create_symlink(c.target, link);
    const std::string msg = stop_message([&] { derivative_structure s(fallback_, 0, 0); });
    EXPECT_TRUE(contains(msg, link)) << msg;
    EXPECT_EQ(gradient_structure::live_structures(), 0);
    EXPECT_EQ(file_bytes(target), "keep me");
    EXPECT_FALSE(fs::exists(dir_ + "/nowhere.txt")) << "a dangling link's target was created";
    EXPECT_TRUE(fs::is_symlink(link)) << "the link itself is not the structure's to remove";
    for (const auto& p : c.made_before)
      EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p << " was left behind";
    // The next case has to get past this name to reach its own link.
    fs::remove(link);
  }
}

TEST_F(GradientStructureTest, AMissingDirectoryEndsTheRunNamingThePath) {
  const std::string missing = dir_ + "/no/such/dir";
  {
    adtmp_.set(missing);
    const std::string msg = stop_message([&] { derivative_structure s(fallback_, 0, 0); });
    EXPECT_TRUE(contains(msg, missing + "/gradfil1.tmp")) << msg;
    EXPECT_TRUE(contains(msg, "ADTMP")) << msg;
    EXPECT_EQ(gradient_structure::live_structures(), 0);
    // With ADTMP unset again, the first file succeeds in the fallback directory and the second
    // block can fail at gradfil2.tmp.
    adtmp_.unset();
  }
  {
    adtmp1_.set(missing);
    // By now gradfil1.tmp has been made, so this failure also tests the clearing away of earlier
    // files.
    const std::string msg = stop_message([&] { derivative_structure s(fallback_, 0, 0); });
    EXPECT_TRUE(contains(msg, missing + "/gradfil2.tmp")) << msg;
    EXPECT_TRUE(contains(msg, "ADTMP1")) << msg;
    EXPECT_FALSE(fs::exists(fallback_ + "gradfil1.tmp")) << "the file made before was left behind";
    EXPECT_EQ(gradient_structure::live_structures(), 0);
  }
}

// --- derivative computations ---------------------------------------------------

// A registry with two scalars and a vector of three, all nonzero.
struct small_model {
  // Allocation enters the variables in the registry, which then holds five values: two scalars and
  // v[1] to v[3].
  small_model() {
    a.allocate(reg, "a");
    b.allocate(reg, "b");
    v.allocate(reg, 1, 3, "v");
    a = 1.5;
    b = -2.0;
    v[1] = 10.0;
    v[2] = 20.0;
    v[3] = 30.0;
  }
  std::vector<double> values() const {
    std::vector<double> out;
    reg.save(out);
    return out;
  }
  // What a computation does to the variables.
  void scramble() {
    // These numbers differ from the starting ones throughout, so a value that was not restored
    // cannot pass unnoticed.
    a = 100.0;
    b = 200.0;
    v = 7.0;
  }

  // Declared before the variables, so it is built before them and destroyed after them.
  var_registry reg;
  named_dvariable a, b;
  named_dvar_vector v;
};

TEST_F(GradientStructureTest, RestoresEveryValueWhenValuesAreSaved) {
  gradient_structure::set_YES_SAVE_VARIABLES_VALUES();
  small_model m;
  const auto before = m.values();
  // With five values, a buffer of 1 spills four, one of 4 spills one and one of 5 spills none. For
  // 0 the setting applies, and it is expected to hold all five.
  for (const long long entries : {0LL /* the setting's size */, 1LL, 4LL, 5LL}) {
    SCOPED_TRACE(entries);
    derivative_structure s(fallback_, 0, entries);
    EXPECT_FALSE(s.recording());
    // The callable's result is handed back unchanged, after the variables have been restored.
    const double r = s.derivative_computation(m.reg, [&] {
      EXPECT_TRUE(s.recording());
      EXPECT_EQ(m.values(), before) << "the computation starts from the model's values";
      m.scramble();
      return 42.0;
    });
    EXPECT_EQ(r, 42.0);
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(m.values(), before);
    const std::size_t capacity = entries > 0 ? static_cast<std::size_t>(entries) : before.size();
    EXPECT_EQ(s.last_spill(), before.size() > capacity ? before.size() - capacity : 0u);
  }
}

TEST_F(GradientStructureTest, ATinyBufferSpillsToVarssaveAndStillRestores) {
  gradient_structure::set_YES_SAVE_VARIABLES_VALUES();
  // One value fits into the buffer and the other four go to varssave.tmp, which is 32 bytes with
  // doubles of eight bytes.
  gradient_structure::set_GRADSTACK_BUFFER_SIZE(1);
  small_model m;
  const auto before = m.values();
  derivative_structure s(fallback_, 0, 0);
  const std::string varssave = s.temporary_files()[2];
  s.derivative_computation(m.reg, [&] {
    m.scramble();
    // Saving is finished before the callable runs, so the spill and the file size can already be
    // checked inside it.
    EXPECT_GT(s.last_spill(), 0u);
    EXPECT_EQ(fs::file_size(varssave), (before.size() - 1) * sizeof(double));
    return 0;
  });
  EXPECT_EQ(s.last_spill(), before.size() - 1);
  EXPECT_EQ(m.values(), before);
  // A second computation spills and restores again.
  m.a = 3.25;
  // The changed a makes this set differ from the first, so restoring stale values from the earlier
  // spill would show.
  const auto second = m.values();
  s.derivative_computation(m.reg, [&] {
    m.scramble();
    return 0;
  });
  EXPECT_EQ(m.values(), second);
}

TEST_F(GradientStructureTest, WithoutSavedValuesEveryVariableEndsAtZero) {
  gradient_structure::set_NO_SAVE_VARIABLES_VALUES();
  for (const long long entries : {0LL, 1LL}) {
    SCOPED_TRACE(entries);
    // A new model in each round, because a computation without saving leaves zeros behind. The
    // buffer size makes no difference to that.
    small_model m;
    derivative_structure s(fallback_, 0, entries);
    const int r = s.derivative_computation(m.reg, [&] {
      m.scramble();
      return 5;
    });
    EXPECT_EQ(r, 5);
    EXPECT_EQ(m.values(), std::vector<double>(5, 0.0));
    EXPECT_FALSE(s.recording());
  }
}

TEST_F(GradientStructureTest, AComputationThatEndsTheRunLeavesRecordingOff) {
  gradient_structure::set_YES_SAVE_VARIABLES_VALUES();
  small_model m;
  derivative_structure s(fallback_, 0, 0);
  EXPECT_THROW(s.derivative_computation(m.reg,
                                        [&]() -> double {
                                          // The lambda names its return type because a body that
                                          // only throws would be deduced as void.
                                          EXPECT_TRUE(s.recording());
                                          throw run_stop(1, "stop");
                                        }),
               run_stop);
  // Recording has to be switched off while the exception passes through, or later work would run
  // with it still on.
  EXPECT_FALSE(s.recording());
}

}  // namespace
}  // namespace kit
