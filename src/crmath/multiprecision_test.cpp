// Tests of the slow path on its own (the fast paths hand it a case in 10^4 only): every
// function evaluated by it alone against MPFR, the rounding of a fixed-point value to a
// double at every kind of boundary, and pow's halfway cases.
#include "crmath/multiprecision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "crmath/oracle.h"

// The instrumented builds check a tenth of the arguments.
#ifndef DESIGNOPT_CRMATH_TEST_SHARE
#define DESIGNOPT_CRMATH_TEST_SHARE 1
#endif

namespace designopt {
namespace {

using oracle::Function;

std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(SlowPath, EachFunctionAloneIsCorrectlyRounded) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 3000 / DESIGNOPT_CRMATH_TEST_SHARE; ++i) {
    const double t = (u(random) - 0.5) * std::ldexp(1.0, static_cast<int>(random() % 80) - 26);
    if (std::fabs(t) >= 0x1p-27) {
      EXPECT_EQ(bitsOf(slowpath::tanSlow(t)), bitsOf(oracle::correctlyRounded(Function::kTan, t))) << t;
    }
    const double e = -746 + 1455.5 * u(random);
    EXPECT_EQ(bitsOf(slowpath::expSlow(e)), bitsOf(oracle::correctlyRounded(Function::kExp, e))) << e;
    const double l = std::ldexp(0.5 + u(random), static_cast<int>(random() % 2098) - 1074);
    EXPECT_EQ(bitsOf(slowpath::logSlow(l)), bitsOf(oracle::correctlyRounded(Function::kLog, l))) << l;
    const double x = std::ldexp(0.5 + u(random), static_cast<int>(random() % 40) - 20);
    const double y = (u(random) - 0.5) * 60;
    double midpoint = 0;
    ASSERT_FALSE(slowpath::exactPowMidpoint(x, y, midpoint));
    EXPECT_EQ(bitsOf(slowpath::powSlow(x, y)), bitsOf(oracle::correctlyRounded(Function::kPow, x, y)))
        << x << " " << y;
  }
}

// Rounding a fixed-point value: ties to even at either parity, just past a tie, the
// carry into the next binade, gradual underflow and its tie with zero, overflow.
TEST(SlowPath, FixedPointValuesRoundToNearestEven) {
  const int limbs = 4;
  struct Case {
    double base;        // a double
    double offsetUlps;  // of base's ulp, exact in fixed point
    int scale;
    double expected;
  };
  const Case cases[] = {
      {1.0, 0.5, 0, 1.0},                                  // tie, even below
      {1.0000000000000002, 0.5, 0, 1.0000000000000004},    // tie, even above
      {1.0, 0.5 + 0x1p-40, 0, 1.0000000000000002},         // just past the tie
      {1.9999999999999998, 0.5, 0, 2.0},                   // carry into 2
      {1.0, 0.5, -1074, 0x1p-1074},                        // subnormal: 2^-1074 (1 + 2^-53)
      {1.0, 0.0, -1075, 0.0},                              // 2^-1075: tie with zero
      {1.5, 0.0, -1075, 0x1p-1074},                        // 0.75 2^-1074: rounds up
      {1.5, 0.0, -1074, 0x1p-1073},                        // 1.5 2^-1074: tie, even above
      {1.25, 0.0, -1073, 0x1p-1073},                       // 2.5 2^-1074: tie, even below
      {1.9999999999999998, 0.5, 1023, HUGE_VAL},           // to 2^1024: overflow
      {1.9999999999999998, 0.25, 1023, 0x1.fffffffffffffp+1023},
  };
  for (const Case& c : cases) {
    const slowpath::Fixed base = slowpath::fixedFromDouble(c.base, limbs);
    const double ulp = std::nextafter(c.base, 4.0) - c.base;
    const slowpath::Fixed offset = slowpath::fixedFromDouble(c.offsetUlps * ulp, limbs);
    const double got = slowpath::roundedToDouble(slowpath::added(base, offset), c.scale);
    EXPECT_EQ(bitsOf(got), bitsOf(c.expected)) << c.base << " + " << c.offsetUlps << " ulp, 2^" << c.scale;
    const double negative =
        slowpath::roundedToDouble(slowpath::negated(slowpath::added(base, offset)), c.scale);
    EXPECT_EQ(bitsOf(negative), bitsOf(-c.expected));
  }
}

TEST(SlowPath, PowHalfwayCasesAreFoundExactly) {
  struct Case {
    double x;
    double y;
    bool halfway;
  };
  const Case cases[] = {
      {134217727.0, 2, true},   {134217729.0, 2, false},     {3, 2, false},
      {1853020188851841.0, 1.0625, true},                    {1853020188851841.0, 1.03125, false},
      {2, -1075, true},         {0.5, 1075, true},           {2, -1074, false},
      {0x1p-1074, 1.0, false},  {4, -537.5, true},           {3, 0.5, false},
      {94906267.0, 2, true},    {-134217727.0, 2, false},
  };
  for (const Case& c : cases) {
    double result = 0;
    const bool halfway = c.x > 0 && slowpath::exactPowMidpoint(c.x, c.y, result);
    EXPECT_EQ(halfway, c.halfway) << c.x << "^" << c.y;
    if (halfway) {
      EXPECT_EQ(bitsOf(result), bitsOf(oracle::correctlyRounded(Function::kPow, c.x, c.y)))
          << c.x << "^" << c.y;
    }
  }
}

}  // namespace
}  // namespace designopt
