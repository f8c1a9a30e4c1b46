// Tests that crTan, crExp, crLog and crPow return MPFR's correctly rounded value: over
// a million random arguments per function across its domain (where designopt takes it
// and beyond), on arguments whose values lie close to a rounding boundary, on exact and
// halfway cases of pow, and on the special values of the C library. Each fast path's
// written error bound is checked against the exact distance of its h + l, and the
// tables against MPFR's values.
#include "crmath/correctly_rounded.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>

#include "crmath/multiprecision.h"
#include "crmath/oracle.h"
#include "crmath/table_values.h"
#include "crmath/tables.h"

namespace designopt {
namespace {

using oracle::Function;

std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

double doubleOfBits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

std::string hex(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", d);
  return text;
}

double ours(Function f, double x, double y) {
  switch (f) {
    case Function::kTan: return crTan(x);
    case Function::kExp: return crExp(x);
    case Function::kLog: return crLog(x);
    case Function::kPow: return crPow(x, y);
  }
  return 0;
}

crmath::FastResult fastPath(Function f, double x, double y) {
  switch (f) {
    case Function::kTan: return crmath::tanFast(x);
    case Function::kExp: return crmath::expFast(x);
    case Function::kLog: return crmath::logFast(x);
    case Function::kPow: return crmath::powFast(x, y);
  }
  return {false, 0, 0, 0};
}

// Checks one argument: the result's bits against MPFR's, and (every `boundEvery`-th
// call) the fast path's h + l against its error bound, h being h + l rounded.
class Checker {
 public:
  explicit Checker(Function f) : f_(f) {}

  void check(double x, double y = 0.0) {
    ++count_;
    const double expected = oracle::correctlyRounded(f_, x, y);
    const double got = ours(f_, x, y);
    if (bitsOf(got) != bitsOf(expected) && ++wrong_ <= 10) {
      ADD_FAILURE() << oracle::nameOf(f_) << "(" << hex(x) << ", " << hex(y) << ") = " << hex(got)
                    << ", correctly rounded " << hex(expected);
    }
    if (count_ % 8 != 0) return;
    const crmath::FastResult fast = fastPath(f_, x, y);
    if (!fast.fast || !std::isfinite(fast.h) || std::fabs(fast.h) < 0x1p-1000) return;
    ++bounded_;
    const double d = oracle::distance(f_, x, y, fast.h, fast.l);
    worstRatio_ = std::max(worstRatio_, d / fast.error);
    if (!(d <= fast.error) && ++overBound_ <= 10) {
      ADD_FAILURE() << oracle::nameOf(f_) << " fast path at (" << hex(x) << ", " << hex(y)
                    << "): distance " << hex(d) << " over its bound " << hex(fast.error);
    }
    if (fast.h + fast.l != fast.h && ++unnormalised_ <= 10) {
      ADD_FAILURE() << oracle::nameOf(f_) << " fast path at " << hex(x) << ": h is not h + l rounded";
    }
  }

  ~Checker() {
    EXPECT_EQ(wrong_, 0) << "wrong results of " << count_;
    EXPECT_EQ(overBound_, 0) << "fast-path bounds exceeded of " << bounded_;
    std::printf("%s: %ld arguments, fast-path bound checked on %ld, largest distance/bound %.3g\n",
                oracle::nameOf(f_), count_, bounded_, worstRatio_);
  }

