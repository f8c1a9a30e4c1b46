// The slow path: fixed-point arithmetic on 32-bit limbs, the constants ln 2, pi and 2/pi
// at each working precision (2/pi up to 1088 bits finer, for huge tangent arguments),
// and exp, log, tan and pow with an error bound in ulps of the working precision. Every bound below counts truncations of one ulp each and the
// propagation of earlier errors; the evaluation is repeated with twice the limbs until
// the value and its bound decide the rounding (roundsTo).
#include "crmath/multiprecision.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace designopt {
namespace slowpath {

namespace {

using Limbs = std::vector<std::uint32_t>;

// The working precisions of Ziv's loop, in fraction limbs: 128, 256, 512, 1024, 1536
// bits. 128 bits decide nearly every case a fast path hands on (those lie within 2^-67
// of a boundary, not 2^-110), four times faster than 256.
constexpr int kPrecisions[] = {4, 8, 16, 32, 48};

std::atomic<std::uint64_t> tanRuns{0};
std::atomic<std::uint64_t> expRuns{0};
std::atomic<std::uint64_t> logRuns{0};
std::atomic<std::uint64_t> powRuns{0};

[[noreturn]] void undecided(const char* function, double x) {
  std::fprintf(stderr, "designopt: %s(%a) could not be rounded at 1536 bits\n", function, x);
  std::abort();
}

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

void negateLimbs(Limbs& w) {
  std::uint64_t carry = 1;
  for (std::uint32_t& limb : w) {
    const std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(~limb)) + carry;
    limb = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
}

Fixed magnitudeOf(const Fixed& a) { return isNegative(a) ? negated(a) : a; }

Fixed withSign(Fixed magnitude, bool negative) {
  if (negative) negateLimbs(magnitude.limbs);
  return magnitude;
}

// Adds value * 2^position (position may be negative: the bits below 0 are dropped).
void addShifted(Limbs& w, std::uint64_t value, int position) {
  if (position < 0) {
    if (position <= -64) return;
    value >>= -position;
    position = 0;
  }
  std::size_t index = static_cast<std::size_t>(position / 32);
  const int shift = position % 32;
  // value << shift spans up to three limbs.
  std::uint64_t low = value << shift;
  std::uint64_t high = shift == 0 ? 0 : value >> (64 - shift);
  const std::uint32_t parts[3] = {static_cast<std::uint32_t>(low),
                                  static_cast<std::uint32_t>(low >> 32),
                                  static_cast<std::uint32_t>(high)};
  std::uint64_t carry = 0;
  for (int p = 0; index < w.size() && (p < 3 || carry != 0); ++p, ++index) {
    const std::uint64_t v = static_cast<std::uint64_t>(w[index]) + (p < 3 ? parts[p] : 0) + carry;
    w[index] = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
}

// Bits [position, position + 32) of w; bits outside w are 0.
std::uint32_t wordAt(const Limbs& w, std::int64_t position) {
  std::uint32_t word = 0;
  const std::int64_t total = static_cast<std::int64_t>(w.size()) * 32;
  for (int part = 0; part < 2; ++part) {
    const std::int64_t limbStart = (position >= 0 ? position / 32 : (position - 31) / 32) + part;
    if (limbStart < 0 || limbStart * 32 >= total) continue;
    const std::int64_t shift = limbStart * 32 - position;  // where this limb's bit 0 lands
    const std::uint32_t limb = w[static_cast<std::size_t>(limbStart)];
    if (shift >= 0 && shift < 32) word |= limb << shift;
    if (shift < 0 && shift > -32) word |= limb >> -shift;
  }
  return word;
}

bool bitAt(const Limbs& w, std::int64_t position) {
  if (position < 0 || position >= static_cast<std::int64_t>(w.size()) * 32) return false;
  return (w[static_cast<std::size_t>(position / 32)] >> (position % 32)) & 1u;
}

bool anyBitBelow(const Limbs& w, std::int64_t position) {
  for (std::int64_t limb = 0; limb * 32 < position && limb < static_cast<std::int64_t>(w.size()); ++limb) {
    std::uint32_t bits = w[static_cast<std::size_t>(limb)];
    if (position - limb * 32 < 32) bits &= (1u << (position - limb * 32)) - 1u;
    if (bits != 0) return true;
  }
  return false;
}

int topBitOfLimbs(const Limbs& w) {
  for (std::size_t i = w.size(); i-- > 0;) {
    if (w[i] == 0) continue;
    int bit = 31;
    while (((w[i] >> bit) & 1u) == 0) --bit;
    return static_cast<int>(i) * 32 + bit;
  }
  return -1;
}

// The constants, computed once at the finest precision any call uses.
Fixed atanhOfInverse(std::uint32_t n, int fractionLimbs) {
  // atanh(1/n) = sum 1/((2k+1) n^(2k+1)); every term within two ulps.
  Fixed power = dividedBySmall(fixedFromInt(1, fractionLimbs), n);
  Fixed sum = power;
  for (std::uint32_t k = 1; !isZero(power); ++k) {
    power = dividedBySmall(power, n * n);
    sum = added(sum, dividedBySmall(power, 2 * k + 1));
  }
  return sum;
}

Fixed atanOfInverse(std::uint32_t n, int fractionLimbs) {
  Fixed power = dividedBySmall(fixedFromInt(1, fractionLimbs), n);
  Fixed sum = power;
  for (std::uint32_t k = 1; !isZero(power); ++k) {
    // n^2 (57121 for n = 239) and 2k+1 fit a limb.
    power = dividedBySmall(power, n * n);
    const Fixed term = dividedBySmall(power, 2 * k + 1);
    sum = (k % 2 == 1) ? subtracted(sum, term) : added(sum, term);
  }
  return sum;
}

// Each constant is computed with one limb to spare, whose truncation leaves it within
// two ulps (its series' errors are a few thousand ulps of the finer precision at most),
// once for each length the functions use: the working precisions, and two limbs more
// for pow's logarithm. A series as long as the longest would take a millisecond.
Fixed ln2At(int fractionLimbs) {
  return withFractionLimbs(shiftedLeft(atanhOfInverse(3, fractionLimbs + 1), 1), fractionLimbs);
}

Fixed piAt(int fractionLimbs) {
  // Machin: pi = 16 atan(1/5) - 4 atan(1/239).
  return subtracted(shiftedLeft(atanOfInverse(5, fractionLimbs), 4),
                    shiftedLeft(atanOfInverse(239, fractionLimbs), 2));
}

template <int kLimbs>
const Fixed& ln2Kept() {
  static const Fixed ln2 = ln2At(kLimbs);
  return ln2;
}

template <int kLimbs>
const Fixed& piKept() {
  static const Fixed pi = withFractionLimbs(piAt(kLimbs + 1), kLimbs);
  return pi;
}

// ln 2 and pi to `limbs` fraction limbs, within two ulps.
Fixed ln2For(int limbs) {
  switch (limbs) {
    case kPrecisions[0]: return ln2Kept<kPrecisions[0]>();
    case kPrecisions[0] + 2: return ln2Kept<kPrecisions[0] + 2>();
    case kPrecisions[1]: return ln2Kept<kPrecisions[1]>();
    case kPrecisions[1] + 2: return ln2Kept<kPrecisions[1] + 2>();
    case kPrecisions[2]: return ln2Kept<kPrecisions[2]>();
    case kPrecisions[2] + 2: return ln2Kept<kPrecisions[2] + 2>();
    case kPrecisions[3]: return ln2Kept<kPrecisions[3]>();
    case kPrecisions[3] + 2: return ln2Kept<kPrecisions[3] + 2>();
    case kPrecisions[4]: return ln2Kept<kPrecisions[4]>();
    case kPrecisions[4] + 2: return ln2Kept<kPrecisions[4] + 2>();
    default: return ln2At(limbs);
  }
}

Fixed piFor(int limbs) {
  switch (limbs) {
    case kPrecisions[0]: return piKept<kPrecisions[0]>();
    case kPrecisions[1]: return piKept<kPrecisions[1]>();
    case kPrecisions[2]: return piKept<kPrecisions[2]>();
    case kPrecisions[3]: return piKept<kPrecisions[3]>();
    case kPrecisions[4]: return piKept<kPrecisions[4]>();
    default: return withFractionLimbs(piAt(limbs + 1), limbs);
  }
}

// 2/pi to kLimbs fraction limbs, within two ulps, made once for each length asked (a
// division as long as the largest takes milliseconds: only huge arguments need it).
template <int kLimbs>
const Fixed& twoOverPiKept() {
  static const Fixed twoOverPi =
      withFractionLimbs(divided(fixedFromInt(2, kLimbs + 1), piAt(kLimbs + 1)), kLimbs);
  return twoOverPi;
}

// 2/pi finely enough for |x| = m 2^exponent reduced at `limbs` fraction limbs: its bits
// are needed down to 2^-(32 limbs + exponent + 53) and a little more, so six limbs more
// for exponents up to 128 and 34 more up to the largest double's (971).
const Fixed& twoOverPiFor(int limbs, int exponent) {
  const bool huge = exponent > 128;
  switch (limbs) {
    case kPrecisions[0] + 2:
      return huge ? twoOverPiKept<kPrecisions[0] + 2 + 34>() : twoOverPiKept<kPrecisions[0] + 2 + 6>();
    case kPrecisions[4] + 2:
      return huge ? twoOverPiKept<kPrecisions[4] + 2 + 34>() : twoOverPiKept<kPrecisions[4] + 2 + 6>();
    case kPrecisions[1] + 2:
      return huge ? twoOverPiKept<kPrecisions[1] + 2 + 34>() : twoOverPiKept<kPrecisions[1] + 2 + 6>();
    case kPrecisions[2] + 2:
      return huge ? twoOverPiKept<kPrecisions[2] + 2 + 34>() : twoOverPiKept<kPrecisions[2] + 2 + 6>();
    default:
      return huge ? twoOverPiKept<kPrecisions[3] + 2 + 34>() : twoOverPiKept<kPrecisions[3] + 2 + 6>();
  }
}

// A value m 2^exponent with a bound on its error in ulps of m.
struct Scaled {
  Fixed mantissa;
  int exponent;
  double errorUlps;
};

// e^a for |a| < 1100 known within errorA ulps; the mantissa lies in [0.7, 1.42].
Scaled expOfFixed(const Fixed& a, double errorA, int fractionLimbs) {
  // a = k ln 2 + r, |r| <= ln2 / 2 + 2^-40 < 0.35.
  const double k = std::nearbyint(approximately(a) / 0.6931471805599453);
  const auto kMagnitude = static_cast<std::uint32_t>(std::fabs(k));
  const Fixed kLn2 = multipliedBySmall(ln2For(fractionLimbs), kMagnitude);
  const Fixed r = k < 0 ? added(a, kLn2) : subtracted(a, kLn2);
  // ln 2 within 3 ulps (the constant's two and the truncation's one), times |k|.
  const double errorR = errorA + 3.0 * kMagnitude;
  // Taylor series: term n = term(n-1) r / n, each within two ulps (|r| < 1 damps the
  // earlier errors); the tail after the first term that truncates to zero is under two
  // ulps.
  Fixed sum = fixedFromInt(1, fractionLimbs);
  Fixed term = sum;
  int terms = 0;
  for (std::uint32_t n = 1;; ++n) {
    term = dividedBySmall(multiplied(term, r), n);
    if (isZero(term)) break;
    sum = added(sum, term);
    ++terms;
  }
  // e^r <= 1.42 carries r's error into the sum.
  const double error = (1.42 * errorR + 2.0 * terms + 4.0) * 1.01;
  return {sum, static_cast<int>(k), error};
}

// ln x for a finite x > 0, with its error in ulps.
Fixed logOfDouble(double x, int fractionLimbs, double& errorUlps) {
  // x = m 2^e with m in [0.7, 1.42].
  int e = 0;
  double m = std::frexp(x, &e);  // m in [0.5, 1)
  if (m < 0.7071067811865476) {
    m *= 2;
    --e;
  }
  const Fixed mf = fixedFromDouble(m, fractionLimbs);  // exact: 53 bits after the point
  const Fixed one = fixedFromInt(1, fractionLimbs);
  // ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| < 0.172 (within one ulp).
  const Fixed z = divided(subtracted(mf, one), added(mf, one));
  const Fixed zz = multiplied(z, z);  // within 1 + 2 |z| ulps
  Fixed sum = z;
  Fixed power = z;
  int terms = 0;
  for (std::uint32_t k = 1;; ++k) {
    // power within 1.5 ulps: zz < 0.03 damps its own error, |power| < 0.172.
    power = multiplied(power, zz);
    if (isZero(power)) break;
    sum = added(sum, dividedBySmall(power, 2 * k + 1));
    ++terms;
  }
  // The sum: z's ulp, 1.5 + 1 ulps a term, the tail under an ulp; doubled. Then e ln 2
  // with ln 2 within 3 ulps.
  const auto eMagnitude = static_cast<std::uint32_t>(e < 0 ? -e : e);
  const Fixed eLn2 = multipliedBySmall(ln2For(fractionLimbs), eMagnitude);
  const Fixed twiceSum = shiftedLeft(sum, 1);
  errorUlps = (2.0 * (2.5 * terms + 3.0) + 3.0 * eMagnitude) * 1.01;
  return e < 0 ? subtracted(twiceSum, eLn2) : added(twiceSum, eLn2);
}

// The bits of (2/pi) 2^exponent modulo 4, to fractionLimbs limbs (truncated).
Fixed twoOverPiScaledModFour(int exponent, int fractionLimbs) {
  const Fixed& constant = twoOverPiFor(fractionLimbs, exponent);
  Fixed c = fixedZero(fractionLimbs);
  // Output bit i has weight 2^(i - 32 F); the constant's bit j (from its last place)
  // has weight 2^(exponent + j - 32 FK) once scaled.
  const std::int64_t offset = std::int64_t{32} * (constant.fractionLimbs - fractionLimbs) - exponent;
  for (int limb = 0; limb <= fractionLimbs; ++limb) {
    c.limbs[static_cast<std::size_t>(limb)] = wordAt(constant.limbs, offset + std::int64_t{32} * limb);
  }
  c.limbs[static_cast<std::size_t>(fractionLimbs)] &= 3u;
  return c;
}

// Splits |x| into an integer m < 2^53 and an exponent: |x| = m 2^exponent.
void integerAndExponent(double x, std::uint64_t& m, int& exponent) {
  const std::uint64_t bits = bitsOf(x) & 0x7fffffffffffffffULL;
  const int field = static_cast<int>(bits >> 52);
  m = bits & 0xfffffffffffffULL;
  if (field == 0) {
    exponent = -1074;
  } else {
    m |= 1ULL << 52;
    exponent = field - 1075;
  }
}

// tan x (or the bound shows it cannot be rounded at this precision).
bool tanAt(double x, int fractionLimbs, double& result) {
  std::uint64_t m = 0;
  int exponent = 0;
  integerAndExponent(x, m, exponent);
  // t = |x| 2/pi mod 4, within 1.01 ulps: the constant's truncation to two more limbs,
  // times m < 2^53, is under 2^-11 ulps.
  const int finer = fractionLimbs + 2;
  const Fixed c = twoOverPiScaledModFour(exponent, finer);
  Fixed t = added(shiftedLeft(multipliedBySmall(c, static_cast<std::uint32_t>(m >> 32)), 32),
                  multipliedBySmall(c, static_cast<std::uint32_t>(m & 0xffffffffu)));
  t.limbs[static_cast<std::size_t>(finer)] &= 3u;
  for (int limb = finer + 1; limb < finer + kIntegerLimbs; ++limb) {
    t.limbs[static_cast<std::size_t>(limb)] = 0;
  }
  t = withFractionLimbs(t, fractionLimbs);
  // The nearest integer q (mod 4) and f = t - q in [-1/2, 1/2]; r = f pi/2.
  const std::uint32_t integerPart = t.limbs[static_cast<std::size_t>(fractionLimbs)];
  const std::uint32_t roundBit = t.limbs[static_cast<std::size_t>(fractionLimbs - 1)] >> 31;
  const std::uint32_t q = integerPart + roundBit;
  const Fixed f = subtracted(t, fixedFromInt(q, fractionLimbs));
  const Fixed halfPi = shiftedRight(piFor(fractionLimbs), 1);
  const Fixed r = multiplied(f, halfPi);
  // f within 1.01 ulps times pi/2, pi/2 within 2 ulps times |f| <= 1/2, one ulp more.
  const double errorR = 1.01 * 1.571 + 2.0 + 1.0;
  // sin r and cos r by their series; each within errorR (their slopes are at most 1)
  // plus two ulps a term and three for the tail.
  const Fixed rr = multiplied(r, r);
  Fixed sine = r;
  Fixed cosine = fixedFromInt(1, fractionLimbs);
  Fixed sineTerm = r;
  Fixed cosineTerm = cosine;
  int terms = 0;
  for (std::uint32_t k = 1;; ++k) {
    sineTerm = negated(dividedBySmall(multiplied(sineTerm, rr), (2 * k) * (2 * k + 1)));
    cosineTerm = negated(dividedBySmall(multiplied(cosineTerm, rr), (2 * k - 1) * (2 * k)));
    if (isZero(sineTerm) && isZero(cosineTerm)) break;
    sine = added(sine, sineTerm);
    cosine = added(cosine, cosineTerm);
    ++terms;
  }
  const double errorEach = (errorR + 2.0 * terms + 3.0) * 1.01;
  const bool odd = (q & 1u) != 0;
  const bool negative = (x < 0) != (isNegative(r) != odd);
  const Fixed sineMagnitude = magnitudeOf(sine);
  if (isZero(sineMagnitude)) return false;
  // tan r = sin/cos for even q, tan x = -cos/sin for odd q. The quotient's relative
  // error is at most the sum of the two relative errors (to first order; 1 % over)
  // and one ulp of the division.
  const Fixed quotient =
      odd ? divided(cosine, sineMagnitude) : divided(sineMagnitude, cosine);
  // |q| < 2^(top + 1) ulps, |sin| >= 2^topBit(sin) ulps, likewise cos.
  const int top = topBit(quotient) + 1;
  const double errorQ = (std::ldexp(errorEach, top - topBit(sineMagnitude)) +
                         std::ldexp(errorEach, top - topBit(cosine))) * 1.02 + 1.0;
  return roundsTo(withSign(quotient, negative), 0, errorQ, result);
}

}  // namespace

Fixed fixedZero(int fractionLimbs) {
  Fixed a;
  a.fractionLimbs = fractionLimbs;
  a.limbs.assign(static_cast<std::size_t>(fractionLimbs + kIntegerLimbs), 0u);
  return a;
}

Fixed fixedFromInt(std::int64_t value, int fractionLimbs) {
  Fixed a = fixedZero(fractionLimbs);
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  addShifted(a.limbs, magnitude, 32 * fractionLimbs);
  return withSign(a, value < 0);
}

Fixed fixedFromDouble(double d, int fractionLimbs) {
  Fixed a = fixedZero(fractionLimbs);
  if (d == 0) return a;
  std::uint64_t m = 0;
  int exponent = 0;
  integerAndExponent(d, m, exponent);
  addShifted(a.limbs, m, exponent + 32 * fractionLimbs);
  return withSign(a, d < 0);
}

Fixed withFractionLimbs(const Fixed& a, int fractionLimbs) {
  const bool negative = isNegative(a);
  const Fixed magnitude = magnitudeOf(a);
  Fixed b = fixedZero(fractionLimbs);
  const int shift = fractionLimbs - a.fractionLimbs;  // in limbs
  for (std::size_t i = 0; i < b.limbs.size(); ++i) {
    const std::int64_t from = static_cast<std::int64_t>(i) - shift;
    if (from >= 0 && from < static_cast<std::int64_t>(magnitude.limbs.size())) {
      b.limbs[i] = magnitude.limbs[static_cast<std::size_t>(from)];
    }
  }
  return withSign(b, negative);
}

bool isNegative(const Fixed& a) { return (a.limbs.back() >> 31) != 0; }

bool isZero(const Fixed& a) {
  for (std::uint32_t limb : a.limbs) {
    if (limb != 0) return false;
  }
  return true;
}

Fixed negated(const Fixed& a) {
  Fixed b = a;
  negateLimbs(b.limbs);
  return b;
}

Fixed added(const Fixed& a, const Fixed& b) {
  Fixed c = a;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < c.limbs.size(); ++i) {
    const std::uint64_t v = static_cast<std::uint64_t>(a.limbs[i]) + b.limbs[i] + carry;
    c.limbs[i] = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
  return c;
}

Fixed subtracted(const Fixed& a, const Fixed& b) { return added(a, negated(b)); }

Fixed multiplied(const Fixed& a, const Fixed& b) {
  const bool negative = isNegative(a) != isNegative(b);
  const Fixed ma = magnitudeOf(a);
  const Fixed mb = magnitudeOf(b);
  const std::size_t n = ma.limbs.size();
  const auto fraction = static_cast<std::size_t>(a.fractionLimbs);
  std::vector<std::uint64_t> product(2 * n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (ma.limbs[i] == 0) continue;
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const std::uint64_t v =
          static_cast<std::uint64_t>(ma.limbs[i]) * mb.limbs[j] + product[i + j] + carry;
      product[i + j] = v & 0xffffffffu;
      carry = v >> 32;
    }
    product[i + n] += carry;
  }
  Fixed c = fixedZero(a.fractionLimbs);
  for (std::size_t i = 0; i < n; ++i) c.limbs[i] = static_cast<std::uint32_t>(product[i + fraction]);
  return withSign(c, negative);
}

Fixed multipliedBySmall(const Fixed& a, std::uint32_t m) {
  const bool negative = isNegative(a);
  Fixed c = magnitudeOf(a);
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : c.limbs) {
    const std::uint64_t v = static_cast<std::uint64_t>(limb) * m + carry;
    limb = static_cast<std::uint32_t>(v);
    carry = v >> 32;
  }
  return withSign(c, negative);
}

