// The one way a run ends early. Whatever ends the run (a missing input file,
// an index outside a vector, a bad option file) throws `run_stop`; the entry
// point catches it once, writes its message to the error stream and returns
// its exit status. The destructors on the way out run the clean-up: the
// temporary files are removed and open streams are flushed and closed.
#pragma once

#include <exception>
#include <string>

namespace kit {

class run_stop : public std::exception {
 public:
  run_stop(int status, std::string message) : status_(status), message_(std::move(message)) {}
  int status() const noexcept { return status_; }
  // The text for the error stream, exactly as it is to appear (with its own
  // line ends where it has them).
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int status_;
  std::string message_;
};

// A stop on inputs outside the model's domain, naming what was at fault (an
// input, a quantity, a result) and the step that met it, for callers that
// report errors as data.
class domain_stop : public run_stop {
 public:
  domain_stop(std::string subject, std::string step, std::string message)
      : run_stop(1, std::move(message)), subject_(std::move(subject)), step_(std::move(step)) {}
  const std::string& subject() const noexcept { return subject_; }
  const std::string& step() const noexcept { return step_; }

 private:
  std::string subject_;
  std::string step_;
};

// Ends the run with the given status after the message.
[[noreturn]] inline void ad_exit(int status, std::string message = {}) {
  throw run_stop(status, std::move(message));
}

}  // namespace kit
