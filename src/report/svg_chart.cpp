// SVG text for the report's charts.
#include "report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace designopt {

namespace {

// Cost scale stops, dark blue to yellow, near-even in lightness (the viridis family).
constexpr double kCostStops[][3] = {
    {68, 1, 84},    {72, 40, 120},  {62, 74, 137},  {49, 104, 142}, {38, 130, 142},
    {31, 158, 137}, {53, 183, 121}, {110, 206, 88}, {181, 222, 43}, {253, 231, 37},
};
// Ten stops of red, green and blue in 0 to 255; costColour blends two neighbouring stops, so the
// count sets both the last index and the number of gaps.
constexpr int kCostStopCount = sizeof kCostStops / sizeof kCostStops[0];

constexpr double kPi = 3.14159265358979323846;

std::string attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + value + "\"";
}

std::string num(double v) { return fixed(v, 2); }

// Splits the span into about `wanted` parts, then rounds each part to 1, 2, 5 or 10 times its
// power of ten. For example, span 37 with 6 wanted gives raw 6.17, power 1 and f 6.17, so the step
// is 5. A `wanted` of zero or less counts as 1. Callers pass only a positive finite span.
double niceStep(double span, int wanted) {
  const double raw = span / std::max(1, wanted);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / power;
  const double nice = f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0;
  return nice * power;
}

}  // namespace

const char* palette::iterationColour(int iteration) {
  static const char* const kCycle[] = {kBlue, kOrange, kBluishGreen, kReddishPurple,
                                       kSkyBlue, kVermillion, kBlack};
  // Iterations of 1 or less take the first colour. The cycle repeats every seven, so iteration 8
  // is blue again; yellow is not in it.
  return kCycle[(std::max(iteration, 1) - 1) % 7];
}

std::string costColour(double t) {
  // NaN fails the comparison and becomes 0, the dark end.
  if (!(t >= 0.0)) t = 0.0;
  if (t > 1.0) t = 1.0;
  // The index is held at 8 so that t = 1 blends stop 8 into stop 9 with f = 1, never reading past
  // the table. For example, t = 0.5 gives pos 4.5, i = 4 and f = 0.5: halfway from {38,130,142} to
  // {31,158,137}, which rounds to 35, 144 and 140, giving "#23908c".
  const double pos = t * (kCostStopCount - 1);
  const int i = std::min(static_cast<int>(pos), kCostStopCount - 2);
  const double f = pos - i;
  char out[8];
  int rgb[3];
  for (int c = 0; c < 3; ++c) {
    rgb[c] = static_cast<int>(std::lround(kCostStops[i][c] + (kCostStops[i + 1][c] - kCostStops[i][c]) * f));
  }
  std::snprintf(out, sizeof out, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return out;
}

// Only the five special characters change; every other byte, UTF-8 included, is copied as it is.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string fixed(double value, int decimals) {
  // Non-finite values are written as words, so no platform's printf spelling reaches the page.
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 12), value);
  std::string s = buf;
  // A negative value that rounds to zero, such as -0.001 at 2 decimals giving "-0.00", loses its
  // sign. The check requires that nothing but '-', '0' and '.' appears, so "-0.01" keeps its sign.
  if (s == "-0" || (s.rfind("-0.", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos)) {
    s.erase(0, 1);
  }
  return s;
}

double LinearScale::operator()(double v) const {
  // An empty data interval maps every value to the middle of the pixel interval, avoiding a
  // division by zero.
  if (d1 == d0) return (r0 + r1) * 0.5;
  // Values outside the data interval are extrapolated, not clamped.
  return r0 + (v - d0) / (d1 - d0) * (r1 - r0);
}

std::vector<double> LinearScale::ticks(int wanted) const {
  std::vector<double> out;
  const double lo = std::min(d0, d1), hi = std::max(d0, d1);
  // Equal ends, NaN or an infinite span give no ticks.
  if (!(hi > lo) || !std::isfinite(hi - lo)) return out;
  const double step = niceStep(hi - lo, wanted);
  // Ticks run from the first multiple of the step at or above lo to the last at or below hi. The
  // 1e-9 tolerances keep ends that are exact multiples despite rounding, and each value is k times
  // the step, so error does not build up. For example, 0 to 37 with 6 wanted gives 0, 5, and so on
  // up to 35.
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1.0) {
    out.push_back(k * step);
  }
  return out;
}

