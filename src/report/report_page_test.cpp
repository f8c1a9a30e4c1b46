// The report's charts checked by where their marks land: a small run log, written with
// the driver's own log writers, whose points and model are known exactly, is drawn,
// and every mark of a priced point must sit where its coordinates put it on the chart's
// axes, and the fitted-surface curves must run through the points that lie on their
// slice from one end of the axis to the other. A chart that plots one coordinate
// against itself, or a slice over half its range, fails here.
#include "report/report_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "numeric/one_based.h"
#include "report/chart_axis_check.h"
#include "report/run_log_reader.h"
#include "runlog/run_log_format.h"

namespace designopt {
namespace {

// One drawn element: its tag, attributes and tooltip.
struct Mark {
  std::string tag;
  std::map<std::string, std::string> attrs;
  std::string tooltip;
  double number(const std::string& name) const { return std::stod(attrs.at(name)); }
  // An attribute's value, empty when the element has none.
  std::string attr(const std::string& name) const {
    const auto it = attrs.find(name);
    return it == attrs.end() ? "" : it->second;
  }
  // The centre of a circle, or of a diamond or star (the mean of its symmetric corners).
  std::pair<double, double> centre() const {
    if (tag == "circle") return {number("cx"), number("cy")};
    double x = 0, y = 0;
    int count = 0;
    std::regex pair("(-?[0-9.]+),(-?[0-9.]+)");
    const std::string& list = attrs.at("points");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), pair); it != std::sregex_iterator(); ++it) {
      x += std::stod((*it)[1]);
      y += std::stod((*it)[2]);
      ++count;
    }
    return {x / count, y / count};
  }
};

// The elements of one chart of the page, in drawing order.
std::vector<Mark> chartMarks(const std::string& page, const std::string& chart) {
  const std::size_t start = page.find("data-chart=\"" + chart + "\"");
  EXPECT_NE(start, std::string::npos) << chart;
  const std::string svg = page.substr(start, page.find("</svg>", start) - start);
  std::vector<Mark> marks;
  const std::regex element("<(circle|polygon|polyline|rect)\\b([^>]*?)(/?)>(<title>([^<]*)</title>)?");
  const std::regex attribute("([a-z-]+)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
    Mark m;
    m.tag = (*it)[1];
    const std::string attrs = (*it)[2];
    for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attribute); a != std::sregex_iterator(); ++a) {
      m.attrs[(*a)[1]] = (*a)[2];
    }
    m.tooltip = (*it)[5];
    marks.push_back(m);
  }
  return marks;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Pixels are written with two decimals.
constexpr double kPixel = 0.011;

// The model of the log: 100 + 3 z1 - 2 z2 + z3 + 2 z1^2 + z2^2 + 0.5 z3^2 over the frame
// [0, 10]^3 (z = (x - 5) / 5), without cross terms, so every point whose other two
// coordinates are 5 lies on the slice through (5, 5, 5).
const double kCoefs[] = {100, 3, -2, 1, 2, 1, 0.5, 0, 0, 0};
double modelAt(const double x[3]) {
  double value = kCoefs[0];
  for (int j = 0; j < 3; ++j) {
    const double z = (x[j] - 5) / 5;
    value += kCoefs[1 + j] * z + kCoefs[4 + j] * z * z;
  }
  return value;
}

// Ten samples (the initial design of three variables), the last at the centre.
const double kPoints[10][3] = {{1, 5, 5}, {3, 5, 5}, {8, 5, 5}, {9.5, 5, 5}, {5, 1, 5},
                               {5, 8, 5}, {5, 5, 2}, {5, 5, 9}, {2, 7, 4},  {5, 5, 5}};

// One design of one iteration whose optimum and best design lie at the centre.
std::string knownLog() {
  std::FILE* log = std::tmpfile();
  DVector lower = dvector(1, 3), upper = dvector(1, 3), coefs = dvector(1, 10);
  DVector values = dvector(1, 10), xOpt = dvector(1, 3);
  DMatrix points = matrix(1, 10, 1, 3);
  for (int j = 1; j <= 3; ++j) {
    lower[j] = 0;
    upper[j] = 10;
    xOpt[j] = 5;
  }
  for (int k = 1; k <= 10; ++k) coefs[k] = kCoefs[k - 1];
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 3; ++j) points[i][j] = kPoints[i - 1][j - 1];
    values[i] = modelAt(kPoints[i - 1]);
  }
  writeLogHeader(log, 3, lower, upper, 0);
  writeIterationHeading(log, 1);
  writeFittedModel(log, 10, coefs, 0.0);
  writeIterationSummary(log, 1, 3, 10, lower, upper, points, values, xOpt, 100.0, 99.0);
  writeClosingBlock(log, 11, 11, 100.0, 3, xOpt, true);
  std::rewind(log);
  std::string text;
  for (int c; (c = std::fgetc(log)) != EOF;) text += static_cast<char>(c);
  std::fclose(log);
  return text;
}

class ReportMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunLogReading reading = readRunLog(knownLog());
    ASSERT_TRUE(reading.ok) << reading.error;
    record_ = reading.record;
    ASSERT_EQ(record_.designs[0].priced.size(), 11u);
    page_ = reportPage(record_, "known.dat");
  }
  const std::vector<PricedPoint>& priced() const { return record_.designs[0].priced; }
  RunLogRecord record_;
  std::string page_;
};

TEST_F(ReportMarks, CostHistoryPlacesEveryPointByItsNumberAndCost) {
  std::vector<double> numbers, costs, xs, ys;
  for (const Mark& m : chartMarks(page_, "cost-history")) {
    if (!startsWith(m.tooltip, "Point ")) continue;
    const PricedPoint& p = priced()[numbers.size()];
    numbers.push_back(p.number);
    costs.push_back(p.cost);
    xs.push_back(m.centre().first);
    ys.push_back(m.centre().second);
  }
  ASSERT_EQ(numbers.size(), 11u);
  expectOnAxis(numbers, xs, 2 * kPixel, AxisDirection::increasing, "evaluation axis");
  expectOnAxis(costs, ys, 2 * kPixel, AxisDirection::decreasing, "cost axis");
}

TEST_F(ReportMarks, PairPlanesPlaceEveryPointByItsTwoCoordinates) {
  const std::vector<Mark> marks = chartMarks(page_, "pair-planes");
  std::vector<const Mark*> pointMarks;
  for (const Mark& m : marks) {
    if (startsWith(m.tooltip, "Point ")) pointMarks.push_back(&m);
  }
  const std::pair<int, int> planes[] = {{0, 1}, {0, 2}, {1, 2}};
  ASSERT_EQ(pointMarks.size(), 3 * priced().size());
  for (std::size_t k = 0; k < 3; ++k) {
    const auto [a, b] = planes[k];
    std::vector<double> xa, xb, px, py;
    for (std::size_t i = 0; i < priced().size(); ++i) {
      xa.push_back(priced()[i].x[a]);
      xb.push_back(priced()[i].x[b]);
      const auto c = pointMarks[k * priced().size() + i]->centre();
      px.push_back(c.first);
      py.push_back(c.second);
    }
    const std::string plane = "plane " + std::to_string(a + 1) + "-" + std::to_string(b + 1);
    expectOnAxis(xa, px, 2 * kPixel, AxisDirection::increasing, plane + ", across");
    expectOnAxis(xb, py, 2 * kPixel, AxisDirection::decreasing, plane + ", up");
  }
}

TEST_F(ReportMarks, DesignSpacePlacesEachPointOfTheIterationByItsCoordinate) {
  std::vector<const Mark*> circles;
  const std::vector<Mark> marks = chartMarks(page_, "design-space");
  for (const Mark& m : marks) {
    // The legend's point, drawn as the points are, lies above the first panel.
    if (m.tag == "circle" && m.attr("fill") == "#5a5a5a" && m.attr("stroke") == "none" && m.centre().second > 30) {
      circles.push_back(&m);
    }
  }
  ASSERT_EQ(circles.size(), 30u);
  for (int j = 0; j < 3; ++j) {
    std::vector<double> data, px;
    for (int i = 0; i < 10; ++i) {
      data.push_back(kPoints[i][j]);
      px.push_back(circles[static_cast<std::size_t>(10 * j + i)]->centre().first);
    }
    expectOnAxis(data, px, 2 * kPixel, AxisDirection::increasing, "variable " + std::to_string(j + 1));
  }
}

