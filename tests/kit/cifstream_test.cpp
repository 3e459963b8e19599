/*
 * Exercises a reader that picks numbers out of text with "#" comment lines, from bytes in memory
 * and from files on disk. A read passes white space and, while the stream is good, comment lines;
 * it then takes one run of characters as a field and converts the number at its start. Its result
 * gives a status, the field, the characters used and the line. The fail flag outlasts the read
 * that set it and changes how later comment lines are treated, so the order of reads matters.
 */
#include "kit/cifstream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using kit::cifstream;
using status = cifstream::read_status;

// No input here contains this number, so finding it after a read proves that nothing was assigned.
constexpr double untouched = -12345.0;

// Reads numbers until a read fails; returns the values read before that and
// leaves the failing read in `last`.
std::vector<double> read_until_failure(cifstream& in, cifstream::read_result& last) {
  std::vector<double> values;
  for (;;) {
    // Set afresh in each round; otherwise the value of the previous good read would still be there
    // and the check below could not work.
    double v = untouched;
    last = in.read_number(v);
    if (last.status != status::ok) {
      // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
      EXPECT_EQ(v, untouched) << "a failed read assigned the value";
      return values;
    }
    values.push_back(v);
  }
}

std::string temp_path(const std::string& leaf) {
  return testing::TempDir() + "cifstream_" + leaf;
}

// --- layouts of a whole file ------------------------------------------------

struct layout_case {
  const char* what;
  std::string bytes;
  std::vector<double> values;
};

TEST(CifstreamLayout, ReadsEveryValueInOrderThenEndsWithEmptyRead) {
  // In "12.5#min 3" the field is "12.5#min": the number stops before the hash, the rest of the
  // field is dropped, and the next read gives 3. In "12\r34 5" the carriage return vanishes, which
  // joins the digits to 1234. In "1 2\x1a 3" the 3 lies behind the Ctrl-Z and is never reached.
  const std::vector<layout_case> cases = {
      {"comment line above every value", "# years\n3\n# catch\n1.5\n# effort\n-2\n", {3, 1.5, -2}},
      {"blank lines between groups", "# a\n1 2\n\n\n# b\n\n3\n\n", {1, 2, 3}},
      {"CRLF line ends", "# a\r\n1 2\r\n# b\r\n3\r\n", {1, 2, 3}},
      {"comment after a value on its line", "1 # first value\n2 # second\n", {1, 2}},
      {"two elements on one line", "# n\n4 5\n", {4, 5}},
      {"two elements on two lines, comment between", "# n\n4\n# second\n5\n", {4, 5}},
      {"tab right after a comment line before a value", "# c\n\t7\n", {7}},
      {"blanks before the second comment line are skipped", "# one\n   # two\n8\n", {8}},
      {"comment glued to a number is part of its field", "12.5#min 3\n", {12.5, 3}},
      {"leading white space of every kind", " \t\v\f\n9", {9}},
      {"carriage return inside a line is dropped, not a separator", "12\r34 5\n", {1234, 5}},
      {"data ends at Ctrl-Z", "1 2\x1a 3\n# x\n", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto in = cifstream::from_bytes("layout", c.bytes);
    cifstream::read_result last;
    EXPECT_EQ(read_until_failure(in, last), c.values);
    // Running out of data counts as a failed read and sets both flags. A last value that merely
    // touches the end sets eof alone.
    EXPECT_EQ(last.status, status::empty);
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
  }
}

TEST(CifstreamLayout, LastValueWithoutLineEndReadsAndSetsEof) {
  auto in = cifstream::from_bytes("x", "1\n2");
  double a = untouched;
  double b = untouched;
  in >> a;
  // The first field was ended by the line feed, so the reader has not met the end yet.
  EXPECT_TRUE(in.good());
  const auto r = in.read_number(b);
  EXPECT_EQ(r.status, status::ok);
  EXPECT_EQ(b, 2.0);
  // Only the end of the data can show that the field "2" is complete, so a good read sets eof
  // here. A loop that stops on eof before using the value would lose the 2.
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.fail());

  // A trailing line feed means the value did not reach the end of the data.
  auto lf = cifstream::from_bytes("x", "2\n");
  lf >> b;
  EXPECT_TRUE(lf.good());
}

