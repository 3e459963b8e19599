#include "kit/ad_comm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "kit/faults.h"
#include "kit/input_file.h"
#include "kit/output_file.h"
#include "kit/run_stop.h"
#include "kit/version.h"

namespace kit {
namespace {}  // namespace

std::string ad_comm::program_name_of(const std::string& arg0) {
  const auto cut = arg0.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? arg0 : arg0.substr(cut + 1);
  const auto dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

namespace {

// Text for printing only. Which options are recognised, and which take a value, is decided by the
// table in warn_unknown_options, so a new option needs an entry in both.
struct usage_row {
  const char* option;
  const char* text;
};

// The rows of the usage text, in its order.
constexpr usage_row usage_rows[] = {
    {"-ainp NAME", "change default ascii input parameter file name to NAME"},
    {"-binp NAME", "change default binary input parameter file name to NAME"},
    {"-est", "only do the parameter estimation"},
    {"-noest", "do not do the parameter estimation (optimization) "},
    {"-ind NAME", "change default input data file name to NAME"},
    {"-lmn N", "use limited memory quasi newton -- keep N steps"},
    {"-lprof", "perform profile likelihood calculations"},
    {"-maxph N", "increase the maximum phase number to N"},
    {"-mcdiag", "use diagonal covariance matrix for mcmc with diagonal values 1"},
    {"-mcmc [N]", "perform markov chain monte carlo with N simulations"},
    {"-mcmult N", "multiplier N for mcmc default"},
    {"-mcr", "resume previous mcmc"},
    {"-mcnoscale", "don't rescale step size for mcmc depending on acceptance rate"},
    {"-nosdmcmc", "turn off mcmc histogram calcs to make mcsave run faster"},
    {"-mcgrope N", "use probing strategy for mcmc with factor N"},
    {"-mcseed N", "seed for random number generator for markov chain monte carlo"},
    {"-mccale N", "rescale step size for first N evaluations"},
    {"-mcsave N", "save the parameters for every N'th simulation"},
    {"-mceval", "Go throught the saved mcmc values from a previous mcsave"},
    {"-crit N", "set gradient magnitude convergence criterion to N"},
    {"-iprint N", "print out function minimizer report every N iterations"},
    {"-maxfn N", "set maximum number opf function eval's to N"},
    {"-rs", "if function minmimizer can't make progress rescale and try again"},
    {"-nox", "don't show vector and gradient values in function minimizer screen report"},
    {"-phase N", "start minimization in phase N"},
    {"-simplex", "use simplex algorithm for minimization (new test version)"},
    {"-nohess", "don't do hessian or delta method for std dev"},
    {"-sdonly", "do delta method for std dev estimates without redoing hessian"},
    {"-ams N", "set arrmblsize to n (ARRAY_MEMBLOCK_SIZE)"},
    {"-cbs N", "set CMPDIF_BUFFER_SIZE to n (ARRAY_MEMBLOCK_SIZE)"},
    {"-gbs N", "set GRADSTACK_BUFFER_SIZE to n (ARRAY_MEMBLOCK_SIZE)"},
    {"-? or -help", "this message"},
};

}  // namespace

void ad_comm::print_usage(std::ostream& os, const std::string& program_name) {
  os << kit_name << " " << kit_version << " (the modelling kit of " << program_name << ")\n";
  os << " USAGE--" << program_name << " options\n";
  os << " where an option consists of -option_tag followed by arguments if necessary\n";
  for (const auto& row : usage_rows) {
    std::string opt = row.option;
    if (opt.size() < 12) opt.resize(12, ' ');
    os << " " << opt << " " << row.text << "\n";
  }
  os.flush();
}

// argv_ is declared before program_name_ and so is initialised first: it copies the name before
// the second initialiser moves it away. With no data file open, read_datum throws until
// change_datafile_name has succeeded.
ad_comm::ad_comm(in_memory_t, std::string program_name)
    : argv_{program_name}, program_name_(std::move(program_name)) {}

// Works on the raw arguments, so it needs no ad_comm and skips null entries. The scan starts at 1
// because the program name is no option.
bool ad_comm::usage_requested(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && (std::strcmp(argv[i], "-?") == 0 || std::strcmp(argv[i], "-help") == 0))
      return true;
  return false;
}

ad_comm::ad_comm(int argc, const char* const* argv, const std::vector<std::string>& own_options) {
  for (int i = 0; i < argc; ++i) argv_.emplace_back(argv[i] ? argv[i] : "");
  if (argv_.empty()) argv_.emplace_back("model");  // a program started without even its name

  detail::install_fault_handlers();
  watch_standard_output();
  program_name_ = program_name_of(argv_[0]);

  if (usage_requested(argc, argv)) {
    print_usage(std::cout, program_name_);
    check_standard_output();
    throw run_stop(0, "");
  }
  warn_unknown_options(own_options);

  if (option_match("-gui") > 0)
    std::cerr << "The Java front end of -gui is not available on this platform; the run goes on "
                 "without it\n";

  if (option_match("-wd") > 0) {
    const auto dir = option_value("-wd");
    if (!dir || dir->empty() || (*dir)[0] == '-') {
      std::cerr << "Invalid input data command line option -- ignored\n";
    } else {
      // Every file of the run lies in this directory: stop before any is
      // made elsewhere if it is not there.
      if (const std::string refusal = working_directory_refusal(*dir); !refusal.empty())
        throw run_stop(1, refusal);
      wd_ = *dir;
      if (wd_.back() != '/') wd_ += '/';
      program_name_ = wd_ + program_name_;
    }
  }

  open_default_datafile();
  log_.open(program_name_ + ".log", std::ios::out | std::ios::trunc);
  open_parameter_files();
}

// Every option the kit takes, and whether the argument after it is its
// value: always, only when it does not start with '-', or never.
std::vector<ad_comm::argument_role> ad_comm::argument_roles(const std::vector<std::string>& args) {
  enum class takes { nothing, value, value_without_dash };
  struct known {
    const char* option;
    takes value;
  };
  static constexpr known options[] = {
      {"-ainp", takes::value},
      {"-binp", takes::value},
      {"-est", takes::nothing},
      {"-noest", takes::nothing},
      {"-ind", takes::value_without_dash},
      {"-lmn", takes::value},
      {"-lprof", takes::nothing},
      {"-maxph", takes::value},
      {"-mcdiag", takes::nothing},
      {"-mcmc", takes::value_without_dash},
      {"-mcmult", takes::value},
      {"-mcr", takes::nothing},
      {"-mcnoscale", takes::nothing},
      {"-nosdmcmc", takes::nothing},
      {"-mcgrope", takes::value},
      {"-mcseed", takes::value},
      {"-mccale", takes::value},
      {"-mcsave", takes::value},
      {"-mceval", takes::nothing},
      {"-crit", takes::value},
      {"-iprint", takes::value},
      {"-maxfn", takes::value},
      {"-rs", takes::nothing},
      {"-nox", takes::nothing},
      {"-phase", takes::value},
      {"-simplex", takes::nothing},
      {"-nohess", takes::nothing},
      {"-sdonly", takes::nothing},
      {"-ams", takes::value},
      {"-cbs", takes::value},
      {"-gbs", takes::value},
      {"-eigvec", takes::nothing},
      {"-wd", takes::value_without_dash},
      {"-gui", takes::nothing},
      {"-?", takes::nothing},
      {"-help", takes::nothing},
  };
  std::vector<argument_role> roles(args.size(), argument_role::other);
  if (!roles.empty()) roles[0] = argument_role::program;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const known* k = nullptr;
    for (const auto& o : options)
      if (arg == o.option) k = &o;
    if (k == nullptr) continue;
    roles[i] = argument_role::option;
    const bool has_next = i + 1 < args.size();
    if (has_next && (k->value == takes::value || (k->value == takes::value_without_dash &&
                                                  !args[i + 1].empty() && args[i + 1][0] != '-')))
      roles[++i] = argument_role::value;
  }
  return roles;
}

