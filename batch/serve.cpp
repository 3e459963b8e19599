/*
 * Answers records in the order they come, writing each line before the next record is processed.
 * More input is read only once the records held are answered.
 */
#include "batch/serve.h"

#include <unistd.h>

#include <string>

#include "batch/csv_writer.h"
#include "batch/rows.h"

namespace batch {

int serve(record_source& source, const run_settings& settings, const tidra::constraints& constraints) {
  // The read that completes the header may bring records too; they stay in `records` and are
  // answered first.
  record_store records;
  while (!source.has_header() && !source.ended()) source.read_available(records);
  const layout l = header_layout(source, settings.output);
  write_all(STDOUT_FILENO, output_header(l, settings.output));
  row_processor rows(l, constraints, settings.output);
  bool any_failed = false;
  std::string line;
  for (;;) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      line.clear();
      const bool ok = rows.process(records, records[i], records[i].row, line);
      write_all(STDOUT_FILENO, line);
      any_failed = any_failed || !ok;
      // The failed row's own line is already written when a strict run stops.
      if (!ok && settings.strict) return 2;
    }
    records.clear();
    if (source.ended()) break;
    source.read_available(records);
  }
  return any_failed ? 2 : 0;
}

}  // namespace batch
