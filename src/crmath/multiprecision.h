// The slow path of the correctly rounded functions: exp, log, tan and pow evaluated in
// binary fixed point of any length, with a bound on the error of every value, and the
// rounding of such a value to the nearest double. A fast path that cannot decide its
// rounding calls the function of the same name here, which evaluates at 128 bits and,
// while the interval of its value and error bound straddles a rounding boundary, again
// at twice as many bits (Ziv's strategy). exp, log and tan of a double other than 0 (1
// for log) are transcendental, so no such value lies on a boundary and the precision
// needed is finite; pow's values that are exact midpoints between two doubles are found
// exactly before the loop (exactPowMidpoint). Every value is held and computed in
// integers; doubles serve only the error bounds and the choice of reduction steps, so
// the results are the same bits on every machine.
#ifndef DESIGNOPT_CRMATH_MULTIPRECISION_H
#define DESIGNOPT_CRMATH_MULTIPRECISION_H

#include <cstdint>
#include <vector>

namespace designopt {
namespace slowpath {

// Limbs above the binary point: values up to 2^95 in magnitude (a cotangent near a
// multiple of pi/2, a logarithm times a 53-bit integer).
constexpr int kIntegerLimbs = 3;

// A fixed-point number in two's complement: the signed integer held by `limbs` (32 bits
// each, least significant first, fractionLimbs + kIntegerLimbs of them) divided by
// 2^(32 fractionLimbs). One unit in its last place, an ulp, is 2^(-32 fractionLimbs).
struct Fixed {
  int fractionLimbs = 0;
  std::vector<std::uint32_t> limbs;
};

Fixed fixedZero(int fractionLimbs);
Fixed fixedFromInt(std::int64_t value, int fractionLimbs);
// d's bits below the last place are dropped (truncated towards zero): exact when d is a
// multiple of the ulp, otherwise within one ulp. |d| < 2^95.
Fixed fixedFromDouble(double d, int fractionLimbs);
// The same value with another number of fraction limbs (truncated: within one ulp).
Fixed withFractionLimbs(const Fixed& a, int fractionLimbs);

bool isNegative(const Fixed& a);
bool isZero(const Fixed& a);
Fixed negated(const Fixed& a);
Fixed added(const Fixed& a, const Fixed& b);       // exact
Fixed subtracted(const Fixed& a, const Fixed& b);  // exact
Fixed multiplied(const Fixed& a, const Fixed& b);  // within one ulp
Fixed multipliedBySmall(const Fixed& a, std::uint32_t m);  // exact
Fixed dividedBySmall(const Fixed& a, std::uint32_t d);     // within one ulp, d > 0
Fixed divided(const Fixed& a, const Fixed& b);             // within one ulp, b != 0
Fixed shiftedRight(const Fixed& a, int bits);              // within one ulp
Fixed shiftedLeft(const Fixed& a, int bits);               // exact (no overflow checked)
// The index of the highest set bit of |a| counted from the last place (so |a| lies in
// [2^(i - 32 fractionLimbs), 2^(i + 1 - 32 fractionLimbs))), or -1 for zero.
int topBit(const Fixed& a);
// An approximation of a as a double (within a few ulps of a double), for choosing
// reduction steps.
double approximately(const Fixed& a);

// Rounds the real number a 2^scale to the nearest double, ties to even, with gradual
// underflow and overflow to infinity, exactly.
double roundedToDouble(const Fixed& a, int scale);

// The correctly rounded value of v 2^scale when every number within `errorUlps` ulps of
// v rounds to the same double; false otherwise (more precision is needed).
bool roundsTo(const Fixed& v, int scale, double errorUlps, double& result);

// The functions, correctly rounded. expSlow: any finite x with |x| > 2^-54. logSlow: any
// finite x > 0. tanSlow: any finite x with |x| >= 2^-27. powSlow: x > 0 finite, y finite
// and not 0, x^y neither 1 nor exactly a midpoint (exactPowMidpoint first).
double expSlow(double x);
double logSlow(double x);
double tanSlow(double x);
double powSlow(double x, double y);

// True when x^y (x > 0 finite, y finite) is exactly halfway between two adjacent
// doubles (or between the largest double and 2^1024); then `result` is its rounding,
// ties to even.
bool exactPowMidpoint(double x, double y, double& result);

// How often each function's slow path ran since the process started: read by the tests
// and the benchmarks.
struct SlowPathRuns {
  std::uint64_t tan;
  std::uint64_t exp;
  std::uint64_t log;
  std::uint64_t pow;
};
SlowPathRuns slowPathRuns();

}  // namespace slowpath
}  // namespace designopt

#endif  // DESIGNOPT_CRMATH_MULTIPRECISION_H