// Each slice is a curve over the whole axis (the frame, here [0, 10]); the points on
// the slice (the other two coordinates at the centre) and the best design lie on it.
TEST_F(ReportMarks, FittedSurfaceSlicesSpanTheirAxisAndRunThroughThePointsOnThem) {
  const std::vector<Mark> marks = chartMarks(page_, "fitted-surface");
  std::vector<std::vector<std::pair<double, double>>> curves;
  std::vector<std::vector<std::pair<double, double>>> onSlice(3);
  std::vector<std::pair<double, double>> stars;
  std::vector<std::vector<double>> onSliceData(3);
  for (const Mark& m : marks) {
    if (m.tag == "polyline" && m.attr("stroke-width") == "2.20") {
      std::vector<std::pair<double, double>> curve;
      std::regex pair("(-?[0-9.]+),(-?[0-9.]+)");
      const std::string& list = m.attrs.at("points");
      for (auto it = std::sregex_iterator(list.begin(), list.end(), pair); it != std::sregex_iterator(); ++it) {
        curve.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
      }
      curves.push_back(curve);
      continue;
    }
    if (curves.empty() || curves.size() > 3) continue;
    if (startsWith(m.tooltip, "Priced point ") && m.tooltip.find("off the slice by 0.00 ") != std::string::npos) {
      onSlice[curves.size() - 1].push_back(m.centre());
      onSliceData[curves.size() - 1].push_back(std::stod(m.tooltip.substr(13)));
    }
    // One star per panel; the legend's star follows the three panels.
    if (m.tag == "polygon" && m.attr("fill") == "#F0E442" && stars.size() < 3) stars.push_back(m.centre());
  }
  ASSERT_EQ(curves.size(), 3u);
  ASSERT_EQ(stars.size(), 3u);
  // The points of kPoints on each slice, the centre included: 5, 3 and 3.
  const std::size_t expectedOnSlice[] = {5, 3, 3};
  for (std::size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE("slice along variable " + std::to_string(j + 1));
    const auto& curve = curves[j];
    ASSERT_GE(curve.size(), 2u);
    ASSERT_EQ(onSlice[j].size(), expectedOnSlice[j]);
    // The curve's ends are the frame's ends: the marks at 0 .. 10 on its axis, found
    // from two of the points on the slice.
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < onSliceData[j].size(); ++i) {
      if (onSliceData[j][i] < onSliceData[j][lo]) lo = i;
      if (onSliceData[j][i] > onSliceData[j][hi]) hi = i;
    }
    const double perUnit = (onSlice[j][hi].first - onSlice[j][lo].first) / (onSliceData[j][hi] - onSliceData[j][lo]);
    const double atZero = onSlice[j][lo].first - onSliceData[j][lo] * perUnit;
    EXPECT_NEAR(curve.front().first, atZero, 2 * kPixel);
    EXPECT_NEAR(curve.back().first, atZero + 10 * perUnit, 2 * kPixel);
    // Every point on the slice, and the best design's star, lies on the curve.
    std::vector<std::pair<double, double>> marksOn = onSlice[j];
    marksOn.push_back(stars[j]);
    for (const auto& [mx, my] : marksOn) {
      double curveY = NAN;
      for (std::size_t s = 1; s < curve.size(); ++s) {
        if (curve[s - 1].first <= mx + kPixel && mx - kPixel <= curve[s].first) {
          const double t = curve[s].first == curve[s - 1].first ? 0 : (mx - curve[s - 1].first) / (curve[s].first - curve[s - 1].first);
          curveY = curve[s - 1].second + t * (curve[s].second - curve[s - 1].second);
          break;
        }
      }
      ASSERT_FALSE(std::isnan(curveY)) << "no curve at x = " << mx;
      EXPECT_NEAR(my, curveY, 0.5) << "mark at x = " << mx;
    }
  }
}

TEST_F(ReportMarks, PredictedCostOfTheOptimumIsTheModelThere) {
  bool found = false;
  for (const Mark& m : chartMarks(page_, "predicted-real")) {
    if (m.tooltip == "Iteration 1: predicted $100.0000") found = true;
  }
  EXPECT_TRUE(found);
}

// The log of knownLog() with its closing block written anew.
std::string withClosing(int evaluationsToOptimum, double bestCost, const double best[3], bool feasible) {
  std::string log = knownLog();
  log = log.substr(0, log.find("\n\n " + std::string(runlogtext::kEvaluations)));
  std::FILE* file = std::tmpfile();
  DVector x = dvector(1, 3);
  for (int j = 1; j <= 3; ++j) x[j] = best[j - 1];
  writeClosingBlock(file, 11, evaluationsToOptimum, bestCost, 3, x, feasible);
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) log += static_cast<char>(c);
  std::fclose(file);
  return log;
}

