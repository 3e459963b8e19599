// The kit's command state: the command line, the program name, the current
// data file, the parameter input files and the log file.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/cifstream.h"

namespace kit {

// What one read of a data object saw, for the model's data part to check.
struct datum_read {
  const std::string& file;  // the data file's name as the model gave it
  const char* name;         // the data object's name
  int index;                // the element's index for a vector, 0 for a number
  bool is_vector_element;
  const cifstream::read_result& result;
  double value;  // meaningful when result.status is ok
};

class ad_comm {
 public:
  // Takes the command line: program name, usage text, -wd, -ind, the log
  // file and the parameter input files. May end the run (run_stop). An
  // argument that is neither an option of the kit, nor the value of one,
  // nor one of the program's `own_options` gets a warning, and the run goes
  // on without it.
  ad_comm(int argc, const char* const* argv, const std::vector<std::string>& own_options = {});
  // Whether the command line asks for the usage text (-? or -help), which
  // is all such a run does: it reads and writes no file.
  static bool usage_requested(int argc, const char* const* argv);
  // How the kit reads each argument of a command line (the program's name
  // first): as one of its options, as the value of the option before it,
  // or as neither, which a program may make its own; the kit warns of any
  // other and goes on without it.
  enum class argument_role { program, option, value, other };
  static std::vector<argument_role> argument_roles(const std::vector<std::string>& args);
  // The program name of a command line whose first argument is `arg0`: that
  // argument without its directory part (up to the last '\', '/' or ':')
  // and without anything from its first '.'.
  static std::string program_name_of(const std::string& arg0);
  // A command state for a model that lives in memory only: the program name
  // is `program_name`, and no file is opened or created.
  struct in_memory_t {};
  ad_comm(in_memory_t, std::string program_name);
  virtual ~ad_comm();

  ad_comm(const ad_comm&) = delete;
  ad_comm& operator=(const ad_comm&) = delete;

  const std::vector<std::string>& arguments() const { return argv_; }
  // Position of the option among the arguments (whole argument, exact), or -1.
  int option_match(const std::string& option) const;
  // The argument after the option, if the option is present and has one.
  std::optional<std::string> option_value(const std::string& option) const;

  // The program name, with the working directory of -wd in front of it.
  const std::string& adprogram_name() const { return program_name_; }
  // The working directory of -wd with its trailing '/', or empty.
  const std::string& working_directory_path() const { return wd_; }
  // For a command state in memory: the directory in which the data files
  // are looked up (as -wd gives it; empty for the current directory).
  void set_data_directory(const std::string& dir) {
    wd_ = dir;
    if (!wd_.empty() && wd_.back() != '/') wd_ += '/';
  }
  // A file of the kit's in the working directory.
  std::string in_working_directory(const std::string& file) const { return wd_ + file; }

  // Switches the current data file to `name` (looked up in the working
  // directory). Ends the run when it cannot be opened.
  void change_datafile_name(const std::string& name);
  bool has_datafile() const { return static_cast<bool>(datafile_); }
  const std::string& datafile_name() const { return datafile_label_; }

  // Reads the next number of the current data file for the data object
  // `name`; the datum checker, if set, sees every read.
  void read_datum(const char* name, int index, bool is_vector_element, double& value);
  // What is left in the current data file after the last read (see
  // cifstream::numbers_left); nothing when there is no data file.
  cifstream::leftover numbers_left() { return datafile_ ? datafile_->numbers_left() : cifstream::leftover{}; }
  using datum_checker = std::function<void(const datum_read&)>;
  void set_datum_checker(datum_checker c) { checker_ = std::move(c); }

  // The parameter input files: the start values they hold, binary first.
  std::optional<std::vector<double>> read_parameter_start(std::size_t count);

  // The report file's suffix for the current phase: "rep" at the maximum
  // phase, otherwise "r0N" or "rN".
  void set_phases(int current, int maximum) {
    current_phase_ = current;
    max_phase_ = maximum;
  }
  std::string report_suffix() const;
  // Same scheme for the parameter files ("par"/"p0N", "bar"/"b0N").
  std::string phase_suffix(char letter, const char* at_maximum) const;

  // Kit's own log file (empty: only a front end would write to it).
  std::ofstream& logfile() { return log_; }

  // The usage text of -? and -help. The constructor prints it and ends the
  // run with status 0 (run_stop), so that nothing else happens.
  static void print_usage(std::ostream& os, const std::string& program_name);

 private:
  void warn_unknown_options(const std::vector<std::string>& own_options) const;
  void open_default_datafile();
  void open_parameter_files();

  std::vector<std::string> argv_;
  std::string program_name_;
  std::string wd_;
  std::unique_ptr<cifstream> datafile_;
  std::string datafile_label_;
  datum_checker checker_;
  std::ofstream log_;
  std::unique_ptr<cifstream> pin_;
  std::string bin_bytes_;  // the binary parameter input file, as read
  bool bin_open_ = false;
  std::string bin_name_;
  int current_phase_ = 1;
  int max_phase_ = 1;
};

}  // namespace kit
