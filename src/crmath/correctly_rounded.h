// tan, exp, log and pow correctly rounded: each returns the double nearest to the exact
// value (ties to even), the same bits on every machine and with every C library. The
// optimiser's annealing paths depend on the last bit of every tangent and exponential,
// and the performance model's logarithms and power reach printed digits, so designopt
// takes these four from here and never from the C library.
//
// Special values are those of the C library (C99 Annex F): NaN in gives NaN out (the
// same NaN); an invalid operation (log of a negative number, tan of an infinity, pow of
// a negative number to a non-integer) gives the NaN 0xfff8000000000000; log(+-0) = -inf;
// overflow gives +-inf and underflow rounds to a subnormal or zero. errno is not set.
//
// Each function evaluates a fast path in double and double-double arithmetic with a
// proven bound on its error (written beside it in correctly_rounded.cpp); when that bound
// cannot decide the rounding, the slow path (multiprecision.h) evaluates it again in
// fixed point of 128 bits or more.
#ifndef DESIGNOPT_CRMATH_CORRECTLY_ROUNDED_H
#define DESIGNOPT_CRMATH_CORRECTLY_ROUNDED_H

namespace designopt {

double crTan(double x);
double crExp(double x);
double crLog(double x);
double crPow(double x, double y);

namespace crmath {

// A fast path's value h + l (h the nearest double to it) and its error bound: the exact
// function value lies within `error` of h + l. For the tests, which check the bounds
// against MPFR. `fast` is false where the fast path does not apply (special values,
// arguments handed straight to the slow path).
struct FastResult {
  bool fast;
  double h;
  double l;
  double error;
};

FastResult tanFast(double x);
FastResult expFast(double x);
FastResult logFast(double x);
FastResult powFast(double x, double y);

// Whether this processor has a fused multiply-add, and a test seam that makes the
// functions take exact products without it (or with it again, where there is one).
// Both ways give the same bits; the tests compare them.
bool fusedMultiplyAddAvailable();
void useFusedMultiplyAddForTesting(bool use);

}  // namespace crmath
}  // namespace designopt

#endif  // DESIGNOPT_CRMATH_CORRECTLY_ROUNDED_H
