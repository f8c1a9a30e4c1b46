// Fuzzes the report's reading of a run: the bytes up to the first NUL as a run log, the
// rest as its session journal, read as the report reads them while the run goes on,
// matched, the journal's progress added and the page drawn. Nothing may read or write
// out of bounds, and the points of a design keep their pricing numbers 1, 2, ... in
// order whatever the journal adds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report/report_page.h"
#include "report/run_journal.h"
#include "report/run_log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace designopt;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  if (split == std::string::npos) return 0;
  const std::string log = bytes.substr(0, split);
  const std::string journalBytes = bytes.substr(split + 1);

  RunJournal journal;
  std::string refusal;
  if (!readRunJournal(journalBytes, "J", journal, refusal)) return 0;
  std::string why;
  if (matchJournalToLog(journal, "logDecember1326.dat", log, why) != JournalMatch::SameRun) return 0;
  RunLogReading reading = readRunLog(log, LogEnd::Running);
  if (!reading.ok) return 0;
  RunProgress progress;
  addJournalProgress(reading.record, "logDecember1326.dat", log, journal, progress);
  for (const DesignRecord& d : reading.record.designs) {
    for (std::size_t i = 0; i < d.priced.size(); ++i) {
      if (d.priced[i].number != static_cast<int>(i) + 1) std::abort();
    }
  }
  PageOptions options;
  options.progress = &progress;
  const std::string page = reportPage(reading.record, "logDecember1326.dat", options);
  if (page.empty()) std::abort();
  return 0;
}
