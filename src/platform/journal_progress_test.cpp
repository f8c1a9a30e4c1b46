// The progress records' texts: every number comes back to its exact bits, and a text
// that is not a record of its kind is refused.
#include "platform/journal_progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace designopt {
namespace {

TEST(JournalProgress, ADesignComesBackBitForBit) {
  const std::vector<double> x = {47.403762949229581, 0.0057525315166293686, 0.1 + 0.2, -0.0,
                                 std::numeric_limits<double>::denorm_min()};
  std::vector<double> back;
  ASSERT_TRUE(parseDesignRecord(designRecordText(x), back));
  ASSERT_EQ(back.size(), x.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    EXPECT_EQ(std::signbit(back[j]), std::signbit(x[j]));
    EXPECT_EQ(back[j], x[j]) << j;
  }
  // "%.17g" then "%a", each variable in turn.
  EXPECT_EQ(designRecordText({48, 0.25}), "48 0x1.8p+5 0.25 0x1p-2");
}

TEST(JournalProgress, ACutListComesBackInItsOrder) {
  CutList list;
  list.n = 2;
  list.lower = {24, 0.004};
  list.upper = {64, 0.007};
  list.coefs = {30.1, 2, -1, 0.5, 0.25, 1.0 / 3};
  list.modelMin = 15.330904123;
  list.values = {24.8277, 31.1286, 31.1286, 45.5291};
  CutList back;
  ASSERT_TRUE(parseCutListRecord(cutListRecordText(list), back));
  EXPECT_EQ(back.n, 2);
  EXPECT_EQ(back.lower, list.lower);
  EXPECT_EQ(back.upper, list.upper);
  EXPECT_EQ(back.coefs, list.coefs);
  EXPECT_EQ(back.modelMin, list.modelMin);
  EXPECT_EQ(back.values, list.values);
  // The counts first, then the frame variable by variable (lower, upper).
  EXPECT_EQ(cutListRecordText(list).rfind("2 4 24 0x1.8p+4 64 0x1p+6 0.0040000000000000001 ", 0), 0u);
}

TEST(JournalProgress, TextsOfAnotherShapeAreRefused) {
  std::vector<double> x;
  CutList list;
  const std::string good = cutListRecordText({1, {0}, {1}, {1, 2, 3}, 0.5, {1, 2}});
  ASSERT_TRUE(parseCutListRecord(good, list));
  const struct {
    const char* what;
    std::string text;
    bool design;
  } cases[] = {
      {"no number", "", true},
      {"a value without its bits", "48 0x1.8p+5 0.25", true},
      {"bits that are no number", "48 0x1.8p+5x", true},
      {"a cut list one value short", good.substr(0, good.rfind(' ', good.rfind(' ') - 1)), false},
      {"a cut list of more values than it counts", good + " 3 0x1.8p+1", false},
      {"a cut list of no variable", "0 0", false},
      {"a count that is no number", "x 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.design ? parseDesignRecord(c.text, x) : parseCutListRecord(c.text, list));
  }
}

}  // namespace
}  // namespace designopt