int LinearScale::tickDecimals(int wanted) const {
  const double lo = std::min(d0, d1), hi = std::max(d0, d1);
  if (!(hi > lo) || !std::isfinite(hi - lo)) return 2;
  const double step = niceStep(hi - lo, wanted);
  // The decimals are the ceiling of minus log10 of the step, at least 0: a step of 5 gives 0, 0.2
  // gives 1 and 0.05 gives 2.
  return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

std::pair<double, double> paddedExtent(double lo, double hi, double margin) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0.0, 1.0};
  if (hi < lo) std::swap(lo, hi);
  double span = hi - lo;
  // A zero span becomes a tenth of |lo|, or 1e-6 near zero. For example, lo = hi = 50 with margin
  // 0.05 gives 49.75 to 50.25.
  if (span <= 0.0) span = std::max(std::fabs(lo) * 0.1, 1e-6);
  return {lo - span * margin, hi + span * margin};
}

SvgCanvas::SvgCanvas(double width, double height, const std::string& chartName,
                     const std::string& title)
    : width_(width), height_(height), name_(chartName), title_(title) {}

void SvgCanvas::line(double x1, double y1, double x2, double y2, const std::string& stroke,
                     double strokeWidth, const std::string& dash) {
  body_ += "<line" + attr("x1", num(x1)) + attr("y1", num(y1)) + attr("x2", num(x2)) +
           attr("y2", num(y2)) + attr("stroke", stroke) + attr("stroke-width", num(strokeWidth));
  if (!dash.empty()) body_ += attr("stroke-dasharray", dash);
  body_ += "/>\n";
}

void SvgCanvas::rect(double x, double y, double w, double h, const std::string& fill,
                     const std::string& stroke, double strokeWidth, const std::string& dash,
                     double fillOpacity) {
  // Negative sizes are written as 0, since SVG does not accept a negative width or height.
  body_ += "<rect" + attr("x", num(x)) + attr("y", num(y)) + attr("width", num(std::max(w, 0.0))) +
           attr("height", num(std::max(h, 0.0))) + attr("fill", fill) + attr("stroke", stroke) +
           attr("stroke-width", num(strokeWidth));
  if (fillOpacity < 1.0) body_ += attr("fill-opacity", num(fillOpacity));
  if (!dash.empty()) body_ += attr("stroke-dasharray", dash);
  body_ += "/>\n";
}

void SvgCanvas::polyline(const std::vector<std::pair<double, double>>& pts,
                         const std::string& stroke, double strokeWidth, const std::string& dash) {
  // With fewer than two points nothing is drawn. This also keeps the list non-empty before
  // pop_back removes the trailing space.
  if (pts.size() < 2) return;
  std::string list;
  for (const auto& p : pts) list += num(p.first) + "," + num(p.second) + " ";
  list.pop_back();
  body_ += "<polyline" + attr("points", list) + attr("fill", "none") + attr("stroke", stroke) +
           attr("stroke-width", num(strokeWidth)) + attr("stroke-linejoin", "round");
  if (!dash.empty()) body_ += attr("stroke-dasharray", dash);
  body_ += "/>\n";
}

void SvgCanvas::circle(double cx, double cy, double r, const std::string& fill,
                       const std::string& stroke, double strokeWidth) {
  body_ += "<circle" + attr("cx", num(cx)) + attr("cy", num(cy)) + attr("r", num(r)) + attr("fill", fill) +
           attr("stroke", stroke) + attr("stroke-width", num(strokeWidth)) + "/>\n";
}

void SvgCanvas::marker(Marker shape, double x, double y, double size, const std::string& fill,
                       const std::string& stroke, double opacity, const std::string& tooltip) {
  // A marker at a non-finite position is left out whole.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // `size` is the marker's full width; shapes are built from its half.
  const double r = size * 0.5;
  std::string common = attr("fill", fill) + attr("stroke", stroke) + attr("stroke-width", "1");
  if (opacity < 1.0) common += attr("opacity", num(opacity));
  std::string open;
  auto polygon = [&](const std::vector<std::pair<double, double>>& pts) {
    std::string list;
    for (const auto& p : pts) list += num(x + p.first) + "," + num(y + p.second) + " ";
    list.pop_back();
    return "<polygon" + attr("points", list) + common;
  };
  switch (shape) {
    case Marker::Circle:
      open = "<circle" + attr("cx", num(x)) + attr("cy", num(y)) + attr("r", num(r)) + common;
      break;
    case Marker::Square:
      open = "<rect" + attr("x", num(x - r)) + attr("y", num(y - r)) + attr("width", num(size)) +
             attr("height", num(size)) + common;
      break;
    case Marker::Triangle:
      // Vertices are offsets from the centre (x, y), and SVG's y grows downward, so the negative
      // offset is the top.
      open = polygon({{0, -r * 1.15}, {r * 1.05, r * 0.75}, {-r * 1.05, r * 0.75}});
      break;
    case Marker::Diamond:
      open = polygon({{0, -r * 1.25}, {r, 0}, {0, r * 1.25}, {-r, 0}});
      break;
    case Marker::Star: {
      std::vector<std::pair<double, double>> pts;
      // Ten points, 36 degrees apart from straight up, alternate between outer radius 1.4r and
      // inner radius 0.6r.
      for (int k = 0; k < 10; ++k) {
        const double a = -kPi / 2 + k * kPi / 5;
        const double rr = (k % 2 == 0) ? r * 1.4 : r * 0.6;
        pts.push_back({rr * std::cos(a), rr * std::sin(a)});
      }
      open = polygon(pts);
      break;
    }
  }
  if (tooltip.empty()) {
    body_ += open + "/>\n";
  } else {
    // The tag name lies between '<' and the first space, such as "polygon"; the element is then
    // closed after a title child, which browsers show on hover.
    const std::string tag = open.substr(1, open.find(' ') - 1);
    body_ += open + "><title>" + xmlEscaped(tooltip) + "</title></" + tag + ">\n";
  }
}