Fixed dividedBySmall(const Fixed& a, std::uint32_t d) {
  const bool negative = isNegative(a);
  Fixed c = magnitudeOf(a);
  std::uint64_t remainder = 0;
  for (std::size_t i = c.limbs.size(); i-- > 0;) {
    const std::uint64_t current = (remainder << 32) | c.limbs[i];
    c.limbs[i] = static_cast<std::uint32_t>(current / d);
    remainder = current % d;
  }
  return withSign(c, negative);
}

Fixed divided(const Fixed& a, const Fixed& b) {
  const bool negative = isNegative(a) != isNegative(b);
  const Fixed ma = magnitudeOf(a);
  const Fixed mb = magnitudeOf(b);
  const std::size_t n = ma.limbs.size();
  // Long division, bit by bit, of |a| 2^(32 F) by |b|: the quotient's bits from the
  // top of the dividend down, the remainder always below |b|.
  Limbs dividend(n + static_cast<std::size_t>(a.fractionLimbs), 0u);
  for (std::size_t i = 0; i < n; ++i) dividend[i + static_cast<std::size_t>(a.fractionLimbs)] = ma.limbs[i];
  Limbs quotient(dividend.size(), 0u);
  Limbs remainder(n + 1, 0u);
  const int top = topBitOfLimbs(dividend);
  for (int bit = top; bit >= 0; --bit) {
    // remainder = 2 remainder + the dividend's bit.
    std::uint32_t carry = (dividend[static_cast<std::size_t>(bit / 32)] >> (bit % 32)) & 1u;
    for (std::uint32_t& limb : remainder) {
      const std::uint32_t out = limb >> 31;
      limb = (limb << 1) | carry;
      carry = out;
    }
    // remainder >= |b|?
    bool greaterOrEqual = remainder[n] != 0;
    if (!greaterOrEqual) {
      greaterOrEqual = true;
      for (std::size_t i = n; i-- > 0;) {
        if (remainder[i] != mb.limbs[i]) {
          greaterOrEqual = remainder[i] > mb.limbs[i];
          break;
        }
      }
    }
    if (!greaterOrEqual) continue;
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i <= n; ++i) {
      const std::uint64_t subtrahend = (i < n ? mb.limbs[i] : 0u) + borrow;
      const std::uint64_t limb = remainder[i];
      remainder[i] = static_cast<std::uint32_t>(limb - subtrahend);
      borrow = limb < subtrahend ? 1 : 0;
    }
    quotient[static_cast<std::size_t>(bit / 32)] |= 1u << (bit % 32);
  }
  Fixed c = fixedZero(a.fractionLimbs);
  for (std::size_t i = 0; i < n; ++i) c.limbs[i] = quotient[i];
  return withSign(c, negative);
}

