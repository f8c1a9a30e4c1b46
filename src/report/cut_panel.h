// The part of the current design's section that helps choose a cut while the run waits
// at the cut list: the levels on offer, numbered as the console lists them under "The
// sorted funcValues are:", with what each would keep of every variable's range, the
// fitted surface the cut works on, and the priced points the levels come from.
//
// Everything comes from the journal's "cut-list" record (the frame, the fitted model
// with its exact coefficients, the model minimum and the sorted values) and its priced
// designs, so the page shows the very numbers the console shows, in the same order.
#pragma once

#include <string>
#include <vector>

#include "report/run_journal.h"
#include "report/run_log_reader.h"

namespace designopt {

// The stretch of one variable, in the model's normalised frame [-1, 1], where the
// surface lies at or below a level somewhere in the frame: what a cut at that level
// keeps of the variable's range, for a surface that rises away from its minimum.
struct KeptStretch {
  bool any = false;  // false: the surface lies above the level everywhere in the frame
  double lower = 0.0, upper = 0.0;
};

// For each variable i: along every line parallel to x_i through a grid of the other
// coordinates over [-1, 1], the part of [-1, 1] where the quadratic model (`coefs`, the
// QuadModel layout) is at or below `level`, solved exactly along the line; the
// stretch is the smallest and largest x_i found. The grid has `gridPoints` values per
// other coordinate, ends included.
std::vector<KeptStretch> keptStretches(const std::vector<double>& coefs, int n, double level,
                                       int gridPoints = 61);

// The panel, for the design `d` (number `designNumber` on the page) at the cut list
// the progress holds.
std::string cutListPanel(const DesignRecord& d, int designNumber, const RunProgress& progress);

}  // namespace designopt