 private:
  Function f_;
  long count_ = 0;
  long wrong_ = 0;
  long bounded_ = 0;
  long overBound_ = 0;
  long unnormalised_ = 0;
  double worstRatio_ = 0;
};

// A double with random bits: every sign, exponent and significand alike (NaNs kept
// out, infinities too).
double randomBits(std::mt19937_64& random) {
  for (;;) {
    const double d = doubleOfBits(random());
    if (std::isfinite(d)) return d;
  }
}

// |x| log-uniform in [2^lo, 2^hi), either sign when `signed`.
double logUniform(std::mt19937_64& random, int lo, int hi, bool withSign) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double x = std::ldexp(1.0 + u(random), lo + static_cast<int>(random() % (hi - lo)));
  return withSign && (random() & 1) ? -x : x;
}

// The sanitizer and coverage builds run a tenth of the arguments (their instrumented
// code is some 20 times slower); the normal build runs them all.
#ifndef DESIGNOPT_CRMATH_TEST_SHARE
#define DESIGNOPT_CRMATH_TEST_SHARE 1
#endif
constexpr int scaled(int count) { return count / DESIGNOPT_CRMATH_TEST_SHARE; }
constexpr int kMillion = 1000000;

TEST(CorrectlyRounded, TanOfTheJumpsAndBeyond) {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Checker checker(Function::kTan);
  // The annealer's jumps: tan(2hu - h), h just below pi/2.
  const double h = 1.5707813268;
  for (int i = 0; i < scaled(600000); ++i) checker.check(2 * h * u(random) - h);
  // Near the poles and zeros inside the jumps' range, and the reduction up to 2^20.
  for (int i = 0; i < scaled(100000); ++i) checker.check(std::nextafter(1.5707963267948966, 0.0) - std::ldexp(u(random), -static_cast<int>(random() % 40)));
  for (int i = 0; i < scaled(300000); ++i) checker.check(logUniform(random, -27, 21, true));
  // Every exponent: small arguments returned as they are, huge ones reduced by 2/pi's
  // bits in the slow path.
  for (int i = 0; i < scaled(20000); ++i) checker.check(randomBits(random));
}

TEST(CorrectlyRounded, ExpOverItsWholeRange) {
  std::mt19937_64 random(2);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Checker checker(Function::kExp);
  // The acceptance exponential's exponents are negative, down to -746.
  for (int i = 0; i < scaled(400000); ++i) checker.check(-746 * u(random));
  for (int i = 0; i < scaled(300000); ++i) checker.check(-746 + 1456 * u(random));
  for (int i = 0; i < scaled(250000); ++i) checker.check(logUniform(random, -60, 0, true));
  // Gradual underflow and the edge of overflow (the slow path rounds there).
  for (int i = 0; i < scaled(30000); ++i) checker.check(-746 + 38 * u(random));
  for (int i = 0; i < scaled(10000); ++i) checker.check(709 + u(random));
  for (int i = 0; i < scaled(10000); ++i) checker.check(randomBits(random));
}

TEST(CorrectlyRounded, LogOverItsWholeRange) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Checker checker(Function::kLog);
  // Lengths, widths and pressures, and every positive double (subnormals too).
  for (int i = 0; i < scaled(300000); ++i) checker.check(200 * u(random));
  for (int i = 0; i < scaled(300000); ++i) checker.check(std::fabs(randomBits(random)));
  // Close to 1 on either side, where log x is small and cancellation threatens.
  for (int i = 0; i < scaled(300000); ++i) checker.check(1 + (2 * u(random) - 1) * std::ldexp(1.0, -static_cast<int>(random() % 52)));
  for (int i = 0; i < scaled(100000); ++i) checker.check(0.5 + 1.5 * u(random));
}

TEST(CorrectlyRounded, PowOverItsDomain) {
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Checker checker(Function::kPow);
  // The noise criterion's power of the static pressure.
  for (int i = 0; i < scaled(300000); ++i) checker.check(0.001 + u(random), 0.3234);
  for (int i = 0; i < scaled(300000); ++i) checker.check(logUniform(random, -30, 30, false), 40 * u(random) - 20);
  // Large exponents near 1, small and integer exponents, negative bases.
  for (int i = 0; i < scaled(150000); ++i) checker.check(1 + (u(random) - 0.5) * 1e-6, (u(random) - 0.5) * 1e9);
  for (int i = 0; i < scaled(100000); ++i) checker.check(logUniform(random, -1074, 1024, false), logUniform(random, -80, 4, true));
  for (int i = 0; i < scaled(100000); ++i) {
    checker.check(logUniform(random, -40, 40, true), static_cast<double>(static_cast<int>(random() % 61) - 30));
  }
  // Results in gradual underflow and near overflow.
  for (int i = 0; i < scaled(50000); ++i) checker.check(2.0, -1075 + 60 * u(random));
  for (int i = 0; i < scaled(50000); ++i) checker.check(logUniform(random, -1074, 1024, false), randomBits(random));
}