void SvgCanvas::text(double x, double y, const std::string& content, const std::string& anchor,
                     double size, const std::string& weight, double rotate,
                     const std::string& fill) {
  body_ += "<text" + attr("x", num(x)) + attr("y", num(y)) + attr("font-size", num(size)) +
           attr("text-anchor", anchor) + attr("fill", fill);
  if (weight != "normal") body_ += attr("font-weight", weight);
  // The rotation turns about the text's own anchor point.
  if (rotate != 0.0) {
    body_ += attr("transform", "rotate(" + num(rotate) + " " + num(x) + " " + num(y) + ")");
  }
  body_ += ">" + xmlEscaped(content) + "</text>\n";
}

void SvgCanvas::axes(const PlotArea& a, const LinearScale& x, const LinearScale& y,
                     const std::string& xLabel, const std::string& yLabel, int xTicks,
                     int yTicks) {
  // The white frame is drawn first, so the grid lines and ticks added after it lie on top.
  rect(a.left, a.top, a.width, a.height, "#ffffff", "#888888", 1.0);
  // Decimals come from the same wanted count as the ticks, so labels print each step distinctly.
  const int xd = x.tickDecimals(xTicks), yd = y.tickDecimals(yTicks);
  for (double t : x.ticks(xTicks)) {
    const double px = x(t);
    line(px, a.top, px, a.bottom(), "#e4e4e4", 1.0);
    line(px, a.bottom(), px, a.bottom() + 4, "#555555", 1.0);
    text(px, a.bottom() + 16, fixed(t, xd), "middle", 11);
  }
  // A yTicks of zero or less draws no y grid or tick values, while x ticks are always drawn.
  for (double t : yTicks > 0 ? y.ticks(yTicks) : std::vector<double>{}) {
    const double py = y(t);
    line(a.left, py, a.right(), py, "#e4e4e4", 1.0);
    line(a.left - 4, py, a.left, py, "#555555", 1.0);
    text(a.left - 6, py + 4, fixed(t, yd), "end", 11);
  }
  text(a.left + a.width * 0.5, a.bottom() + 34, xLabel, "middle", 12, "bold");
  if (!yLabel.empty()) {
    // The y label sits 52 pixels left of the area, rotated -90 degrees to read upward.
    const double lx = a.left - 52, ly = a.top + a.height * 0.5;
    text(lx, ly, yLabel, "middle", 12, "bold", -90.0);
  }
}

void SvgCanvas::colourBar(double x, double y, double width, double lo, double hi,
                          const std::string& label) {
  const int steps = 40;
  for (int i = 0; i < steps; ++i) {
    // Each of the 40 strips takes the colour at its centre. The 0.6 pixel overlap covers hairline
    // gaps between neighbours.
    rect(x + width * i / steps, y, width / steps + 0.6, 10, costColour((i + 0.5) / steps));
  }
  rect(x, y, width, 10, "none", "#888888", 1.0);
  // Ticks are placed by a scale from lo to hi across the bar's own pixels.
  LinearScale s{lo, hi, x, x + width};
  const int d = s.tickDecimals(4);
  for (double t : s.ticks(4)) {
    line(s(t), y + 10, s(t), y + 14, "#555555");
    text(s(t), y + 25, fixed(t, d), "middle", 10);
  }
  text(x - 8, y + 9, label, "end", 11, "bold");
}

std::string SvgCanvas::str() const {
  // Elements appear in the order they were drawn, so later calls paint over earlier ones.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\"" + attr("width", num(width_)) +
         attr("height", num(height_)) +
         attr("viewBox", "0 0 " + num(width_) + " " + num(height_)) + attr("role", "img") +
         attr("data-chart", name_) + attr("aria-label", xmlEscaped(title_)) +
         " font-family=\"DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif\">\n<title>" +
         xmlEscaped(title_) + "</title>\n" + body_ + "</svg>\n";
}

}  // namespace designopt
