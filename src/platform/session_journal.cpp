// The session journal recorded and replayed: starting a new run or a resume, the
// record each seam writes or takes, the replay's end and the journal's finish.
#include "platform/session_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/appended_outputs.h"
#include "platform/date_text.h"
#include "platform/os_files.h"

namespace designopt {

namespace {

struct JournalState {
  JournalMode mode = JournalMode::Off;
  int fd = -1;  // the journal, open for appending and locked
  bool writeFailed = false;
  // Replay.
  std::vector<JournalRecord> records;  // the records to replay
  std::size_t next = 0;
  long liveFrom = 0;                    // the journal's size once the replay is over
  bool pendingCostSet = false;          // the cost of the pricing under way when the
  JournalRecord pendingCost;            // first run's input ended
  // End of input seen while recording: whether the last answer was one.
  int endOfInputAnswers = 0;
  bool lastAnswerEndedInput = false;
};

JournalState& journal() {
  static JournalState state;
  return state;
}

// The journal could not be written: the run goes on, and says once that a resume would
// stop here.
void journalWriteFailed() {
  JournalState& s = journal();
  if (s.writeFailed) return;
  s.writeFailed = true;
  std::fprintf(stderr,
               "Warning: %s can no longer be written (%s); a resume of this run would stop "
               "here.\n",
               kJournalFileName, std::strerror(errno));
}

void writeRecordLine(const std::string& line) {
  JournalState& s = journal();
  if (s.fd < 0 || s.writeFailed) return;
  if (!writeAll(s.fd, line)) journalWriteFailed();
}

// The replay is over: the journal loses what was not replayed (a torn last record,
// what followed the first run's end of input), the files the first run wrote after
// that point are cut back to where the replay left them, and the run records again.
void goLive() {
  JournalState& s = journal();
  s.mode = JournalMode::Recording;
  if (!truncateDescriptor(s.fd, s.liveFrom)) journalWriteFailed();
  cutBackAppendedOutputs();
}

bool startNewRun(const std::string& version) {
  JournalState& s = journal();
  errno = 0;
  const int fd = openJournalFile(kJournalFileName, true);
  if (fd < 0) {
    std::fprintf(stderr, "designopt cannot write in the folder %s: %s\n",
                 currentFolder().c_str(), std::strerror(errno));
    return false;
  }
  if (!lockFile(fd)) {
    std::fprintf(stderr, "Another designopt is working in this folder.\n");
    closeDescriptor(fd);
    return false;
  }
  std::string old;
  if (!readAll(fd, old)) old.clear();
  if (holdsUnfinishedRun(old)) {
    std::string aside;
    for (int n = 1;; ++n) {
      aside = std::string(kJournalFileName) + "." + std::to_string(n);
      if (fileSize(aside) < 0) break;
    }
    std::FILE* copy = std::fopen(aside.c_str(), "wb");
    const bool kept = copy != nullptr && std::fwrite(old.data(), 1, old.size(), copy) == old.size();
    if (copy != nullptr && std::fclose(copy) != 0) copy = nullptr;
    if (!kept || copy == nullptr) {
      std::fprintf(stderr, "designopt cannot keep the unfinished run's %s as %s: %s\n",
                   kJournalFileName, aside.c_str(), std::strerror(errno));
      closeDescriptor(fd);
      return false;
    }
    std::fprintf(stderr, "%s held an unfinished run: kept as %s.\n", kJournalFileName,
                 aside.c_str());
  }
  if (!truncateDescriptor(fd, 0)) {
    std::fprintf(stderr, "designopt cannot write in the folder %s: %s\n",
                 currentFolder().c_str(), std::strerror(errno));
    closeDescriptor(fd);
    return false;
  }
  s.fd = fd;
  s.mode = JournalMode::Recording;
  writeRecordLine(journalHeader(version, clockDateText()));
  return true;
}

bool startResume(const std::string& version) {
  JournalState& s = journal();
  errno = 0;
  const int fd = openJournalFile(kJournalFileName, false);
  if (fd < 0) {
    if (errno == ENOENT) {
      std::fprintf(stderr, "Nothing to resume: there is no %s in this folder.\n",
                   kJournalFileName);
    } else {
      std::fprintf(stderr, "Cannot resume: %s cannot be opened: %s\n", kJournalFileName,
                   std::strerror(errno));
    }
    return false;
  }
  if (!lockFile(fd)) {
    std::fprintf(stderr, "Another designopt is working in this folder.\n");
    closeDescriptor(fd);
    return false;
  }
  std::string bytes;
  ParsedJournal parsed;
  if (!readAll(fd, bytes)) {
    std::fprintf(stderr, "Cannot resume: %s cannot be read: %s\n", kJournalFileName,
                 std::strerror(errno));
    closeDescriptor(fd);
    return false;
  }
  std::string refusal;
  if (!parseJournal(bytes, version, parsed, refusal)) {
    std::fputs(refusal.c_str(), stderr);
    closeDescriptor(fd);
    return false;
  }
  if (parsed.finished) {
    std::fprintf(stderr, "Nothing to resume: the last run in this folder ended normally.\n");
    closeDescriptor(fd);
    return false;
  }

  // The replay ends at the first end of input: the first run lost its console there.
  std::size_t cut = 0;
  while (cut < parsed.records.size() && !endsWithEndOfInput(parsed.records[cut])) ++cut;
  if (!checkAppendedOutputs(parsed, cut)) {
    closeDescriptor(fd);
    return false;
  }
  s.liveFrom = cut < parsed.records.size() ? parsed.offsets[cut] : parsed.completeSize;
  // When the input ended at a pricing's confirmation, the first run read that
  // pricing's cost next; later pricings have replaced "ProIn.dat" since, so that cost
  // is taken from the journal.
  for (std::size_t i = cut; i < parsed.records.size(); ++i) {
    const JournalRecord& r = parsed.records[i];
    if (r.kind == "launcher") break;
    if (r.kind == "cost") {
      s.pendingCostSet = true;
      s.pendingCost = r;
      break;
    }
  }
  parsed.records.resize(cut);

  int answers = 0;
  int pricings = 0;
  std::string date = parsed.began;
  bool dated = false;
  for (const JournalRecord& r : parsed.records) {
    if (r.kind == "answer" || r.kind == "key") ++answers;
    if (r.kind == "cost" && r.text != "not-found" && r.text != "no-cost") ++pricings;
    if (r.kind == "date" && !dated) {
      date = r.text;
      dated = true;
    }
  }
  s.records = std::move(parsed.records);
  s.next = 0;
  s.fd = fd;
  s.mode = JournalMode::Replaying;
  std::fprintf(stderr, "Resumed the run of %s: %d answers and %d pricings taken from %s.\n",
               date.c_str(), answers, pricings, kJournalFileName);
  return true;
}

}  // namespace

bool startSessionJournal(JournalStart how, const std::string& version) {
  return how == JournalStart::NewRun ? startNewRun(version) : startResume(version);
}

void finishSessionJournal() {
  JournalState& s = journal();
  if (s.mode != JournalMode::Recording) return;
  flushAppendedOutputs();
  if (s.endOfInputAnswers == 0 || (s.endOfInputAnswers == 1 && s.lastAnswerEndedInput)) {
    writeRecordLine("finished\n");
  }
  closeDescriptor(s.fd);
  s.fd = -1;
  s.mode = JournalMode::Off;
}

const JournalRecord* replayNext(const char* kind) {
  JournalState& s = journal();
  if (s.mode == JournalMode::Recording && s.pendingCostSet) {
    // The pricing under way when the first run's input ended.
    if (std::strcmp(kind, "launcher") == 0) s.pendingCostSet = false;
    if (std::strcmp(kind, "cost") == 0) {
      s.pendingCostSet = false;
      return &s.pendingCost;
    }
  }
  if (s.mode != JournalMode::Replaying) return nullptr;
  if (s.next >= s.records.size()) {
    goLive();
    return replayNext(kind);
  }
  const JournalRecord& r = s.records[s.next];
  if (r.kind != kind) replayDiverged(r, std::string("a ") + kind + " record");
  ++s.next;
  return &r;
}

void recordEntry(const char* kind, const std::string& text) {
  JournalState& s = journal();
  if (s.mode != JournalMode::Recording) return;
  if (std::strcmp(kind, "answer") == 0 || std::strcmp(kind, "key") == 0) {
    JournalRecord r{kind, text, 0};
    s.lastAnswerEndedInput = endsWithEndOfInput(r);
    if (s.lastAnswerEndedInput) ++s.endOfInputAnswers;
  }
  writeRecordLine(std::string(kind) + " " + text + "\n");
}

void replayDiverged(const JournalRecord& record, const std::string& asked) {
  JournalState& s = journal();
  s.mode = JournalMode::Stopped;
  std::fflush(stdout);
  std::fprintf(stderr,
               "\nCannot resume: the run took another path than %s: at its line %d the "
               "journal holds \"%s %s\" where the run asked for %s. The journal is kept as "
               "it was.\n",
               kJournalFileName, record.line, record.kind.c_str(), record.text.c_str(),
               asked.c_str());
  std::exit(1);
}

JournalMode journalMode() { return journal().mode; }

}  // namespace designopt