Fixed shiftedRight(const Fixed& a, int bits) {
  const bool negative = isNegative(a);
  const Fixed ma = magnitudeOf(a);
  Fixed c = fixedZero(a.fractionLimbs);
  for (std::size_t i = 0; i < c.limbs.size(); ++i) {
    c.limbs[i] = wordAt(ma.limbs, static_cast<std::int64_t>(i) * 32 + bits);
  }
  return withSign(c, negative);
}

Fixed shiftedLeft(const Fixed& a, int bits) {
  Fixed c = fixedZero(a.fractionLimbs);
  for (std::size_t i = 0; i < c.limbs.size(); ++i) {
    c.limbs[i] = wordAt(a.limbs, static_cast<std::int64_t>(i) * 32 - bits);
  }
  return c;
}

int topBit(const Fixed& a) { return topBitOfLimbs(magnitudeOf(a).limbs); }

double approximately(const Fixed& a) {
  const Fixed ma = magnitudeOf(a);
  const int top = topBitOfLimbs(ma.limbs);
  if (top < 0) return 0.0;
  const std::int64_t low = top - 63;
  const std::uint64_t bits = (static_cast<std::uint64_t>(wordAt(ma.limbs, low + 32)) << 32) |
                             wordAt(ma.limbs, low);
  const double value = std::ldexp(static_cast<double>(bits), static_cast<int>(low) - 32 * a.fractionLimbs);
  return isNegative(a) ? -value : value;
}