std::string pageOf(const std::string& log) {
  const RunLogReading reading = readRunLog(log);
  EXPECT_TRUE(reading.ok) << reading.error;
  return reportPage(reading.record, "known.dat");
}

// The marks of the cost history's legend: those above its plot (whose top is at 40).
std::vector<Mark> costLegend(const std::string& page) {
  std::vector<Mark> legend;
  for (const Mark& m : chartMarks(page, "cost-history")) {
    if ((m.tag == "circle" || m.tag == "polygon") && m.centre().second < 40) legend.push_back(m);
  }
  return legend;
}

// A design without a feasible point: every point drawn open, and the legend's markers
// open too; no evaluations to an optimum.
TEST(ReportTruth, ADesignWithoutAFeasiblePointDrawsEveryPointAndItsLegendOpen) {
  const double none[3] = {kNoBestYet, kNoBestYet, kNoBestYet};
  const std::string page = pageOf(withClosing(11, kNoBestYet, none, false));
  int points = 0;
  for (const Mark& m : chartMarks(page, "cost-history")) {
    if (!startsWith(m.tooltip, "Point ")) continue;
    ++points;
    EXPECT_EQ(m.attr("fill"), "#ffffff") << m.tooltip;
    EXPECT_NE(m.tooltip.find("; infeasible"), std::string::npos) << m.tooltip;
  }
  EXPECT_EQ(points, 11);
  // The samples' circle and the optimum's diamond, both open; no added point is drawn,
  // so none is in the legend.
  const std::vector<Mark> legend = costLegend(page);
  ASSERT_EQ(legend.size(), 2u);
  EXPECT_EQ(legend[0].tag, "circle");
  EXPECT_EQ(legend[1].tag, "polygon");
  for (const Mark& m : legend) EXPECT_EQ(m.attr("fill"), "#ffffff");
  EXPECT_EQ(page.find("Evaluations to the optimum"), std::string::npos);
  EXPECT_NE(page.find("Evaluations in all"), std::string::npos);
}

// A feasible design: the kinds filled in the legend as in the chart, and the open
// marker named only when a point is drawn open.
TEST(ReportTruth, TheCostLegendShowsTheMarkersAsDrawn) {
  const double centre[3] = {5, 5, 5};
  // The best design is the optimum at 100; the five samples cheaper than it were
  // infeasible and are drawn open.
  const std::string page = pageOf(withClosing(11, 100.0, centre, true));
  int open = 0;
  for (const Mark& m : chartMarks(page, "cost-history")) {
    if (startsWith(m.tooltip, "Point ")) open += m.attr("fill") == "#ffffff";
  }
  EXPECT_EQ(open, 5);
  const std::vector<Mark> legend = costLegend(page);
  ASSERT_EQ(legend.size(), 4u);  // sample, optimum, best design, open
  EXPECT_EQ(legend[0].attr("fill"), "#0072B2");
  EXPECT_EQ(legend[1].attr("fill"), "#D55E00");
  EXPECT_EQ(legend[2].attr("fill"), "#F0E442");
  EXPECT_EQ(legend[3].attr("fill"), "#ffffff");
  EXPECT_NE(page.find("open: cheaper than the best feasible design"), std::string::npos);

  // The cheapest point, sample 9 at (2, 7, 4), as the best: nothing is drawn open, and
  // the legend has no open marker.
  const double cheapest[3] = {2, 7, 4};
  const std::string none = pageOf(withClosing(11, modelAt(cheapest), cheapest, true));
  EXPECT_EQ(costLegend(none).size(), 3u);
  EXPECT_EQ(none.find("open: cheaper"), std::string::npos);
}

// The polylines of the fitted-surface chart's panels (a third of the width each).
std::vector<std::vector<const Mark*>> sliceCurves(const std::vector<Mark>& marks) {
  std::vector<std::vector<const Mark*>> panels(3);
  for (const Mark& m : marks) {
    if (m.tag != "polyline" || m.attr("stroke-width") != "2.20") continue;
    const double x = std::stod(m.attrs.at("points"));
    panels[static_cast<std::size_t>(x / (1180.0 / 3))].push_back(&m);
  }
  return panels;
}

