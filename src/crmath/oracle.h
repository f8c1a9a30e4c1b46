// MPFR as the judge of the correctly rounded functions: the correctly rounded double
// (ties to even, subnormals and overflow as IEEE 754 rounds them) of tan, exp, log and
// pow, and the exact distance of a fast path's h + l from the function's value.
// Test-only (links MPFR).
#ifndef DESIGNOPT_CRMATH_ORACLE_H
#define DESIGNOPT_CRMATH_ORACLE_H

namespace designopt {
namespace oracle {

enum class Function { kTan, kExp, kLog, kPow };

const char* nameOf(Function f);

// f(x) (pow: x^y) rounded to nearest double, ties to even.
double correctlyRounded(Function f, double x, double y = 0.0);

// |h + l - f(x, y)| rounded up to a double (the function value taken at 600 bits).
double distance(Function f, double x, double y, double h, double l);

}  // namespace oracle
}  // namespace designopt

#endif  // DESIGNOPT_CRMATH_ORACLE_H
