// The session journal recorded and replayed: starting a new run or a resume, the
// record each seam writes or takes, the replay's end, the journal's syncs and finish,
// and the end of a run whose files cannot be written.
#include "platform/session_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/appended_outputs.h"
#include "platform/console_answers.h"
#include "platform/date_text.h"
#include "platform/os_files.h"
#include "platform/terminal.h"

namespace designopt {

namespace {

struct JournalState {
  JournalMode mode = JournalMode::Off;
  OutputFile file;         // the journal, open for appending and locked
  bool unsynced = false;   // records written since the last sync
  bool exiting = false;    // the exit handler runs: nothing may call exit
  bool failed = false;     // a write failure has been said
  // Replay.
  std::vector<JournalRecord> records;  // the records to replay
  std::size_t next = 0;
  long liveFrom = 0;                    // the journal's size once the replay is over
  long completeSize = 0;                // its size up to its last complete record
  bool pendingCostSet = false;          // the cost of the pricing under way when the
  JournalRecord pendingCost;            // first run's input ended
  // Gone live with that cost still to take: the journal keeps the first run's records
  // from liveFrom to voidTo (they hold the cost), and once the run has taken and
  // recorded the cost, a "went-live" record makes them void.
  long voidTo = -1;
  // End of input seen while recording: whether the last answer was one.
  int endOfInputAnswers = 0;
  bool lastAnswerEndedInput = false;
};

JournalState& journal() {
  static JournalState state;
  return state;
}

// Says that `file` could not be written (once: what follows a failure is its
// consequence) and stops the journal.
void stopAtWriteFailure(const std::string& file, int error) {
  JournalState& s = journal();
  if (s.mode != JournalMode::Off) s.mode = JournalMode::Stopped;
  if (s.failed) return;
  s.failed = true;
  std::fflush(stdout);
  std::fprintf(stderr, "designopt could not write %s: %s\n", file.c_str(), std::strerror(error));
  std::fflush(stderr);
}

void writeRecordLine(const std::string& line) {
  JournalState& s = journal();
  if (!s.file.isOpen() || s.mode == JournalMode::Stopped) return;
  s.unsynced = true;
  if (!s.file.write(line)) fileWriteFailed(kJournalFileName);
}

// Cuts the journal back to `size` bytes, durably.
void cutJournalBack(long size) {
  JournalState& s = journal();
  if (s.file.size() == size) return;
  if (!s.file.truncate(size) || !s.file.sync()) fileWriteFailed(kJournalFileName);
}

// The replay is over: the files the first run wrote after the replay's end are cut
// back to where the replay left them, the journal loses what was not replayed (a torn
// last record, what followed the first run's end of input), and the run records again.
// The logs first, each cut durable before the journal's: a journal cut back without
// its logs would describe less than they hold, while logs cut back without the journal
// are as its replay's end expects them.
//
// When the first run's input ended at a pricing's confirmation, the records after that
// end hold the pricing's cost, which "ProIn.dat" no longer does (later pricings replaced
// it). They are not cut off, since a power cut before the run records the cost again
// would lose it; the run appends after them, and they are made void by a record once
// the cost is recorded again. Until then a resume ends its replay at the same end of
// input as before.
void goLive() {
  JournalState& s = journal();
  s.mode = JournalMode::Recording;
  cutBackAppendedOutputs();
  if (s.mode != JournalMode::Recording) return;
  if (!s.pendingCostSet) {
    cutJournalBack(s.liveFrom);
    return;
  }
  cutJournalBack(s.completeSize);  // only a torn last record
  s.voidTo = s.completeSize;
}

// A run that ends by exit (a fatal numeric error, the console's end, a file it cannot
// read) writes out its appended files and syncs the journal from here. Nothing in here
// calls exit: a failure or a divergence found here is said, and the process ends with
// the status it was ending with.
void flushAtExit() {
  JournalState& s = journal();
  s.exiting = true;
  flushAppendedOutputs();
  syncSessionJournal();
}

void registerExitFlush() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(flushAtExit);
}

constexpr const char* kAnotherDesignopt = "Another designopt is working in this folder.\n";

// One designopt per folder: the folder's lock first, which renaming the journal cannot
// slip past. A folder that its file system cannot lock (a network folder) leaves the
// journal's lock alone.
bool lockFolder() {
  if (lockWorkingFolder() != LockOutcome::HeldElsewhere) return true;
  std::fputs(kAnotherDesignopt, stderr);
  return false;
}

// Then the journal's. A lock that cannot be taken for another reason than another
// designopt is said with that reason.
bool lockJournal(OutputFile& file) {
  switch (file.lock()) {
    case LockOutcome::Locked:
      return true;
    case LockOutcome::HeldElsewhere:
      std::fputs(kAnotherDesignopt, stderr);
      return false;
    case LockOutcome::Failed:
      break;
  }
  std::fprintf(stderr, "designopt cannot lock %s in the folder %s: %s\n", kJournalFileName,
               currentFolder().c_str(), std::strerror(errno));
  return false;
}

// Keeps an unfinished run's journal as "designopt.journal.<n>", durable before the
// journal is begun anew.
bool keepAside(const std::string& old) {
  std::string aside;
  for (int n = 1;; ++n) {
    aside = std::string(kJournalFileName) + "." + std::to_string(n);
    if (fileSize(aside) < 0) break;
  }
  OutputFile copy;
  if (!copy.open(aside, OutputFile::Mode::Replace) || !copy.write(old) || !copy.sync() ||
      !copy.close() || !syncFolder()) {
    std::fprintf(stderr, "designopt cannot keep the unfinished run's %s as %s: %s\n",
                 kJournalFileName, aside.c_str(), std::strerror(errno));
    return false;
  }
  std::fprintf(stderr, "%s held an unfinished run: kept as %s.\n", kJournalFileName,
               aside.c_str());
  return true;
}

// The records a resume replays: up to the first end of input (the first run lost
// its console there), less a line typed whose answer was never journaled (a power cut
// between the two records).
std::size_t replayCut(const ParsedJournal& parsed) {
  std::size_t cut = 0;
  while (cut < parsed.records.size() && !endsWithEndOfInput(parsed.records[cut])) ++cut;
  if (cut > 0 && parsed.records[cut - 1].kind == "typed") --cut;
  return cut;
}

// Pricings as the designer saw them, in the records a resume replays: each cost read,
// and a last Tallowin that had run but whose Enter was still to come.
struct PricingCount {
  int priced = 0;
  bool lastAwaitsEnter = false;
};

PricingCount countPricings(const std::vector<JournalRecord>& records, std::size_t cut) {
  PricingCount count;
  for (std::size_t i = 0; i < cut; ++i) {
    const JournalRecord& r = records[i];
    if (r.kind == "launcher" && r.text.rfind("Tallowin.exe ", 0) == 0) count.lastAwaitsEnter = true;
    if (r.kind == "cost") {
      count.lastAwaitsEnter = false;
      if (r.text != "not-found" && r.text != "no-cost") ++count.priced;
    }
  }
  return count;
}

// "10 pricings", "1 pricing", "no pricing".
std::string pricingsText(const PricingCount& count) {
  const int seen = count.priced + (count.lastAwaitsEnter ? 1 : 0);
  return seen == 0 ? std::string("no pricing")
                   : seen == 1 ? std::string("1 pricing") : std::to_string(seen) + " pricings";
}

// "; pricing 10 waits for its Enter" when the last pricing does, else nothing.
std::string awaitedEnterText(const PricingCount& count) {
  if (!count.lastAwaitsEnter) return "";
  return "; pricing " + std::to_string(count.priced + 1) + " waits for its Enter";
}

// The date the journal's run began: its first date record, else its header's.
std::string runDate(const ParsedJournal& parsed) {
  for (const JournalRecord& r : parsed.records) {
    if (r.kind == "date") return r.text;
  }
  return parsed.began;
}

// Whether a journal's bytes (read from `name`) can be resumed: of this format and
// designopt, unfinished, and every run log it wrote as it left it. Says why not on the
// standard error stream. On success the replay's run logs are set up and `cut` is
// where the replay ends.
bool checkResumable(const std::string& bytes, const std::string& version, const std::string& name,
                    ParsedJournal& parsed, std::size_t& cut) {
  std::string refusal;
  if (!parseJournal(bytes, version, parsed, refusal)) {
    // The refusal names the folder's journal; a journal set aside has its own name.
    const std::size_t at = refusal.find(kJournalFileName);
    if (at != std::string::npos) refusal.replace(at, std::strlen(kJournalFileName), name);
    std::fputs(refusal.c_str(), stderr);
    return false;
  }
  if (parsed.finished) {
    if (name == kJournalFileName) {
      std::fprintf(stderr, "Nothing to resume: the last run in this folder ended normally.\n");
    } else {
      std::fprintf(stderr, "Nothing to resume: the run in %s ended normally.\n", name.c_str());
    }
    return false;
  }
  cut = replayCut(parsed);
  return checkAppendedOutputs(parsed, cut, name);
}

// What a resume found on the disk is made durable before it replays anything: a run
// stopped by a signal or killed leaves its last records and log bytes in the operating
// system's cache only, and the replay writes log bytes that those records describe.
// False, having said which file could not be synced, when one cannot be.
bool syncWhatTheResumeTakes(const ParsedJournal& parsed) {
  JournalState& s = journal();
  if (!s.file.sync()) {
    stopAtWriteFailure(kJournalFileName, errno);
    return false;
  }
  std::vector<std::string> logs;
  for (const JournalRecord& r : parsed.records) {
    long startSize = 0;
    std::string name;
    if (r.kind != "log-open" || !parseLogOpen(r.text, startSize, name)) continue;
    if (std::find(logs.begin(), logs.end(), name) != logs.end()) continue;
    logs.push_back(name);
    if (!syncFileNamed(name)) {
      stopAtWriteFailure(name, errno);
      return false;
    }
  }
  return true;
}

// Begins the replay of a checked journal, the folder's journal open and locked: the
// console is read as the journal's run read it, and the exit flush is registered as
// for any run that records. False when what it takes cannot be made durable.
bool replayFrom(ParsedJournal parsed, std::size_t cut) {
  JournalState& s = journal();
  if (!syncWhatTheResumeTakes(parsed)) return false;
  s.liveFrom = cut < parsed.records.size() ? parsed.offsets[cut] : parsed.completeSize;
  s.completeSize = parsed.completeSize;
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
  const PricingCount pricings = countPricings(parsed.records, cut);
  parsed.records.resize(cut);

  int answers = 0;
  for (const JournalRecord& r : parsed.records) {
    if (r.kind == "answer" || r.kind == "key") ++answers;
  }
  AnswerReading reading = answerReading();
  if (answerReadingFromName(parsed.answers, reading)) setAnswerReading(reading);
  const std::string date = runDate(parsed);
  s.records = std::move(parsed.records);
  s.next = 0;
  s.mode = JournalMode::Replaying;
  registerExitFlush();
  std::fprintf(stderr, "Resumed the run of %s: %d answer%s and %s taken from %s%s.\n",
               date.c_str(), answers, answers == 1 ? "" : "s", pricingsText(pricings).c_str(), kJournalFileName,
               awaitedEnterText(pricings).c_str());
  return true;
}

enum class GoOn { Resumed, SetAside, Failed };

// A new run at a terminal that finds the folder's journal unfinished asks whether to
// go on with it, when it can be resumed: 'y' (or 'Y') resumes it, anything else (return)
// sets it aside. Not at a terminal, it is set aside without a question. Nothing is written
// before the answer, so a stop at the question leaves the folder as it was.
GoOn askToGoOn(const std::string& old, const std::string& version) {
  if (!standardInputIsTerminal()) return GoOn::SetAside;
  ParsedJournal parsed;
  std::size_t cut = 0;
  if (!checkResumable(old, version, kJournalFileName, parsed, cut)) return GoOn::SetAside;
  const PricingCount pricings = countPricings(parsed.records, cut);
  std::printf("\n %s holds an unfinished run of %s: %s%s.\n", kJournalFileName,
              runDate(parsed).c_str(), pricingsText(pricings).c_str(),
              awaitedEnterText(pricings).c_str());
  std::printf(" Go on with it? No: return (it is kept aside), Yes: Enter 'y' : ");
  std::string line;
  if (readUnjournaledLine(line) && !line.empty() && (line[0] == 'y' || line[0] == 'Y')) {
    return replayFrom(std::move(parsed), cut) ? GoOn::Resumed : GoOn::Failed;
  }
  // The replay's set-up is dropped: a check of no records leaves nothing set up.
  checkAppendedOutputs(ParsedJournal{}, 0, kJournalFileName);
  return GoOn::SetAside;
}

bool startNewRun(const std::string& version) {
  JournalState& s = journal();
  errno = 0;
  if (!lockFolder()) return false;
  OutputFile& file = s.file;
  if (!file.open(kJournalFileName, OutputFile::Mode::Journal)) {
    std::fprintf(stderr, "designopt cannot write in the folder %s: %s\n",
                 currentFolder().c_str(), std::strerror(errno));
    return false;
  }
  if (!lockJournal(file)) {
    file.close();
    return false;
  }
  std::string old;
  if (!file.readAll(old)) {
    // Begun anew, it could lose an unfinished run that it holds.
    std::fprintf(stderr, "designopt cannot read %s in the folder %s: %s\n", kJournalFileName,
                 currentFolder().c_str(), std::strerror(errno));
    file.close();
    return false;
  }
  if (holdsUnfinishedRun(old)) {
    switch (askToGoOn(old, version)) {
      case GoOn::Resumed:
        return true;
      case GoOn::Failed:
        file.close();
        return false;
      case GoOn::SetAside:
        break;
    }
    if (!keepAside(old)) {
      file.close();
      return false;
    }
  }
  // The header durable, and a new journal's name in the folder with it.
  const std::string header =
      journalHeader(version, clockDateText(), answerReadingName(answerReading()));
  if (!file.truncate(0) || !file.write(header) || !file.sync() ||
      (file.created() && !syncFolder())) {
    std::fprintf(stderr, "designopt could not write %s: %s\n", kJournalFileName,
                 std::strerror(errno));
    file.close();
    return false;
  }
  s.mode = JournalMode::Recording;
  registerExitFlush();
  return true;
}

bool startResume(const std::string& version) {
  JournalState& s = journal();
  errno = 0;
  if (!lockFolder()) return false;
  OutputFile& file = s.file;
  if (!file.open(kJournalFileName, OutputFile::Mode::Journal, false)) {
    if (errno == ENOENT) {
      std::fprintf(stderr, "Nothing to resume: there is no %s in this folder.\n",
                   kJournalFileName);
    } else {
      std::fprintf(stderr, "Cannot resume: %s cannot be opened: %s\n", kJournalFileName,
                   std::strerror(errno));
    }
    return false;
  }
  if (!lockJournal(file)) {
    file.close();
    return false;
  }
  std::string bytes;
  if (!file.readAll(bytes)) {
    std::fprintf(stderr, "Cannot resume: %s cannot be read: %s\n", kJournalFileName,
                 std::strerror(errno));
    file.close();
    return false;
  }
  ParsedJournal parsed;
  std::size_t cut = 0;
  if (!checkResumable(bytes, version, kJournalFileName, parsed, cut) ||
      !replayFrom(std::move(parsed), cut)) {
    file.close();
    return false;
  }
  return true;
}

// `designopt --resume designopt.journal.<n>`: the journal set aside becomes the
// folder's journal again, renamed over it, once it is found resumable; the folder's
// own unfinished journal is first set aside in its turn. Nothing changes when it is
// not resumable. The folder's lock is held throughout, so that no other designopt
// comes between the rename and the journal's own lock. A power cut before the rename
// is durable leaves the folder's journal and the one set aside as they were (the
// folder's own perhaps copied aside as well); after, the journal set aside is the
// folder's.
bool resumeSetAside(const std::string& name, const std::string& version) {
  if (name == kJournalFileName) return startResume(version);
  JournalState& s = journal();
  errno = 0;
  if (!lockFolder()) return false;
  std::string bytes;
  if (!readWholeFile(name, bytes)) {
    if (errno == ENOENT) {
      std::fprintf(stderr, "Nothing to resume: there is no %s in this folder.\n", name.c_str());
    } else {
      std::fprintf(stderr, "Cannot resume: %s cannot be read: %s\n", name.c_str(),
                   std::strerror(errno));
    }
    return false;
  }
  // The folder's own journal, when there is one: locked against a designopt that holds
  // it, and read to be set aside if its run is unfinished.
  OutputFile& file = s.file;
  std::string current;
  errno = 0;
  if (file.open(kJournalFileName, OutputFile::Mode::Journal, false)) {
    if (!lockJournal(file)) {
      file.close();
      return false;
    }
    if (!file.readAll(current)) {
      std::fprintf(stderr, "designopt cannot read %s in the folder %s: %s\n", kJournalFileName,
                   currentFolder().c_str(), std::strerror(errno));
      file.close();
      return false;
    }
  } else if (errno != ENOENT) {
    std::fprintf(stderr, "designopt cannot write in the folder %s: %s\n",
                 currentFolder().c_str(), std::strerror(errno));
    return false;
  }
  ParsedJournal parsed;
  std::size_t cut = 0;
  if (!checkResumable(bytes, version, name, parsed, cut) ||
      (holdsUnfinishedRun(current) && !keepAside(current))) {
    file.close();
    return false;
  }
  // The folder's journal is closed first: Windows renames no file that is open.
  if (!file.close()) {
    std::fprintf(stderr, "designopt could not write %s: %s\n", kJournalFileName,
                 std::strerror(errno));
    return false;
  }
  if (!renameFileNamed(name, kJournalFileName) || !syncFolder()) {
    std::fprintf(stderr, "designopt cannot make %s the folder's %s: %s\n", name.c_str(),
                 kJournalFileName, std::strerror(errno));
    return false;
  }
  if (!file.open(kJournalFileName, OutputFile::Mode::Journal, false)) {
    std::fprintf(stderr, "Cannot resume: %s cannot be opened: %s\n", kJournalFileName,
                 std::strerror(errno));
    return false;
  }
  if (!lockJournal(file) || !replayFrom(std::move(parsed), cut)) {
    file.close();
    return false;
  }
  return true;
}

}  // namespace

