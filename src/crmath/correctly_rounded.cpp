// The fast paths of the correctly rounded functions, and the rounding test that hands a
// case to the slow path.
//
// Every fast path computes the function value as h + l (h the nearest double to it) and
// a bound `error` on |h + l - f(x)| derived below, operation by operation. Doubles
// round to nearest (binary64; the compiler contracts nothing, -ffp-contract=off). The
// error-free transformations are exact: twoSum (Knuth), fastTwoSum (Dekker, |a| >= |b|
// or a = 0) and twoProduct (a fused multiply-add, or Dekker's splitting: no overflow,
// products above 2^-969). u = 2^-53.
//
// The rounding test (roundsSurely) accepts h when every number within `error` of h + l
// rounds to h; the exact value is one of them, so h is its correct rounding. Otherwise
// the slow path (multiprecision.h) decides. With bounds near 2^-67 relative the test
// fails for about one call in 10^4 or fewer (docs/performance.md counts them).
#include "crmath/correctly_rounded.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "crmath/multiprecision.h"
#include "crmath/tables.h"
#include "crmath/double_bits.h"

namespace designopt {

namespace crmath {

namespace {

constexpr std::uint64_t kInvalidBits = 0xfff8000000000000ULL;
// Adding and subtracting 1.5 2^52 rounds a double below 2^51 to an integer.
constexpr double kShifter = 0x1.8p52;

double invalid() { return doubleOfBits(kInvalidBits); }

// 2^e for -1022 <= e <= 1023.
double powerOfTwo(int e) { return doubleOfBits(static_cast<std::uint64_t>(e + 1023) << 52); }

inline DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

inline DoubleDouble fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline void split(double a, double& hi, double& lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

// a b = p + e exactly: by a fused multiply-add where the processor has one (kFma), by
// Dekker's splitting otherwise. Both give the same two doubles, the exact product's
// rounding and its exact remainder: the choice changes the speed, never a bit.
template <bool kFma>
[[gnu::always_inline]] inline DoubleDouble twoProduct(double a, double b) {
  const double p = a * b;
  if constexpr (kFma) {
    return {p, __builtin_fma(a, b, -p)};
  } else {
    double ah = 0, al = 0, bh = 0, bl = 0;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
  }
}

// True when every number within `error` of h + l rounds to h, where h = RN(h + l) is
// a normal number of magnitude 2^-960 or more. The nearest rounding boundary on l's
// side is half an ulp of h away, or a quarter when h is a power of two and l points
// towards zero (the ulp below is half as large). |l| + error is compared after
// rounding: RN(|l| + error) < half implies |l| + error < half, half being a double.
// The boundary on the other side is then safe too: every fast path's error bound (each
// is derived below) lies far below a quarter ulp of h.
inline bool roundsSurely(double h, double l, double error) {
  const std::uint64_t bits = bitsOf(h);
  double half = doubleOfBits(bits & 0x7ff0000000000000ULL) * 0x1p-53;
  if ((bits & 0x000fffffffffffffULL) == 0 && (l < 0) != (h < 0)) half *= 0.5;
  return std::fabs(l) + error < half;
}

// ---------------------------------------------------------------------------------
// exp(zh + zl) = 2^e (h + l) for zh in [-708.4, 709.1], |zl| <= 2^-43 |zh| (0 for
// exp itself).
//
// Reduction: k = round(zh 128/ln 2) (|k| < 2^17.1), j = k mod 128, e = (k - j)/128,
// r = zh - k ln2/128 + zl, |r| <= ln2/256 (1 + 2^-30) < 2^-8.52. zh - k L1 is exact
// (L1 has 35 bits; Sterbenz for k != 0), k L2's rounding and L1 + L2's distance to
// ln2/128 cost at most 2^-77.9 absolute (and zl's addition 2^-96). rh + rl holds r to
// within that, |rl| <= u |rh|.
//
// exp(x) = 2^e T_j exp(r), T_j = 2^(j/128) = Th + Tl (within 2^-106 relative), and
// exp(r) = 1 + rh + pl with pl = rl + rh rl + s/2 + s rh (1/6 + rh/24 + rh^2/120 +
// rh^3/720), s = RN(rh^2). Truncating after r^6: |r|^7/7! 1.01 <= 2^-72. Evaluation:
// s/2's rounding 2^-72.1, the cubic part's 5.2 roundings on 2^-28.2: 2^-78.8, q's sum
// 2^-71, pl's two sums 2^-69.9; the dropped rl^2 and rh^2 rl/2 terms under 2^-79: in
// all 1.81 2^-70 = 2^-69.14.
// Reconstruction: Th rh is exact (twoProduct), Th + a.hi exact (fastTwoSum); the low
// sum Th pl + Tl (1 + rh + pl) + b + t rounds four times on terms under 2^-17.9 Th:
// 2^-68.9 Th, plus T's own 2^-106.
// Total, relative to Th: 2^-77.9 + 2^-72 + 2^-69.14 + 2^-68.9 < 5.3 2^-70 = 2^-67.6;
// h >= Th (1 - 2^-8.5), so |h + l - exp(z)| < 2^-67.5 h. kExpRelativeError takes 2^-67.
// ---------------------------------------------------------------------------------
constexpr double kExpRelativeError = 0x1p-67;

struct ExpParts {
  double h;
  double l;
  int exponent;
};

template <bool kFma, bool kWithLow>
[[gnu::always_inline]] inline ExpParts expKernel(double zh, double zl) {
  const Constants& c = kConstants;
  const double kd = (zh * c.invLn2Over128 + kShifter) - kShifter;
  const double r1 = zh - kd * c.ln2Over128First;
  DoubleDouble r = twoSum(r1, -(kd * c.ln2Over128Second));
  if (kWithLow) r = twoSum(r.hi, r.lo + zl);
  const double rh = r.hi;
  const double rl = r.lo;
  const double s = rh * rh;
  const double cubic =
      s * rh * (1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720))));
  const double pl = rl + (rh * rl + (0.5 * s + cubic));
  // k + 2^18 is positive: its low 7 bits are j, the rest e + 2^11.
  const int biased = static_cast<int>(kd) + (1 << 18);
  const DoubleDouble& t = kExp2Table[biased & 127];
  const DoubleDouble a = twoProduct<kFma>(t.hi, rh);
  const DoubleDouble head = fastTwoSum(t.hi, a.hi);
  const double low = head.lo + (a.lo + (t.hi * pl + (t.lo + t.lo * (rh + pl))));
  const DoubleDouble y = fastTwoSum(head.hi, low);
  return {y.hi, y.lo, (biased >> 7) - (1 << 11)};
}

// ---------------------------------------------------------------------------------
// log(x) = h + l, x > 0 finite, x != 1.
//
// x = 2^e m, m in [1, 2); i = round(128 (m - 1)); for i >= 53 the exponent is taken
// one more (m/2 in [0.705, 1)) so that x near 1 from either side has exponent 0. With
// the table's c (20 bits, c = 1 for i = 0, 1/2 for i = 128) r = m c - 1 is exact as
// rh + rl (twoProduct with c unsplit; m c - 1 exact by Sterbenz), |r| <= 2^-8 + 2^-19.9
// < 2^-7.99, and log x = e ln 2 + G_i + log(1 + r), G_i the table's term.
//
// log(1 + r) = rh - sh/2 + [rl - sl/2 - rh rl (1 - rh + rh^2)] + rh sh P(rh), sh + sl =
// rh^2 exactly, P(rh) = 1/3 - rh/4 + ... + rh^6/9 (rl's terms follow the slope
// 1 - r + r^2 - ...; |rl| <= 2^-53, 0 for i = 0 and 128). Truncation after r^9:
// |r| 2^-75.3. The cubic tail (|tail| <= |r|^3/3 1.01) carries 4.6 roundings:
// |r| 2^-68.4; adding it to the low sum one more: |r| 2^-70.5; the rl^2 and rh^4 rl
// terms dropped: under |r| 2^-84. So |r| 2^-68.08 in all from log(1 + r).
// G_i within 2^-106; the low sum's other roundings 2^-105 |h|: 2^-82 |h| covers them.
// error = 2^-67.5 |rh| + 2^-82 |h|.
//
// Where e != 0 (x outside [0.705, 1.41)), |log x| > ln 2 - 0.35 > 0.34 and an absolute
// error of 2^-68 suffices, so log(1 + r) is taken more cheaply: rh + rl - rh rl (1 - rh)
// + tail, tail = -rr/2 + rr rh (1/3 - rh/4 + ... - rh^5/8), rr = RN(rh^2) (|rl| <= 2^-53
// absolute here, the rounding of m c). Truncation after r^8: 2^-75; rr/2's rounding
// 2^-70; the cubic part's 2^-76; the low sum's last rounding (on at most 2^-16.9) 2^-70;
// the dropped rl^2 and rh^3 rl terms under 2^-76. e ln 2: ln2First has 42 bits (e
// ln2First exact), ln2Second's rounding and product cost |e| 2^-96 + 2^-86 < 2^-85; G_i
// 2^-106; s1 + rh exact (fastTwoSum: |s1| > 0.34 > |rh|). In all under 2^-68.8:
// error = 2^-68 + 2^-82 |h|.
// ---------------------------------------------------------------------------------
// A value as a double-double h + l, with a bound on its absolute error: what the log
// and tan kernels hand to the rounding test.
struct BoundedValue {
  double h;
  double l;
  double error;
};

template <bool kFma>
[[gnu::always_inline]] inline BoundedValue logKernel(double x) {
  const Constants& c = kConstants;
  std::uint64_t bits = bitsOf(x);
  int e = static_cast<int>(bits >> 52) - 1023;
  if ((bits >> 52) == 0) {  // subnormal: scaled by 2^54 exactly
    bits = bitsOf(x * 0x1p54);
    e = static_cast<int>(bits >> 52) - 1023 - 54;
  }
  const std::uint64_t fraction = bits & 0x000fffffffffffffULL;
  const double m = doubleOfBits(fraction | 0x3ff0000000000000ULL);
  const auto i = static_cast<int>((fraction + (1ULL << 44)) >> 45);
  if (i >= kLogHalvingIndex) ++e;
  const LogEntry& entry = kLogTable[i];
  // m c - 1 exactly (without a fused multiply-add: c has 20 bits, so c needs no
  // splitting and mh c and ml c are exact).
  DoubleDouble mc{};
  if constexpr (kFma) {
    mc = twoProduct<true>(m, entry.reciprocal);
  } else {
    double mh = 0, ml = 0;
    split(m, mh, ml);
    mc.hi = m * entry.reciprocal;
    mc.lo = (mh * entry.reciprocal - mc.hi) + ml * entry.reciprocal;
  }
  const DoubleDouble r = fastTwoSum(mc.hi - 1.0, mc.lo);
  const double rh = r.hi;
  const double rl = r.lo;
  const double ed = e;
  if (e != 0) {
    // |log x| >= ln 2 - 0.35 > 0.34: see "Where e != 0" above.
    const double rr = rh * rh;
    const double tail =
        -0.5 * rr +
        rr * rh *
            (1.0 / 3 + rh * (-1.0 / 4 + rh * (1.0 / 5 + rh * (-1.0 / 6 + rh * (1.0 / 7 + rh * (-1.0 / 8))))));
    const DoubleDouble s1 = fastTwoSum(ed * c.ln2First, entry.term.hi);
    const DoubleDouble s2 = fastTwoSum(s1.hi, rh);
    const double low =
        ((s1.lo + s2.lo) + ((ed * c.ln2Second + entry.term.lo) + (rl - rh * rl * (1.0 - rh)))) +
        tail;
    const DoubleDouble y = fastTwoSum(s2.hi, low);
    return {y.hi, y.lo, 0x1p-68 + std::fabs(y.hi) * 0x1p-82};
  }
  const DoubleDouble s = twoProduct<kFma>(rh, rh);
  const double tail =
      rh * s.hi *
      (1.0 / 3 +
       rh * (-1.0 / 4 +
             rh * (1.0 / 5 + rh * (-1.0 / 6 + rh * (1.0 / 7 + rh * (-1.0 / 8 + rh * (1.0 / 9)))))));
  const double cross = rh * rl * (1.0 - rh * (1.0 - rh));
  const DoubleDouble s2 = twoSum(entry.term.hi, rh);
  const DoubleDouble s3 = twoSum(s2.hi, -0.5 * s.hi);
  const double low =
      ((s2.lo + s3.lo) + (entry.term.lo + ((rl - 0.5 * s.lo) - cross))) + tail;
  const DoubleDouble y = fastTwoSum(s3.hi, low);
  return {y.hi, y.lo, std::fabs(rh) * 0x1.6a09e667f3bcdp-68 + std::fabs(y.hi) * 0x1p-82};
}

// ---------------------------------------------------------------------------------
// tan(x) for 2^-27 <= |x| < 2^20.
//
// Reduction: k = round(|x| 2/pi) (|k| < 2^20), r = |x| - k pi/2 with pi/2 in three
// parts: |x| - k P1 and k P2 exact (33 bits each; Sterbenz), twoSum and fastTwoSum
// exact (the latter where |rh| >= 2^-48, see below), k P3's rounding, the parts'
// distance to pi/2 times k, and b - k P3's rounding: each under 2^-97, so
// |rh + rl - r| <= deltaR = 2^-95 (0 when k = 0: the same operations leave r = |x|
// exactly).
// tan|x| = tan r for even k, -cot r for odd k; with a = j/64 nearest to |r| and
// b = |r| - a (|b| <= 2^-7; rh - a exact by Sterbenz), tan|r| = N/D,
// N = T + tan b, D = 1 - T tan b, T = tan a from the table (within 2^-106; T = 0 for
// j = 0 makes N = tan b and D = 1 exactly).
// tan b = bh + rl + rl w + bh w (1/3 + 2w/15 + 17w^2/315 + 62w^3/2835), w = bh^2;
// truncation 0.0089 |b|^11 <= 2^-62.8 |b| w; the tail's 4.2 roundings and the sums'
// 2^-52.5 |bh| w; rl's neglected higher terms 2^-14 |rl| w. N's own sums round on terms
// under 2^-22.6: inside the same bounds, and 2^-103 for T's parts. So
//   errorN = (2^-51 |bh| + 2^-14 |rl|) w + 2^-103,
//   errorD = 2^-50 |bh| w + 2^-102 (D within 1 % of 1, its terms T times tan b's).
// The quotient q = N/D or D/N, both normalised first: qh = RN(num/den); the remainder
// num - qh den is exact up to 2^-101.8 |num|; it is divided by multiplying with 1/D =
// 1 + e + e^2 + e^3, e = 1 - D.hi (exact; |e| < 2^-6.99, so e^4 < 2^-27.9 relative),
// or for odd k with 1/N = qh/D.hi (qh within 2^-53): on a correction under 2^-52 |q|,
// so q is within 2^-79 |q|. In all:
//   even k: error <= 1.02 (errorN + |q| errorD) + 2.03 deltaR + 2^-79 |q|
//   odd k:  error <= 1.02 (q^2 errorN + |q| errorD) + 1.01 (1 + q^2) deltaR + 2^-79 |q|
// (tan's slope 1 + tan^2 <= 2.02 on |r| <= pi/4 + 2^-30, cot's 1 + cot^2).
// No branch depends on the argument: the annealer's tangents change k and the sign of r
// at random, and mispredicted branches would cost more than the arithmetic.
// ---------------------------------------------------------------------------------
template <bool kFma>
[[gnu::always_inline]] inline BoundedValue tanKernel(double x) {
  const Constants& c = kConstants;
  const double ax = std::fabs(x);
  const double kd = (ax * c.twoOverPi + kShifter) - kShifter;
  const double r1 = ax - kd * c.halfPi1;
  const DoubleDouble a = twoSum(r1, -(kd * c.halfPi2));
  // |a.lo - k P3| <= 2^-53 |a.hi| + 2^-49: at most |a.hi| once |a.hi| >= 2^-48, where
  // fastTwoSum is exact. Below, within 2^-48 of a multiple of pi/2 (never for the
  // annealer's tangents), deltaR is made infinite and the slow path decides.
  const DoubleDouble r = fastTwoSum(a.hi, a.lo - kd * c.halfPi3);
  const auto k = static_cast<std::int64_t>(kd);
  const double deltaR =
      std::fabs(a.hi) >= 0x1p-48 ? static_cast<double>(std::min<std::int64_t>(k, 1)) * 0x1p-95 : HUGE_VAL;
  // k's parity picks the quotient and the bound's factors, by index rather than by
  // branch.
  const auto odd = static_cast<int>(k & 1);
  const double rh = std::fabs(r.hi);
  const double rl = std::copysign(r.lo, r.lo * r.hi);
  const int j = static_cast<int>(rh * 64.0 + 0.5);
  const double bh = rh - j * 0.015625;
  const double w = bh * bh;
  // In two halves (Estrin's scheme), which shortens the chain of dependent operations.
  const double tail =
      bh * w * ((1.0 / 3 + w * (2.0 / 15)) + (w * w) * (17.0 / 315 + w * (62.0 / 2835)));
  const double tanBLow = rl + (rl * w + tail);
  // errorN and errorD (above) through b = (|bh| + 2^-16) w: |rl| 2^-14 <= 2^-67.3
  // <= 2^-16 2^-51.
  const double b = (std::fabs(bh) + 0x1p-16) * w;
  const DoubleDouble& t = kTanTable[j];
  const DoubleDouble head = fastTwoSum(t.hi, bh);
  const DoubleDouble n = fastTwoSum(head.hi, head.lo + (t.lo + tanBLow));
  const DoubleDouble p = twoProduct<kFma>(t.hi, bh);
  const DoubleDouble one = fastTwoSum(1.0, -p.hi);
  const DoubleDouble d = fastTwoSum(one.hi, one.lo - (p.lo + (t.hi * tanBLow + t.lo * bh)));
  const double his[2] = {n.hi, d.hi};
  const double los[2] = {n.lo, d.lo};
  const double numHi = his[odd];
  const double numLo = los[odd];
  const double denHi = his[1 - odd];
  const double denLo = los[1 - odd];
  const double qh = numHi / denHi;
  const DoubleDouble pq = twoProduct<kFma>(qh, denHi);
  const double remainder = (((numHi - pq.hi) - pq.lo) + numLo) - qh * denLo;
  const double e = 1.0 - d.hi;
  const double inverseD = 1.0 + e * (1.0 + e * (1.0 + e));
  const double inverses[2] = {inverseD, qh * inverseD};
  const DoubleDouble q = fastTwoSum(qh, remainder * inverses[odd]);
  const double aq = std::fabs(q.hi);
  const double qq = aq * aq;
  const double factorsN[2] = {1.0, qq};
  const double factorsR[2] = {2.03, 1.01 * (1.0 + qq)};
  const double factorN = factorsN[odd];
  // 1.02 (factorN errorN + |q| errorD) + 2^-79 |q| <= the sum below (1.02 2^-51 <
  // 0x1.06p-51, 1.02 2^-103 < 0x1.06p-103, 2^-79 + 1.02 2^-102 < 0x1.01p-79).
  const double error = b * (factorN + 2.0 * aq) * 0x1.06p-51 + factorN * 0x1.06p-103 +
                       factorsR[odd] * deltaR + aq * 0x1.01p-79;
  // tan x: the sign of x, of r, and minus for odd k (-cot r).
  const double sign = std::copysign(1.0, r.hi * x * (1.0 - 2.0 * odd));
  return {q.hi * sign, q.lo * sign, error};
}

}  // namespace

