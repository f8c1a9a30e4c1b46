// Tests that every tangent of the annealer's deviate table, as far as the golden
// sessions read it (the demo 255 blocks, the two-design session 235), is the correctly
// rounded tan of its argument 2hu - h (MPFR the judge), and that their digest is the
// one the case table holds for the Windows build's check (tests/crmath_check).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "anneal/annealer.h"
#include "anneal/deviate_table.h"
#include "crmath/oracle.h"
#include "random/random_generators.h"

namespace designopt {
namespace {

// The seed every annealing search reseeds r250 with (the annealer's own), and the
// blocks the golden sessions reach.
constexpr std::int32_t kSearchSeed = 12331;
constexpr std::size_t kSessionBlocks = 255;

std::uint64_t bitsOf(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(DeviateTangents, EveryTangentOfTheSessionsIsCorrectlyRounded) {
  const double h = Annealer().halfAngle;
  DeviateTable table(kSearchSeed, h);
  std::uint64_t digest = 0xcbf29ce484222325ULL;  // FNV-1a, as crmath_check computes it
  long wrong = 0;
  for (std::size_t b = 0; b < kSessionBlocks; ++b) {
    const DeviateTable::Block block = table.block(b);
    for (std::size_t i = 0; i < DeviateTable::kBlockEntries; ++i) {
      const double u = r250UniformOfWord(block.words[i]);
      const double x = 2 * h * u - h;
      const double expected = oracle::correctlyRounded(oracle::Function::kTan, x);
      if (bitsOf(block.tangents[i]) != bitsOf(expected) && ++wrong <= 10) {
        ADD_FAILURE() << "draw " << b * DeviateTable::kBlockEntries + i << ": tan(" << x << ")";
      }
      const std::uint64_t bits = bitsOf(block.tangents[i]);
      for (int byte = 0; byte < 8; ++byte) {
        digest ^= (bits >> (8 * byte)) & 0xffu;
        digest *= 0x100000001b3ULL;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  char line[160];
  std::snprintf(line, sizeof line, "tangents %d %016" PRIx64 " %zu %016" PRIx64, kSearchSeed,
                bitsOf(h), kSessionBlocks, digest);
  std::ifstream cases(DESIGNOPT_CRMATH_CASES);
  std::string last;
  bool found = false;
  for (std::string text; std::getline(cases, text);) found = found || text == line;
  EXPECT_TRUE(found) << "the case table lacks the line\n" << line;
}

}  // namespace
}  // namespace designopt