bool resumeSetAsideJournal(const std::string& name, const std::string& version) {
  return resumeSetAside(name, version);
}

bool startSessionJournal(JournalStart how, const std::string& version) {
  return how == JournalStart::NewRun ? startNewRun(version) : startResume(version);
}

void finishSessionJournal() {
  JournalState& s = journal();
  if (s.mode == JournalMode::Replaying) {
    // A resume whose journal held the run's last answer but not its end (a power cut
    // in between) ends here: the journal is marked finished like the run's own. A
    // journal that holds more than the run took was of another run.
    if (s.next < s.records.size()) leaveJournalPath(s.records[s.next], "the run's end");
    goLive();
  }
  if (s.mode != JournalMode::Recording) return;
  flushAppendedOutputs();
  if (s.endOfInputAnswers == 0 || (s.endOfInputAnswers == 1 && s.lastAnswerEndedInput)) {
    writeRecordLine("finished\n");
  }
  syncSessionJournal();
  if (!s.file.close()) endAtWriteFailure(kJournalFileName);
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
  if (r.kind != kind) {
    leaveJournalPath(r, std::string("a ") + kind + " record");
    return nullptr;
  }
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
  if (s.voidTo >= 0 && !s.pendingCostSet) {
    // The cost the first run's records after its end of input held is taken again.
    writeRecordLine(wentLiveText(s.liveFrom, s.voidTo) + "\n");
    s.voidTo = -1;
  }
}

