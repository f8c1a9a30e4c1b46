// The cut list's panel: the levels with what each keeps, the fitted surface's slices
// with the levels on them, and the list as a table.
#include "report/cut_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "numeric/quad_model.h"
#include "report/fitted_surface.h"
#include "report/svg_chart.h"
#include "report/variable_info.h"

namespace designopt {

namespace {

constexpr double kWide = 1180.0;
constexpr double kNearSlice = 0.5;   // how far, normalised, a point may lie off a slice
constexpr int kSliceSteps = 60;      // segments of a slice's curve
constexpr double kLabelGap = 10.0;   // least vertical distance of two level labels
// Lines searched for a kept stretch, at most, whatever the variable count.
constexpr double kMostLines = 5000.0;
const char* const kLevelLine = "#8a8a8a";
const char* const kModelMinDash = "5 3";

std::string money(double v) { return "$" + fixed(v, 4); }

// A level as the console's cut list writes it.
std::string levelText(double level) {
  char text[64];
  std::snprintf(text, sizeof text, "%8.6f", level);
  return text;
}

// The entries of the list: the np sorted values, then the model minimum.
std::vector<double> levelsOf(const CutList& list) {
  std::vector<double> levels = list.values;
  levels.push_back(list.modelMin);
  return levels;
}

// Normalised z of the frame back to the variable's units, as the cut maps its ends.
double toUnits(double z, double lower, double upper) {
  return (z * (upper - lower) + (lower + upper)) * 0.5;
}

// The first priced point an entry of the list stands for, or null (the model minimum,
// or a value whose point the journal does not hold).
const PricedPoint* listedPoint(const DesignRecord& d, const RunProgress& progress, std::size_t entry) {
  if (entry >= progress.listedPoints.size() || progress.listedPoints[entry].empty()) return nullptr;
  const int number = progress.listedPoints[entry].front();
  if (number < 1 || static_cast<std::size_t>(number) > d.priced.size()) return nullptr;
  return &d.priced[static_cast<std::size_t>(number - 1)];
}

std::string pointPlace(const PricedPoint& p, const std::vector<VariableInfo>& vars) {
  std::string s = "evaluation " + std::to_string(p.number) + " (iteration " + std::to_string(p.iteration) + "): ";
  for (std::size_t j = 0; j < p.x.size() && j < vars.size(); ++j) {
    s += (j > 0 ? ", " : "") + vars[j].name + " " + fixed(p.x[j], vars[j].decimals);
  }
  return s;
}

// Labels at the right of a plot, one per level, pushed apart so that none overlaps the
// next; the whole column moves up when it would run past the bottom.
std::vector<double> spreadLabels(const std::vector<double>& ys, double top, double bottom) {
  std::vector<std::size_t> order(ys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ys[a] < ys[b]; });
  std::vector<double> placed(ys.size());
  double last = -std::numeric_limits<double>::infinity();
  for (std::size_t i : order) {
    placed[i] = std::max(ys[i], last + kLabelGap);
    last = placed[i];
  }
  const double overflow = order.empty() ? 0.0 : placed[order.back()] - bottom;
  if (overflow > 0) {
    for (double& y : placed) y = std::max(top, y - overflow);
  }
  return placed;
}

// The levels' colours on the cost scale, as the pair planes colour the points.
std::string levelColour(double level, double lo, double hi) {
  return costColour(hi > lo ? (level - lo) / (hi - lo) : 0.5);
}

// For each level (rows) and variable (panels), the stretch of the frame it keeps.
std::string keptChart(const DesignRecord& d, const RunProgress& progress,
                      const std::vector<VariableInfo>& vars,
                      const std::vector<std::vector<KeptStretch>>& kept) {
  const CutList& list = progress.cutList;
  const std::vector<double> levels = levelsOf(list);
  const std::size_t rows = levels.size();
  const double rowHeight = rows <= 24 ? 16.0 : std::max(9.0, 384.0 / static_cast<double>(rows));
  const double labelWidth = 130;
  const double top = 42;
  const double plotHeight = rowHeight * static_cast<double>(rows) + 8;
  SvgCanvas svg(kWide, top + plotHeight + 50, "cut-levels",
                "What each level of the cut list keeps of every variable's range");
  const double lo = *std::min_element(levels.begin(), levels.end());
  const double hi = *std::max_element(levels.begin(), levels.end());
  svg.text(34, top - 8, "No.", "end", 11, "bold");
  svg.text(labelWidth - 14, top - 8, "level", "end", 11, "bold");
  const auto rowY = [&](std::size_t r) { return top + 4 + rowHeight * (static_cast<double>(r) + 0.5); };
  for (std::size_t r = 0; r < rows; ++r) {
    const bool minimum = r + 1 == rows;
    svg.text(34, rowY(r) + 4, std::to_string(r + 1) + ".", "end", 11, "bold");
    svg.text(labelWidth - 14, rowY(r) + 4, levelText(levels[r]), "end", 11, "normal", 0,
             minimum ? "#555555" : "#222222");
  }
  const std::size_t n = vars.size();
  const double panelWidth = (kWide - labelWidth - 10) / static_cast<double>(n);
  for (std::size_t j = 0; j < n; ++j) {
    const PlotArea area{labelWidth + panelWidth * static_cast<double>(j) + 16, top, panelWidth - 44, plotHeight};
    const LinearScale x{list.lower[j], list.upper[j], area.left, area.right()};
    const LinearScale y{0, 1, area.bottom(), area.top};
    svg.axes(area, x, y, vars[j].axisLabel, "", 5, 0);
    for (std::size_t r = 0; r < rows; ++r) {
      const KeptStretch& s = kept[r][j];
      const double cy = rowY(r);
      if (!s.any) {
        svg.text(area.left + 4, cy + 4, "keeps nothing", "start", 9, "normal", 0, "#777777");
      } else {
        const double x0 = x(toUnits(s.lower, list.lower[j], list.upper[j]));
        const double x1 = x(toUnits(s.upper, list.lower[j], list.upper[j]));
        const bool minimum = r + 1 == rows;
        svg.rect(x0, cy - rowHeight * 0.32, std::max(x1 - x0, 1.5), rowHeight * 0.64,
                 levelColour(levels[r], lo, hi), minimum ? "#333333" : "none", 1.0,
                 minimum ? kModelMinDash : "", 0.85);
      }
      if (const PricedPoint* p = listedPoint(d, progress, r)) {
        svg.marker(Marker::Circle, x(p->x[j]), cy, 7, "#ffffff", palette::kBlack, 1.0,
                   "No. " + std::to_string(r + 1) + ": " + pointPlace(*p, vars));
      }
    }
  }
  svg.rect(labelWidth + 8, 7, 22, 9, costColour(0.4), "none", 1.0, "", 0.85);
  svg.text(labelWidth + 36, 15,
           "where the fitted surface lies at or below the level: about what a cut at it keeps", "start", 11);
  svg.marker(Marker::Circle, kWide - 250, 11, 7, "#ffffff", palette::kBlack);
  svg.text(kWide - 240, 15, "the priced point of that cost", "start", 11);
  return svg.str();
}

// The fitted surface along each variable through the cheapest point on offer (number
// 1), with the points on offer near each slice and every level as a line, each
// labelled with its number in the list.
std::string slicesChart(const DesignRecord& d, const RunProgress& progress, const std::vector<VariableInfo>& vars) {
  const CutList& list = progress.cutList;
  const std::vector<double> levels = levelsOf(list);
  const std::size_t n = vars.size();
  const PricedPoint* cheapest = listedPoint(d, progress, 0);
  std::vector<double> through(n);
  for (std::size_t j = 0; j < n; ++j) {
    through[j] = cheapest != nullptr ? cheapest->x[j] : (list.lower[j] + list.upper[j]) * 0.5;
  }
  const auto centre = normalisedToFrame(through, list.lower, list.upper);
  // The points on offer, each with its number in the list.
  std::vector<std::pair<const PricedPoint*, int>> offered;
  for (std::size_t e = 0; e < progress.listedPoints.size(); ++e) {
    for (const int number : progress.listedPoints[e]) {
      if (number >= 1 && static_cast<std::size_t>(number) <= d.priced.size()) {
        offered.push_back({&d.priced[static_cast<std::size_t>(number - 1)], static_cast<int>(e) + 1});
      }
    }
  }
  const double lo = *std::min_element(levels.begin(), levels.end());
  const double hi = *std::max_element(levels.begin(), levels.end());
  const std::size_t perRow = std::min<std::size_t>(n, 3);
  const double panelWidth = kWide / static_cast<double>(perRow);
  const std::size_t rows = (n + perRow - 1) / perRow;
  SvgCanvas svg(kWide, 40 + 300 * static_cast<double>(rows), "cut-slices",
                "The fitted surface of the cut along each variable, with the levels on offer");
  for (std::size_t j = 0; j < n; ++j) {
    const double left = panelWidth * static_cast<double>(j % perRow);
    const double top = 40 + 300 * static_cast<double>(j / perRow);
    const PlotArea area{left + 80, top + 10, panelWidth - 130, 230};
    const LinearScale x{list.lower[j], list.upper[j], area.left, area.right()};
    std::vector<std::pair<double, double>> curve;
    double curveLo = std::numeric_limits<double>::infinity();
    double curveHi = -curveLo;
    for (int step = 0; step <= kSliceSteps; ++step) {
      std::vector<double> point = through;
      point[j] = list.lower[j] + (list.upper[j] - list.lower[j]) * step / kSliceSteps;
      const double v = surfaceValueAt(list.coefs, point, list.lower, list.upper);
      curve.push_back({point[j], v});
      if (std::isfinite(v)) {
        curveLo = std::min(curveLo, v);
        curveHi = std::max(curveHi, v);
      }
    }
    struct Near {
      const PricedPoint* p;
      int number;
      double off;
    };
    std::vector<Near> near;
    for (const auto& [p, number] : offered) {
      const auto z = normalisedToFrame(p->x, list.lower, list.upper);
      double off = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        if (k != j) off = std::max(off, std::fabs(z[k] - centre[k]));
      }
      if (off <= kNearSlice) near.push_back({p, number, off});
    }
    const auto [ylo, yhi] = paddedExtent(std::min(curveLo, lo), std::max(curveHi, hi), 0.06);
    const LinearScale y{ylo, yhi, area.bottom(), area.top};
    svg.axes(area, x, y, vars[j].axisLabel, j % perRow == 0 ? "Cost ($)" : "", 5, 5);
    // The levels, each a line across the plot with its number at the right.
    std::vector<double> ys;
    for (std::size_t e = 0; e < levels.size(); ++e) {
      const bool minimum = e + 1 == levels.size();
      svg.line(area.left, y(levels[e]), area.right(), y(levels[e]), minimum ? "#333333" : kLevelLine,
               minimum ? 1.0 : 0.7, minimum ? kModelMinDash : "");
      ys.push_back(y(levels[e]));
    }
    const std::vector<double> labelYs = spreadLabels(ys, area.top, area.bottom());
    for (std::size_t e = 0; e < levels.size(); ++e) {
      if (std::fabs(labelYs[e] - ys[e]) > 1.0) {
        svg.line(area.right(), ys[e], area.right() + 6, labelYs[e], "#bbbbbb", 0.7);
      }
      svg.text(area.right() + 8, labelYs[e] + 3.5, std::to_string(e + 1), "start", 9, "bold", 0,
               e + 1 == levels.size() ? "#333333" : "#555555");
    }
    std::vector<std::pair<double, double>> pixels;
    for (const auto& [a, v] : curve) {
      if (std::isfinite(v)) pixels.push_back({x(a), y(v)});
    }
    svg.polyline(pixels, palette::kBlue, 2.2);
    svg.line(x(through[j]), area.top, x(through[j]), area.bottom(), palette::kBlack, 1.0, "3 3");
    for (const Near& p : near) {
      const double px = x(p.p->x[j]), py = y(p.p->cost);
      svg.marker(Marker::Circle, px, py, 9, levelColour(p.p->cost, lo, hi), "#333333",
                 1.0 - 0.7 * p.off / kNearSlice,
                 "No. " + std::to_string(p.number) + ": " + pointPlace(*p.p, vars) + ", cost " + money(p.p->cost) +
                     ", off the slice by " + fixed(p.off, 2) + " (normalised)");
      svg.text(px + 7, py - 6, std::to_string(p.number), "start", 10, "bold", 0, "#222222");
    }
  }
  svg.line(26, 12, 51, 12, palette::kBlue, 2.2);
  svg.text(58, 16, "fitted surface", "start", 11);
  svg.line(170, 12, 195, 12, kLevelLine, 0.7);
  svg.text(202, 16, "a level of the list, its number at the right", "start", 11);
  svg.line(480, 12, 505, 12, "#333333", 1.0, kModelMinDash);
  svg.text(512, 16, std::to_string(levels.size()) + ": the surface's minimum", "start", 11);
  svg.marker(Marker::Circle, 720, 12, 9, levelColour(lo, lo, hi), "#333333");
  svg.text(730, 16, "priced point near the slice, with its number (fainter: farther off)", "start", 11);
  return svg.str();
}

}  // namespace