double roundedToDouble(const Fixed& a, int scale) {
  const bool negative = isNegative(a);
  const Fixed ma = magnitudeOf(a);
  const int top = topBitOfLimbs(ma.limbs);
  const std::uint64_t sign = negative ? 0x8000000000000000ULL : 0;
  if (top < 0) return doubleOfBits(sign);
  // The value lies in [2^e, 2^(e+1)); a double holds 53 bits down to 2^-1074.
  const std::int64_t e = static_cast<std::int64_t>(top) - std::int64_t{32} * a.fractionLimbs + scale;
  if (e > 1023) return doubleOfBits(sign | 0x7ff0000000000000ULL);
  const std::int64_t kept = e >= -1022 ? 53 : e + 1075;
  if (kept < 0) return doubleOfBits(sign);
  const std::int64_t lowest = top - kept + 1;  // bit index of the last kept bit
  std::uint64_t mantissa = 0;
  for (std::int64_t bit = top; bit >= lowest; --bit) mantissa = (mantissa << 1) | (bitAt(ma.limbs, bit) ? 1 : 0);
  const bool roundBit = bitAt(ma.limbs, lowest - 1);
  const bool sticky = anyBitBelow(ma.limbs, lowest - 1);
  if (roundBit && (sticky || (mantissa & 1) != 0)) ++mantissa;
  if (e < -1022) {
    // A subnormal number (a carry to 2^52 is the least normal one, bit for bit).
    return doubleOfBits(sign | mantissa);
  }
  // A normal number; rounding up may carry into the next binade.
  std::int64_t exponent = e;
  if (mantissa == (1ULL << 53)) {
    mantissa >>= 1;
    ++exponent;
  }
  if (exponent > 1023) return doubleOfBits(sign | 0x7ff0000000000000ULL);
  return doubleOfBits(sign | (static_cast<std::uint64_t>(exponent + 1023) << 52) |
                      (mantissa & 0xfffffffffffffULL));
}

