/*
 * Pins the text that numbers take in the outputs. The number format is held against strings worked
 * by hand and against what an output string stream writes for random doubles; the TAC summary is
 * held against its exact nine lines. The last two tests hand the summary a limit that is not
 * finite, then a stream that has already failed, and expect a kit::run_stop with status 1 and a
 * telling message. Each test builds its own limits and stream, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "kit/run_stop.h"
#include "outputs/tac_summary.h"
#include "tidra/format.h"

namespace {

struct format_case {
  double value;
  const char* text;
};

// Worked out from the six-significant-digit general format by hand.
TEST(NumberFormat, GeneralFormatWithSixSignificantDigits) {
  const format_case cases[] = {
      {100, "100"},
      {0.5, "0.5"},
      {1234567, "1.23457e+06"},
      {2500000, "2.5e+06"},
      {999999.4, "999999"},
      {999999.5, "1e+06"},  // rounds to a million: scientific
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000123456789, "0.000123457"},
      {0, "0"},
      {-0.0, "-0"},
      {-262.5, "-262.5"},
      {37.09591836734694, "37.0959"},
      {5.684341886080802e-14, "5.68434e-14"},
      {1e100, "1e+100"},
      {123456, "123456"},
      {12345.65, "12345.6"},  // the double lies just below the tie
  };
  for (const auto& c : cases) EXPECT_EQ(tidra::format_number(c.value), c.text) << c.value;
}

// The format is by definition what a default output stream writes.
TEST(NumberFormat, MatchesADefaultStreamOnRandomDoubles) {
  std::mt19937_64 gen(20261222);
  std::uniform_int_distribution<int> exponent(-12, 12);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  // The power of ten is drawn apart from the mantissa, so values spread over many decades, on both
  // sides of the change to scientific form below 1e-4 and from 1e6 up.
  for (int i = 0; i < 20000; ++i) {
    const double v = mantissa(gen) * std::pow(10.0, exponent(gen));
    std::ostringstream os;
    os << v;
    ASSERT_EQ(tidra::format_number(v), os.str()) << v;
  }
}

TEST(TacSummary, NineLabelledLinesInOrder) {
  tidra::tac_limits l;
  l.TAC_s = 224, l.TAC1_a = 262.5, l.TAC2_a = 362.5, l.TAC3_a = 422.5, l.TAC_add_a = 60;
  l.TAB1 = 37.0959, l.TAB2 = 59.375, l.TAB3 = 68.375, l.TAB_add = 9;
  std::ostringstream out;
  tidra::write_tac_summary(out, l, "TAC.out");
  EXPECT_EQ(out.str(),
            "Sardine TAC: 224\nInitial anchovy TAC: 262.5\nRevised anchovy TAC: 362.5\n"
            "Final anchovy TAC: 422.5\nAdditional season anchovy TAC: 60\nInitial sardine TAB: 37.0959\n"
            "Revised sardine TAB: 59.375\nFinal sardine TAB: 68.375\nAdditional season sardine TAB: 9\n");
}

TEST(TacSummary, ALimitThatIsNotFiniteStopsBeforeAnyLine) {
  const double bad[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  for (const auto& field : tidra::limit_fields)
    for (double b : bad) {
      tidra::tac_limits l;
      // A pointer to member sets one limit at a time; the other eight keep their initial values,
      // so the message must name this one.
      l.*field.value = b;
      std::ostringstream out;
      try {
        tidra::write_tac_summary(out, l, "TAC.out");
        ADD_FAILURE() << "no stop for " << field.name;
      } catch (const kit::run_stop& stop) {
        EXPECT_EQ(stop.status(), 1);
        EXPECT_NE(stop.message().find("the " + std::string(field.label) + " is not a finite number"),
                  std::string::npos)
            << stop.message();
      }
      // Nothing written, even when the bad limit is the last: every limit has to be checked before
      // the first line goes out.
      EXPECT_EQ(out.str(), "");
    }
}

TEST(TacSummary, AFailedWriteEndsTheRunNamingTheFile) {
  std::ostringstream out;
  // With badbit set beforehand every insertion fails, which stands for a full disk without needing
  // one.
  out.setstate(std::ios::badbit);
  try {
    tidra::write_tac_summary(out, tidra::tac_limits{}, "TAC.out");
    FAIL() << "a failed write must stop the run";
  } catch (const kit::run_stop& stop) {
    EXPECT_EQ(stop.status(), 1);
    // rfind from position 0 can match at the very start alone, so this tests the prefix and leaves
    // the system's reason open.
    EXPECT_EQ(stop.message().rfind("Error writing TAC.out: ", 0), 0u) << stop.message();
  }
}

}  // namespace
