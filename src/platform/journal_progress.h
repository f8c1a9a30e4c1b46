// The optimiser's progress as the session journal records it, beside what the run reads:
// each design it prices ("design") and each cut list it offers ("cut-list"). Together
// with the costs, these let a reader of the journal (the run report, while the run goes
// on) place every priced point and show the cut levels on offer before the run log
// holds them: the log gets an iteration's samples only in its summary.
//
//   design 47.5 0x1.7cp+5 0.0065 0x1.a9fbe76c8b439p-8 71 0x1.1cp+6
//        the variables of the design about to be priced, in the optimiser's own units,
//        each "%.17g" then its exact bits ("%a"); written once per pricing, before the
//        workbook prices it, so the cost records that follow are its outcome
//   cut-list 3 10 <frame> <coefficients> <model minimum> <sorted values>
//        the list "The sorted funcValues are:" as the cut offers it, written before the
//        designer's choice: the variable count n and the count np of observed values,
//        then, each as "%.17g %a", the frame the model was fitted on (lower and upper
//        bound of each variable in turn, own units), the (n + 1)(n + 2) / 2 fitted
//        coefficients, the model minimum (list number np + 1) and the np observed
//        values in list order (numbers 1 to np)
//
// A resumed run takes these records like every other: one that differs from what the
// replayed run computes is a replay that left the journal's path.
#pragma once

#include <string>
#include <vector>

namespace designopt {

// The text of a "design" record, and back; false when the text is not one.
std::string designRecordText(const std::vector<double>& x);
bool parseDesignRecord(const std::string& text, std::vector<double>& x);

// One cut list as offered at the console.
struct CutList {
  int n = 0;                          // variables
  std::vector<double> lower, upper;   // the frame the model was fitted on, own units
  std::vector<double> coefs;          // the fitted model, (n + 1)(n + 2) / 2 coefficients
  double modelMin = 0.0;              // list number np + 1
  std::vector<double> values;         // the observed values ascending: numbers 1 to np
};

// The text of a "cut-list" record, and back; false when the text is not one.
std::string cutListRecordText(const CutList& list);
bool parseCutListRecord(const std::string& text, CutList& list);

// The design about to be priced: recorded, or, in a replay, checked against the
// journal's record (a design that differs ends the run as a replay that left the
// journal's path). Nothing without a journal.
void journalPricedDesign(const std::vector<double>& x);

// The cut list about to be offered, recorded or checked alike.
void journalCutList(const CutList& list);

// Whether the journal takes progress records now (recording or replaying): lets a
// caller skip gathering a record that nobody would take.
bool journalTakesProgress();

}  // namespace designopt