bool roundsTo(const Fixed& v, int scale, double errorUlps, double& result) {
  // The bound as a fixed-point value (exact: a whole number of ulps); one beyond 2^60 in
  // the integer part decides nothing.
  const int fractionBits = 32 * v.fractionLimbs;
  if (!(errorUlps < std::ldexp(1.0, fractionBits + 60))) return false;
  const Fixed error = fixedFromDouble(std::ldexp(std::ceil(errorUlps), -fractionBits), v.fractionLimbs);
  const double below = roundedToDouble(subtracted(v, error), scale);
  const double above = roundedToDouble(added(v, error), scale);
  if (bitsOf(below) != bitsOf(above)) return false;
  result = below;
  return true;
}

double expSlow(double x) {
  expRuns.fetch_add(1, std::memory_order_relaxed);
  for (int limbs : kPrecisions) {
    // x is a multiple of 2^-106 (|x| > 2^-54): exact in 128 bits.
    const Scaled e = expOfFixed(fixedFromDouble(x, limbs), 0.0, limbs);
    double result = 0;
    if (roundsTo(e.mantissa, e.exponent, e.errorUlps, result)) return result;
  }
  undecided("exp", x);
}

double logSlow(double x) {
  logRuns.fetch_add(1, std::memory_order_relaxed);
  for (int limbs : kPrecisions) {
    double error = 0;
    const Fixed value = logOfDouble(x, limbs, error);
    double result = 0;
    if (roundsTo(value, 0, error, result)) return result;
  }
  undecided("log", x);
}

