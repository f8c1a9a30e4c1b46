// The constants and tables of the correctly rounded functions' fast paths. Their values
// are in tables.cpp, written by make_tables.cpp with MPFR and checked by the tests.
#ifndef DESIGNOPT_CRMATH_TABLES_H
#define DESIGNOPT_CRMATH_TABLES_H

namespace designopt {
namespace crmath {

// hi + lo, |lo| <= half an ulp of hi: within 2^-106 of the value (relative).
struct DoubleDouble {
  double hi;
  double lo;
};

// The reduction constants. Each "First" part has so few bits that its product with
// any reduction multiple is exact.
struct Constants {
  double twoOverPi;         // 2/pi, nearest double
  double halfPi1;           // pi/2 to 33 bits: k halfPi1 exact for |k| < 2^20
  double halfPi2;           // pi/2 - halfPi1 to 33 bits
  double halfPi3;           // pi/2 - halfPi1 - halfPi2, nearest double
  double invLn2Over128;     // 128/ln 2, nearest double
  double ln2Over128First;   // ln 2/128 to 35 bits: k ln2Over128First exact for |k| < 2^18
  double ln2Over128Second;  // ln 2/128 - ln2Over128First, nearest double
  double ln2First;          // ln 2 to 42 bits: e ln2First exact for |e| < 2^11
  double ln2Second;         // ln 2 - ln2First, nearest double
};

// exp: 2^(j/128), j = 0..127.
constexpr int kExpTableSize = 128;
// log: for i = round(128 (m - 1)), m the significand in [1, 2): a reciprocal of m with
// at most 20 bits, round(2^20 / (1 + i/128)) / 2^20, and the logarithm term that goes
// with it, -ln(reciprocal) for i < 53 and -ln(2 reciprocal) for i >= 53 (where m is
// taken as m/2 and the exponent one more, so that x near 1 from below has exponent 0).
constexpr int kLogTableSize = 129;
constexpr int kLogHalvingIndex = 53;
struct LogEntry {
  double reciprocal;
  DoubleDouble term;
};
// tan: tan(j/64), j = 0..50 (50/64 + 1/128 > pi/4).
constexpr int kTanTableSize = 51;

extern const Constants kConstants;
extern const DoubleDouble kExp2Table[kExpTableSize];
extern const LogEntry kLogTable[kLogTableSize];
extern const DoubleDouble kTanTable[kTanTableSize];

}  // namespace crmath
}  // namespace designopt

#endif  // DESIGNOPT_CRMATH_TABLES_H
