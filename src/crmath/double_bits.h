// The bits of a double and back: how the correctly rounded functions, their tests and their
// case tables name a value exactly, whatever the platform prints.
#ifndef DESIGNOPT_CRMATH_DOUBLE_BITS_H
#define DESIGNOPT_CRMATH_DOUBLE_BITS_H

#include <cstdint>
#include <cstring>

namespace designopt {
namespace crmath {

inline std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

inline double doubleOfBits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

}  // namespace crmath
}  // namespace designopt

#endif  // DESIGNOPT_CRMATH_DOUBLE_BITS_H