std::vector<KeptStretch> keptStretches(const std::vector<double>& coefs, int n, double level,
                                       int gridPoints) {
  std::vector<KeptStretch> out(static_cast<std::size_t>(std::max(n, 0)));
  if (n < 1 || static_cast<int>(coefs.size()) != coefficientCount(n)) return out;
  const auto c = [&](int k) { return coefs[static_cast<std::size_t>(k)]; };  // 0-based
  const auto pair = [&](int a, int b) { return c(pairIndex(n, std::min(a, b), std::max(a, b)) - 1); };
  // Grid values per other coordinate, so that the lines stay few for many variables.
  int g = gridPoints;
  if (n > 1) {
    g = std::min(gridPoints, std::max(2, static_cast<int>(std::pow(kMostLines, 1.0 / (n - 1)))));
  }
  std::vector<double> z(static_cast<std::size_t>(n) + 1, 0.0);  // z[1..n]
  for (int i = 1; i <= n; ++i) {
    KeptStretch& s = out[static_cast<std::size_t>(i - 1)];
    // Every combination of grid values of the other coordinates.
    std::vector<int> at(static_cast<std::size_t>(n) + 1, 0);
    for (;;) {
      for (int k = 1; k <= n; ++k) {
        z[static_cast<std::size_t>(k)] = g < 2 ? 0.0 : -1.0 + 2.0 * at[static_cast<std::size_t>(k)] / (g - 1);
      }
      // The model along x_i: a t^2 + b t + rest, the other coordinates fixed.
      const double a = c(n + i);
      double b = c(i);
      double rest = c(0) - level;
      for (int k = 1; k <= n; ++k) {
        if (k == i) continue;
        const double zk = z[static_cast<std::size_t>(k)];
        b += pair(k, i) * zk;
        rest += c(k) * zk + c(n + k) * zk * zk;
        for (int m = k + 1; m <= n; ++m) {
          if (m != i) rest += pair(k, m) * zk * z[static_cast<std::size_t>(m)];
        }
      }
      const auto f = [&](double t) { return (a * t + b) * t + rest; };
      // The roots inside [-1, 1], ascending.
      std::vector<double> roots;
      if (std::fabs(a) < 1e-300) {
        if (b != 0.0) roots.push_back(-rest / b);
      } else {
        const double disc = b * b - 4 * a * rest;
        if (disc >= 0) {
          const double root = std::sqrt(disc);
          roots.push_back((-b - root) / (2 * a));
          roots.push_back((-b + root) / (2 * a));
          std::sort(roots.begin(), roots.end());
        }
      }
      roots.erase(std::remove_if(roots.begin(), roots.end(), [](double t) { return !(t >= -1 && t <= 1); }),
                  roots.end());
      // Where the line enters and leaves the part at or below the level.
      double first = 0.0, last = 0.0;
      bool found = true;
      if (f(-1.0) <= 0) {
        first = -1.0;
      } else if (!roots.empty()) {
        first = roots.front();
      } else {
        found = false;
      }
      if (f(1.0) <= 0) {
        last = 1.0;
      } else if (!roots.empty()) {
        last = roots.back();
      } else {
        found = false;
      }
      if (found) {
        s.lower = s.any ? std::min(s.lower, first) : first;
        s.upper = s.any ? std::max(s.upper, last) : last;
        s.any = true;
      }
      // The next combination (variable i itself stays at 0).
      int k = 1;
      for (; k <= n; ++k) {
        if (k == i) continue;
        if (++at[static_cast<std::size_t>(k)] < g) break;
        at[static_cast<std::size_t>(k)] = 0;
      }
      if (k > n) break;
    }
  }
  return out;
}

