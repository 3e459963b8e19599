#include "inputs/season_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "inputs/model_data.h"
#include "kit/input_file.h"
#include "kit/run_stop.h"

namespace tidra {

namespace {

// The year's index, as year_index gives it; a year outside the range is
// named where it stands in the file, as the reader's messages are.
int year_index_at(double year, const char* what, const std::string& file, std::size_t line) {
  try {
    return year_index(year, what);
  } catch (const kit::domain_stop& e) {
    const std::string& m = e.message();
    const std::string cause = m.compare(0, 7, "Error: ") == 0 ? m.substr(7) : m;
    throw kit::domain_stop(e.subject(), e.step(),
                           "Error: " + file + " line " + std::to_string(line) + ": " + cause);
  }
}

}  // namespace

void read_constraints(kit::ad_comm& comm, const std::string& file, constraints& c,
                      const input_checker::observer& seen, bool print_warnings) {
  comm.change_datafile_name(file);
  input_checker check(comm, file.c_str(), static_cast<int>(constraint_inputs.size()), seen, print_warnings);
  // "avgw_a[1]" is element 1 of the data vector avgw_a.
  for (const auto& f : constraint_inputs)
    comm.read_datum(std::string(f.object()).c_str(), f.element, f.control_vector != nullptr, f.of(c));
}

void read_survey(kit::ad_comm& comm, const std::string& file, survey& s, const input_checker::observer& seen,
                 bool print_warnings) {
  comm.change_datafile_name(file);
  input_checker check(comm, file.c_str(), static_cast<int>(survey_inputs.size()), seen, print_warnings);
  // The series are indexed by the year of their row, last year's or this
  // year's, as in the messages about them; the indices follow from
  // current_y as soon as it is read, the subtraction before the truncation.
  int c = 0, c1 = 0;
  for (const auto& f : survey_inputs) {
    const int index = f.year == input_year::last_year ? c1 : f.year == input_year::this_year ? c : 0;
    comm.read_datum(f.name, index, f.survey_series != nullptr, f.of(s));
    if (f.route == input_route::year_index) {
      c = year_index_at(s.current_y, "current_y", file, check.line());
      c1 = year_index_at(s.current_y - 1.0, "current_y - 1", file, check.line());
    }
  }
}

namespace {

// An observer that keeps the origin of every number kept, named by the
// schema's names of the file's inputs.
input_checker::observer keep_origins(std::vector<input_origin>& origins, const std::string& file,
                                     std::span<const input_field> fields) {
  return [&origins, file, fields](const checked_number& n) {
    input_origin o;
    o.name = fields[static_cast<std::size_t>(n.position - 1)].name;
    o.value = n.value;
    o.file = file;
    o.line = static_cast<int>(n.line);
    o.warnings = n.warnings;
    origins.push_back(std::move(o));
  };
}

}  // namespace

season_reading read_season_files(const std::string& directory) {
  season_reading r;
  try {
    if (!directory.empty())
      if (const std::string refusal = kit::working_directory_refusal(directory); !refusal.empty())
        throw kit::run_stop(1, refusal);
    kit::ad_comm comm(kit::ad_comm::in_memory_t{}, "tidra");
    comm.set_data_directory(directory);
    auto& origins = r.inputs.origins;
    read_constraints(comm, constraints_file, r.inputs.c,
                     keep_origins(origins, constraints_file, constraint_inputs), false);
    read_survey(comm, survey_file, r.inputs.s, keep_origins(origins, survey_file, survey_inputs), false);
    r.ok = true;
  } catch (const kit::run_stop& stop) {
    r.message = stop.message();
  }
  return r;
}

constraints_reading read_constraints_file(const std::string& path) {
  constraints_reading r;
  try {
    // The kit's reader refuses what is not a regular file (a directory, a
    // FIFO, a device) by name, as tidra's own run does.
    kit::ad_comm comm(kit::ad_comm::in_memory_t{}, "tidra");
    read_constraints(comm, path, r.values, keep_origins(r.origins, path, constraint_inputs), false);
    r.ok = true;
  } catch (const kit::run_stop& stop) {
    r.message = stop.message();
  }
  return r;
}

survey_reading read_survey_file(const std::string& path) {
  survey_reading r;
  try {
    kit::ad_comm comm(kit::ad_comm::in_memory_t{}, "tidra");
    read_survey(comm, path, r.values, keep_origins(r.origins, path, survey_inputs), false);
    r.ok = true;
  } catch (const kit::run_stop& stop) {
    r.message = stop.message();
  }
  return r;
}

std::vector<std::string> reading_warnings(const std::vector<input_origin>& origins) {
  std::vector<std::string> all;
  for (const auto& o : origins) all.insert(all.end(), o.warnings.begin(), o.warnings.end());
  return all;
}

namespace {

// The path a write to `path` would reach: symbolic links followed, also one
// whose target does not exist yet (a write through it creates the target).
std::filesystem::path write_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return fs::weakly_canonical(p, ec);
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  // Two files that exist are the same when their device and inode are:
  // through symbolic links, hard links or another spelling of the path.
  struct stat sa = {};
  struct stat sb = {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return write_target(a) == write_target(b);
}

bool same_file(int fd, const std::string& path) {
  struct stat sf = {};
  struct stat sp = {};
  return ::fstat(fd, &sf) == 0 && ::stat(path.c_str(), &sp) == 0 && sf.st_dev == sp.st_dev &&
         sf.st_ino == sp.st_ino;
}

std::string output_conflict(const std::string& path, const std::string& directory) {
  namespace fs = std::filesystem;
  const fs::path dir(directory.empty() ? "." : directory);
  for (const char* input : {constraints_file, survey_file})
    if (same_file(path, (dir / input).string())) return std::string("would replace the input file ") + input;
  // tidra writes its limits in the directory it runs in; a run with -wd
  // reads the other files from the working directory.
  if (fs::path(path).filename() == tac_file || same_file(path, tac_file) ||
      same_file(path, (dir / tac_file).string()))
    return "would take the name of tidra's limits, TAC.out";
  return "";
}

}  // namespace tidra