TEST(CifstreamLayout, CtrlZRightAfterTheLastValueEndsTheData) {
  auto in = cifstream::from_bytes("x", "1 2\x1a\n3\n");
  double v = untouched;
  in >> v >> v;
  EXPECT_EQ(v, 2.0);
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.fail());
  // The three characters of "1 2" are counted and the Ctrl-Z is not.
  EXPECT_EQ(in.position(), 3u);
}

TEST(CifstreamLayout, EmptyOrCommentOnlyDataFailsTheFirstRead) {
  // The last literal is written in two pieces because "\x1a5" would be read as one longer
  // hexadecimal escape.
  for (const std::string bytes : {"", "  \n\t\n", "# nothing here\n# still nothing\n",
                                  "\x1a"
                                  "5\n"}) {
    SCOPED_TRACE(bytes);
    auto in = cifstream::from_bytes("x", bytes);
    double v = untouched;
    const auto r = in.read_number(v);
    EXPECT_EQ(r.status, status::empty);
    EXPECT_EQ(r.field, "");
    EXPECT_EQ(v, untouched);
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
  }
}

TEST(CifstreamLayout, LastCommentLineWithoutLineFeedLeavesValueUnassigned) {
  auto in = cifstream::from_bytes("x", "1\n# the next value is missing");
  double v = untouched;
  in >> v;
  EXPECT_EQ(v, 1.0);
  // The first read stops at the line feed and does not look ahead into the comment, so the end
  // shows up only in the next read.
  EXPECT_TRUE(in.good());
  v = untouched;
  const auto r = in.read_number(v);
  // The unfinished comment line is still skipped as a comment, which makes the status empty and
  // not no_number.
  EXPECT_EQ(r.status, status::empty);
  EXPECT_EQ(v, untouched);
  EXPECT_TRUE(in.eof());
  EXPECT_TRUE(in.fail());
}

// --- fields and their numbers ------------------------------------------------

struct field_case {
  const char* field;
  status expected;
  // Rows that expect a failure hold 0 in this field and the next, and neither is compared.
  double value;      // for ok
  std::size_t used;  // for ok
};

