#include "frame/command_line.h"

#include <ostream>

#include "kit/ad_comm.h"
#include "tidra/working_directory.h"

namespace tidra {

frame_command_line kit_command_line(int argc, const char* const* argv) {
  frame_command_line cl;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (args.empty()) {
    cl.args = args;
    return cl;
  }
  using role = kit::ad_comm::argument_role;
  const auto roles = kit::ad_comm::argument_roles(args);
  // A DIR first, then -wd and --wd in their order: as the tools name them
  // in a refusal.
  std::vector<given_directory> positionals, given;
  std::vector<std::string> rest;  // the arguments the kit takes as they stand
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-';
    if (roles[i] == role::option && arg == "-wd" && i + 1 < args.size() && roles[i + 1] == role::value) {
      given.push_back({args[++i], "-wd"});
    } else if (roles[i] != role::other) {
      rest.push_back(arg);
    } else if (arg == "--wd" && has_value) {
      given.push_back({args[++i], "--wd"});
    } else if (arg == "--wd" || arg == "--wd=") {
      // Without its directory: the kit's own word for a -wd without one.
      rest.emplace_back("-wd");
    } else if (arg.compare(0, 5, "--wd=") == 0) {
      given.push_back({arg.substr(5), "--wd"});
    } else if (!arg.empty() && arg[0] != '-') {
      positionals.push_back({arg, "DIR"});
    } else {
      rest.push_back(arg);  // the kit warns of it and goes on
    }
  }
  cl.args = {args[0]};
  given.insert(given.begin(), positionals.begin(), positionals.end());
  if (!given.empty()) {
    const std::string dir = choose_working_directory(given, cl.refusal);
    if (cl.refusal.empty() && !positionals.empty()) cl.refusal = working_directory_refusal(dir);
    // First, so that no option of the kit before it takes it as its value.
    cl.args.insert(cl.args.end(), {"-wd", dir});
  }
  cl.args.insert(cl.args.end(), rest.begin(), rest.end());
  return cl;
}

void print_own_options(std::ostream& os) {
  os << " -wd DIR, --wd DIR or DIR  read the input files from DIR and write the kit's files there; "
        "TAC.out stays in the current directory\n";
  os << " --version    the program's name and version\n";
}

}  // namespace tidra
