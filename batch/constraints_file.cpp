#include "batch/constraints_file.h"

#include "inputs/input_checker.h"
#include "kit/ad_comm.h"

namespace batch {

tidra::constraints read_constraints_file(const std::string& path) {
  kit::ad_comm comm(kit::ad_comm::in_memory_t{}, "tidra-batch");
  comm.change_datafile_name(path);
  const auto& names = tidra::constraint_names();
  tidra::input_checker check(comm, path.c_str(), static_cast<int>(names.size()));
  tidra::constraints c;
  for (const auto& name : names) {
    // "avgw_a[1]" is element 1 of the vector avgw_a.
    const auto bracket = name.find('[');
    const std::string object = name.substr(0, bracket);
    const int index = bracket == std::string::npos ? 0 : std::stoi(name.substr(bracket + 1));
    comm.read_datum(object.c_str(), index, bracket != std::string::npos, *tidra::constraint_field(c, name));
  }
  return c;
}

}  // namespace batch
