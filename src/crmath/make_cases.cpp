// Writes the table of arguments and expected bits that tests/crmath_check runs on every
// build, the Windows one under Wine included (scripts/wine-compare.sh): special values,
// arguments near rounding boundaries (those the fast paths hand to the slow path among
// many millions), pow's halfway cases, and random arguments across each domain, every
// expected value MPFR's correctly rounded one. A test-only tool:
//   build/src/crmath/make_crmath_cases > tests/fixtures/crmath_cases.txt
// then append the session tangents' line that deviate_tangent_test prints.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "crmath/correctly_rounded.h"
#include "crmath/oracle.h"

namespace {

using designopt::oracle::Function;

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

void line(Function f, double x, double y, double expected) {
  std::printf("%s %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", designopt::oracle::nameOf(f),
              bitsOf(x), bitsOf(y), bitsOf(expected));
}

void judged(Function f, double x, double y = 0.0) {
  line(f, x, y, designopt::oracle::correctlyRounded(f, x, y));
}

designopt::crmath::FastResult fastPath(Function f, double x, double y) {
  using namespace designopt::crmath;
  switch (f) {
    case Function::kTan: return tanFast(x);
    case Function::kExp: return expFast(x);
    case Function::kLog: return logFast(x);
    case Function::kPow: return powFast(x, y);
  }
  return {false, 0, 0, 0};
}

// Undecided by the fast path: h + l +- error reaches a rounding boundary.
bool undecided(Function f, double x, double y) {
  const designopt::crmath::FastResult fast = fastPath(f, x, y);
  if (!fast.fast) return false;
  const double ulp = std::fabs(std::nextafter(fast.h, 0.0) - fast.h);
  return std::fabs(fast.l) + fast.error >= ulp / 2;
}

double logUniform(std::mt19937_64& random, int lo, int hi) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return std::ldexp(1.0 + u(random), lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo)));
}

}  // namespace

int main() {
  std::printf(
      "# Arguments and the correctly rounded results of crTan, crExp, crLog and crPow, as\n"
      "# MPFR gives them: FUNCTION X Y EXPECTED, each the bits of a double in hexadecimal\n"
      "# (Y is pow's exponent, 0 for the others). Written by src/crmath/make_cases.cpp; the\n"
      "# last line, the session tangents' digest, by src/anneal/deviate_tangent_test.cpp.\n");
  const double inf = HUGE_VAL;
  const double invalid = doubleOfBits(0xfff8000000000000ULL);
  const double nan = doubleOfBits(0x7ff8000000000000ULL);
  // Special values (the C library's, NaNs of invalid operations as glibc on x86-64).
  line(Function::kTan, inf, 0, invalid);
  line(Function::kTan, -inf, 0, invalid);
  line(Function::kTan, nan, 0, nan);
  line(Function::kLog, -1.0, 0, invalid);
  line(Function::kLog, nan, 0, nan);
  line(Function::kExp, nan, 0, nan);
  line(Function::kPow, -2.0, 0.5, invalid);
  line(Function::kPow, nan, 0.0, 1.0);
  line(Function::kPow, 1.0, nan, 1.0);
  line(Function::kPow, 2.0, nan, nan);
  for (double x : {0.0, -0.0, 0x1p-1074, -0x1p-1022, 0x1p-27, 0x1p20, 1e300}) judged(Function::kTan, x);
  for (double x : {0.0, -0.0, inf, -inf, 710.0, -746.0, 709.78, -745.13, 0x1p-53, -0x1p-54}) judged(Function::kExp, x);
  for (double x : {0.0, -0.0, 1.0, inf, 0x1p-1074, 0x1.0000000000001p+0, 0x1.fffffffffffffp-1}) judged(Function::kLog, x);
  const double powCases[][2] = {
      {-1, inf}, {-1, -inf}, {0.5, inf}, {0.5, -inf}, {2, inf}, {2, -inf}, {0.0, -1}, {-0.0, -1},
      {-0.0, -2}, {-0.0, -0.5}, {0.0, 3}, {-0.0, 3}, {-0.0, 2}, {-inf, -3}, {-inf, -2}, {-inf, 3},
      {-inf, 0.5}, {inf, -0.5}, {inf, 0.5}, {-2, 3}, {-2, 0x1p53}, {2, 1e300}, {2, -1e300},
      {2, 1e-300}, {134217727.0, 2}, {94906267.0, 2}, {1853020188851841.0, 1.0625}, {2, -1075},
      {0.5, 1075}, {2, -1074}, {2, 1023.5}, {2, 1024}, {-3, -3}, {10, 308}, {10, -324},
      {-1, 3}, {-1, 0x1p70}, {-1, -0x1p60}};
  for (const auto& c : powCases) judged(Function::kPow, c[0], c[1]);

  // Near rounding boundaries: the arguments among 2 million per function (the domains
  // designopt uses) that the fast paths cannot decide.
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double h = 1.5707813268;
  for (int i = 0; i < 2000000; ++i) {
    const double t = 2 * h * u(random) - h;
    const double e = -746 * u(random);
    const double l = 200 * u(random);
    const double p = 0.001 + u(random);
    if (undecided(Function::kTan, t, 0)) judged(Function::kTan, t);
    if (undecided(Function::kExp, e, 0)) judged(Function::kExp, e);
    if (undecided(Function::kLog, l, 0)) judged(Function::kLog, l);
    if (undecided(Function::kPow, p, 0.3234)) judged(Function::kPow, p, 0.3234);
  }

  // Random arguments across each domain.
  for (int i = 0; i < 500; ++i) {
    judged(Function::kTan, 2 * h * u(random) - h);
    judged(Function::kTan, (random() & 1 ? 1 : -1) * logUniform(random, -27, 24));
    judged(Function::kTan, (random() & 1 ? 1 : -1) * logUniform(random, 24, 1024));
    judged(Function::kExp, -746 + 1456 * u(random));
    judged(Function::kExp, (random() & 1 ? 1 : -1) * logUniform(random, -54, 0));
    judged(Function::kLog, logUniform(random, -1074, 1024));
    judged(Function::kLog, 1 + (u(random) - 0.5) * std::ldexp(1.0, -static_cast<int>(random() % 52)));
    judged(Function::kPow, 0.001 + u(random), 0.3234);
    judged(Function::kPow, logUniform(random, -30, 30), 40 * u(random) - 20);
    judged(Function::kPow, -logUniform(random, -20, 20), static_cast<double>(static_cast<int>(random() % 41) - 20));
  }
  return 0;
}
