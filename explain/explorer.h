// The what-if explorer: the season of a working directory, read once, and
// the answers to the questions a working group asks of it ("what would the
// limits be if the recruit survey came in 10% lower?"). Every request names
// the inputs it changes; the answer is the program's own evaluation of the
// season so changed. Nothing here keeps state between requests, opens a
// file named by a request or writes a file: each answer is built in memory
// and the server sends it (saving is a download).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "explain/explanation.h"
#include "tidra/season_files.h"

namespace explain {

// What a request may hold at most: the whole body, and one input's text.
inline constexpr std::size_t max_request_body = 64 * 1024;
inline constexpr std::size_t max_field_text = 64;

// The season a server explores, as read at its start.
struct explorer {
  std::string directory;  // as given
  tidra::season_inputs season;
  explanation own;      // the season's own explanation
  std::string program;  // "tidra-explain 0.1.0", cited by the page and the saved files
  // Each data file as it stood when read (its time of change and size), so
  // that an answer can say when the file on disk is no longer the season
  // explored.
  struct file_stamp {
    std::string name;
    long long changed = -1;  // nanoseconds; -1: could not be read
    long long size = -1;
  };
  std::vector<file_stamp> stamps;
};

// The data files that have changed on disk since the explorer read them,
// each as a sentence ("TIDRA_Survey.dat has changed on disk since ...").
std::vector<std::string> files_changed(const explorer& x);

// Reads the working directory as tidra reads it (the reader's warnings go
// to standard error); an input that cannot be read ends the run
// (kit::run_stop, with tidra's message).
explorer open_explorer(const std::string& directory, const std::string& program);

// An answer: its status, its type and its bytes; `download` names the file
// a browser saves it as (empty: shown, not saved).
struct reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string download;
};

// A refusal with its reason, as JSON ({"error": "..."}).
reply refusal(int status, const std::string& message);

// GET /: the page, self-contained (style and script inline).
reply page(const explorer& x);
// POST /api/evaluate {"inputs": {NAME: TEXT, ...}, "limit": NAME}: the
// nine limits of the season as edited, beside the season's own, and the
// stage table of the limit named (TAC3_a when none is).
reply evaluate(const explorer& x, const std::string& body);
// POST /api/chart {"inputs": ..., "input": NAME, "limit": NAME or "TACs"}:
// the chart of the limit (or the four TACs) against the input, as SVG.
reply chart(const explorer& x, const std::string& body);
// POST /api/report {"inputs": ...}: the HTML report of the season as edited.
reply report(const explorer& x, const std::string& body);
// POST /api/working-directory {"inputs": ...}: the two data files of the
// season as edited, in a tar archive.
reply working_directory(const explorer& x, const std::string& body);

// The range a slider of the input runs over, and a chart of it: from 0 to
// about twice the season's value (and past the thresholds the rules compare
// it with); the year five either side.
struct slider_range {
  double from = 0, to = 0, step = 0;
};
slider_range slider_of(const explorer& x, const std::string& input);
// The same range for any season (an edited one).
slider_range range_of(const tidra::season_inputs& season, const std::string& input);

// The two data files of an edited season as tidra reads them, each with a
// comment line that names the inputs changed from the season's files.
struct data_file {
  std::string name;  // "TIDRA_Constraints.dat", "TIDRA_Survey.dat"
  std::string text;
};
std::vector<data_file> data_files(const explorer& x, const tidra::season_inputs& edited);

// A ustar archive of the files, all under `folder`.
std::string tar_archive(const std::string& folder, const std::vector<data_file>& files);

}  // namespace explain

namespace explain {

// The server: the explorer of `directory` on `address` (an IP address;
// loopback unless asked otherwise) and `port` (0: a free one). Prints the
// address to open, serves until SIGINT or SIGTERM and returns 0 then; 1
// when it cannot start (the message on standard error).
struct serve_options {
  std::string directory = ".";
  std::string address = "127.0.0.1";
  bool address_given = false;  // --listen: a non-loopback address is then taken, with a warning
  int port = 0;
  std::string program;
};
int serve(const serve_options& options);

}  // namespace explain
