// The kit's start-up settings and its derivative structure.
//
// The settings are made once, at start-up, before any model exists; they are
// the only process-wide state of the kit. The derivative structure belongs to
// one model: it copies the settings when it is created, holds the buffers of
// the model's derivative computations and the four temporary files, and
// removes the files when it goes (also when the run ends early).
//
// This kit takes its derivatives by finite differences, so a derivative
// computation records no operations: what it keeps is the saved values of
// the model's variables, held in memory up to GRADSTACK_BUFFER_SIZE entries
// and spilled to "varssave.tmp" beyond that.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kit/variables.h"

namespace kit {

struct derivative_settings {
  long max_nvar_offset = 5000;
  long num_dependent_variables = 2000;
  long long gradstack_buffer_size = 2200000;  // entries
  long long cmpdif_buffer_size = 140000000;   // bytes
  bool derivatives = true;                    // derivative recording on
  bool save_variables_values = false;         // values kept across derivative computations
};

class gradient_structure {
 public:
  // A change of MAX_NVAR_OFFSET, GRADSTACK_BUFFER_SIZE or CMPDIF_BUFFER_SIZE
  // after a derivative structure exists ends the run.
  static void set_MAX_NVAR_OFFSET(long n);
  static void set_NUM_DEPENDENT_VARIABLES(long n);
  static void set_GRADSTACK_BUFFER_SIZE(long long entries);
  static void set_CMPDIF_BUFFER_SIZE(long long bytes);
  static void set_NO_DERIVATIVES();
  static void set_YES_DERIVATIVES();
  static void set_YES_SAVE_VARIABLES_VALUES();
  static void set_NO_SAVE_VARIABLES_VALUES();

  static derivative_settings settings();
  // Number of derivative structures alive in the process.
  static int live_structures();
};

// The start-up setting of the kit's array memory block size, in bytes.
extern long arrmblsize;

namespace detail {

// One model's derivative structure.
class derivative_structure {
 public:
  // Creates the buffers and the four temporary files: "gradfil1.tmp" in the
  // directory of ADTMP, "gradfil2.tmp", "varssave.tmp" and "cmpdiff.tmp" in
  // that of ADTMP1, each in `fallback_dir` when its variable is not set.
  // Sizes of -cbs and -gbs replace the settings when given (> 0).
  derivative_structure(const std::string& fallback_dir, long long cmpdif_bytes, long long gradstack_entries);
  ~derivative_structure();
  derivative_structure(const derivative_structure&) = delete;
  derivative_structure& operator=(const derivative_structure&) = delete;

  const derivative_settings& settings() const { return settings_; }
  bool recording() const { return recording_; }

  // Runs a derivative computation: recording on, every variable's value
  // saved before and, with the preserving setting, restored after; without
  // it the computation leaves every variable at 0.
  template <class F>
  auto derivative_computation(var_registry& registry, F&& compute) {
    begin(registry);
    try {
      auto result = compute();
      end(registry);
      return result;
    } catch (...) {
      recording_ = false;
      throw;
    }
  }

  const std::vector<std::string>& temporary_files() const { return paths_; }
  // Entries that the last save wrote to "varssave.tmp" (past the buffer).
  std::size_t last_spill() const { return spilled_; }

 private:
  void begin(var_registry& registry);
  void end(var_registry& registry);
  void release();

  derivative_settings settings_;
  std::vector<std::string> paths_;
  std::vector<int> fds_;
  std::vector<int> slots_;
  std::vector<double> saved_;
  std::size_t spilled_ = 0;
  bool recording_ = false;
  bool counted_ = false;
};

}  // namespace detail
}  // namespace kit