double firstX(const Mark& polyline) { return std::stod(polyline.attrs.at("points")); }
double lastX(const Mark& polyline) {
  const std::string& list = polyline.attrs.at("points");
  return std::stod(list.substr(list.rfind(' ') + 1));
}

// A best design outside the last frame in one variable, for each variable in turn:
// every slice through it lies outside the frame, wholly for the two other variables
// and beyond the frame's end for its own; each such part is shaded and its curve
// dashed, the same way in every panel, and the caption names them.
TEST(ReportTruth, EverySliceOutsideTheFrameIsShadedAndDashed) {
  const char* const names[] = {"Length", "Tolerance", "Tc"};
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(names[v]);
    double best[3] = {5, 5, 5};
    best[v] = 12;
    const std::string page = pageOf(withClosing(11, 100.0, best, true));
    const std::vector<Mark> marks = chartMarks(page, "fitted-surface");
    const auto panels = sliceCurves(marks);
    std::vector<const Mark*> shades, stars;
    for (const Mark& m : marks) {
      if (m.tag == "rect" && m.attr("fill-opacity") == "0.08") shades.push_back(&m);
      if (m.tag == "polygon" && m.attr("fill") == "#F0E442" && stars.size() < 3) stars.push_back(&m);
    }
    ASSERT_EQ(shades.size(), 3u);
    ASSERT_EQ(stars.size(), 3u);
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(std::string("slice along ") + names[j]);
      const auto& curve = panels[static_cast<std::size_t>(j)];
      const Mark& shade = *shades[static_cast<std::size_t>(j)];
      const double shadeLeft = shade.number("x"), shadeRight = shadeLeft + shade.number("width");
      if (j != v) {
        // Wholly outside: one dashed curve, the whole plot shaded, and said in the panel.
        ASSERT_EQ(curve.size(), 1u);
        EXPECT_FALSE(curve[0]->attr("stroke-dasharray").empty());
        EXPECT_NEAR(shadeLeft, firstX(*curve[0]), kPixel);
        EXPECT_NEAR(shadeRight, lastX(*curve[0]), kPixel);
        continue;
      }
      // Along its own variable: solid over the frame 0 .. 10, dashed from there to the
      // best design at 12, where the shading covers exactly the dashed part.
      ASSERT_EQ(curve.size(), 2u);
      EXPECT_TRUE(curve[0]->attr("stroke-dasharray").empty());
      EXPECT_FALSE(curve[1]->attr("stroke-dasharray").empty());
      EXPECT_NEAR(lastX(*curve[0]), firstX(*curve[1]), kPixel);
      const double perUnit = (lastX(*curve[0]) - firstX(*curve[0])) / 10;
      EXPECT_NEAR(lastX(*curve[1]) - firstX(*curve[1]), 2 * perUnit, 2 * kPixel);
      EXPECT_NEAR(lastX(*curve[1]), stars[static_cast<std::size_t>(j)]->centre().first, 2 * kPixel);
      EXPECT_NEAR(shadeLeft, firstX(*curve[1]), kPixel);
      EXPECT_NEAR(shadeRight, lastX(*curve[1]), kPixel);
    }
    std::string others;
    for (int j = 0; j < 3; ++j) {
      if (j != v) others += others.empty() ? names[j] : std::string(" and ") + names[j];
    }
    EXPECT_NE(page.find(std::string("lies outside the fitted frame in ") + names[v] + " 12."), std::string::npos);
    EXPECT_NE(page.find("so the " + others + " slices lie wholly outside it and the " + names[v] +
                        " slice beyond the frame&#39;s ends"),
              std::string::npos);
  }
}

TEST(ReportTruth, SlicesInsideTheFrameAreNeitherShadedNorDashed) {
  const std::vector<Mark> marks = chartMarks(pageOf(knownLog()), "fitted-surface");
  for (const auto& curve : sliceCurves(marks)) {
    ASSERT_EQ(curve.size(), 1u);
    EXPECT_TRUE(curve[0]->attr("stroke-dasharray").empty());
  }
  for (const Mark& m : marks) EXPECT_NE(m.attr("fill-opacity"), "0.08");
}

// ---------------------------------------------------------------------------------
// The CSV table, row by row, against a log written from a known list of pricings.

