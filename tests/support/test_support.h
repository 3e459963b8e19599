// Small helpers the unit tests share.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "kit/run_stop.h"

namespace test_support {

// Runs a call expected to end the run with status 1; returns its message.
template <typename Call>
std::string stop_message(Call call) {
  try {
    call();
  } catch (const kit::run_stop& e) {
    EXPECT_EQ(e.status(), 1);
    return e.message();
  }
  ADD_FAILURE() << "the run did not end";
  return {};
}

// Sends std::cerr to a string while it lives.
class cerr_capture {
 public:
  cerr_capture() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~cerr_capture() { std::cerr.rdbuf(old_); }
  cerr_capture(const cerr_capture&) = delete;
  cerr_capture& operator=(const cerr_capture&) = delete;
  std::string str() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

}  // namespace test_support