// Arguments whose values lie within a hair of a rounding boundary: a value just above
// or below a midpoint decides the last bit, which only the slow path can see.
TEST(CorrectlyRounded, HardCasesNearRoundingBoundaries) {
  struct Case {
    Function f;
    double x;
    double y;
  };
  const Case cases[] = {
      // exp(2^-53) = 1 + 2^-53 + 2^-107: just above the midpoint of 1 and 1 + 2^-52.
      {Function::kExp, 0x1p-53, 0},
      {Function::kExp, -0x1p-54, 0},
      {Function::kExp, 0x1.0000000000001p-53, 0},
      {Function::kExp, -0x1.0000000000001p-54, 0},
      {Function::kExp, 0x1.fffffffffffffp-54, 0},
      // log(1 + 2^-52) = 2^-52 - 2^-105 + ...: just above the midpoint below 2^-52.
      {Function::kLog, 0x1.0000000000001p+0, 0},
      {Function::kLog, 0x1.fffffffffffffp-1, 0},
      {Function::kLog, 0x1.0000000000002p+0, 0},
      {Function::kLog, 0x1.ffffffffffffep-1, 0},
      // tan x = x + x^3/3: near 2^-26 the cube sits close to half an ulp of x.
      {Function::kTan, 0x1.bb67ae8584caap-27, 0},
      {Function::kTan, 0x1.bb67ae8584cabp-27, 0},
      {Function::kTan, 0x1p-26, 0},
      {Function::kTan, 0x1.0000000000001p-27, 0},
      // The double nearest to pi/2 and its neighbours: the reduction's remainder is
      // 6e-17, the cotangent 1.6e16.
      {Function::kTan, 0x1.921fb54442d18p+0, 0},
      {Function::kTan, 0x1.921fb54442d17p+0, 0},
      {Function::kTan, 0x1.921fb54442d19p+0, 0},
      {Function::kTan, 0x1.921fb54442d18p+1, 0},
      // A huge argument close to a multiple of pi/2 (2^-60 away).
      {Function::kTan, 0x1.6ac5b262ca1ffp+849, 0},
      {Function::kTan, 0x1.8a33c4e1eb1a5p+1023, 0},
      // pow close to 1 with large exponents (the logarithm's error is multiplied).
      {Function::kPow, 0x1.0000000000001p+0, 0x1p+52},
      {Function::kPow, 0x1.fffffffffffffp-1, -0x1p+53},
      {Function::kPow, 0x1.0000000000001p+0, 0x1.62e42fefa39efp+61},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitsOf(ours(c.f, c.x, c.y)), bitsOf(oracle::correctlyRounded(c.f, c.x, c.y)))
        << oracle::nameOf(c.f) << "(" << hex(c.x) << ", " << hex(c.y) << ")";
  }
}