void refuseResume(const std::string& message) {
  JournalState& s = journal();
  s.mode = JournalMode::Stopped;
  std::fflush(stdout);
  std::fputs(message.c_str(), stderr);
  if (!s.exiting) std::exit(1);
}

void leaveJournalPath(const JournalRecord& record, const std::string& asked) {
  refuseResume("\nCannot resume: the run took another path than " +
               std::string(kJournalFileName) + ": at its line " + std::to_string(record.line) +
               " the journal holds \"" + record.kind + " " + record.text +
               "\" where the run asked for " + asked + ". The journal is kept as it was.\n");
}

void replayDiverged(const JournalRecord& record, const std::string& asked) {
  leaveJournalPath(record, asked);
  // leaveJournalPath returns only inside the exit handler, which takes no seam's record;
  // should it ever, the process ends without calling exit again.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

void endAtWriteFailure(const std::string& file) {
  stopAtWriteFailure(file, errno);
  std::exit(1);
}

void fileWriteFailed(const std::string& file) {
  const int error = errno;
  if (!journal().exiting) endAtWriteFailure(file);
  stopAtWriteFailure(file, error);
}

void syncSessionJournal() {
  JournalState& s = journal();
  if (!s.unsynced || !s.file.isOpen() || s.mode == JournalMode::Stopped) return;
  s.unsynced = false;
  if (!s.file.sync()) fileWriteFailed(kJournalFileName);
}

JournalMode journalMode() { return journal().mode; }

}  // namespace designopt
