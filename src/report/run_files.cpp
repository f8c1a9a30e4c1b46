// Reading a run's log and journal for the report.
#include "report/run_files.h"

#include "platform/journal_format.h"
#include "platform/os_files.h"

namespace designopt {

// Cuts the file name off the log path and keeps its directory, separator included, so "runs/a.dat"
// gives "runs/" followed by kJournalFileName; a path with no slash gives the journal name alone.
std::string defaultJournalPath(const std::string& logPath) {
  return logPath.substr(0, logPath.size() - fileNameOf(logPath).size()) + kJournalFileName;
}

std::string fileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Both files are read before either is judged; a missing log always fails, while a missing or
// refused journal fails only when files.journalGiven is set.
RunReading readRun(const RunFiles& files) {
  RunReading reading;
  std::string journalBytes;
  reading.journalFound = readWholeFile(files.journal, journalBytes);
  std::string logBytes;
  reading.logFound = readWholeFile(files.log, logBytes);
  if (!reading.logFound) {
    reading.error = "cannot open " + files.log;
    return reading;
  }
  // Without an explicitly given journal, its absence is not an error: the log is then read whole
  // and no progress is added.
  if (!reading.journalFound && files.journalGiven) {
    reading.error = "cannot open " + files.journal;
    return reading;
  }

  RunJournal journal;
  if (reading.journalFound) {
    std::string refusal;
    std::string why;
    if (!readRunJournal(journalBytes, files.journal, journal, refusal)) {
      reading.journalRefused = true;
      reading.journalNote = refusal;
      // A run just beginning (or a power cut as it began): the watch waits for it.
      if (endsInsideHeader(journalBytes)) reading.match = JournalMatch::NotOpened;
    } else if ((reading.match = matchJournalToLog(journal, files.log, logBytes, why)) != JournalMatch::SameRun) {
      reading.journalRefused = true;
      reading.journalNote =
          files.journal + " is not of the run that wrote " + files.log + ": " +
          (reading.match == JournalMatch::NotOpened ? "its run has opened no run log yet" : why);
    }
    // A journal that does not parse or is of another run still leaves the log readable unless it
    // was given explicitly.
    if (reading.journalRefused && files.journalGiven) {
      reading.error = reading.journalNote;
      return reading;
    }
  }
  const bool ofTheRun = reading.journalFound && !reading.journalRefused;

  // The log of a run that has not finished may end where the run is at.
  const RunLogReading log = readRunLog(logBytes, ofTheRun && !journal.finished ? LogEnd::Running : LogEnd::Whole);
  if (!log.ok) {
    // Errors take the form path:line: message, with the line number from readRunLog.
    reading.error = files.log + ":" + std::to_string(log.errorLine) + ": " + log.error;
    return reading;
  }
  reading.record = log.record;
  if (ofTheRun) {
    reading.progress.journalName = files.journal;
    // Progress comes only from a journal matched to this log, so a refused journal never adds
    // progress.
    addJournalProgress(reading.record, files.log, logBytes, journal, reading.progress);
  }
  reading.ok = true;
  return reading;
}

}  // namespace designopt