struct Pricing {
  int iteration;
  PointKind kind;
  double x[3];
  double cost;
  Feasibility feasibility;  // what the log tells, worked out by hand
  const char* outside;      // the CSV's outside_ranges
};

// One design of two iterations on the ranges [0, 10]^3 whose best design is the first
// point added in the second iteration, at 100, which the second optimum priced again: both are
// feasible; the points cheaper than 100 were infeasible, the rest are not known (point
// 3 costs 100 too, at another point). The first optimum lies outside the ranges in
// length and Tc.
const Pricing kFeasibleDesign[] = {
    {1, PointKind::Sample, {1, 5, 5}, 104, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {3, 5, 5}, 96, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {8, 5, 5}, 100, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {9.5, 5, 5}, 120, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {5, 1, 5}, 99.5, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {5, 8, 5}, 101, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {5, 5, 2}, 130, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {5, 5, 9}, 100.5, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {2, 7, 4}, 98, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {5, 5, 5}, 110, Feasibility::Unknown, ""},
    {1, PointKind::Added, {2, 2, 2}, 97, Feasibility::Infeasible, ""},
    {1, PointKind::Added, {8, 8, 8}, 105, Feasibility::Unknown, ""},
    {1, PointKind::Added, {4, 6, 3}, 111, Feasibility::Unknown, ""},
    {1, PointKind::Optimum, {12, 5, 11}, 90, Feasibility::Infeasible, "length_in tc_degF"},
    {2, PointKind::Sample, {6, 4, 5}, 102, Feasibility::Unknown, ""},
    {2, PointKind::Sample, {3, 3, 7}, 99, Feasibility::Infeasible, ""},
    {2, PointKind::Added, {5.5, 5, 5}, 100, Feasibility::Feasible, ""},
    {2, PointKind::Added, {7, 3, 6}, 103, Feasibility::Unknown, ""},
    {2, PointKind::Added, {4, 4, 4}, 108, Feasibility::Unknown, ""},
    {2, PointKind::Optimum, {5.5, 5, 5}, 100, Feasibility::Feasible, ""},
};
// A design of one iteration without a feasible point: every point was infeasible.
const Pricing kInfeasibleDesign[] = {
    {1, PointKind::Sample, {1, 5, 5}, 4, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {3, 5, 5}, 6, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {8, 5, 5}, 5, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {9.5, 5, 5}, 7, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {5, 1, 5}, 3, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {5, 8, 5}, 9, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {5, 5, 2}, 8, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {5, 5, 9}, 2, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {2, 7, 4}, 1, Feasibility::Infeasible, ""},
    {1, PointKind::Sample, {5, 5, 5}, 10, Feasibility::Infeasible, ""},
    {1, PointKind::Optimum, {-1, 10.5, 5}, 0.5, Feasibility::Infeasible, "length_in tolerance"},
};
// A design cut short inside its second iteration, after a refinement cycle added
// points: nothing is known of feasibility, and of iteration 2 only the added points are
// in the log.
const Pricing kCutShortDesign[] = {
    {1, PointKind::Sample, {1, 5, 5}, 4, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {3, 5, 5}, 6, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {8, 5, 5}, 5, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {9.5, 5, 5}, 7, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {5, 1, 5}, 3, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {5, 8, 5}, 9, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {5, 5, 2}, 8, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {5, 5, 9}, 2, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {2, 7, 4}, 1, Feasibility::Unknown, ""},
    {1, PointKind::Sample, {5, 5, 5}, 10, Feasibility::Unknown, ""},
    {1, PointKind::Optimum, {5, 5, 5.5}, 0.5, Feasibility::Unknown, ""},
    {2, PointKind::Added, {2, 2, 2}, 11, Feasibility::Unknown, ""},
    {2, PointKind::Added, {8, 8, 8}, 12, Feasibility::Unknown, ""},
    {2, PointKind::Added, {4, 6, 3}, 13, Feasibility::Unknown, ""},
};

template <std::size_t N>
std::vector<Pricing> pricings(const Pricing (&list)[N]) {
  return std::vector<Pricing>(list, list + N);
}

DVector pointOf(const double x[3]) {
  DVector v = dvector(1, 3);
  for (int j = 1; j <= 3; ++j) v[j] = x[j - 1];
  return v;
}