void ad_comm::warn_unknown_options(const std::vector<std::string>& own_options) const {
  const auto roles = argument_roles(argv_);
  for (std::size_t i = 1; i < argv_.size(); ++i) {
    if (roles[i] != argument_role::other) continue;
    const std::string& arg = argv_[i];
    if (std::find(own_options.begin(), own_options.end(), arg) != own_options.end()) continue;
    const bool one_dash = arg.size() >= 2 && arg[0] == '-' && arg[1] != '-';
    std::cerr << "Warning: unknown option " << arg << " ignored"
              << (one_dash ? "" : "; options start with one '-'") << "\n";
  }
}

ad_comm::~ad_comm() = default;

// The scan starts at 1, so a match is always positive and callers can test for "> 0".
int ad_comm::option_match(const std::string& option) const {
  for (std::size_t i = 1; i < argv_.size(); ++i)
    if (argv_[i] == option) return static_cast<int>(i);
  return -1;
}

// Gives nothing both when the option is absent and when it is the last argument. The value is
// returned unjudged, so callers that don't accept an empty or dashed one test for it themselves.
std::optional<std::string> ad_comm::option_value(const std::string& option) const {
  const int i = option_match(option);
  if (i < 0 || static_cast<std::size_t>(i) + 1 >= argv_.size()) return std::nullopt;
  return argv_[static_cast<std::size_t>(i) + 1];
}