double tanSlow(double x) {
  tanRuns.fetch_add(1, std::memory_order_relaxed);
  for (int limbs : kPrecisions) {
    double result = 0;
    if (tanAt(x, limbs, result)) return result;
  }
  undecided("tan", x);
}

double powSlow(double x, double y) {
  powRuns.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t yInteger = 0;
  int yExponent = 0;
  integerAndExponent(y, yInteger, yExponent);
  for (int limbs : kPrecisions) {
    // ln x with two limbs to spare, times y = yInteger 2^yExponent.
    const int finer = limbs + 2;
    double errorLog = 0;
    const Fixed lnX = logOfDouble(x, finer, errorLog);
    // Outside |y ln x| < 1100 the result is 0 or infinite far beyond any rounding.
    const double estimate = approximately(lnX) * y;
    if (estimate > 1100) return HUGE_VAL;
    if (estimate < -1100) return 0.0;
    Fixed product = added(
        shiftedLeft(multipliedBySmall(lnX, static_cast<std::uint32_t>(yInteger >> 32)), 32),
        multipliedBySmall(lnX, static_cast<std::uint32_t>(yInteger & 0xffffffffu)));
    double errorProduct = errorLog * static_cast<double>(yInteger);
    if (yExponent >= 0) {
      product = shiftedLeft(product, yExponent);
      errorProduct = std::ldexp(errorProduct, yExponent);
    } else {
      product = shiftedRight(product, -yExponent);
      errorProduct = std::ldexp(errorProduct, yExponent) + 1.0;
    }
    if (y < 0) product = negated(product);
    // Down to the working precision: 2^-64 of the error, one ulp of truncation.
    const Fixed a = withFractionLimbs(product, limbs);
    const double errorA = std::ldexp(errorProduct, -64) + 1.0;
    const Scaled e = expOfFixed(a, errorA, limbs);
    double result = 0;
    if (roundsTo(e.mantissa, e.exponent, e.errorUlps, result)) return result;
  }
  undecided("pow", x);
}

