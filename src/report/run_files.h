// The run as the report draws it from its files: the run log, and the session journal
// beside it when it is of the log's run (report/run_journal.h says when it is). The
// files are only read: no lock is taken and nothing is written beside them.
//
// The journal is read before the log, so that the log is at least as far on as the
// journal: a journal read after the log could name bytes the log did not hold yet.
#pragma once

#include <string>
#include <vector>

#include "report/run_journal.h"
#include "report/run_log_reader.h"

namespace designopt {

// Which files to read.
struct RunFiles {
  std::string log;
  std::string journal;        // the journal's path
  bool journalGiven = false;  // named on the command line; otherwise the log's folder's
};

// The journal's path by default: "designopt.journal" in the log's folder.
std::string defaultJournalPath(const std::string& logPath);

// A path's last part, the file's own name ("/" or "\\" before it).
std::string fileNameOf(const std::string& path);

// What was read.
struct RunReading {
  bool logFound = false;       // the log exists
  bool ok = false;             // a record to draw
  std::string error;           // why not: the message after "designopt-report: "
  RunLogRecord record;
  RunProgress progress;        // progress.fromJournal: the journal was of the run
  bool journalFound = false;   // the journal exists
  bool journalRefused = false; // it exists but cannot be read, or is of another run
  JournalMatch match = JournalMatch::OtherRun;
  std::string journalNote;     // why it was not used, when it exists
};

// Reads the journal (when there is one) and the log, and adds the journal's progress
// to the record. A journal named on the command line that cannot be used makes the
// reading fail; the default one is then left out with a note.
RunReading readRun(const RunFiles& files);

}  // namespace designopt