// A refused file ends the run, but one that merely doesn't open only gets a message: the model may
// still name its own files through change_datafile_name. Until then datafile_ is null and
// read_datum throws.
void ad_comm::open_default_datafile() {
  std::string name = program_name_ + ".dat";
  if (option_match("-ind") > 0) {
    const auto v = option_value("-ind");
    if (!v || v->empty() || (*v)[0] == '-')
      std::cerr << "Invalid input data command line option -- ignored\n";
    else
      name = wd_ + *v;
  }
  auto file = std::make_unique<cifstream>(name);
  if (!file->refusal().empty()) throw run_stop(1, file->refusal());
  if (!file->is_open()) {
    std::cerr << "Error trying to open data input file " << name << "\n";
    return;
  }
  datafile_ = std::move(file);
  datafile_label_ = name;
}

void ad_comm::change_datafile_name(const std::string& name) {
  // The old file is dropped first, so a failed switch leaves no current data file. `name` must not
  // be the reference returned by datafile_name(), because the label is cleared before `name` is
  // used.
  datafile_.reset();
  datafile_label_.clear();
  auto file = std::make_unique<cifstream>(wd_ + name);
  if (!file->refusal().empty()) throw run_stop(1, file->refusal());
  if (!file->is_open()) throw run_stop(1, "Error trying to open data input file " + name + "\n");
  datafile_ = std::move(file);
  // The label is the name as given, without wd_, so messages built from it don't show the working
  // directory.
  datafile_label_ = name;
}

// On a failed read `value` keeps what it held, and nothing is thrown here: reacting to the status
// is left to the checker. The datum_read refers to the local result and to the label, so a checker
// must copy whatever it wants to keep beyond the call.
void ad_comm::read_datum(const char* name, int index, bool is_vector_element, double& value) {
  if (!datafile_)
    throw run_stop(1, " Error trying to read in model data \n This is usual caused by a missing DAT file \n");
  double v = value;
  const auto result = datafile_->read_number(v);
  if (result.status == cifstream::read_status::ok) value = v;
  if (checker_) checker_(datum_read{datafile_label_, name, index, is_vector_element, result, v});
}