namespace {

// b odd, b 2^q: halfway between two adjacent doubles? Then its rounding, ties to even.
bool midpointRounding(std::uint64_t b, std::int64_t q, double& result) {
  int length = 0;
  while (length < 64 && (b >> length) != 0) ++length;
  const std::int64_t e = q + length - 1;                   // b 2^q in [2^e, 2^(e+1))
  const std::int64_t unit = e - 52 > -1074 ? e - 52 : -1074;  // the spacing of doubles there
  if (q != unit - 1) return false;
  const std::uint64_t lower = (b - 1) / 2;
  const std::uint64_t even = (lower % 2 == 0) ? lower : lower + 1;
  result = std::ldexp(static_cast<double>(even), static_cast<int>(q + 1));
  return true;
}

// base^power as an integer when it is below 2^54; false otherwise.
bool smallPower(std::uint64_t base, std::uint64_t power, std::uint64_t& value) {
  value = 1;
  for (std::uint64_t i = 0; i < power; ++i) {
    if (value > (1ULL << 54) / base) return false;
    value *= base;
  }
  return value < (1ULL << 54);
}

bool exactSquareRoot(std::uint64_t a, std::uint64_t& root) {
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(a)));
  while (r * r > a) --r;
  while ((r + 1) * (r + 1) <= a) ++r;
  root = r;
  return r * r == a;
}

}  // namespace