// Every argument among many whose value lies within 2^-14 ulp of a boundary (the fast
// path's test fails for it): the slow path decides, and MPFR agrees.
TEST(CorrectlyRounded, ArgumentsTheFastPathsCannotDecide) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const slowpath::SlowPathRuns before = slowpath::slowPathRuns();
  long hard = 0;
  for (int i = 0; i < scaled(4 * kMillion); ++i) {
    const double x = 2 * 1.5707813268 * u(random) - 1.5707813268;
    const double e = -700 * u(random);
    const double l = 100 * u(random);
    const double p = 0.001 + u(random);
    for (const auto& [f, a, b] : {std::tuple{Function::kTan, x, 0.0}, std::tuple{Function::kExp, e, 0.0},
                                  std::tuple{Function::kLog, l, 0.0}, std::tuple{Function::kPow, p, 0.3234}}) {
      const crmath::FastResult fast = fastPath(f, a, b);
      if (!fast.fast) continue;
      // Those whose h + l +- error straddles a boundary: the fast path hands them on.
      const double ulp = std::fabs(std::nextafter(fast.h, 0.0) - fast.h);
      if (std::fabs(fast.l) + fast.error < ulp / 2) continue;
      ++hard;
      EXPECT_EQ(bitsOf(ours(f, a, b)), bitsOf(oracle::correctlyRounded(f, a, b)))
          << oracle::nameOf(f) << "(" << hex(a) << ", " << hex(b) << ")";
    }
  }
  const slowpath::SlowPathRuns after = slowpath::slowPathRuns();
  const auto slow = (after.tan - before.tan) + (after.exp - before.exp) + (after.log - before.log) +
                    (after.pow - before.pow);
  std::printf("%ld arguments of %d near a boundary; the slow path ran %llu times\n", hard,
              4 * scaled(4 * kMillion), static_cast<unsigned long long>(slow));
  EXPECT_GT(hard, scaled(100));
  EXPECT_GE(static_cast<long>(slow), hard);
}

// Exact values of pow, and values exactly halfway between two doubles (ties to even).
TEST(CorrectlyRounded, PowExactAndHalfwayValues) {
  struct Case {
    double x;
    double y;
  };
  const Case cases[] = {
      {3, 2},                     // 9, exact
      {134217727.0, 2},           // (2^27 - 1)^2: 54 bits, halfway
      {134217729.0, 2},           // (2^27 + 1)^2: 55 bits
      {94906267.0, 2},            // 54 bits, halfway, rounds up to even
      {1853020188851841.0, 1.0625},  // (3^32)^(17/16) = 3^34: 54 bits, halfway
      {43046721.0, 0.5},          // 3^16 to the half: 6561
      {9, 1.5},                   // 27
      {2, -1075},                 // 2^-1075: halfway between 0 and the least subnormal
      {2, -1074},                 // the least subnormal
      {0.5, 1075},                // 2^-1075 again
      {2, 1023.5},                // 2^1023 sqrt 2
      {2, 1024},                  // overflow
      {-2, 1024}, {-2, 1023}, {-2, -1075}, {-3, 3}, {-3, -3},
      {4, 0.5}, {0x1p-1074, 0.5}, {0x1p-1074, -0.5}, {1.5, 1754}, {1.5, 1755},
      {0x1.fffffffffffffp+1023, 1.0}, {0x1.fffffffffffffp+1023, 1.0000000000000002},
      {0x1p-1022, 1.0}, {10, 308}, {10, 309}, {10, -323}, {10, -324},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitsOf(crPow(c.x, c.y)), bitsOf(oracle::correctlyRounded(Function::kPow, c.x, c.y)))
        << "pow(" << hex(c.x) << ", " << hex(c.y) << ")";
  }
}

