// Writes kit/exp_table.h, the constants of kit::exp, to standard output:
//
//   build/tests/tidra_make_exp_table > kit/exp_table.h
//
// Every constant is computed here from the series of ln 2 and of the
// exponential in the kit's own fixed-point arithmetic (kit/exp_multiprecision.h),
// each twice, with two different numbers of bits, and written only where both
// round to the same doubles. The test exp_table_is_regenerated runs this
// program and compares its output with the file, byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/exp_multiprecision.h"

namespace {

using namespace kit::exp_detail;

constexpr int ln2_words = 40;

// ln 2 truncated to 40 words, from its series on two words more.
wide<ln2_words> ln2_truncated() {
  const auto fine = ln2_series<ln2_words + 2>();
  wide<ln2_words> r;
  for (int i = 0; i < ln2_words; ++i) r.w[i] = fine.w[i + 2];
  return r;
}

template <int L>
wide<L> top_words(const wide<ln2_words>& a) {
  wide<L> r;
  for (int i = 0; i < L; ++i) r.w[i] = a.w[i + ln2_words - L];
  return r;
}

// The double of the top `bits` bits of a, the rest dropped.
template <int L>
double truncated(const wide<L>& a, int bits) {
  const int cut = top_bit(a) - bits + 1;
  wide<L> kept = a;
  for (int i = 0; i < cut; ++i) kept.w[i / 32] &= ~(std::uint32_t{1} << (i % 32));
  return round_to_double(kept, 0);
}

struct pair {
  double hi, lo;
};

// 2^(j/256) = e^(j ln2 / 256) as the double nearest it and the double nearest
// what remains.
template <int L>
pair power(const wide<ln2_words>& ln2, unsigned j) {
  const wide<L> y = shift_right(mul_small(top_words<L>(ln2), j), 8);
  const wide<L> v = exp_of(y, false);
  const double hi = round_to_double(v, 0);
  const wide<L> h = from_double<L>(hi);
  if (compare(v, h) >= 0) return {hi, round_to_double(sub(v, h), 0)};
  return {hi, -round_to_double(sub(h, v), 0)};
}

void print(const char* text) {
  std::fputs(text, stdout);
}

}  // namespace

int main() {
  const wide<ln2_words> ln2 = ln2_truncated();
  {
    const auto again = ln2_series<ln2_words + 4>();
    for (int i = 0; i < ln2_words; ++i)
      if (again.w[i + 4] != ln2.w[i]) {
        std::fprintf(stderr, "make_exp_table: ln 2 differs in word %d between two precisions\n", i);
        return 1;
      }
  }
  // ln 2 / 256 in three parts: two of 34 bits, so that k times either is
  // exact for |k| < 2^19, and the rest.
  const wide<ln2_words> step = shift_right(ln2, 8);
  const double step_1 = truncated(step, 34);
  const wide<ln2_words> rest_1 = sub(step, from_double<ln2_words>(step_1));
  const double step_2 = truncated(rest_1, 34);
  const wide<ln2_words> rest_2 = sub(rest_1, from_double<ln2_words>(step_2));
  const double step_3 = round_to_double(rest_2, 0);
  const double ln2_double = round_to_double(ln2, 0);

  print(
      "// The constants of kit::exp. Written by tools/make_exp_table.cpp, which\n"
      "// computes them in the kit's fixed-point arithmetic (the test\n"
      "// exp_table_is_regenerated compares this file with its output): edit that\n"
      "// program, not this file.\n"
      "#pragma once\n\n"
      "#include <cstdint>\n\n"
      "namespace kit::exp_detail {\n\n"
      "struct double_double {\n"
      "  double hi, lo;\n"
      "};\n\n");
  std::printf(
      "// ln 2 truncated to %d words of 32 bits, least significant first: the\n"
      "// integer of the words over 2^%d.\n"
      "inline constexpr std::uint32_t ln2_words[%d] = {\n",
      ln2_words, 32 * ln2_words - 16, ln2_words);
  for (int i = 0; i < ln2_words; ++i)
    std::printf("%s0x%08x%s", i % 6 == 0 ? "    " : " ", static_cast<unsigned>(ln2.w[i]),
                i + 1 == ln2_words ? "};\n\n" : (i % 6 == 5 ? ",\n" : ","));
  std::printf(
      "// 256 / ln 2: the steps of ln 2 / 256 in x.\n"
      "inline constexpr double inv_step = %a;\n"
      "// ln 2 / 256 as step_1 + step_2 + step_3, the first two of 34 bits.\n"
      "inline constexpr double step_1 = %a;\n"
      "inline constexpr double step_2 = %a;\n"
      "inline constexpr double step_3 = %a;\n\n",
      256.0 / ln2_double, step_1, step_2, step_3);
  print(
      "// 2^(j/256) for j = 0 .. 255: the double nearest it, and the double nearest\n"
      "// the rest.\n"
      "inline constexpr double_double powers[256] = {\n");
  for (unsigned j = 0; j < 256; ++j) {
    const pair p = power<10>(ln2, j), q = power<20>(ln2, j);
    if (p.hi != q.hi || p.lo != q.lo) {
      std::fprintf(stderr, "make_exp_table: 2^(%u/256) differs between two precisions\n", j);
      return 1;
    }
    std::printf("    {%a, %a}%s\n", p.hi, p.lo, j == 255 ? "};" : ",");
  }
  print("\n}  // namespace kit::exp_detail\n");
  return std::fflush(stdout) == 0 ? 0 : 1;
}
