// The session journal as the run report reads it: which run logs the run opened and
// what it wrote to them, each design it priced with its cost, the cut lists it offered,
// and whether it finished. The run log holds an iteration's samples only in its
// summary, so while an iteration goes on (or after a run stopped in it) the journal is
// where its priced points are.
//
// The report only reads the journal: it takes no lock and writes nothing beside it. A
// journal read while designopt appends to it may end in a record written in part;
// that line is dropped, as a resume drops it.
//
// A journal belongs to the same run as a log when one of its "log-open" records names
// the log's file name (the folder is not compared) and the log agrees with what the
// journal says the run wrote to it: the log is at least as long as the size it had
// when the run opened it, and from there holds the bytes whose count and checksum the
// last "log-flush" record of that opening gives (the last one the log is long enough
// for, since the journal learns of a flush just before the log gets its bytes). More
// in the log after them is what the run wrote since, or a later run of the same day.
#pragma once

#include <string>
#include <vector>

#include "platform/journal_progress.h"
#include "report/run_log_reader.h"

namespace designopt {

// One pricing of the journal: the design, and its cost once the workbook has given one.
struct JournalPricing {
  std::vector<double> x;  // the design in the variables' own units, exact
  bool costed = false;    // false while the workbook prices it (or after a stop there)
  double cost = 0.0;      // the cost read, exact
};

// One opening of a run log by the run: one design.
struct JournalOpening {
  std::string logName;                                // as the run named it
  long startSize = 0;                                 // the log's size when opened
  std::vector<std::pair<long, std::string>> flushes;  // bytes written so far, checksum
  std::vector<JournalPricing> pricings;               // in pricing order
  bool atCutList = false;  // the journal ends at a cut list not yet answered
  CutList cutList;         // that list
};

struct RunJournal {
  std::string writer;                    // "designopt 1.0 linux"
  std::vector<JournalOpening> openings;  // in the run's order
  bool finished = false;                 // the run ended normally
  long size = 0;                         // bytes of complete records read
};

// Reads a journal's bytes. False, with the reason in `refusal` (one sentence naming
// `name`), for a file that is not a journal, one of another format (naming the
// designopt that wrote it) or a damaged one.
bool readRunJournal(const std::string& bytes, const std::string& name, RunJournal& journal,
                    std::string& refusal);

// Whether a journal is of the run that wrote a log.
enum class JournalMatch {
  SameRun,     // the rule above holds
  NotOpened,   // an unfinished run that has opened no run log yet: it may still open this one
  OtherRun,    // another run's journal, or the log changed since; `why` says which
};
JournalMatch matchJournalToLog(const RunJournal& journal, const std::string& logName,
                               const std::string& logBytes, std::string& why);

// What the journal adds to a drawing of the log, for the page.
struct RunProgress {
  bool fromJournal = false;  // a journal of the run was read
  bool finished = false;     // it says the run ended normally
  std::string journalName;   // as given, for the page
  long journalBytes = 0;     // of complete records, read
  // The run's current design, when it is one of the log's (index into the record's
  // designs), and what the journal ends at there.
  int currentDesign = -1;
  int currentIteration = 0;       // its iteration in progress, or the last one
  bool pricing = false;           // a design is being priced (no cost yet)
  std::vector<double> pricingX;   // that design
  bool atCutList = false;         // the run waits at a cut list
  CutList cutList;                // which
  // The cut list's entries 1..np: the pricing numbers (evaluation numbers in the
  // design) of the points whose cost each entry is, found by their exact costs.
  std::vector<std::vector<int>> listedPoints;
  std::string elsewhere;          // the run log the run now writes, when another
};

// Adds to the record the designs the journal priced in an iteration that the log has
// not summarised yet (kind InProgress, in pricing order after the log's points), and
// fills what the page shows of the run's state. The journal must be of the run that
// wrote the log `logName`, whose bytes `logBytes` the record was read from.
void addJournalProgress(RunLogRecord& record, const std::string& logName,
                        const std::string& logBytes, const RunJournal& journal,
                        RunProgress& progress);

}  // namespace designopt
