// Checks crTan, crExp, crLog and crPow on this machine against the table of arguments
// and MPFR's correctly rounded results in tests/fixtures/crmath_cases.txt, and the
// tangents of the annealer's deviate table against the digest of the values the Linux
// tests checked one by one against MPFR. Runs wherever designopt is built: ctest runs
// it on Linux, scripts/wine-compare.sh runs the Windows build under Wine. Where the
// processor has a fused multiply-add, every case is checked with it and again without.
// Prints each failure and closes with "N passed, N failed"; exits 1 on any failure.
//
// Usage: crmath_check CASES
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "anneal/deviate_table.h"
#include "crmath/correctly_rounded.h"

namespace {

using designopt::DeviateTable;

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

// FNV-1a over the bits of each tangent, least significant byte first: the digest the
// Linux test writes into the case file.
std::uint64_t tangentDigest(std::int32_t seed, double halfAngle, std::size_t blocks) {
  DeviateTable table(seed, halfAngle);
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  for (std::size_t b = 0; b < blocks; ++b) {
    const DeviateTable::Block block = table.block(b);
    for (std::size_t i = 0; i < DeviateTable::kBlockEntries; ++i) {
      const std::uint64_t bits = bitsOf(block.tangents[i]);
      for (int byte = 0; byte < 8; ++byte) {
        digest ^= (bits >> (8 * byte)) & 0xffu;
        digest *= 0x100000001b3ULL;
      }
    }
  }
  return digest;
}

double evaluate(const char* function, double x, double y, bool& known) {
  known = true;
  if (std::strcmp(function, "tan") == 0) return designopt::crTan(x);
  if (std::strcmp(function, "exp") == 0) return designopt::crExp(x);
  if (std::strcmp(function, "log") == 0) return designopt::crLog(x);
  if (std::strcmp(function, "pow") == 0) return designopt::crPow(x, y);
  known = false;
  return 0;
}

bool checkCases(const char* path, bool withFma, long& passed, long& failed) {
  std::FILE* cases = std::fopen(path, "r");
  if (cases == nullptr) {
    std::fprintf(stderr, "crmath_check: cannot open %s\n", path);
    return false;
  }
  const char* way = withFma ? "with fused multiply-add" : "with split products";
  char text[256];
  int lineNumber = 0;
  while (std::fgets(text, sizeof text, cases) != nullptr) {
    ++lineNumber;
    if (text[0] == '#' || text[0] == '\n') continue;
    char function[16];
    std::uint64_t a = 0, b = 0, c = 0;
    if (std::strncmp(text, "tangents ", 9) == 0) {
      // tangents SEED HALF-ANGLE-BITS BLOCKS DIGEST
      std::int64_t seed = 0;
      std::uint64_t halfAngleBits = 0, blocks = 0, digest = 0;
      if (std::sscanf(text, "tangents %" SCNd64 " %" SCNx64 " %" SCNu64 " %" SCNx64, &seed,
                      &halfAngleBits, &blocks, &digest) != 4) {
        std::fprintf(stderr, "crmath_check: line %d of %s is not a digest\n", lineNumber, path);
        std::fclose(cases);
      return false;
      }
      const std::uint64_t got = tangentDigest(static_cast<std::int32_t>(seed),
                                              doubleOfBits(halfAngleBits), blocks);
      if (got == digest) {
        ++passed;
      } else {
        ++failed;
        std::printf("line %d (%s): the deviate table's tangents have digest %016" PRIx64
                    ", expected %016" PRIx64 "\n", lineNumber, way, got, digest);
      }
      continue;
    }
    if (std::sscanf(text, "%15s %" SCNx64 " %" SCNx64 " %" SCNx64, function, &a, &b, &c) != 4) {
      std::fprintf(stderr, "crmath_check: line %d of %s is not a case\n", lineNumber, path);
      std::fclose(cases);
      return false;
    }
    bool known = false;
    const double got = evaluate(function, doubleOfBits(a), doubleOfBits(b), known);
    if (!known) {
      std::fprintf(stderr, "crmath_check: line %d: no function %s\n", lineNumber, function);
      std::fclose(cases);
      return false;
    }
    if (bitsOf(got) == c) {
      ++passed;
      continue;
    }
    ++failed;
    std::printf("line %d (%s): %s(%a, %a) = %a (%016" PRIx64 "), expected %a (%016" PRIx64 ")\n",
                lineNumber, way, function, doubleOfBits(a), doubleOfBits(b), got, bitsOf(got),
                doubleOfBits(c), c);
  }
  std::fclose(cases);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crmath_check CASES\n");
    return 2;
  }
  long passed = 0;
  long failed = 0;
  const bool fused = designopt::crmath::fusedMultiplyAddAvailable();
  for (const bool withFma : {true, false}) {
    if (withFma && !fused) continue;
    designopt::crmath::useFusedMultiplyAddForTesting(withFma);
    if (!checkCases(argv[1], withFma, passed, failed)) return 2;
  }
  std::printf("%ld passed, %ld failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