// The special values of the C library (C99 Annex F; NaNs of invalid operations as
// glibc on x86-64 gives them), and the library's own results for them on this machine.
TEST(CorrectlyRounded, SpecialValuesAreTheCLibrarys) {
  const double inf = HUGE_VAL;
  const double nan = doubleOfBits(0x7ff8000000000000ULL);
  const double invalid = doubleOfBits(0xfff8000000000000ULL);
  struct Case {
    Function f;
    double x;
    double y;
    double expected;
  };
  const Case cases[] = {
      {Function::kTan, 0.0, 0, 0.0},        {Function::kTan, -0.0, 0, -0.0},
      {Function::kTan, inf, 0, invalid},    {Function::kTan, -inf, 0, invalid},
      {Function::kTan, nan, 0, nan},        {Function::kTan, 0x1p-1074, 0, 0x1p-1074},
      {Function::kTan, -0x1p-1022, 0, -0x1p-1022},
      {Function::kExp, 0.0, 0, 1.0},        {Function::kExp, -0.0, 0, 1.0},
      {Function::kExp, inf, 0, inf},        {Function::kExp, -inf, 0, 0.0},
      {Function::kExp, nan, 0, nan},        {Function::kExp, 710, 0, inf},
      {Function::kExp, -746, 0, 0.0},       {Function::kExp, 0x1.62e42fefa39efp+9, 0, 0x1.fffffffffff2ap+1023},
      {Function::kExp, -0x1.74385446d71c3p+9, 0, 0x1p-1074},
      {Function::kExp, -0x1.74910d52d3051p+9, 0, 0x1p-1074},
      {Function::kExp, -0x1.74910d52d3052p+9, 0, 0.0},
      {Function::kLog, 1.0, 0, 0.0},        {Function::kLog, 0.0, 0, -inf},
      {Function::kLog, -0.0, 0, -inf},      {Function::kLog, -1.0, 0, invalid},
      {Function::kLog, -inf, 0, invalid},   {Function::kLog, inf, 0, inf},
      {Function::kLog, nan, 0, nan},        {Function::kLog, 0x1p-1074, 0, -0x1.74385446d71c3p+9},
      {Function::kPow, nan, 0.0, 1.0},      {Function::kPow, 1.0, nan, 1.0},
      {Function::kPow, nan, 1.0, nan},      {Function::kPow, 2.0, nan, nan},
      {Function::kPow, -1.0, inf, 1.0},     {Function::kPow, -1.0, -inf, 1.0},
      {Function::kPow, 0.5, inf, 0.0},      {Function::kPow, 0.5, -inf, inf},
      {Function::kPow, 2.0, inf, inf},      {Function::kPow, 2.0, -inf, 0.0},
      {Function::kPow, 0.0, -1.0, inf},     {Function::kPow, -0.0, -1.0, -inf},
      {Function::kPow, -0.0, -2.0, inf},    {Function::kPow, -0.0, -0.5, inf},
      {Function::kPow, 0.0, 3.0, 0.0},      {Function::kPow, -0.0, 3.0, -0.0},
      {Function::kPow, -0.0, 2.0, 0.0},     {Function::kPow, -0.0, 0.5, 0.0},
      {Function::kPow, 0.0, -inf, inf},     {Function::kPow, -0.0, inf, 0.0},
      {Function::kPow, -inf, -3.0, -0.0},   {Function::kPow, -inf, -2.0, 0.0},
      {Function::kPow, -inf, 3.0, -inf},    {Function::kPow, -inf, 0.5, inf},
      {Function::kPow, inf, -0.5, 0.0},     {Function::kPow, inf, 0.5, inf},
      {Function::kPow, -2.0, 0.5, invalid}, {Function::kPow, -2.0, 3.0, -8.0},
      {Function::kPow, -2.0, 0x1p53, inf},  {Function::kPow, -0.5, 0x1p60, 0.0},
      {Function::kPow, 2.0, 1e300, inf},    {Function::kPow, 2.0, -1e300, 0.0},
      {Function::kPow, 2.0, 1e-300, 1.0},   {Function::kPow, -8.0, -1.0 / 3, invalid},
      {Function::kPow, -1.0, 3.0, -1.0},    {Function::kPow, -1.0, 0x1p70, 1.0},
      {Function::kPow, -1.0, -0x1p60, 1.0}, {Function::kPow, -1.0, -0x1.fffffffffffffp52, -1.0},
  };
  const auto library = [](Function f, double x, double y) {
    switch (f) {
      case Function::kTan: return std::tan(x);
      case Function::kExp: return std::exp(x);
      case Function::kLog: return std::log(x);
      case Function::kPow: return std::pow(x, y);
    }
    return 0.0;
  };
  for (const Case& c : cases) {
    const double got = ours(c.f, c.x, c.y);
    EXPECT_EQ(bitsOf(got), bitsOf(c.expected)) << oracle::nameOf(c.f) << "(" << hex(c.x) << ", " << hex(c.y) << ")";
    EXPECT_EQ(bitsOf(got), bitsOf(library(c.f, c.x, c.y)))
        << "C library's " << oracle::nameOf(c.f) << "(" << hex(c.x) << ", " << hex(c.y) << ")";
  }
}