TEST(CifstreamField, ConvertsTheLongestNumberAtTheStartOfTheField) {
  // The longest prefix that forms a number counts: "5.x" uses two characters, the dot included,
  // and "0x1A" gives 0 from one character, as hexadecimal is not known. An exponent without digits
  // spoils the field, so "1e" is no number and not 1. Too small a number is a good read of 0, as
  // with "1e-999", but too large a one is an overflow: "0.001e312" is 1e309, above the largest
  // double.
  const std::vector<field_case> cases = {
      {"12.5#x", status::ok, 12.5, 4},
      {"0,25", status::ok, 0, 1},
      {"1e3", status::ok, 1000, 3},
      {"1E+3", status::ok, 1000, 4},
      {"-7.25e-2", status::ok, -0.0725, 8},
      {".5", status::ok, 0.5, 2},
      {"5.", status::ok, 5, 2},
      {"5.x", status::ok, 5, 2},
      {"+7", status::ok, 7, 2},
      {"-0.0", status::ok, 0, 4},
      {"0x1A", status::ok, 0, 1},
      {"1,000", status::ok, 1, 1},
      {"2.5e3kg", status::ok, 2500, 5},
      {"1.2.3", status::ok, 1.2, 3},
      {"1e-999", status::ok, 0, 6},
      {"1000e-999", status::ok, 0, 9},
      {"1e", status::no_number, 0, 0},
      {"1e+", status::no_number, 0, 0},
      {"1ex", status::no_number, 0, 0},
      {"2.5E-", status::no_number, 0, 0},
      {"abc", status::no_number, 0, 0},
      {"+", status::no_number, 0, 0},
      {"-", status::no_number, 0, 0},
      {".", status::no_number, 0, 0},
      {"-.e5", status::no_number, 0, 0},
      {"+-5", status::no_number, 0, 0},
      {"inf", status::no_number, 0, 0},
      {"nan", status::no_number, 0, 0},
      {"1e999", status::overflow, 0, 0},
      {"-1e400", status::overflow, 0, 0},
      {"1.8e308", status::overflow, 0, 0},
      {"0.001e312", status::overflow, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // A following field shows that reading goes on after any outcome.
    auto in = cifstream::from_bytes("x", std::string(c.field) + " 42\n");
    double v = untouched;
    const auto r = in.read_number(v);
    EXPECT_EQ(r.status, c.expected);
    // The field comes back whole even if only its start was converted: "12.5#x" has six
    // characters, of which four are used.
    EXPECT_EQ(r.field, c.field);
    if (c.expected == status::ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(r.used, c.used);
      EXPECT_FALSE(in.fail());
    } else {
      EXPECT_EQ(v, untouched);
      EXPECT_TRUE(in.fail());
      // The 42 still follows, so a bad field must not look like the end of the data.
      EXPECT_FALSE(in.eof());
    }
    double next = untouched;
    // The status describes this read alone. After a bad field it is ok again although the stream's
    // fail flag stays set.
    EXPECT_EQ(in.read_number(next).status, status::ok);
    EXPECT_EQ(next, 42.0);
  }
}

TEST(CifstreamField, SignOfZeroIsKept) {
  for (const std::string field : {"-0", "-1e-999"}) {
    SCOPED_TRACE(field);
    auto in = cifstream::from_bytes("x", field);
    double v = untouched;
    ASSERT_EQ(in.read_number(v).status, status::ok);
    EXPECT_EQ(v, 0.0);
    // Negative and positive zero compare equal, so only signbit can tell them apart. "-1e-999"
    // keeps its sign while underflowing.
    EXPECT_TRUE(std::signbit(v));
  }
}

TEST(CifstreamField, RoundsToTheNearestDouble) {
  const double min_normal = std::numeric_limits<double>::min();
  // The smallest subnormal is about 4.94e-324 and half of it about 2.47e-324, so 3e-324 rounds up
  // to it and 2e-324 down to zero. The pair around 2.22507385850720e-308 falls on the two sides of
  // the border between subnormal and normal numbers.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"0.1", 0.1},
      {"2.2250738585072011e-308", std::nextafter(min_normal, 0.0)},
      {"2.2250738585072014e-308", min_normal},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"3e-324", std::numeric_limits<double>::denorm_min()},
      {"2e-324", 0.0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      // 2^53 + 1 lies halfway between two doubles: ties go to even, but any
      // nonzero digit far to the right breaks the tie upwards.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740993.00000000000000000000000001", 9007199254740994.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto in = cifstream::from_bytes("x", c.text);
    double v = untouched;
    ASSERT_EQ(in.read_number(v).status, status::ok);
    EXPECT_EQ(v, c.expected);
  }
}

TEST(CifstreamField, AnOverlongRunIsRefusedWholeNotSplit) {
  // 8000 zeros then a 7: one run too long for a field; cut in two, it would
  // read as 0 and shift the 7 to the next number.
  auto in = cifstream::from_bytes("x", "1\n" + std::string(cifstream::max_field, '0') + "7 5\n");
  double v = untouched;
  EXPECT_EQ(in.read_number(v).status, status::ok);
  v = untouched;
  auto r = in.read_number(v);
  EXPECT_EQ(r.status, status::too_long);
  // The field returned is cut at the limit and leaves out the 7, so it must not be taken for the
  // whole run.
  EXPECT_EQ(r.field, std::string(cifstream::max_field, '0'));
  EXPECT_EQ(r.line, 2u);
  EXPECT_EQ(v, untouched);
  EXPECT_TRUE(in.fail());

  // A run of exactly 8000 characters is one field.
  auto exact = cifstream::from_bytes("x", std::string(cifstream::max_field - 1, '0') + "3");
  r = exact.read_number(v);
  EXPECT_EQ(r.status, status::ok);
  EXPECT_EQ(r.field.size(), cifstream::max_field);
  EXPECT_EQ(v, 3.0);
  EXPECT_TRUE(exact.eof());
}