std::string cutListPanel(const DesignRecord& d, int designNumber, const RunProgress& progress) {
  const CutList& list = progress.cutList;
  const auto vars = variableInfo(list.n);
  if (static_cast<int>(vars.size()) != d.n || list.lower.size() != vars.size()) return "";
  const std::vector<double> levels = levelsOf(list);
  std::vector<std::vector<KeptStretch>> kept;
  for (const double level : levels) {
    kept.push_back(keptStretches(list.coefs, list.n, level));
    // A level whose part of the frame is too small for the grid to meet along every
    // variable is said to keep nothing, for all of them alike.
    bool all = true;
    for (const KeptStretch& s : kept.back()) all = all && s.any;
    if (!all) kept.back().assign(kept.back().size(), KeptStretch{});
  }

  const int np = static_cast<int>(list.values.size());
  std::string html = "<div class=\"cut\" id=\"cut-list\" data-cut-entries=\"" + std::to_string(np + 1) + "\">\n";
  html += "<h3>The run waits at the cut list: design " + std::to_string(designNumber) + ", iteration " +
          std::to_string(progress.currentIteration) + "</h3>\n";
  html += "<p>designopt asks <q>Which one you want to choose as the criteria: 1,2,...:</q> Type the number of a "
          "level at the console. The levels are numbered as the console lists them: the " + std::to_string(np) +
          " costs of the points the surface was fitted on, cheapest first, then (" + std::to_string(np + 1) +
          ") the fitted surface's minimum. Any other number lets you type a level of your own.</p>\n";
  html += "<div class=\"charts\">\n";
  html += "<figure class=\"wide\">\n" + keptChart(d, progress, vars, kept) +
          "<figcaption>What would each level keep? For each variable, the stretch of its range (the frame the "
          "surface was fitted on) where the fitted surface lies at or below the level somewhere in the frame: "
          "about the new range a cut at that level gives, when the surface rises away from its minimum. The "
          "cut's own searches find the exact ends.</figcaption>\n</figure>\n";
  html += "<figure class=\"wide\">\n" + slicesChart(d, progress, vars) +
          "<figcaption>The fitted surface the cut works on, along each variable through " +
          std::string(listedPoint(d, progress, 0) != nullptr ? "the cheapest point on offer (number 1)"
                                                             : "the frame's centre") +
          ", over the frame it was fitted on, with the points on offer near each slice and every level "
          "of the list.</figcaption>\n</figure>\n";
  html += "</div>\n";

  // The list as a table, with the point of each level and what it keeps.
  html += "<table class=\"cutlist\">\n<tr><th>No.</th><th>Level</th><th>The priced point of that cost</th>"
          "<th>Keeps about</th></tr>\n";
  for (std::size_t r = 0; r < levels.size(); ++r) {
    std::string point;
    if (r + 1 == levels.size()) {
      point = "the fitted surface's minimum";
    } else if (const PricedPoint* p = listedPoint(d, progress, r)) {
      point = pointPlace(*p, vars);
    }
    std::string keeps;
    bool any = true;
    for (std::size_t j = 0; j < vars.size(); ++j) {
      const KeptStretch& s = kept[r][j];
      any = any && s.any;
      if (!s.any) continue;
      keeps += (keeps.empty() ? "" : "; ") + vars[j].name + " " +
               fixed(toUnits(s.lower, list.lower[j], list.upper[j]), vars[j].decimals) + " to " +
               fixed(toUnits(s.upper, list.lower[j], list.upper[j]), vars[j].decimals);
    }
    if (!any) keeps = "nothing: the surface lies above this level everywhere in the frame";
    html += "<tr data-entry=\"" + std::to_string(r + 1) + "\"><td>" + std::to_string(r + 1) + ".</td><td>" +
            xmlEscaped(levelText(levels[r])) + "</td><td>" + xmlEscaped(point) + "</td><td>" + xmlEscaped(keeps) + "</td></tr>\n";
  }
  html += "</table>\n</div>\n";
  return html;
}

}  // namespace designopt
