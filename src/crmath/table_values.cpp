// Every value at 400 bits, then rounded to nearest: a double-double's low part is the
// nearest double to the value less its high part.
#include "crmath/table_values.h"

#include <mpfr.h>

#include "crmath/mpfr_number.h"

namespace designopt {
namespace tablevalues {

namespace {

constexpr mpfr_prec_t kBits = 400;

// An MPFR number at this file's working precision unless told otherwise.
class Big : public MpfrNumber {
 public:
  explicit Big(mpfr_prec_t bits = kBits) : MpfrNumber(bits) {}
};

crmath::DoubleDouble pairOf(mpfr_ptr v) {
  Big rest;
  const double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(rest.get(), v, hi, MPFR_RNDN);  // exact at 400 bits
  return {hi, mpfr_get_d(rest.get(), MPFR_RNDN)};
}

// v rounded to `bits` significant bits; v is left holding the rest (exactly).
double takeBits(mpfr_ptr v, mpfr_prec_t bits) {
  mpfr_t part;
  mpfr_init2(part, bits);
  mpfr_set(part, v, MPFR_RNDN);
  const double d = mpfr_get_d(part, MPFR_RNDN);  // exact: bits <= 53
  mpfr_clear(part);
  mpfr_sub_d(v, v, d, MPFR_RNDN);
  return d;
}

}  // namespace

crmath::Constants constants() {
  crmath::Constants c{};
  Big v;
  mpfr_const_pi(v.get(), MPFR_RNDN);
  mpfr_ui_div(v.get(), 2, v.get(), MPFR_RNDN);
  c.twoOverPi = mpfr_get_d(v.get(), MPFR_RNDN);
  mpfr_const_pi(v.get(), MPFR_RNDN);
  mpfr_div_2ui(v.get(), v.get(), 1, MPFR_RNDN);
  c.halfPi1 = takeBits(v.get(), 33);
  c.halfPi2 = takeBits(v.get(), 33);
  c.halfPi3 = takeBits(v.get(), 53);
  mpfr_const_log2(v.get(), MPFR_RNDN);
  mpfr_ui_div(v.get(), 128, v.get(), MPFR_RNDN);
  c.invLn2Over128 = mpfr_get_d(v.get(), MPFR_RNDN);
  mpfr_const_log2(v.get(), MPFR_RNDN);
  mpfr_div_ui(v.get(), v.get(), 128, MPFR_RNDN);
  c.ln2Over128First = takeBits(v.get(), 35);
  c.ln2Over128Second = takeBits(v.get(), 53);
  mpfr_const_log2(v.get(), MPFR_RNDN);
  c.ln2First = takeBits(v.get(), 42);
  c.ln2Second = takeBits(v.get(), 53);
  return c;
}

crmath::DoubleDouble exp2Entry(int j) {
  Big v;
  mpfr_set_si(v.get(), j, MPFR_RNDN);
  mpfr_div_ui(v.get(), v.get(), 128, MPFR_RNDN);
  mpfr_exp2(v.get(), v.get(), MPFR_RNDN);
  return pairOf(v.get());
}

crmath::LogEntry logEntry(int i) {
  Big v;
  // round(2^20 / (1 + i/128)) / 2^20 = round(2^27 / (128 + i)) / 2^20.
  mpfr_set_ui(v.get(), 1u << 27, MPFR_RNDN);
  mpfr_div_ui(v.get(), v.get(), static_cast<unsigned long>(128 + i), MPFR_RNDN);
  mpfr_rint(v.get(), v.get(), MPFR_RNDN);
  mpfr_div_2ui(v.get(), v.get(), 20, MPFR_RNDN);
  const double reciprocal = mpfr_get_d(v.get(), MPFR_RNDN);
  if (i >= crmath::kLogHalvingIndex) mpfr_mul_2ui(v.get(), v.get(), 1, MPFR_RNDN);
  mpfr_log(v.get(), v.get(), MPFR_RNDN);
  mpfr_neg(v.get(), v.get(), MPFR_RNDN);
  return {reciprocal, pairOf(v.get())};
}

crmath::DoubleDouble tanEntry(int j) {
  Big v;
  mpfr_set_si(v.get(), j, MPFR_RNDN);
  mpfr_div_ui(v.get(), v.get(), 64, MPFR_RNDN);
  mpfr_tan(v.get(), v.get(), MPFR_RNDN);
  return pairOf(v.get());
}

}  // namespace tablevalues
}  // namespace designopt