TEST(CifstreamLayout, AReadPastTheEndNamesTheLastLine) {
  const struct {
    const char* bytes;
    std::size_t line;
  } cases[] = {{"", 1},         {"1", 1},          {"1\n", 1},    {"1\n\n\n", 3},
               {"1\n# end", 2}, {"1\n# end\n", 2}, {"\n\n1  ", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto in = cifstream::from_bytes("x", c.bytes);
    double v = 0;
    cifstream::read_result r;
    do r = in.read_number(v);
    while (r.status == status::ok);
    EXPECT_EQ(r.status, status::empty);
    EXPECT_EQ(r.line, c.line);
  }
}

TEST(CifstreamLayout, NumbersLeftAreCountedPastCommentsAndOtherFields) {
  const struct {
    const char* bytes;  // after a first number, which is read
    std::size_t numbers;
    const char* first;
    std::size_t line;
  } cases[] = {
      {"1\n", 0, "", 0},
      {"1\n# a comment\n\n", 0, "", 0},
      {"1 2\n", 1, "2", 1},
      {"1\n# check\n12.5#x 3\n", 2, "12.5#x", 3},
      {"1\nend\n# 4 is a comment\n-5e999 .5\n", 2, "-5e999", 4},
      {"1\nx y z", 0, "", 0},
      {"1\n\x1a 2 3", 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto in = cifstream::from_bytes("x", c.bytes);
    double v = 0;
    ASSERT_EQ(in.read_number(v).status, status::ok);
    const auto left = in.numbers_left();
    EXPECT_EQ(left.numbers, c.numbers);
    EXPECT_EQ(left.first, c.first);
    EXPECT_EQ(left.line, c.line);
    // Counting uses up the rest of the data, so numbers_left belongs after the last read that is
    // wanted.
    EXPECT_TRUE(in.eof());
  }
}

// --- a "#" that is not a comment start ---------------------------------------

TEST(CifstreamHash, WhiteSpaceOtherThanBlankOrLineFeedEndsARunOfComments) {
  // Only blanks and line feeds may stand between two comment lines. With another white space
  // character in the gap, the next "#" no longer starts a comment and its words come out as
  // fields.
  for (const char* gap : {"\t", "\f", "\v", "\n\t"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(gap)));
    auto in = cifstream::from_bytes("x", std::string("# one\n") + gap + "# two three\n4\n");
    double v = untouched;
    auto r = in.read_number(v);  // the lone "#" is dropped, "two" is read
    EXPECT_EQ(r.status, status::no_number);
    EXPECT_EQ(r.field, "two");
    r = in.read_number(v);
    EXPECT_EQ(r.status, status::no_number);
    EXPECT_EQ(r.field, "three");
    r = in.read_number(v);
    EXPECT_EQ(r.status, status::ok);
    EXPECT_EQ(v, 4.0);
  }
}

TEST(CifstreamHash, AfterAFailedReadCommentLinesAreReadAsFields) {
  auto in = cifstream::from_bytes("x", "abc\n# Lengths\n5\n# Weights\n6\n");
  double v = untouched;
  EXPECT_EQ(in.read_number(v).status, status::no_number);
  auto r = in.read_number(v);
  EXPECT_EQ(r.status, status::no_number);
  // The "#" before the word is dropped and does not become a field of its own.
  EXPECT_EQ(r.field, "Lengths");
  // A later good read assigns its value, but the stream stays failed, so
  // the next comment line is still read word by word.
  r = in.read_number(v);
  EXPECT_EQ(r.status, status::ok);
  EXPECT_EQ(v, 5.0);
  EXPECT_TRUE(in.fail());
  r = in.read_number(v);
  EXPECT_EQ(r.field, "Weights");
  // The failed read of "Weights" leaves the 5 of the read before it in place.
  EXPECT_EQ(v, 5.0);
  // The first comment line was never skipped as a comment.
  EXPECT_EQ(in.comment(), "");
}

TEST(CifstreamHash, OnlyOneLoneHashIsDroppedPerNumber) {
  // The first read fails on "x". The second drops one hash and takes the other as its field, and
  // the third reaches the 5.
  auto in = cifstream::from_bytes("x", "x # # 5\n");
  double v = untouched;
  EXPECT_EQ(in.read_number(v).status, status::no_number);
  const auto r = in.read_number(v);
  EXPECT_EQ(r.status, status::no_number);
  EXPECT_EQ(r.field, "#");
  EXPECT_EQ(v, untouched);
  in >> v;
  // operator>> assigns even though the stream failed earlier, so a plausible value does not prove
  // that the reads before it went well.
  EXPECT_EQ(v, 5.0);
}

TEST(CifstreamHash, CommentAfterTheLoneHashIsStillSkippedWhileGood) {
  // The second look for comments runs too: the line after the lone "#" is a
  // comment line of its own.
  auto in = cifstream::from_bytes("x", "# a\n\t#\n# b 99\n6\n");
  double v = untouched;
  const auto r = in.read_number(v);
  EXPECT_EQ(r.status, status::ok);
  EXPECT_EQ(r.field, "6");
  EXPECT_EQ(v, 6.0);
}

// --- the first comment line ---------------------------------------------------

TEST(CifstreamComment, KeepsTheFirstCommentLineMet) {
  auto in = cifstream::from_bytes("x", "1\n#Survey of 2023\r\n# later\n2\n");
  // The comment is known only after a read has passed it; here it stands behind the first value.
  EXPECT_EQ(in.comment(), "");
  double v = untouched;
  in >> v >> v;
  EXPECT_EQ(v, 2.0);
  // The hash and the carriage return are not part of the text, and the later comment line does not
  // replace it.
  EXPECT_EQ(in.comment(), "Survey of 2023");

  auto plain = cifstream::from_bytes("x", "1 2 3\n");
  // The fourth read fails at the end of the data, and even then no comment has been found.
  plain >> v >> v >> v >> v;
  EXPECT_EQ(plain.comment(), "");
}

TEST(CifstreamComment, CutsALongCommentTo80Characters) {
  const std::string text(100, 'c');
  auto in = cifstream::from_bytes("x", "#" + text + "\n1\n");
  double v = untouched;
  in >> v;
  // Only the stored text is cut. The whole line is still skipped, or the remaining letters would
  // be read as a field.
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(in.comment(), text.substr(0, cifstream::max_comment));
}

// --- files on disk --------------------------------------------------------------

TEST(CifstreamFile, MissingFileIsNotOpen) {
  const cifstream in(temp_path("does_not_exist.dat"));
  // A file that cannot be opened does not throw, so the caller has to ask is_open. Data from
  // memory counts as open even when it is empty.
  EXPECT_FALSE(in.is_open());
  EXPECT_TRUE(cifstream::from_bytes("mem", "").is_open());
}

TEST(CifstreamFile, ReadsAFileWithCrlfLineEndsUpToCtrlZ) {
  const std::string path = temp_path("crlf.dat");
  {
    // Binary mode puts the carriage returns and the Ctrl-Z on disk as written, and the end of the
    // block flushes the file before it is read.
    std::ofstream out(path, std::ios::binary);
    out << "# catch at age\r\n1.25 2\r\n# M\r\n0.2\r\n\x1a"
           "99\r\n";
  }
  cifstream in(path);
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(in.name(), path);
  cifstream::read_result last;
  EXPECT_EQ(read_until_failure(in, last), (std::vector<double>{1.25, 2, 0.2}));
  EXPECT_EQ(last.status, status::empty);
  // The blank after the hash is kept.
  EXPECT_EQ(in.comment(), " catch at age");
  std::remove(path.c_str());
}

}  // namespace