bool exactPowMidpoint(double x, double y, double& result) {
  // x = a 2^p with a odd; y = n 2^s with n odd.
  std::uint64_t a = 0;
  int p = 0;
  integerAndExponent(x, a, p);
  while ((a & 1) == 0) {
    a >>= 1;
    ++p;
  }
  std::uint64_t n = 0;
  int s = 0;
  integerAndExponent(y, n, s);
  while ((n & 1) == 0) {
    n >>= 1;
    ++s;
  }
  // A midpoint is b 2^q with b odd: a^y must be an odd integer. For y < 0 only a = 1
  // gives one (1/a^|y| is no dyadic number otherwise); for y = n/2^k (k > 0), a must be
  // a 2^k-th power c^(2^k) (k <= 5 for c >= 3 below 2^53) and 2^k must divide p.
  std::uint64_t c = a;
  std::uint64_t power = n;  // the integer power of c
  std::int64_t pScaled = p;         // p 2^s when s < 0 (exact: 2^k divides p)
  if (s < 0) {
    const int k = -s;
    if (k > 62 || (p % (std::int64_t{1} << k)) != 0) return false;
    pScaled = p / (std::int64_t{1} << k);
    for (int i = 0; i < k && c != 1; ++i) {
      if (!exactSquareRoot(c, c)) return false;
    }
  } else {
    // |y| >= 2^12: c^|y| >= 2^54 for c >= 3, and |p y| > 1075 for c = 1 (p != 0).
    if (s > 11) return false;
    power = n << s;
  }
  // c^power < 2^54 needs power <= 34 for c >= 3; 2^(p y) = 2^-1075 needs power | 1075.
  if (power > 1075) return false;
  if (y < 0 && c != 1) return false;
  std::uint64_t b = 1;
  if (c != 1 && !smallPower(c, power, b)) return false;
  const std::int64_t q = pScaled * static_cast<std::int64_t>(power) * (y < 0 ? -1 : 1);
  return midpointRounding(b, q, result);
}

SlowPathRuns slowPathRuns() {
  return {tanRuns.load(std::memory_order_relaxed), expRuns.load(std::memory_order_relaxed),
          logRuns.load(std::memory_order_relaxed), powRuns.load(std::memory_order_relaxed)};
}

}  // namespace slowpath
}  // namespace designopt