void ad_comm::open_parameter_files() {
  // The presence of -ainp rules out the binary file, even one named by -binp. If -ainp has no
  // argument after it, the default ".pin" name is used.
  const bool ainp = option_match("-ainp") > 0;
  if (!ainp) {
    std::string name = program_name_ + ".bin";
    const bool named = option_match("-binp") > 0 && option_value("-binp").has_value();
    if (named) name = *option_value("-binp");
    input_file in = read_input_file(name);
    if (in.state == input_file::status::refused) throw run_stop(1, refusal_message(name, in));
    // A default ".bin" file that can't be read is passed over silently; only one named by -binp
    // has to be there.
    if (in.state == input_file::status::read) {
      bin_bytes_ = std::move(in.bytes);
      bin_open_ = true;
      bin_name_ = name;
    } else if (named) {
      throw run_stop(1, "Error trying to open binary inoput par file " + name + "\n");
    }
  }
  std::string name = program_name_ + ".pin";
  const bool named = ainp && option_value("-ainp").has_value();
  if (named) name = *option_value("-ainp");
  // The text file is opened even when a binary one was found, so a refused ".pin" ends the run in
  // that case too.
  auto pin = std::make_unique<cifstream>(name);
  if (!pin->refusal().empty()) throw run_stop(1, pin->refusal());
  if (pin->is_open())
    pin_ = std::move(pin);
  else if (named)
    throw run_stop(1, "Error trying to open ascii inoput par file " + name + "\n");
}

// The binary parameter files hold: the number of parameters (a 32-bit
// integer), the objective value, the largest gradient component, then one
// double per parameter. The text files hold the same numbers, with "#"
// comment lines, so that a ".par" file can serve as a ".pin" file.
std::optional<std::vector<double>> ad_comm::read_parameter_start(std::size_t count) {
  if (bin_open_) {
    std::int32_t n = 0;
    // The values follow the header without padding, at byte 4 + 2 * 8 = 20, hence the copying with
    // memcpy rather than through a struct. For 3 parameters the file needs at least 20 + 24 = 44
    // bytes.
    const std::size_t head = sizeof n + 2 * sizeof(double);
    if (bin_bytes_.size() >= sizeof n) std::memcpy(&n, bin_bytes_.data(), sizeof n);
    // The size test comes first because n is still 0 when the count itself could not be read, and
    // the sign test precedes the casts to an unsigned type. A file with more values than `count`
    // is accepted if it holds all n it announces; the first `count` are used.
    if (bin_bytes_.size() < head || n < 0 || static_cast<std::size_t>(n) < count ||
        bin_bytes_.size() < head + static_cast<std::size_t>(n) * sizeof(double))
      throw run_stop(1, "Error reading binary input par file " + bin_name_ + ": it does not hold " +
                            std::to_string(count) + " parameter values\n");
    std::vector<double> start(count);
    std::memcpy(start.data(), bin_bytes_.data() + head, count * sizeof(double));
    return start;
  }
  if (pin_) {
    std::vector<double> start(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Reading continues from the file's current position, unlike the binary branch, which copies
      // from the same offset on each call. Numbers beyond `count` are left unread.
      const auto r = pin_->read_number(start[i]);
      using st = cifstream::read_status;
      if (r.status != st::ok)
        throw run_stop(1, "Error reading ascii input par file " + pin_->name() + " line " +
                              std::to_string(r.line) + ": value " + std::to_string(i + 1) + " of " +
                              std::to_string(count) +
                              (r.status == st::empty ? std::string(" is missing")
                               : r.status == st::too_long
                                   ? " is longer than " + std::to_string(cifstream::max_field) + " characters"
                                   : " is not a number: \"" + r.field + "\"") +
                              "\n");
    }
    return start;
  }
  // Neither file was found, so the caller has to supply its own start values.
  return std::nullopt;
}

// In phase 2 of 4 the letter 'r' gives "r02", and in phase 12 of 14 it gives "r12"; phase 4 of 4
// gives `at_maximum`. Before set_phases is called both phases are 1, which counts as the maximum.
std::string ad_comm::phase_suffix(char letter, const char* at_maximum) const {
  if (current_phase_ >= max_phase_) return at_maximum;
  std::string s(1, letter);
  if (current_phase_ < 10) s += '0';
  return s + std::to_string(current_phase_);
}

std::string ad_comm::report_suffix() const {
  return phase_suffix('r', "rep");
}

}  // namespace kit