// Exact products by fused multiply-add or by Dekker's splitting: the same h, l and bound
// of every fast path, the same result, on arguments of every kind. (Where the processor
// has no fused multiply-add, the tests above took the splitting already.)
TEST(CorrectlyRounded, BothWaysOfExactProductsGiveTheSameBits) {
  if (!crmath::fusedMultiplyAddAvailable()) GTEST_SKIP() << "no fused multiply-add here";
  std::mt19937_64 random(6);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  long compared = 0;
  for (int i = 0; i < scaled(kMillion); ++i) {
    const double t = i % 2 ? 2 * 1.5707813268 * u(random) - 1.5707813268 : logUniform(random, -27, 21, true);
    const double e = -746 + 1456 * u(random);
    const double l = i % 2 ? 200 * u(random) : std::fabs(randomBits(random));
    const double x = logUniform(random, -30, 30, false);
    const double y = i % 2 ? 0.3234 : 40 * u(random) - 20;
    for (const auto& [f, a, b] : {std::tuple{Function::kTan, t, 0.0}, std::tuple{Function::kExp, e, 0.0},
                                  std::tuple{Function::kLog, l, 0.0}, std::tuple{Function::kPow, x, y}}) {
      crmath::useFusedMultiplyAddForTesting(true);
      const crmath::FastResult fused = fastPath(f, a, b);
      const double fusedResult = ours(f, a, b);
      crmath::useFusedMultiplyAddForTesting(false);
      const crmath::FastResult split = fastPath(f, a, b);
      const double splitResult = ours(f, a, b);
      ++compared;
      if (bitsOf(fused.h) != bitsOf(split.h) || bitsOf(fused.l) != bitsOf(split.l) ||
          bitsOf(fused.error) != bitsOf(split.error) || bitsOf(fusedResult) != bitsOf(splitResult)) {
        crmath::useFusedMultiplyAddForTesting(true);
        FAIL() << oracle::nameOf(f) << "(" << hex(a) << ", " << hex(b) << "): fused " << hex(fused.h)
               << " " << hex(fused.l) << ", split " << hex(split.h) << " " << hex(split.l);
      }
    }
  }
  crmath::useFusedMultiplyAddForTesting(true);
  std::printf("%ld arguments alike both ways\n", compared);
}

TEST(CorrectlyRounded, TablesAreMpfrsValues) {
  const crmath::Constants c = tablevalues::constants();
  EXPECT_EQ(std::memcmp(&c, &crmath::kConstants, sizeof c), 0);
  for (int j = 0; j < crmath::kExpTableSize; ++j) {
    const crmath::DoubleDouble e = tablevalues::exp2Entry(j);
    EXPECT_EQ(std::memcmp(&e, &crmath::kExp2Table[j], sizeof e), 0) << "2^(" << j << "/128)";
  }
  for (int i = 0; i < crmath::kLogTableSize; ++i) {
    const crmath::LogEntry e = tablevalues::logEntry(i);
    EXPECT_EQ(std::memcmp(&e, &crmath::kLogTable[i], sizeof e), 0) << "log entry " << i;
  }
  for (int j = 0; j < crmath::kTanTableSize; ++j) {
    const crmath::DoubleDouble e = tablevalues::tanEntry(j);
    EXPECT_EQ(std::memcmp(&e, &crmath::kTanTable[j], sizeof e), 0) << "tan(" << j << "/64)";
  }
}

}  // namespace
}  // namespace designopt