namespace {

// pow for x > 0 finite, x != 1, y finite, y != 0; the slow path included.
struct PowAttempt {
  bool decided;  // the value is `result` (no rounding test needed)
  double result;
  bool fast;     // otherwise: h 2^exponent + l 2^exponent within error 2^exponent
  double h;
  double l;
  double error;
  int exponent;
};

// pow's fast path: z = y log x as zh + zl, then exp(z).
// z: y Lh exact (twoProduct; |y| < 2^64 and |Lh| <= 745: no overflow, no underflow),
// y Ll and the sum round under 2^-104 |z|; log's error times |y|. exp's relative error
// grows by that absolute error of z (to within 1 %): error = h (2^-67 + 1.01 errorZ).
template <bool kFma>
[[gnu::always_inline]] inline PowAttempt powPositive(double x, double y) {
  const double ay = std::fabs(y);
  // |y| >= 2^64: |y ln x| >= 2^64 |ln(1 - 2^-53)| > 2^10.9, far past overflow and
  // underflow. |y| < 2^-70: |y ln x| < 2^-60 and the result rounds to 1.
  if (ay >= 0x1p64) return {true, (x > 1) == (y > 0) ? HUGE_VAL : 0.0, false, 0, 0, 0, 0};
  if (ay < 0x1p-70) return {true, 1.0, false, 0, 0, 0, 0};
  const BoundedValue lg = logKernel<kFma>(x);
  const DoubleDouble z = twoProduct<kFma>(y, lg.h);
  const double zl = z.lo + y * lg.l;
  const double errorZ = ay * lg.error + std::fabs(z.hi) * 0x1p-100;
  if (z.hi > 709.79) return {true, HUGE_VAL, false, 0, 0, 0, 0};
  if (z.hi < -745.14) return {true, 0.0, false, 0, 0, 0, 0};
  if (!(z.hi >= -708.0 && z.hi <= 709.0)) return {false, 0, false, 0, 0, 0, 0};
  const ExpParts p = expKernel<kFma, true>(z.hi, zl);
  return {false, 0, true, p.h, p.l, p.h * (kExpRelativeError + 1.01 * errorZ), p.exponent};
}


// The functions whole, for one way of taking exact products; each is compiled twice
// below, and the processor decides once which is called.
template <bool kFma>
[[gnu::always_inline]] inline double expOf(double x) {
  if (!(x >= -708.0 && x <= 709.0)) {
    if (x != x) return x + x;
    // exp(709.79) > 2^1024 and exp(-745.14) < 2^-1075: overflow, or below half the least
    // subnormal. Between, near overflow and in gradual underflow, the slow path rounds.
    if (x > 709.79) return HUGE_VAL;
    if (x < -745.14) return 0.0;
    return slowpath::expSlow(x);
  }
  // exp x = 1 + x + ... with |x| < 2^-54 lies within half an ulp of 1 (on either side).
  if (std::fabs(x) < 0x1p-54) return 1.0;
  const ExpParts p = expKernel<kFma, false>(x, 0.0);
  if (roundsSurely(p.h, p.l, p.h * kExpRelativeError)) return p.h * powerOfTwo(p.exponent);
  return slowpath::expSlow(x);
}

template <bool kFma>
[[gnu::always_inline]] inline double logOf(double x) {
  // One comparison lets every positive normal double through (and 1, whose logarithm
  // is the one exact value).
  if (bitsOf(x) - 0x0010000000000000ULL >= 0x7fe0000000000000ULL || x == 1.0) {
    if (x != x) return x + x;
    if (x < 0) return invalid();
    if (x == 0) return -HUGE_VAL;
    if (x == HUGE_VAL || x == 1.0) return x == 1.0 ? 0.0 : x;
  }
  const BoundedValue p = logKernel<kFma>(x);
  if (roundsSurely(p.h, p.l, p.error)) return p.h;
  return slowpath::logSlow(x);
}

template <bool kFma>
[[gnu::always_inline]] inline double tanOf(double x) {
  const double ax = std::fabs(x);
  if (!(ax >= 0x1p-27 && ax < 0x1p20)) {
    if (x != x) return x + x;
    if (ax == HUGE_VAL) return invalid();
    // tan x = x (1 + x^2/3 + ...), x^2/3 < 2^-55.6: within half an ulp of x, away from 0.
    if (ax < 0x1p-27) return x;
    return slowpath::tanSlow(x);
  }
  const BoundedValue p = tanKernel<kFma>(x);
  if (roundsSurely(p.h, p.l, p.error)) return p.h;
  return slowpath::tanSlow(x);
}

template <bool kFma>
[[gnu::always_inline]] inline double powOf(double x, double y) {
  if (y == 0 || x == 1.0) return 1.0;
  if (x != x || y != y) return x + y;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  // y's kind: an integer (every |y| >= 2^53 is one, and even), odd or not.
  bool integer = true;
  bool odd = false;
  if (ay < 0x1p53) {
    const auto n = static_cast<std::int64_t>(y);
    integer = static_cast<double>(n) == y;
    odd = integer && (n % 2 != 0);
  }
  if (ay == HUGE_VAL) {
    if (ax == 1.0) return 1.0;  // x = -1
    return (ax < 1.0) == (y > 0) ? 0.0 : HUGE_VAL;
  }
  if (x == 0) {
    if (y < 0) return odd ? std::copysign(HUGE_VAL, x) : HUGE_VAL;
    return odd ? x : 0.0;
  }
  if (ax == HUGE_VAL) {
    if (x < 0) {
      if (y < 0) return odd ? -0.0 : 0.0;
      return odd ? -HUGE_VAL : HUGE_VAL;
    }
    return y < 0 ? 0.0 : HUGE_VAL;
  }
  if (x < 0 && !integer) return invalid();
  const bool negative = x < 0 && odd;
  if (ax == 1.0) return negative ? -1.0 : 1.0;  // x = -1, y an integer
  double result = 0.0;
  const PowAttempt a = powPositive<kFma>(ax, y);
  if (a.decided) {
    result = a.result;
  } else if (a.fast && roundsSurely(a.h, a.l, a.error)) {
    result = a.h * powerOfTwo(a.exponent);
  } else if (!slowpath::exactPowMidpoint(ax, y, result)) {
    result = slowpath::powSlow(ax, y);
  }
  return negative ? -result : result;
}

// The fast paths alone, for the tests.
enum class Kernel { kExp, kLog, kTan, kPow };

template <bool kFma>
[[gnu::always_inline]] inline FastResult fastResults(Kernel kernel, double x, double y) {
  switch (kernel) {
    case Kernel::kExp: {
      if (!(x >= -708.0 && x <= 709.0) || std::fabs(x) < 0x1p-54) break;
      const ExpParts p = expKernel<kFma, false>(x, 0.0);
      const double scale = powerOfTwo(p.exponent);
      return {true, p.h * scale, p.l * scale, p.h * kExpRelativeError * scale};
    }
    case Kernel::kLog: {
      if (!(x > 0 && x < HUGE_VAL) || x == 1.0) break;
      const BoundedValue p = logKernel<kFma>(x);
      return {true, p.h, p.l, p.error};
    }
    case Kernel::kTan: {
      const double ax = std::fabs(x);
      if (!(ax >= 0x1p-27 && ax < 0x1p20)) break;
      const BoundedValue p = tanKernel<kFma>(x);
      return {true, p.h, p.l, p.error};
    }
    case Kernel::kPow: {
      if (!(x > 0 && x < HUGE_VAL && x != 1.0 && std::fabs(y) < HUGE_VAL && y != 0)) break;
      const PowAttempt a = powPositive<kFma>(x, y);
      if (!a.fast) break;
      const double scale = powerOfTwo(a.exponent);
      return {true, a.h * scale, a.l * scale, a.error * scale};
    }
  }
  return {false, 0, 0, 0};
}

// The compiled pairs. With GCC or Clang on x86, the first of each pair may use the
// processor's fused multiply-add (target "fma": the compiler contracts nothing, as
// everywhere, -ffp-contract=off; it only turns __builtin_fma into the instruction).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DESIGNOPT_FMA_TARGET __attribute__((target("fma")))
bool processorHasFma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}
#else
#define DESIGNOPT_FMA_TARGET
bool processorHasFma() { return false; }
#endif

