// Which run: the co-process (serve.h) or the batch (pipeline.h), on the
// survey CSV as input_file.h opens it.
#include "batch/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include "batch/input_file.h"
#include "batch/pipeline.h"
#include "batch/record_source.h"
#include "batch/serve.h"
#include "kit/faults.h"
#include "tidra/season_files.h"

namespace batch {

void refuse_output_into_an_input(const std::string& constraints_path, const std::string& survey_path) {
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
  const auto refuse = [](const std::string& what) {
    throw run_failure("Error: the standard output is " + what +
                      ", which tidra-batch reads; write the output to another file");
  };
  if (survey_path == "-") {
    struct stat in {};
    if (::fstat(STDIN_FILENO, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      refuse("the survey CSV on standard input");
  } else if (tidra::same_file(STDOUT_FILENO, survey_path)) {
    refuse("the survey CSV " + survey_path);
  }
  if (tidra::same_file(STDOUT_FILENO, constraints_path)) refuse("the constraints file " + constraints_path);
}

layout header_layout(const record_source& source, const output_options& options) {
  if (!source.has_header()) throw run_failure("Error: " + source.name() + " is empty: it has no header row");
  return read_layout(source.header(), source.name(), options);
}

int run(const run_settings& settings, const tidra::constraints& constraints) {
  // An interrupt or a termination request stops the run between two parts
  // (or two answers), so that the output ends with a whole row.
  kit::stop_at_boundaries_on_request();
  input_file in(settings.survey_path);
  record_source source(in);
  // A driver that sends one line and waits for one line back must have an
  // answer for a blank line too.
  if (settings.serve) source.keep_blank_lines();
  return settings.serve ? serve(source, settings, constraints) : run_batch(in, source, settings, constraints);
}

}  // namespace batch