// Writes one design's log as the driver does: each iteration's added points when its
// refinement cycle adds them, and at its end the summary, whose point matrix holds the
// points kept from earlier iterations, then the iteration's samples, then its added
// points. `closed` writes the closing block with the feasible optimum as the best, if any.
void writeDesign(std::FILE* log, const std::vector<Pricing>& design, int iterations, bool closed) {
  DVector lower = dvector(1, 3), upper = dvector(1, 3), coefs = dvector(1, 10);
  for (int j = 1; j <= 3; ++j) {
    lower[j] = 0;
    upper[j] = 10;
  }
  for (int k = 1; k <= 10; ++k) coefs[k] = kCoefs[k - 1];
  writeLogHeader(log, 3, lower, upper, 0);
  std::vector<const Pricing*> kept;  // the working set: every earlier point inside the ranges
  const Pricing* best = nullptr;
  for (int it = 1; it <= iterations; ++it) {
    writeIterationHeading(log, it);
    std::vector<const Pricing*> samples, added;
    const Pricing* optimum = nullptr;
    for (const Pricing& p : design) {
      if (p.iteration != it) continue;
      if (p.kind == PointKind::Sample) samples.push_back(&p);
      if (p.kind == PointKind::Added) added.push_back(&p);
      if (p.kind == PointKind::Optimum) optimum = &p;
    }
    if (it > 1) writeNewSampleCount(log, static_cast<int>(samples.size()));
    writeFittedModel(log, 10, coefs, 0.0);
    if (!added.empty()) {
      writeAdditionReasons(log, true, false);
      for (const Pricing* p : added) writeAddedPoint(log, 3, pointOf(p->x), p->cost);
      writeFittedModel(log, 10, coefs, 0.0);
    }
    if (optimum == nullptr) return;  // cut short before the summary
    std::vector<const Pricing*> rows = kept;
    rows.insert(rows.end(), samples.begin(), samples.end());
    rows.insert(rows.end(), added.begin(), added.end());
    DMatrix points = matrix(1, static_cast<int>(rows.size()), 1, 3);
    DVector values = dvector(1, static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (int j = 1; j <= 3; ++j) points[static_cast<int>(i) + 1][j] = rows[i]->x[j - 1];
      values[static_cast<int>(i) + 1] = rows[i]->cost;
    }
    writeIterationSummary(log, it, 3, static_cast<int>(rows.size()), lower, upper, points, values,
                          pointOf(optimum->x), optimum->cost, 50.0);
    kept = rows;
    for (const Pricing& p : design) {
      if (best == nullptr && p.iteration == it && p.feasibility == Feasibility::Feasible) best = &p;
    }
  }
  if (!closed) return;
  const double none[3] = {kNoBestYet, kNoBestYet, kNoBestYet};
  writeClosingBlock(log, static_cast<int>(design.size()), static_cast<int>(design.size()),
                    best != nullptr ? best->cost : kNoBestYet, 3, pointOf(best != nullptr ? best->x : none),
                    best != nullptr);
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
    fields.push_back(line.substr(from, comma - from));
  }
  fields.push_back(line.substr(from));
  return fields;
}