DESIGNOPT_FMA_TARGET double expWithFma(double x) { return expOf<true>(x); }
DESIGNOPT_FMA_TARGET double logWithFma(double x) { return logOf<true>(x); }
DESIGNOPT_FMA_TARGET double tanWithFma(double x) { return tanOf<true>(x); }
DESIGNOPT_FMA_TARGET double powWithFma(double x, double y) { return powOf<true>(x, y); }
DESIGNOPT_FMA_TARGET FastResult fastWithFma(Kernel k, double x, double y) {
  return fastResults<true>(k, x, y);
}
double expSplit(double x) { return expOf<false>(x); }
double logSplit(double x) { return logOf<false>(x); }
double tanSplit(double x) { return tanOf<false>(x); }
double powSplit(double x, double y) { return powOf<false>(x, y); }
FastResult fastSplit(Kernel k, double x, double y) { return fastResults<false>(k, x, y); }

// Read once at start-up (and before that false: the other pair gives the same bits).
bool useFma = processorHasFma();

}  // namespace

bool fusedMultiplyAddAvailable() { return processorHasFma(); }

void useFusedMultiplyAddForTesting(bool use) { useFma = use && processorHasFma(); }

FastResult expFast(double x) {
  return useFma ? fastWithFma(Kernel::kExp, x, 0) : fastSplit(Kernel::kExp, x, 0);
}
FastResult logFast(double x) {
  return useFma ? fastWithFma(Kernel::kLog, x, 0) : fastSplit(Kernel::kLog, x, 0);
}
FastResult tanFast(double x) {
  return useFma ? fastWithFma(Kernel::kTan, x, 0) : fastSplit(Kernel::kTan, x, 0);
}
FastResult powFast(double x, double y) {
  return useFma ? fastWithFma(Kernel::kPow, x, y) : fastSplit(Kernel::kPow, x, y);
}

}  // namespace crmath

double crExp(double x) { return crmath::useFma ? crmath::expWithFma(x) : crmath::expSplit(x); }
double crLog(double x) { return crmath::useFma ? crmath::logWithFma(x) : crmath::logSplit(x); }
double crTan(double x) { return crmath::useFma ? crmath::tanWithFma(x) : crmath::tanSplit(x); }
double crPow(double x, double y) {
  return crmath::useFma ? crmath::powWithFma(x, y) : crmath::powSplit(x, y);
}

}  // namespace designopt
