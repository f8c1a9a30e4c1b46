// The report's page: summary tables and the five charts of each design.
#include "report/report_page.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/cut_panel.h"
#include "report/fitted_surface.h"
#include "report/svg_chart.h"
#include "report/variable_info.h"

namespace designopt {

namespace {

constexpr double kWideChart = 1180.0;   // a chart across the page
constexpr double kHalfChart = 580.0;    // a chart in one of two columns
// A priced point counts as near a fitted-surface slice when, in every variable other than the
// slice's own, its normalised coordinate differs from the design's by at most this. The same value
// sets how faint its marker is drawn.
constexpr double kNearSlice = 0.5;      // how far, in normalised units, a point may lie off a slice
// 60 segments give 61 evenly spaced samples from the axis's low end to its high end. The frame's
// two ends are added to these when they fall strictly inside the axis.
constexpr int kSliceSteps = 60;         // segments of a fitted-surface curve
// This dash pattern is used both by the dashed curve runs and by the legend entry that explains
// them, so the two always match.
const char* const kExtrapolatedDash = "7 4";  // a fitted-surface curve outside its frame

const std::string kCostLabel = "Cost ($)";

// For example, money(12.5) is "$" followed by fixed(12.5, 4). Every cost on the page and in the
// tooltips goes through here.
std::string money(double v) { return "$" + fixed(v, 4); }

// The shape of each point kind is shared by the cost history, the in-progress row of the design
// space and the pair planes. The legends call this too, so a legend entry has the shape of its
// marks.
Marker kindMarker(PointKind k) {
  switch (k) {
    case PointKind::Sample: return Marker::Circle;
    case PointKind::Added: return Marker::Triangle;
    case PointKind::Optimum: return Marker::Diamond;
    case PointKind::InProgress: return Marker::Square;
  }
  // Reached only when k holds a value that is none of the four enumerators.
  return Marker::Circle;
}

// The colour of each kind in the charts that colour by kind. The pair planes fill their markers by
// cost instead and take only the shape from kindMarker.
const char* kindColour(PointKind k) {
  switch (k) {
    case PointKind::Sample: return palette::kBlue;
    case PointKind::Added: return palette::kOrange;
    case PointKind::Optimum: return palette::kVermillion;
    case PointKind::InProgress: return palette::kReddishPurple;
  }
  return palette::kBlue;
}

// This text goes into each point's tooltip through pointText, and into the summary table's row of
// points priced outside the ranges.
std::string kindLabel(PointKind k) {
  switch (k) {
    case PointKind::Sample: return "Latin hypercube sample";
    case PointKind::Added: return "added by a refinement cycle";
    case PointKind::Optimum: return "constrained optimum";
    case PointKind::InProgress: return "in progress: priced in an iteration the log has not summarised";
  }
  return "";
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  // Trace for {"a", "b", "c"}: at i = 1 ", " is added because 2 is not the size. At i = 2, i + 1
  // equals 3, so " and " is added. An empty list gives "".
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// A closed interval, so a value equal to either bound counts as inside. A NaN fails both
// comparisons and counts as outside.
bool insideFrame(double v, double lower, double upper) { return v >= lower && v <= upper; }

// "Length 47.029 (range 15.000 to 40.000)" for each variable in which x lies outside the
// design's ranges, joined by ", ".
std::string outsideRangesText(const DesignRecord& d, const std::vector<size_t>& outside,
                              const std::vector<double>& x, const std::vector<VariableInfo>& vars) {
  std::string s;
  // Indices at or past the variable list are skipped. For the others, x, d.lower and d.upper must
  // hold index j.
  for (size_t j : outside) {
    if (j >= vars.size()) continue;
    s += (s.empty() ? "" : ", ") + vars[j].name + " " + fixed(x[j], vars[j].decimals) + " (range " +
         fixed(d.lower[j], vars[j].decimals) + " to " + fixed(d.upper[j], vars[j].decimals) + ")";
  }
  return s;
}

std::string feasibilityText(Feasibility f) {
  switch (f) {
    case Feasibility::Feasible: return "feasible: the best design";
    case Feasibility::Infeasible: return "infeasible";
    case Feasibility::Unknown: return "feasibility not known from the log";
  }
  return "";
}

// A point's tooltip text. Each variable is followed by ", " and then the cost, for example "Point
// 3, iteration 1 (Latin hypercube sample): Length 20.000, ..., cost $..., feasible: the best
// design".
std::string pointText(const DesignRecord& d, const PricedPoint& p, const std::vector<VariableInfo>& vars) {
  std::string s = "Point " + std::to_string(p.number) + ", iteration " +
                  std::to_string(p.iteration) + " (" + kindLabel(p.kind) + "): ";
  // Coordinates stop at the shorter of the point and the variable list, so a point with extra
  // coordinates prints only the named ones.
  for (size_t j = 0; j < p.x.size() && j < vars.size(); ++j) {
    s += vars[j].name + " " + fixed(p.x[j], vars[j].decimals) + ", ";
  }
  s += "cost " + money(p.cost) + "; " + feasibilityText(p.feasibility);
  if (!p.outsideRanges.empty()) {
    s += "; priced outside the design's ranges: " + outsideRangesText(d, p.outsideRanges, p.x, vars);
  }
  return s;
}

// The mark of a point priced outside the design's ranges, the same in every chart: a
// black ring around the point's marker.
void outsideRangesRing(SvgCanvas& svg, double x, double y, double markerSize) {
  // The radius is half the marker size plus 4 px. For the size-9 markers of the cost history that
  // is 8.5 px, which leaves a visible gap around the marker.
  svg.circle(x, y, markerSize * 0.5 + 4, "none", palette::kBlack, 1.4);
}

// This decides whether a chart or a caption mentions the ring at all.
bool anyOutsideRanges(const DesignRecord& d) {
  for (const PricedPoint& p : d.priced) {
    if (!p.outsideRanges.empty()) return true;
  }
  return false;
}

// The pair planes' legend uses this to list only the kinds this design has.
bool anyOfKind(const DesignRecord& d, PointKind k) {
  for (const PricedPoint& p : d.priced) {
    if (p.kind == k) return true;
  }
  return false;
}

// A legend laid out left to right, each entry drawn as the chart draws its marks.
class LegendRow {
 public:
  // x_ is the centre of the next entry's mark. Each entry moves it past its own mark and label, so
  // entries never overlap. Widths are estimated from the number of characters, not measured.
  LegendRow(SvgCanvas& svg, double x, double y) : svg_(svg), x_(x), y_(y) {}
  void marker(Marker shape, const std::string& fill, const std::string& stroke, const std::string& label,
              double size = 9) {
    svg_.marker(shape, x_, y_, size, fill, stroke);
    // A star reaches 0.7 of its size from its centre; the other markers less.
    x_ += std::max(0.0, size * 0.7 - 7);
    addLabel(label);
  }
  void line(const std::string& stroke, double width, const std::string& dash, const std::string& label) {
    // The sample line runs from 6 px before x_ to 19 px after it. x_ then moves by those 25 px, so
    // the label starts 10 px past the line's right end.
    svg_.line(x_ - 6, y_, x_ + 19, y_, stroke, width, dash);
    x_ += 25;
    addLabel(label);
  }
  // A point in grey with the ring that marks it outside the design's ranges.
  void ring(const std::string& label) {
    // The mark is always a grey size-6 circle, whatever kind the ringed points are, because the
    // ring alone carries the meaning.
    svg_.marker(Marker::Circle, x_, y_, 6, "#8c8c8c", "#333333");
    outsideRangesRing(svg_, x_, y_, 6);
    x_ += 3;
    addLabel(label);
  }
  void text(const std::string& label) {
    // A plain-text entry starts 6 px left of x_, where the marks of the other entries begin. It is
    // then followed by the same gap.
    svg_.text(x_ - 6, y_ + 4, label, "start", 11);
    x_ += estimatedWidth(label) + kGap;
  }

 private:
  static constexpr double kGap = 22;
  // About the mean advance of an 11 px sans-serif character.
  static double estimatedWidth(const std::string& s) { return 6.0 * static_cast<double>(s.size()); }
  // The label starts 10 px right of the entry's centre. For "sample" (6 characters) x_ advances by
  // 10 + 36 + 22 = 68 px.
  void addLabel(const std::string& label) {
    svg_.text(x_ + 10, y_ + 4, label, "start", 11);
    x_ += 10 + estimatedWidth(label) + kGap;
  }
  // This holds a reference, so the canvas must outlive the row. The temporary rows built for a
  // second legend line draw at once and are then dropped.
  SvgCanvas& svg_;
  double x_, y_;
};

// The iterations that reached their summary: those with a frame and an optimum.
std::vector<const IterationRecord*> summarised(const DesignRecord& d) {
  // These are pointers into d.iterations, valid only as long as d is neither changed nor moved.
  // The order of the log is kept.
  std::vector<const IterationRecord*> out;
  for (const IterationRecord& it : d.iterations) {
    if (it.hasSummary) out.push_back(&it);
  }
  return out;
}

// An extent starts empty, with lo at +infinity and hi at -infinity.
struct Extent {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(double v) {
    // A NaN or infinite value is skipped, so one unpriced cost cannot stretch an axis to infinity.
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Written as !(hi >= lo) so that it holds until at least one finite value has been added.
  bool empty() const { return !(hi >= lo); }
  std::pair<double, double> padded(double margin = 0.05) const {
    // An empty extent gives the unit range 0 to 1, so a scale never gets a zero or infinite span.
    return empty() ? std::pair<double, double>{0.0, 1.0} : paddedExtent(lo, hi, margin);
  }
};

// The own-unit extent of variable j over the design's ranges and priced points.
Extent variableExtent(const DesignRecord& d, size_t j) {
  // The design's ranges, every priced point and every summarised frame are all included, so each
  // frame and point drawn against this variable falls on the axis. Each priced point and frame
  // must have at least j + 1 entries.
  Extent e;
  e.add(d.lower[j]);
  e.add(d.upper[j]);
  for (const PricedPoint& p : d.priced) e.add(p.x[j]);
  for (const IterationRecord* it : summarised(d)) {
    e.add(it->lower[j]);
    e.add(it->upper[j]);
  }
  return e;
}

// A point drawn open in the cost history: one the log tells infeasible.
bool drawnOpen(const PricedPoint& p) { return p.feasibility == Feasibility::Infeasible; }

// Every priced point's cost in pricing order, iterations shaded, the best feasible cost.
std::string costHistoryChart(const DesignRecord& d, const std::vector<VariableInfo>& vars,
                             const RunProgress* current) {
  // The wide chart is 1180 by 330 px. kChartNames[0] names this chart among the five.
  SvgCanvas svg(kWideChart, 330, kChartNames[0], "Cost of every priced point in pricing order");
  const PlotArea area{80, 40, kWideChart - 110, 230};
  const int count = static_cast<int>(d.priced.size());
  Extent costs;
  for (const PricedPoint& p : d.priced) costs.add(p.cost);
  if (d.closed && d.feasibleFound) costs.add(d.bestCost);
  // At a cut list, the surface's minimum is added to the cost range so that its dashed line lies
  // within the plot.
  const bool atCut = current != nullptr && current->atCutList;
  if (atCut) costs.add(current->cutList.modelMin);
  const auto [ylo, yhi] = costs.padded(0.08);
  // Point numbers 1 to count sit at the centres of unit cells from 0.5 to count + 0.5. With no
  // points the scale still spans 0.5 to 1.5.
  const LinearScale x{0.5, std::max(count, 1) + 0.5, area.left, area.right()};
  const LinearScale y{ylo, yhi, area.bottom(), area.top};
  // The tick count on x is clamped to between 2 and 12, whatever the number of points.
  svg.axes(area, x, y, "Evaluation (pricing order)", kCostLabel, std::min(std::max(count, 2), 12), 5);

  // Iteration bands, each labelled at its top; the one a log cut short ends in says so.
  const IterationRecord* cutShort = unsummarisedIteration(d);
  // Consecutive points with the same iteration form one band. For iterations 1, 1, 1, 2, 2, band 0
  // covers points 1 to 3 unshaded. Band 1 covers points 4 and 5, shaded at 5% opacity, with a
  // dashed divider at x(3.5).
  size_t i = 0;
  int band = 0;
  while (i < d.priced.size()) {
    size_t k = i;
    while (k < d.priced.size() && d.priced[k].iteration == d.priced[i].iteration) ++k;
    // The band's edges lie half a cell beyond its first and last point numbers, so neighbouring
    // bands meet.
    const double x0 = x(d.priced[i].number - 0.5), x1 = x(d.priced[k - 1].number + 0.5);
    if (band++ % 2 == 1) svg.rect(x0, area.top, x1 - x0, area.height, "#000000", "none", 1, "", 0.05);
    if (i > 0) svg.line(x0, area.top, x0, area.bottom(), "#777777", 1, "4 3");
    const int number = d.priced[i].iteration;
    // The band's label comes from its first point. A band of points from the journal is marked in
    // progress. Otherwise the band whose iteration the log cut short is marked cut short.
    const bool inProgress = d.priced[i].kind == PointKind::InProgress;
    svg.text((x0 + x1) * 0.5, area.top + 14,
             "Iteration " + std::to_string(number) +
                 (inProgress ? " (in progress)"
                             : cutShort != nullptr && cutShort->number == number ? " (cut short)" : ""),
             "middle", 11, "bold", 0, "#444444");
    i = k;
  }

  // The best cost is drawn only for a closed design that found a feasible point; for any other
  // design bestCost is not read.
  const bool feasible = d.closed && d.feasibleFound;
  std::vector<std::pair<double, double>> pathPts;
  // The grey path joins only the finite costs, so a point without a cost is bridged by its
  // neighbours.
  for (const PricedPoint& p : d.priced) {
    if (std::isfinite(p.cost)) pathPts.push_back({x(p.number), y(p.cost)});
  }
  svg.polyline(pathPts, "#bbbbbb", 1.0);
  if (feasible) {
    // The log records the best design only at the end, with the evaluation count at
    // which designopt last took a better one (the end of that iteration): the line
    // starts there.
    const double from = x(std::clamp(d.evaluationsToOptimum, 1, std::max(count, 1)));
    svg.line(from, y(d.bestCost), area.right(), y(d.bestCost), palette::kBlack, 2.0);
    svg.text(area.right() - 16, y(d.bestCost) - 10, "best feasible cost " + money(d.bestCost),
             "end", 11, "bold");
  }
  for (const PricedPoint& p : d.priced) {
    const bool open = drawnOpen(p);
    // An open marker has a white fill and the kind's colour as its outline. A filled one has the
    // kind's colour with a white outline.
    svg.marker(kindMarker(p.kind), x(p.number), y(p.cost), 9, open ? "#ffffff" : kindColour(p.kind),
               open ? kindColour(p.kind) : "#ffffff", 1.0, pointText(d, p, vars));
    if (!p.outsideRanges.empty()) outsideRangesRing(svg, x(p.number), y(p.cost), 9);
  }
  const PricedPoint* best = bestPricedPoint(d);
  // The star is drawn after all the markers so that it sits on top of the best point's own marker.
  if (best != nullptr) svg.marker(Marker::Star, x(best->number), y(best->cost), 12, palette::kYellow, "#000000");
  if (atCut) {
    // The cut list's numbers at the points they stand for, and the surface's minimum.
    const std::size_t np = current->cutList.values.size();
    for (std::size_t e = 0; e < current->listedPoints.size(); ++e) {
      for (const int number : current->listedPoints[e]) {
        // Numbers outside 1 to count are skipped. This keeps the next line's index, which takes
        // point number k to be at position k - 1, in bounds.
        if (number < 1 || number > count) continue;
        const PricedPoint& p = d.priced[static_cast<std::size_t>(number - 1)];
        svg.text(x(p.number) + 6, y(p.cost) - 7, std::to_string(e + 1), "start", 10, "bold", 0,
                 palette::kReddishPurple);
      }
    }
    const double minimum = y(current->cutList.modelMin);
    svg.line(area.left, minimum, area.right(), minimum, palette::kReddishPurple, 1.2, "5 3");
    svg.text(area.left + 8, minimum - 5,
             std::to_string(np + 1) + ": the fitted surface's minimum " + money(current->cutList.modelMin),
             "start", 10, "bold", 0, palette::kReddishPurple);
  }

  // The legend: each kind drawn, filled or, when every point of it is drawn open, open.
  LegendRow legend(svg, area.left + 10, 22);
  // allOpen starts true only when there are points, so a design with none never claims that all
  // are drawn open.
  bool anyOpen = false, allOpen = !d.priced.empty();
  for (const PricedPoint& p : d.priced) {
    anyOpen = anyOpen || drawnOpen(p);
    allOpen = allOpen && drawnOpen(p);
  }
  const struct { PointKind kind; const char* label; } kinds[] = {
      {PointKind::Sample, "sample"}, {PointKind::Added, "added point"}, {PointKind::Optimum, "constrained optimum"},
      {PointKind::InProgress, "in progress (from the journal)"}};
  for (const auto& k : kinds) {
    // Within a kind, open starts true and is ANDed with each point. A kind's legend mark is drawn
    // open only when every point of that kind is.
    bool present = false, open = true;
    for (const PricedPoint& p : d.priced) {
      if (p.kind != k.kind) continue;
      present = true;
      open = open && drawnOpen(p);
    }
    if (!present) continue;
    legend.marker(kindMarker(k.kind), open ? "#ffffff" : kindColour(k.kind),
                  open ? kindColour(k.kind) : "#ffffff", k.label);
  }
  if (best != nullptr) legend.marker(Marker::Star, palette::kYellow, "#000000", "best design", 12);
  // When every point is open one sentence says so. When only some are, a generic open circle
  // explains what open means.
  if (allOpen) {
    legend.text("all drawn open: infeasible (no point of this design was feasible)");
  } else if (anyOpen) {
    legend.marker(Marker::Circle, "#ffffff", "#5a5a5a", "open: cheaper than the best feasible design, so infeasible");
  }
  if (anyOutsideRanges(d)) legend.ring("priced outside the design's ranges");
  if (atCut) legend.text("numbers: the cut list's");
  return svg.str();
}

// For each variable, the frame of every iteration's model with that iteration's points.
std::string designSpaceChart(const DesignRecord& d, const std::vector<VariableInfo>& vars,
                             const RunProgress* current) {
  // Only summarised iterations get rows, since only they have a frame and an optimum.
  const auto its = summarised(d);
  // The points priced in the iteration in progress, from the session journal, get a
  // row of their own, with its frame once the run has shown its cut list.
  std::vector<const PricedPoint*> inProgress;
  for (const PricedPoint& p : d.priced) {
    if (p.kind == PointKind::InProgress) inProgress.push_back(&p);
  }
  const bool atCut = current != nullptr && current->atCutList;
  // One row per summarised iteration, plus one more when the journal has points or the run waits
  // at a cut list. Each variable's panel is 40 + 22 * rows + 50 px high, so 3 rows give 156 px.
  const size_t rows = its.size() + (inProgress.empty() && !atCut ? 0 : 1);
  const double rowHeight = 22;
  const double panelHeight = 40 + rowHeight * std::max<size_t>(rows, 1) + 50;
  SvgCanvas svg(kHalfChart, 30 + panelHeight * vars.size(), kChartNames[1],
                "The design space of each iteration, per variable");
  const bool feasible = d.closed && d.feasibleFound;
  {
    LegendRow legend(svg, 70, 14);
    if (!its.empty()) {
      legend.marker(Marker::Circle, "#5a5a5a", "none", "point of the iteration", 5);
      legend.marker(Marker::Diamond, palette::kVermillion, "#ffffff", "its optimum");
    }
    if (feasible) legend.marker(Marker::Star, palette::kYellow, "#000000", "best design", 12);
    if (!inProgress.empty()) {
      legend.marker(kindMarker(PointKind::InProgress), kindColour(PointKind::InProgress), "#ffffff", "in progress", 7);
    }
    if (anyOutsideRanges(d)) legend.ring("outside the design's ranges");
  }
  for (size_t j = 0; j < vars.size(); ++j) {
    // Panel j starts below the 30 px legend strip, 20 px into its slot.
    const double top = 30 + panelHeight * j + 20;
    const PlotArea area{70, top, kHalfChart - 100, rowHeight * std::max<size_t>(rows, 1) + 10};
    const auto [lo, hi] = variableExtent(d, j).padded(0.03);
    const LinearScale x{lo, hi, area.left, area.right()};
    // The 0 to 1 scale on y serves only to draw the axes. The rows are placed in pixels from the
    // panel's top.
    const LinearScale y{0, 1, area.bottom(), area.top};
    svg.axes(area, x, y, vars[j].axisLabel, "", 6, 0);
    // The problem's ranges, the frame of iteration 1, as a faint band behind every row.
    svg.rect(x(d.lower[j]), area.top, x(d.upper[j]) - x(d.lower[j]), area.height, "#000000", "none", 1, "", 0.04);
    for (size_t r = 0; r < its.size(); ++r) {
      const IterationRecord& it = *its[r];
      // Row r is centred at top + 5 + 22 * (r + 0.5). The first row's centre is 16 px below the
      // plot's top.
      const double cy = area.top + 5 + rowHeight * (r + 0.5);
      const char* colour = palette::iterationColour(it.number);
      svg.rect(x(it.lower[j]), cy - 7, x(it.upper[j]) - x(it.lower[j]), 14, colour, colour, 1.0, "", 0.18);
      svg.text(area.left - 6, cy + 4, "It. " + std::to_string(it.number), "end", 11);
      for (const auto& p : it.points) {
        svg.marker(Marker::Circle, x(p[j]), cy, 5, "#5a5a5a", "none", 0.8);
        // Whether a point lies outside the ranges is worked out afresh for each variable's panel.
        // A point is ringed in every panel, even where its own coordinate is inside.
        if (!variablesOutsideRanges(d, p).empty()) outsideRangesRing(svg, x(p[j]), cy, 5);
      }
      const std::vector<size_t> optimumOutside = variablesOutsideRanges(d, it.xOpt);
      svg.marker(Marker::Diamond, x(it.xOpt[j]), cy, 9, palette::kVermillion, "#ffffff", 1.0,
                 "Iteration " + std::to_string(it.number) + " optimum: " + vars[j].name + " " +
                     fixed(it.xOpt[j], vars[j].decimals) +
                     (optimumOutside.empty() ? ""
                                             : "; priced outside the design's ranges: " +
                                                   outsideRangesText(d, optimumOutside, it.xOpt, vars)));
      if (!optimumOutside.empty()) outsideRangesRing(svg, x(it.xOpt[j]), cy, 9);
    }
    // The extra row exists only when there are points from the journal or the run waits at a cut
    // list.
    if (rows > its.size()) {
      const double cy = area.top + 5 + rowHeight * (its.size() + 0.5);
      // With no points from the journal the row exists only because atCut holds, so current is not
      // null here. The row is then numbered by the run's current iteration.
      const int number = inProgress.empty() ? current->currentIteration : inProgress.front()->iteration;
      const char* colour = palette::iterationColour(number);
      if (atCut) {
        const double x0 = x(current->cutList.lower[j]), x1 = x(current->cutList.upper[j]);
        // The cut list's frame is dashed with "4 2", unlike the solid frames of the summarised
        // rows above it.
        svg.rect(x0, cy - 7, x1 - x0, 14, colour, colour, 1.0, "4 2", 0.18);
      }
      // The "*" marks this row as the run's iteration in progress rather than one summarised by
      // the log.
      svg.text(area.left - 6, cy + 4, "It. " + std::to_string(number) + "*", "end", 11);
      for (const PricedPoint* p : inProgress) {
        svg.marker(kindMarker(p->kind), x(p->x[j]), cy, 7, kindColour(p->kind), "#ffffff", 0.9,
                   pointText(d, *p, vars));
        if (!p->outsideRanges.empty()) outsideRangesRing(svg, x(p->x[j]), cy, 7);
      }
    }
    if (feasible) {
      // The best design's dashed line crosses all rows, and its star sits 6 px above the panel.
      svg.line(x(d.bestDesign[j]), area.top, x(d.bestDesign[j]), area.bottom(), palette::kBlack, 1.2, "3 3");
      svg.marker(Marker::Star, x(d.bestDesign[j]), area.top - 6, 12, palette::kYellow, "#000000", 1.0,
                 "Best design: " + vars[j].name + " " + fixed(d.bestDesign[j], vars[j].decimals));
    }
  }
  return svg.str();
}

// The points in the plane of each pair of variables, coloured by cost, with the frames.
std::string pairPlanesChart(const DesignRecord& d, const std::vector<VariableInfo>& vars,
                            const RunProgress* current) {
  // Each unordered pair once, in index order. Three variables give (0,1), (0,2) and (1,2), one row
  // of panels. Four give six pairs, two rows.
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t a = 0; a < vars.size(); ++a) {
    for (size_t b = a + 1; b < vars.size(); ++b) pairs.push_back({a, b});
  }
  const size_t perRow = 3;
  // A ceiling division, kept at a minimum of 1 so the canvas has height even with fewer than two
  // variables.
  const size_t rows = std::max<size_t>(1, (pairs.size() + perRow - 1) / perRow);
  const double panelW = kWideChart / perRow, panelH = 330;
  SvgCanvas svg(kWideChart, 50 + panelH * rows, kChartNames[2],
                "Priced points in the plane of each pair of variables, coloured by cost");
  Extent costs;
  for (const PricedPoint& p : d.priced) costs.add(p.cost);
  const bool feasible = d.closed && d.feasibleFound;
  const auto its = summarised(d);
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto [a, b] = pairs[k];
    // Panel k is in column k % 3 and row k / 3. Each panel is 1180 / 3 px wide.
    const double left = panelW * (k % perRow), top = 50 + panelH * (k / perRow);
    const PlotArea area{left + 80, top + 10, panelW - 105, panelH - 70};
    const auto [xlo, xhi] = variableExtent(d, a).padded();
    const auto [ylo, yhi] = variableExtent(d, b).padded();
    const LinearScale x{xlo, xhi, area.left, area.right()};
    const LinearScale y{ylo, yhi, area.bottom(), area.top};
    svg.axes(area, x, y, vars[a].axisLabel, vars[b].axisLabel, 5, 5);
    for (const IterationRecord* it : its) {
      const char* colour = palette::iterationColour(it->number);
      const double x0 = x(it->lower[a]), x1 = x(it->upper[a]);
      // The y scale runs from the plot's bottom up, so a frame's top edge comes from its upper
      // bound.
      const double y0 = y(it->upper[b]), y1 = y(it->lower[b]);
      svg.rect(x0, y0, x1 - x0, y1 - y0, "none", colour, 1.6, "6 3");
      svg.text(x1 - 3, y0 + 12, std::to_string(it->number), "end", 11, "bold", 0, colour);
    }
    // The cut list's frame is dotted with "2 3", against the "6 3" of the summarised frames, and
    // its number carries a "*".
    if (current != nullptr && current->atCutList) {
      // The frame of the iteration in progress, which its cut list was fitted on.
      const int number = current->currentIteration;
      const char* colour = palette::iterationColour(number);
      const double x0 = x(current->cutList.lower[a]), x1 = x(current->cutList.upper[a]);
      const double y0 = y(current->cutList.upper[b]), y1 = y(current->cutList.lower[b]);
      svg.rect(x0, y0, x1 - x0, y1 - y0, "none", colour, 1.6, "2 3");
      svg.text(x1 - 3, y0 + 12, std::to_string(number) + "*", "end", 11, "bold", 0, colour);
    }
    for (const PricedPoint& p : d.priced) {
      // t places the cost between the lowest and highest costs. With costs from 10 to 20, a cost
      // of 15 gives 0.5. When every cost is equal, all points take the middle colour.
      const double t = costs.hi > costs.lo ? (p.cost - costs.lo) / (costs.hi - costs.lo) : 0.5;
      svg.marker(kindMarker(p.kind), x(p.x[a]), y(p.x[b]), 10, costColour(t), "#333333", 1.0,
                 pointText(d, p, vars));
      if (!p.outsideRanges.empty()) outsideRangesRing(svg, x(p.x[a]), y(p.x[b]), 10);
    }
    if (feasible) {
      svg.marker(Marker::Star, x(d.bestDesign[a]), y(d.bestDesign[b]), 14, palette::kYellow, "#000000");
    }
  }
  // The colour bar is drawn only when there is at least one finite cost, since it needs a real low
  // and high.
  if (!costs.empty()) svg.colourBar(kWideChart - 330, 8, 300, costs.lo, costs.hi, kCostLabel);
  // The kinds drawn, in the shapes and outline of the chart (their fill is the cost's).
  LegendRow legend(svg, 20, 14);
  // Legend marks are grey because in this chart the fill stands for the cost and only the shape
  // stands for the kind.
  if (anyOfKind(d, PointKind::Sample)) legend.marker(Marker::Circle, "#8c8c8c", "#333333", "sample", 10);
  if (anyOfKind(d, PointKind::Added)) legend.marker(Marker::Triangle, "#8c8c8c", "#333333", "added", 10);
  if (anyOfKind(d, PointKind::Optimum)) legend.marker(Marker::Diamond, "#8c8c8c", "#333333", "optimum", 10);
  if (anyOfKind(d, PointKind::InProgress)) legend.marker(Marker::Square, "#8c8c8c", "#333333", "in progress", 10);
  if (feasible) legend.marker(Marker::Star, palette::kYellow, "#000000", "best design", 14);
  legend.line(palette::kBlue, 1.6, "6 3", "frame of iteration k (number at its corner)");
  // The ring's entry goes on a second legend line, 20 px below the first.
  if (anyOutsideRanges(d)) LegendRow(svg, 20, 34).ring("priced outside the design's ranges");
  return svg.str();
}

// The caption's account of the slices taken outside the frame the model was fitted
// on, when the design they run through lies outside it: which slices lie wholly
// outside (those along any other variable than the one outside) and which only beyond
// the frame's ends. Empty when the design lies inside the frame.
std::string outsideFrameNote(const std::vector<double>& through, const IterationRecord& last,
                             const std::vector<VariableInfo>& vars, const std::string& what) {
  // Example with Length, Tolerance and Tc, where the design is outside the frame only in Length.
  // Only the Length slice can reach back into the frame, so it is the partly outside one. The
  // Tolerance and Tc slices keep Length fixed outside, so they lie wholly outside.
  std::vector<size_t> outside;
  for (size_t j = 0; j < vars.size(); ++j) {
    if (!insideFrame(through[j], last.lower[j], last.upper[j])) outside.push_back(j);
  }
  if (outside.empty()) return "";
  std::vector<std::string> where, wholly;
  std::string partly;
  for (size_t j : outside) {
    where.push_back(vars[j].name + " " + fixed(through[j], vars[j].decimals) + " (frame " +
                    fixed(last.lower[j], vars[j].decimals) + " to " + fixed(last.upper[j], vars[j].decimals) + ")");
  }
  for (size_t j = 0; j < vars.size(); ++j) {
    // Only when exactly one variable is outside does that variable's own slice cross into the
    // frame. With two or more outside, every slice keeps some coordinate outside.
    if (outside.size() == 1 && outside[0] == j) {
      partly = vars[j].name;
    } else {
      wholly.push_back(vars[j].name);
    }
  }
  // The singular and plural wording depends on the count of whole slices. For example: "so the
  // Tolerance and Tc slices lie wholly outside it".
  std::string note = " The " + what + " lies outside the fitted frame in " + listed(where) + ", so the " +
                     listed(wholly) + (wholly.size() == 1 ? " slice lies" : " slices lie") + " wholly outside it";
  if (!partly.empty()) note += " and the " + partly + " slice beyond the frame's ends";
  return note + ". Shaded, with the curve dashed: outside the frame, where the curve is the model extrapolated.";
}

// The last fitted surface along each variable through the best design (or, without
// one, through the last optimum), with the priced points near that slice. Wherever a
// slice lies outside the frame the model was fitted on (beyond the frame's ends along
// its own variable, or all of it when the design it runs through lies outside the
// frame in another variable), the plot is shaded and the curve dashed, the same way in
// every panel.
std::string fittedSurfaceChart(const DesignRecord& d, const std::vector<VariableInfo>& vars,
                               std::string& note) {
  // The surface drawn is that of the last summarised iteration with at least one fit. An iteration
  // the log cut short is never used, since its frame is unknown.
  const auto its = summarised(d);
  const IterationRecord* last = nullptr;
  for (const IterationRecord* it : its) {
    if (!it->fits.empty()) last = it;
  }
  const size_t n = vars.size();
  // Panels are full width for one variable, half for two and a third for three or more. The rows
  // are ceil(n / 3).
  const double panelW = kWideChart / std::min<size_t>(n, 3);
  const size_t rows = (n + 2) / 3;
  SvgCanvas svg(kWideChart, 40 + 300 * rows, kChartNames[3],
                "The last fitted surface along each variable through the best design");
  if (last == nullptr) {
    svg.text(kWideChart / 2, 120, "No iteration of this design reached its summary: no fitted surface to show.",
             "middle", 13);
    note = "";
    return svg.str();
  }
  const bool feasible = d.closed && d.feasibleFound;
  // The slices run through the best design when there is one. Otherwise they run through the last
  // optimum.
  const std::vector<double>& through = feasible ? d.bestDesign : last->xOpt;
  note = std::string("Slice through the ") + (feasible ? "best design" : "last constrained optimum") +
         ", model of iteration " + std::to_string(last->number) + " (its last fit).";
  note += outsideFrameNote(through, *last, vars, feasible ? "best design" : "optimum");
  const IterationRecord* cutShort = unsummarisedIteration(d);
  if (cutShort != nullptr && !cutShort->fits.empty()) {
    note += " The fits of iteration " + std::to_string(cutShort->number) +
            " are not drawn: the log ends before its summary, which records their frame.";
  }
  const std::vector<double>& coefs = last->fits.back().coefs;
  // The design's coordinates in the frame's normalised units, against which each candidate's
  // distance from a slice is measured.
  const auto centre = normalisedToFrame(through, last->lower, last->upper);
  std::vector<PricedPoint> candidates;
  // The candidates are only the points of the surface's own iteration, with each cost taken by
  // index from costs. This needs costs to be at least as long as points.
  for (size_t i = 0; i < last->points.size(); ++i) {
    PricedPoint p;
    p.x = last->points[i];
    p.cost = last->costs[i];
    candidates.push_back(p);
  }
  bool anyExtrapolated = false;
  for (size_t j = 0; j < n; ++j) {
    const double left = panelW * (j % 3), top = 40 + 300 * (j / 3);
    const PlotArea area{left + 80, top + 10, panelW - 105, 230};
    // The axis spans the frame and the design the slice runs through.
    const double lower = last->lower[j], upper = last->upper[j];
    // The axis spans the frame and the design. With frame 15 to 40 and the design at 47, it runs
    // from 15 to 47, and 40 to 47 is shaded as extrapolated.
    const double axisLo = std::min(lower, through[j]);
    const double axisHi = std::max(upper, through[j]);
    const LinearScale x{axisLo, axisHi, area.left, area.right()};
    // The whole slice lies outside the frame when the design does in another variable.
    std::string outsideElsewhere;
    // Every other variable in which the design lies outside the frame is listed. Any entry means
    // the whole slice is outside.
    for (size_t k = 0; k < n; ++k) {
      if (k == j || insideFrame(through[k], last->lower[k], last->upper[k])) continue;
      outsideElsewhere += (outsideElsewhere.empty() ? "" : ", ") + vars[k].name + " " +
                          fixed(through[k], vars[k].decimals);
    }
    // The slice's samples, with the frame's ends among them so that the curve changes
    // from solid to dashed exactly there.
    std::vector<double> along;
    for (int s = 0; s <= kSliceSteps; ++s) along.push_back(axisLo + (axisHi - axisLo) * s / kSliceSteps);
    // A frame end that equals an axis end is already a sample, so only ends strictly inside are
    // added. Sorting then puts them in place among the samples.
    for (double end : {lower, upper}) {
      if (end > axisLo && end < axisHi) along.push_back(end);
    }
    std::sort(along.begin(), along.end());
    Extent costs;
    std::vector<std::pair<double, double>> values;
    for (double a : along) {
      // The point is a copy of the design with only variable j varied, so each value lies on the
      // slice.
      std::vector<double> point = through;
      point[j] = a;
      const double v = surfaceValueAt(coefs, point, last->lower, last->upper);
      values.push_back({a, v});
      costs.add(v);
    }
    struct Near { double x, cost, nearness; std::string text; };
    std::vector<Near> near;
    for (const PricedPoint& p : candidates) {
      const auto z = normalisedToFrame(p.x, last->lower, last->upper);
      double off = 0.0;
      for (size_t k = 0; k < n; ++k) {
        // The distance off the slice is the largest normalised gap over the other variables,
        // ignoring the slice's own variable.
        if (k != j) off = std::max(off, std::fabs(z[k] - centre[k]));
      }
      if (off > kNearSlice) continue;
      near.push_back({p.x[j], p.cost, off, "Priced point " + fixed(p.x[j], vars[j].decimals) +
                                              ", cost " + money(p.cost) + ", off the slice by " +
                                              fixed(off, 2) + " (normalised)"});
      costs.add(p.cost);
    }
    // The best cost is added so the star drawn at it stays within the plot.
    if (feasible) costs.add(d.bestCost);
    const auto [ylo, yhi] = costs.padded(0.08);
    const LinearScale y{ylo, yhi, area.bottom(), area.top};
    svg.axes(area, x, y, vars[j].axisLabel, kCostLabel, 5, 5);
    // The slice outside the frame, shaded: all of it, or the axis beyond the frame's ends.
    auto shade = [&](double from, double to) {
      // Each shaded stretch sets anyExtrapolated, so the legend explains the dash only when one
      // was drawn.
      svg.rect(x(from), area.top, x(to) - x(from), area.height, "#000000", "none", 1, "", 0.08);
      anyExtrapolated = true;
    };
    if (!outsideElsewhere.empty()) {
      shade(axisLo, axisHi);
      svg.text(area.left + area.width / 2, area.top + 14, "wholly outside the fitted frame (" + outsideElsewhere + ")",
               "middle", 10, "bold", 0, "#444444");
    } else {
      if (axisLo < lower) shade(axisLo, lower);
      if (axisHi > upper) shade(upper, axisHi);
    }
    // The curve in runs, solid inside the frame and dashed outside it.
    std::vector<std::pair<double, double>> run;
    bool runInside = false;
    // The curve is cut into runs at each change between inside and outside. Each run is drawn when
    // the next one begins, and the last run after the loop.
    for (size_t s = 0; s < values.size(); ++s) {
      const bool inside = outsideElsewhere.empty() && insideFrame(values[s].first, lower, upper);
      const std::pair<double, double> pixel{x(values[s].first), y(values[s].second)};
      if (!run.empty() && inside != runInside) {
        // A run ends where the next begins, at the frame's end, so the curve stays whole.
        const bool endsHere = runInside;
        // Solid to dashed: the solid run is drawn and the dashed one starts at its last pixel, the
        // frame's end. Dashed to solid: the current pixel, the frame's end, closes the dashed run,
        // and the solid one starts from it.
        if (endsHere) {
          svg.polyline(run, palette::kBlue, 2.2);
          run = {run.back()};
        } else {
          run.push_back(pixel);
          svg.polyline(run, palette::kBlue, 2.2, kExtrapolatedDash);
          run.clear();
        }
      }
      runInside = inside;
      run.push_back(pixel);
    }
    if (runInside) {
      svg.polyline(run, palette::kBlue, 2.2);
    } else {
      svg.polyline(run, palette::kBlue, 2.2, kExtrapolatedDash);
    }
    for (const Near& p : near) {
      // Opacity falls from 1 on the slice to 0.3 at the nearness limit. A point 0.25 off the slice
      // gets 1 - 0.7 * 0.25 / 0.5 = 0.65.
      svg.marker(Marker::Circle, x(p.x), y(p.cost), 9, palette::kOrange, "#333333",
                 1.0 - 0.7 * p.nearness / kNearSlice, p.text);
    }
    // A dashed vertical line at the design's value shows where the slice crosses the other panels.
    svg.line(x(through[j]), area.top, x(through[j]), area.bottom(), palette::kBlack, 1.0, "3 3");
    if (feasible) svg.marker(Marker::Star, x(through[j]), y(d.bestCost), 13, palette::kYellow, "#000000");
  }
  LegendRow legend(svg, 26, 16);
  legend.line(palette::kBlue, 2.2, "", "fitted surface (model)");
  if (anyExtrapolated) legend.line(palette::kBlue, 2.2, kExtrapolatedDash, "model extrapolated, outside the fitted frame (shaded)");
  legend.marker(Marker::Circle, palette::kOrange, "#333333",
                "priced point near the slice (fainter: farther off, up to " + fixed(kNearSlice, 1) + " normalised)");
  if (feasible) legend.marker(Marker::Star, palette::kYellow, "#000000", "best design and its cost", 13);
  return svg.str();
}

// Each iteration's constrained optimum: the surface's prediction against the priced cost.
std::string predictedRealChart(const DesignRecord& d) {
  // Each iteration with a fit gets one column. Its surface prediction and the priced cost are
  // joined by a grey line whose length is the model's error there.
  const auto its = summarised(d);
  SvgCanvas svg(kHalfChart, 330, kChartNames[4],
                "Each iteration's constrained optimum: predicted against real cost");
  Extent costs;
  std::vector<std::pair<const IterationRecord*, double>> rows;
  bool anyOutside = false;
  for (const IterationRecord* it : its) {
    if (it->fits.empty()) continue;
    // The prediction is the last fit of that iteration, read at its optimum within that
    // iteration's own frame.
    const double predicted = surfaceValueAt(it->fits.back().coefs, it->xOpt, it->lower, it->upper);
    rows.push_back({it, predicted});
    costs.add(predicted);
    costs.add(it->fOpt);
    anyOutside = anyOutside || !variablesOutsideRanges(d, it->xOpt).empty();
  }
  // A second legend row, for the ring, takes its height from the plot.
  const double legendHeight = anyOutside ? 18 : 0;
  // When there is a second legend line, the plot moves down by 18 px and loses as much height, so
  // the chart's size stays the same.
  const PlotArea area{80, 40 + legendHeight, kHalfChart - 110, 230 - legendHeight};
  // Predictions close to the real cost still get a scale of some cents, not of millionths.
  if (!costs.empty()) {
    // The minimum span is 2% of the larger magnitude. Costs of 100.00 and 100.01 span 0.01, less
    // than 2.0, so the range is widened to 99.005 to 101.005 around their middle.
    const double minSpan = 0.02 * std::max(std::fabs(costs.lo), std::fabs(costs.hi));
    const double mid = (costs.lo + costs.hi) * 0.5;
    if (costs.hi - costs.lo < minSpan) {
      costs.add(mid - minSpan * 0.5);
      costs.add(mid + minSpan * 0.5);
    }
  }
  const auto [ylo, yhi] = costs.padded(0.12);
  // At least one column, so the scale keeps a span when no iteration has a fit.
  const double count = static_cast<double>(std::max<size_t>(rows.size(), 1));
  const LinearScale x{0.5, count + 0.5, area.left, area.right()};
  const LinearScale y{ylo, yhi, area.bottom(), area.top};
  svg.axes(area, x, y, "Design iteration", kCostLabel, static_cast<int>(count), 5);
  for (size_t r = 0; r < rows.size(); ++r) {
    // Columns are numbered 1 upward in order of the rows, not by iteration number. An iteration
    // without a fit leaves no gap.
    const double px = x(static_cast<double>(r + 1));
    const auto& [it, predicted] = rows[r];
    // An optimum outside the frame its model was fitted on is predicted by extrapolation.
    bool extrapolated = false;
    // A prediction is extrapolated when the optimum lies outside its own iteration's frame. That
    // is a different test from lying outside the design's ranges, which decides the ring.
    for (size_t j = 0; j < it->xOpt.size(); ++j) {
      extrapolated = extrapolated || !insideFrame(it->xOpt[j], it->lower[j], it->upper[j]);
    }
    const std::vector<size_t> outside = variablesOutsideRanges(d, it->xOpt);
    svg.line(px, y(predicted), px, y(it->fOpt), "#777777", 1.5);
    svg.marker(Marker::Square, px - 0.0, y(predicted), 10, "#ffffff", palette::kSkyBlue, 1.0,
               "Iteration " + std::to_string(it->number) + ": predicted " + money(predicted) +
                   (extrapolated ? ", extrapolated: the optimum lies outside the frame the model was fitted on" : ""));
    svg.marker(Marker::Diamond, px, y(it->fOpt), 11, palette::kVermillion, "#ffffff", 1.0,
               "Iteration " + std::to_string(it->number) + ": real " + money(it->fOpt) +
                   (outside.empty() ? "" : "; priced outside the design's ranges"));
    if (!outside.empty()) outsideRangesRing(svg, px, y(it->fOpt), 11);
    svg.text(px + 10, y(it->fOpt) + 4, money(it->fOpt), "start", 10);
    svg.text(px + 10, y(predicted) + 4, money(predicted) + (extrapolated ? " (extrapolated)" : ""), "start", 10,
             "normal", 0, "#2a6f97");
  }
  // This message takes the place of the markers, but the axes and legend are still drawn.
  if (rows.empty()) svg.text(area.left + area.width / 2, area.top + 60, "No iteration reached its optimum.", "middle", 12);
  LegendRow legend(svg, 90, 20);
  legend.marker(Marker::Square, "#ffffff", palette::kSkyBlue, "predicted by the fitted surface", 10);
  legend.marker(Marker::Diamond, palette::kVermillion, "#ffffff", "real (priced) cost", 11);
  if (anyOutside) LegendRow(svg, 90, 38).ring("priced outside the design's ranges");
  return svg.str();
}

// Both cells are escaped, so names and values can hold characters that are special in HTML.
std::string row(const std::string& head, const std::string& value) {
  return "<tr><th>" + xmlEscaped(head) + "</th><td>" + xmlEscaped(value) + "</td></tr>\n";
}

// The iteration count, and for a log cut short inside an iteration, what of it the
// log holds and which iterations the charts draw.
std::string iterationsText(const DesignRecord& d) {
  // Without points from the journal this is the log's count of iterations. Points from the journal
  // give precedence to what they show.
  std::string text = std::to_string(d.iterations.size());
  int inProgress = 0;
  int number = 0;
  for (const PricedPoint& p : d.priced) {
    if (p.kind != PointKind::InProgress) continue;
    ++inProgress;
    // The number is taken from the last point from the journal, the iteration the run is in.
    number = p.iteration;
  }
  if (inProgress > 0) {
    // The session journal holds what the log does not yet.
    const size_t drawn = summarised(d).size();
    // Example: the log holds 2 iterations, both summarised, and the journal 3 points of iteration
    // 3. This gives "3 (iteration 3 in progress: ... its 3 points ... ; iterations 1 to 2 from the
    // log)".
    return std::to_string(std::max<size_t>(d.iterations.size(), static_cast<size_t>(number))) +
           " (iteration " + std::to_string(number) + " in progress: the log has not summarised it; its " +
           std::to_string(inProgress) + (inProgress == 1 ? " point" : " points") +
           " priced so far are drawn from the session journal, marked in progress" +
           (drawn == 0 ? "" : "; iterations 1 to " + std::to_string(drawn) + " from the log") + ")";
  }
  // An iteration the log cut short is explained only when the journal adds nothing. Otherwise the
  // branch above has returned already.
  const IterationRecord* cutShort = unsummarisedIteration(d);
  if (cutShort == nullptr) return text;
  const std::string k = std::to_string(cutShort->number);
  const size_t drawn = summarised(d).size();
  text += " (the log ends inside iteration " + k + ", before its summary: ";
  if (drawn == 0) {
    text += "no iteration is drawn in full";
  } else if (drawn == 1) {
    text += "the charts draw iteration 1";
  } else {
    text += "the charts draw iterations 1 to " + std::to_string(drawn);
  }
  if (cutShort->added.empty()) {
    text += "; the points iteration " + k + " priced are not in the log)";
  } else {
    text += ", and of iteration " + k + " only the " + std::to_string(cutShort->added.size()) +
            " points its refinement cycles added; its samples are not in the log)";
  }
  return text;
}

// current is true when this design is the one the run's journal says it is at. That is worded as
// in progress rather than interrupted.
std::string summaryTable(const DesignRecord& d, const std::vector<VariableInfo>& vars, bool current) {
  std::string t = "<table class=\"summary\">\n";
  if (current) {
    t += row("Run", "in progress: the session journal holds no end of this run (a run stopped early goes on "
                    "with designopt --resume)");
  } else if (!d.closed) {
    t += row("Run", "interrupted: the log ends before the closing block (best design not recorded)");
  }
  if (d.closed) {
    t += row("Feasible design found", d.feasibleFound ? "yes" : "no");
    if (d.feasibleFound) {
      for (size_t j = 0; j < vars.size(); ++j) {
        std::string value = fixed(d.bestDesign[j], vars[j].decimals);
        // A best design outside the problem's ranges is shown with those ranges beside it.
        if (d.bestDesign[j] < d.lower[j] || d.bestDesign[j] > d.upper[j]) {
          value += " (outside the design's range " + fixed(d.lower[j], vars[j].decimals) + " to " +
                   fixed(d.upper[j], vars[j].decimals) + ")";
        }
        t += row("Best " + vars[j].axisLabel, value);
      }
      t += row("Best cost", money(d.bestCost));
    }
    t += row("Evaluations in all", std::to_string(d.evaluations));
    // Without a feasible design the log's count names no optimum.
    if (d.feasibleFound) t += row("Evaluations to the optimum", std::to_string(d.evaluationsToOptimum));
  }
  int added = 0, inProgress = 0;
  for (const PricedPoint& p : d.priced) {
    // Each comparison adds 1 when true and 0 when false.
    added += p.kind == PointKind::Added;
    inProgress += p.kind == PointKind::InProgress;
  }
  t += row("Design iterations", iterationsText(d));
  if (inProgress == 0) {
    t += row("Priced points in the log", std::to_string(d.priced.size()) + " (" + std::to_string(added) +
                                              " added by refinement cycles)");
  } else {
    t += row("Priced points", std::to_string(d.priced.size()) + " (" + std::to_string(added) +
                                  " added by refinement cycles, " + std::to_string(inProgress) +
                                  " in progress from the session journal)");
  }
  std::string outside;
  for (const PricedPoint& p : d.priced) {
    if (p.outsideRanges.empty()) continue;
    outside += std::string(outside.empty() ? "" : "; ") + "point " + std::to_string(p.number) + " (" +
               kindLabel(p.kind) + " of iteration " + std::to_string(p.iteration) +
               "): " + outsideRangesText(d, p.outsideRanges, p.x, vars);
  }
  if (!outside.empty()) t += row("Priced outside the design's ranges", outside);
  std::string levels;
  // Cut levels are listed only for summarised iterations, numbered by iteration, with a mark where
  // the concave model was ignored.
  for (const IterationRecord& it : d.iterations) {
    if (!it.hasSummary) continue;
    if (!levels.empty()) levels += "; ";
    levels += std::to_string(it.number) + ": " + fixed(it.cutLevel, 4) +
              (it.ignoredConcavity ? " (concave model ignored)" : "");
  }
  if (!levels.empty()) t += row("Last cut level per iteration", levels);
  std::string ranges;
  for (size_t j = 0; j < vars.size(); ++j) {
    if (j > 0) ranges += "; ";
    ranges += vars[j].name + " " + fixed(d.lower[j], vars[j].decimals) + " to " +
              fixed(d.upper[j], vars[j].decimals);
  }
  t += row("Ranges of the problem", ranges);
  return t + "</table>\n";
}

// The SVG is inserted as markup and only the caption is escaped. wide picks the CSS class that
// takes a whole row rather than half of one.
std::string figure(const std::string& svg, const std::string& question, bool wide) {
  return std::string("<figure class=\"") + (wide ? "wide" : "half") + "\">\n" + svg +
         "<figcaption>" + xmlEscaped(question) + "</figcaption>\n</figure>\n";
}

// The classes here are those the page writes: summary, charts, wide and half figures, run-state,
// cut and cutlist. The print rule keeps a figure from being split across pages.
const char* kStyle = R"(body{font-family:"DejaVu Sans","Liberation Sans",Arial,Helvetica,sans-serif;color:#222;margin:24px auto;max-width:1200px;padding:0 10px;background:#fafafa}
h1{font-size:24px;margin:0 0 4px}h2{font-size:20px;margin:28px 0 8px;border-bottom:2px solid #0072B2;padding-bottom:4px}
p.source{color:#555;margin:0 0 12px}
table.summary{border-collapse:collapse;margin:8px 0 14px;font-size:14px;background:#fff}
table.summary th{text-align:left;font-weight:600;padding:3px 14px 3px 8px;border-bottom:1px solid #ddd;background:#f0f4f8}
table.summary td{padding:3px 8px;border-bottom:1px solid #ddd}
.charts{display:flex;flex-wrap:wrap;gap:10px 20px;align-items:flex-start}
figure{margin:0;background:#fff;border:1px solid #ddd;padding:6px;box-sizing:border-box}
figure.wide{flex:0 0 100%}figure.half{flex:0 0 calc(50% - 10px)}
figcaption{font-size:13px;color:#333;padding:4px 6px 2px;max-width:1160px}
svg{display:block;max-width:100%;height:auto}
.run-state{border-left:6px solid #CC79A7;background:#fff;padding:6px 12px;margin:8px 0 14px;font-size:15px}
.run-state p{margin:4px 0}.run-state p.watch{color:#555;font-size:13px}
div.cut{border:2px solid #CC79A7;background:#fff;padding:4px 12px 12px;margin:6px 0 16px}
div.cut h3{font-size:18px;margin:8px 0 4px;color:#7a2e5c}div.cut p{margin:4px 0 10px;font-size:14px}
table.cutlist{border-collapse:collapse;font-size:13px;margin-top:10px}
table.cutlist th,table.cutlist td{text-align:left;padding:2px 10px;border-bottom:1px solid #ddd}
table.cutlist td:first-child,table.cutlist td:nth-child(2){text-align:right;font-variant-numeric:tabular-nums}
@media print{body{background:#fff}figure{break-inside:avoid}}
)";

// Seconds between two reloads of a watched page.
constexpr int kReloadSeconds = 2;

// The state of the run as the session journal tells it, at the top of the page: what
// the run is at, and for a watched page when it was written and whether it reloads.
std::string runStateBlock(const RunLogRecord& record, const PageOptions& options) {
  const RunProgress* progress = options.progress;
  // Returns empty only for a page without a journal's progress and without a watch line. A watched
  // page always gets the block, even when it is log-only.
  if (progress == nullptr && options.watchLine.empty()) return "";
  std::string state = "log-only";
  std::string text = "No session journal of this run was read: the page shows what the log holds.";
  int points = 0;
  int design = 0;
  if (progress != nullptr && progress->fromJournal) {
    // A negative currentDesign means the run has priced nothing of this log yet. A non-negative
    // one must index record.designs.
    const DesignRecord* d = progress->currentDesign >= 0
                                ? &record.designs[static_cast<size_t>(progress->currentDesign)]
                                : nullptr;
    design = progress->currentDesign + 1;
    if (d != nullptr) points = static_cast<int>(d->priced.size());
    const std::string where = "design " + std::to_string(design) + ", iteration " +
                              std::to_string(progress->currentIteration);
    // The first case that holds wins, in this order: finished, running in another log, starting,
    // waiting at a cut list, pricing, then working.
    if (progress->finished) {
      state = "finished";
      text = "The run has finished: its session journal says it ended normally.";
    } else if (!progress->elsewhere.empty()) {
      state = "elsewhere";
      text = "The run goes on in the run log " + progress->elsewhere + ": draw or watch that one.";
    } else if (d == nullptr) {
      state = "starting";
      text = "The run goes on: it has not priced a design of this log yet.";
    } else if (progress->atCutList) {
      state = "cut-list";
      text = "The run waits at the cut list of " + where + ": the levels on offer are shown below.";
    } else if (progress->pricing) {
      state = "pricing";
      const auto vars = variableInfo(d->n);
      // The evaluation shown is the one after the points priced so far. With 4 priced it reads
      // "Evaluation 5".
      text = "Evaluation " + std::to_string(points + 1) + " of " + where +
             " is being priced (the workbook, then the designer's Enter):";
      for (size_t j = 0; j < progress->pricingX.size() && j < vars.size(); ++j) {
        text += (j > 0 ? ", " : " ") + vars[j].name + " " + fixed(progress->pricingX[j], vars[j].decimals);
      }
      text += ". " + std::to_string(points) + " points priced so far.";
    } else {
      state = "working";
      text = "The run goes on at " + where + ": " + std::to_string(points) + " points priced so far.";
    }
  }
  // The data attributes give the state, design and point count in a form a script can read. design
  // is 0 when no journal was read.
  std::string block = "<div class=\"run-state\" data-state=\"" + state + "\" data-design=\"" +
                      std::to_string(design) + "\" data-points=\"" + std::to_string(points) + "\"";
  if (progress != nullptr) {
    block += " data-iteration=\"" + std::to_string(progress->currentIteration) + "\" data-journal-bytes=\"" +
             std::to_string(progress->journalBytes) + "\"";
  }
  // The cut-list state adds a link to the element with id cut-list on the same page.
  block += ">\n<p>" + xmlEscaped(text) + (state == "cut-list" ? " <a href=\"#cut-list\">Go to the cut list</a>" : "") +
           "</p>\n";
  if (!options.watchLine.empty()) block += "<p class=\"watch\">" + xmlEscaped(options.watchLine) + "</p>\n";
  return block + "</div>\n";
}

}  // namespace

// Designs are drawn in the order of the log. Only the design the run is at gets its progress, and
// with it the cut list panel and the in-progress marks.
std::string reportPage(const RunLogRecord& record, const std::string& logName, const PageOptions& options) {
  // A watched page reloads itself while the run goes on; a browser without scripts
  // takes the refresh instead.
  const std::string reload =
      options.reloads ? "<script>setTimeout(function () { location.reload(); }, " +
                            std::to_string(kReloadSeconds * 1000) +
                            ");</script>\n<noscript><meta http-equiv=\"refresh\" content=\"" +
                            std::to_string(kReloadSeconds) + "\"/></noscript>\n"
                      : "";
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n" + reload +
      "<title>designopt run report: " + xmlEscaped(logName) + "</title>\n<style>\n" + kStyle +
      "</style>\n</head>\n<body>\n";
  // The journal's name is given only when the progress came from a journal.
  page += "<h1>designopt run report</h1>\n<p class=\"source\">Run log " + xmlEscaped(logName) + ": " +
          std::to_string(record.designs.size()) + (record.designs.size() == 1 ? " design" : " designs") +
          (options.progress != nullptr && options.progress->fromJournal
               ? "; session journal " + xmlEscaped(options.progress->journalName)
               : std::string()) +
          ".</p>\n";
  page += runStateBlock(record, options);
  for (size_t k = 0; k < record.designs.size(); ++k) {
    const DesignRecord& d = record.designs[k];
    // The variable names and decimals depend only on the design's count of variables.
    const auto vars = variableInfo(d.n);
    const std::string id = std::to_string(k + 1);
    // current stays null for every design but the run's current one, so a finished or other design
    // is drawn from the log alone.
    const RunProgress* current =
        options.progress != nullptr && options.progress->currentDesign == static_cast<int>(k) ? options.progress
                                                                                               : nullptr;
    page += "<section class=\"design\" id=\"design-" + id + "\" data-design=\"" + id + "\" data-points=\"" +
            std::to_string(d.priced.size()) + "\">\n";
    page += "<h2>Design " + id + (current != nullptr ? " (in progress)" : d.closed ? "" : " (interrupted)") +
            " <small>from line " + std::to_string(d.line) + " of the log</small></h2>\n";
    // The cut list panel comes before the summary table, at the top of the design's section.
    if (current != nullptr && current->atCutList) page += cutListPanel(d, static_cast<int>(k) + 1, *current);
    page += summaryTable(d, vars, current != nullptr);
    std::string surfaceNote;
    // The surface chart is built before the figures because it fills surfaceNote, which the last
    // figure's caption needs.
    const std::string surface = fittedSurfaceChart(d, vars, surfaceNote);
    page += "<div class=\"charts\">\n";
    page += figure(costHistoryChart(d, vars, current),
                   std::string("How did the cost go, evaluation by evaluation? Every priced point in "
                               "pricing order, iterations shaded; ") +
                       (d.closed && d.feasibleFound
                            ? "the black line is the best feasible cost from the evaluation at which "
                              "designopt took that design as its best, at the end of an iteration (the "
                              "log records the best design only at the end of the run)."
                            : d.closed ? "no feasible design was found: every point is drawn open "
                                         "and none is marked best."
                                       : current != nullptr
                                             ? "the run goes on: its best design is recorded at its end, so "
                                               "no point is drawn open or marked best yet."
                                             : "the run was interrupted before its best design was recorded, "
                                               "so no point is drawn open or marked best.") +
                       (current != nullptr && current->atCutList
                            ? " The numbers are those of the cut list the run waits at; the dashed line is the "
                              "fitted surface's minimum, the list's last entry."
                            : "") +
                       (anyOutsideRanges(d) ? " A ring marks a point priced outside the design's ranges." : ""),
                   true);
    page += figure(designSpaceChart(d, vars, current),
                   "Where did the cuts take the design space? For each variable, the frame of every "
                   "iteration's model (the ranges after the previous cut) with the points held in it.",
                   false);
    page += figure(predictedRealChart(d),
                   "Did the surface predict the optimum's cost? Each iteration's constrained optimum, "
                   "the fitted surface's value against the priced cost: a long line means the model "
                   "is not yet to be trusted there.",
                   false);
    page += figure(pairPlanesChart(d, vars, current),
                   "Where in the space are the cheap designs? Every priced point in the plane of each "
                   "pair of variables, coloured by cost, with each iteration's frame.",
                   true);
    page += figure(surface,
                   "How does the cost change along each variable near the chosen design? " + surfaceNote,
                   true);
    page += "</div>\n</section>\n";
  }
  return page + "</body>\n</html>\n";
}

// The CSV has one column per variable, up to the largest count of variables in any design. A
// design with fewer variables leaves its extra cells empty.
std::string pointsTable(const RunLogRecord& record) {
  int maxN = 0;
  for (const DesignRecord& d : record.designs) maxN = std::max(maxN, d.n);
  std::vector<std::string> variableColumns;
  // Only for three variables are the columns named. Any other count gets x1, x2 and so on.
  if (maxN == 3) {
    variableColumns = {"length_in", "tolerance", "tc_degF"};
  } else {
    for (int j = 1; j <= maxN; ++j) variableColumns.push_back("x" + std::to_string(j));
  }
  std::string out = "design,iteration,point";
  for (const std::string& column : variableColumns) out += "," + column;
  out += ",cost_usd,kind,feasibility,outside_ranges\n";
  for (size_t k = 0; k < record.designs.size(); ++k) {
    for (const PricedPoint& p : record.designs[k].priced) {
      out += std::to_string(k + 1) + "," + std::to_string(p.iteration) + "," + std::to_string(p.number);
      for (int j = 0; j < maxN; ++j) {
        out += ",";
        // Coordinates take 6 decimals. A missing coordinate leaves the cell empty but keeps the
        // comma, so each row has the header's number of columns.
        if (static_cast<size_t>(j) < p.x.size()) out += fixed(p.x[static_cast<size_t>(j)], 6);
      }
      out += "," + fixed(p.cost, 6) + "," + pointKindName(p.kind) + "," + feasibilityName(p.feasibility) + ",";
      // The columns of the variables outside the design's ranges, joined by spaces.
      for (size_t m = 0; m < p.outsideRanges.size(); ++m) {
        // Each variable index is looked up in variableColumns, so it must be below maxN. Several
        // names are joined by spaces, so the field holds no commas.
        out += (m > 0 ? " " : "") + variableColumns[p.outsideRanges[m]];
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace designopt
