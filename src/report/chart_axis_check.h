// A check the report's tests share: the marks of a chart lie on its axis, each pixel
// position one affine function of its data value, as a chart that plots one coordinate
// against another, or half an axis, would not.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace designopt {

// Which way an axis runs, when the check should hold it to a direction.
enum class AxisDirection { either, increasing, decreasing };

// pixel[i] is one affine function of data[i], within `tolerance` pixels: the mark of
// each value lies where the axis through the two extreme values puts it.
inline void expectOnAxis(const std::vector<double>& data, const std::vector<double>& pixel,
                         double tolerance, AxisDirection direction, const std::string& what) {
  ASSERT_EQ(data.size(), pixel.size()) << what;
  ASSERT_GE(data.size(), 3u) << what;
  std::size_t lo = 0, hi = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] < data[lo]) lo = i;
    if (data[i] > data[hi]) hi = i;
  }
  ASSERT_LT(data[lo], data[hi]) << what;
  const double slope = (pixel[hi] - pixel[lo]) / (data[hi] - data[lo]);
  if (direction != AxisDirection::either) {
    EXPECT_EQ(slope > 0, direction == AxisDirection::increasing) << what;
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    EXPECT_NEAR(pixel[i], pixel[lo] + (data[i] - data[lo]) * slope, tolerance)
        << what << ": value " << data[i];
  }
}

}  // namespace designopt
