#include "batch/serve.h"

#include <unistd.h>

#include <string>

#include "batch/csv_writer.h"
#include "batch/input_file.h"
#include "batch/rows.h"
#include "kit/faults.h"

namespace batch {

int serve(record_source& source, const run_settings& settings, const tidra::constraints& constraints) {
  record_store records;
  try {
    while (!source.has_header() && !source.ended()) source.read_available(records);
  } catch (const read_interrupted& e) {
    throw interrupted_failure(e.signal, false, 0);
  }
  const layout l = header_layout(source, settings.output);
  write_all(STDOUT_FILENO, output_header(l, settings.output));
  row_processor rows(l, constraints, settings.output);
  bool any_failed = false;
  std::uint64_t answered = 0;
  std::string line;
  // A request to stop (a signal) ends the run between two answers, or
  // while it waits for the driver's next line.
  const auto stop_if_asked = [&] {
    if (const int sig = kit::stop_requested(); sig != 0) throw interrupted_failure(sig, true, answered);
  };
  for (;;) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      stop_if_asked();
      line.clear();
      const bool ok = rows.process(records, records[i], records[i].row, line);
      write_all(STDOUT_FILENO, line);
      ++answered;
      any_failed = any_failed || !ok;
      if (!ok && settings.strict) return 2;
    }
    records.clear();
    if (source.ended()) break;
    try {
      source.read_available(records);
    } catch (const read_interrupted& e) {
      throw interrupted_failure(e.signal, true, answered);
    }
  }
  return any_failed ? 2 : 0;
}

}  // namespace batch