TEST(PointsTable, EveryRowIsThePricingItStandsForInPricingOrder) {
  const std::vector<Pricing> designs[] = {pricings(kFeasibleDesign), pricings(kInfeasibleDesign),
                                          pricings(kCutShortDesign)};
  std::FILE* file = std::tmpfile();
  writeDesign(file, designs[0], 2, true);
  writeDesign(file, designs[1], 1, true);
  writeDesign(file, designs[2], 2, false);
  std::rewind(file);
  std::string log;
  for (int c; (c = std::fgetc(file)) != EOF;) log += static_cast<char>(c);
  std::fclose(file);
  const RunLogReading reading = readRunLog(log);
  ASSERT_TRUE(reading.ok) << reading.errorLine << ": " << reading.error;

  const std::string csv = pointsTable(reading.record);
  std::vector<std::string> lines;
  for (std::size_t from = 0, end; (end = csv.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(csv.substr(from, end - from));
  }
  ASSERT_EQ(lines[0], "design,iteration,point,length_in,tolerance,tc_degF,cost_usd,kind,feasibility,outside_ranges");
  std::size_t line = 1;
  for (std::size_t d = 0; d < 3; ++d) {
    for (std::size_t k = 0; k < designs[d].size(); ++k, ++line) {
      const Pricing& p = designs[d][k];
      SCOPED_TRACE("design " + std::to_string(d + 1) + ", pricing " + std::to_string(k + 1));
      ASSERT_LT(line, lines.size());
      const std::vector<std::string> f = splitFields(lines[line]);
      ASSERT_EQ(f.size(), 10u) << lines[line];
      EXPECT_EQ(f[0], std::to_string(d + 1));
      EXPECT_EQ(f[1], std::to_string(p.iteration));
      EXPECT_EQ(f[2], std::to_string(k + 1));
      for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(std::stod(f[3 + static_cast<std::size_t>(j)]), p.x[j]);
      EXPECT_DOUBLE_EQ(std::stod(f[6]), p.cost);
      EXPECT_EQ(f[7], pointKindName(p.kind));
      EXPECT_EQ(f[8], feasibilityName(p.feasibility));
      EXPECT_EQ(f[9], p.outside);
    }
  }
  EXPECT_EQ(line, lines.size());
}

// The names the table writes, apart from the enumerations they stand for.
TEST(PointsTable, NamesOfKindsAndFeasibility) {
  EXPECT_STREQ(pointKindName(PointKind::Sample), "sample");
  EXPECT_STREQ(pointKindName(PointKind::Added), "added");
  EXPECT_STREQ(pointKindName(PointKind::Optimum), "optimum");
  EXPECT_STREQ(feasibilityName(Feasibility::Feasible), "feasible");
  EXPECT_STREQ(feasibilityName(Feasibility::Infeasible), "infeasible");
  EXPECT_STREQ(feasibilityName(Feasibility::Unknown), "unknown");
}

// The page names what the CSV holds: the points priced outside the design's ranges, in
// the summary and by a ring in the charts; and the iteration a log cut short ends in.
TEST(ReportTruth, PointsOutsideTheRangesAndACutShortLogAreNamed) {
  std::FILE* file = std::tmpfile();
  writeDesign(file, pricings(kFeasibleDesign), 2, true);
  writeDesign(file, pricings(kCutShortDesign), 2, false);
  std::rewind(file);
  std::string log;
  for (int c; (c = std::fgetc(file)) != EOF;) log += static_cast<char>(c);
  std::fclose(file);
  const std::string page = pageOf(log);
  const std::string second = page.substr(page.find("id=\"design-2\""));
  const std::string first = page.substr(0, page.find("id=\"design-2\""));

  EXPECT_NE(first.find("<tr><th>Priced outside the design&#39;s ranges</th><td>point 14 (constrained optimum "
                       "of iteration 1): Length 12.000 (range 0.000 to 10.000), Tc 11.000 (range 0.000 to "
                       "10.000)</td></tr>"),
            std::string::npos);
  EXPECT_EQ(second.find("Priced outside the design"), std::string::npos);
  // In the cost history, one ring, around point 14's marker.
  std::vector<Mark> rings;
  std::pair<double, double> point14{};
  for (const Mark& m : chartMarks(first, "cost-history")) {
    if (m.tag == "circle" && m.attr("fill") == "none" && m.centre().second > 40) rings.push_back(m);
    if (startsWith(m.tooltip, "Point 14,")) point14 = m.centre();
  }
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_NEAR(rings[0].centre().first, point14.first, kPixel);
  EXPECT_NEAR(rings[0].centre().second, point14.second, kPixel);
  // The best design's star on the first pricing of it, point 17, not on the optimum
  // that priced it again.
  std::pair<double, double> point17{}, star{};
  for (const Mark& m : chartMarks(first, "cost-history")) {
    if (startsWith(m.tooltip, "Point 17,")) point17 = m.centre();
    if (m.tag == "polygon" && m.attr("fill") == "#F0E442" && m.centre().second > 40) star = m.centre();
  }
  EXPECT_NEAR(star.first, point17.first, kPixel);

  EXPECT_NE(second.find("<tr><th>Design iterations</th><td>2 (the log ends inside iteration 2, before its "
                        "summary: the charts draw iteration 1, and of iteration 2 only the 3 points its "
                        "refinement cycles added; its samples are not in the log)</td></tr>"),
            std::string::npos);
  EXPECT_NE(second.find("Iteration 2 (cut short)"), std::string::npos);
  EXPECT_EQ(first.find("cut short"), std::string::npos);
}

}  // namespace
}  // namespace designopt
