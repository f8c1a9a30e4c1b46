// The judge's side of the tests: each function evaluated by MPFR, rounded to a double as
// IEEE 754 rounds, or taken at 600 bits to measure a fast path's distance from it.
#include "crmath/oracle.h"

#include <mpfr.h>

#include "crmath/mpfr_number.h"

namespace designopt {
namespace oracle {

namespace {

constexpr mpfr_prec_t kWorkingBits = 600;

// An MPFR number at this file's working precision unless told otherwise.
class Big : public MpfrNumber {
 public:
  explicit Big(mpfr_prec_t bits = kWorkingBits) : MpfrNumber(bits) {}
};

int evaluate(Function f, mpfr_ptr result, double x, double y, mpfr_rnd_t rounding) {
  Big a(53);
  Big b(53);
  mpfr_set_d(a.get(), x, MPFR_RNDN);
  mpfr_set_d(b.get(), y, MPFR_RNDN);
  switch (f) {
    case Function::kTan: return mpfr_tan(result, a.get(), rounding);
    case Function::kExp: return mpfr_exp(result, a.get(), rounding);
    case Function::kLog: return mpfr_log(result, a.get(), rounding);
    case Function::kPow: return mpfr_pow(result, a.get(), b.get(), rounding);
  }
  return 0;
}

// Runs `body` with MPFR's exponent range set to binary64's, so that mpfr_subnormalize
// rounds as IEEE 754 does, and puts the range back.
template <typename Body>
double inDoubleRange(Body body) {
  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  const double d = body();
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return d;
}

}  // namespace

const char* nameOf(Function f) {
  switch (f) {
    case Function::kTan: return "tan";
    case Function::kExp: return "exp";
    case Function::kLog: return "log";
    case Function::kPow: return "pow";
  }
  return "?";
}

double correctlyRounded(Function f, double x, double y) {
  return inDoubleRange([&] {
    Big r(53);
    int inexact = evaluate(f, r.get(), x, y, MPFR_RNDN);
    inexact = mpfr_subnormalize(r.get(), inexact, MPFR_RNDN);
    return mpfr_get_d(r.get(), MPFR_RNDN);
  });
}

double distance(Function f, double x, double y, double h, double l) {
  Big value;
  evaluate(f, value.get(), x, y, MPFR_RNDN);
  Big approximation;
  mpfr_set_d(approximation.get(), h, MPFR_RNDN);
  mpfr_add_d(approximation.get(), approximation.get(), l, MPFR_RNDN);
  mpfr_sub(value.get(), value.get(), approximation.get(), MPFR_RNDN);
  mpfr_abs(value.get(), value.get(), MPFR_RNDN);
  return mpfr_get_d(value.get(), MPFR_RNDU);
}

}  // namespace oracle
}  // namespace designopt
