// An MPFR number that frees itself: the oracle's and the table computations' one holder of
// MPFR's values (test-only code; designopt itself never links MPFR).
#ifndef DESIGNOPT_CRMATH_MPFR_NUMBER_H
#define DESIGNOPT_CRMATH_MPFR_NUMBER_H

#include <mpfr.h>

namespace designopt {

class MpfrNumber {
 public:
  explicit MpfrNumber(mpfr_prec_t bits) { mpfr_init2(value_, bits); }
  ~MpfrNumber() { mpfr_clear(value_); }
  MpfrNumber(const MpfrNumber&) = delete;
  MpfrNumber& operator=(const MpfrNumber&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

}  // namespace designopt

#endif  // DESIGNOPT_CRMATH_MPFR_NUMBER_H
