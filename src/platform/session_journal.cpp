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
#include "platform/console_answers.h"
#include "platform/date_text.h"
#include "platform/os_files.h"
#include "platform/terminal.h"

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
  return checkAppendedOutputs(parsed, cut);
}

// Begins the replay of a checked journal, open and locked as `fd`: the console is read
// as the journal's run read it.
void replayFrom(int fd, ParsedJournal parsed, std::size_t cut) {
  JournalState& s = journal();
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
  s.fd = fd;
  s.mode = JournalMode::Replaying;
  std::fprintf(stderr, "Resumed the run of %s: %d answers and %s taken from %s%s.\n",
               date.c_str(), answers, pricingsText(pricings).c_str(), kJournalFileName,
               awaitedEnterText(pricings).c_str());
}

// Keeps an unfinished run's journal aside as "designopt.journal.<n>", n the first
// free number, and says so.
bool keepAside(const std::string& old) {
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
    return false;
  }
  std::fprintf(stderr, "%s held an unfinished run: kept as %s.\n", kJournalFileName,
               aside.c_str());
  return true;
}

enum class GoOn { Resumed, SetAside, Failed };

// A new run at a terminal that finds the folder's journal unfinished asks whether to
// go on with it, when it can be resumed: 'y' resumes it, anything else (return) sets it
// aside. Not at a terminal, it is set aside without a question.
GoOn askToGoOn(int fd, const std::string& old, const std::string& version) {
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
  if (readUnjournaledLine(line) && !line.empty() && line[0] == 'y') {
    replayFrom(fd, std::move(parsed), cut);
    return GoOn::Resumed;
  }
  // The replay's set-up is dropped: a check of no records leaves nothing set up.
  checkAppendedOutputs(ParsedJournal{}, 0);
  return GoOn::SetAside;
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
    switch (askToGoOn(fd, old, version)) {
      case GoOn::Resumed:
        return true;
      case GoOn::Failed:
        closeDescriptor(fd);
        return false;
      case GoOn::SetAside:
        break;
    }
    if (!keepAside(old)) {
      closeDescriptor(fd);
      return false;
    }
  }
  if (!truncateDescriptor(fd, 0)) {
    std::fprintf(stderr, "designopt cannot write in the folder %s: %s\n",
                 currentFolder().c_str(), std::strerror(errno));
    closeDescriptor(fd);
    return false;
  }
  s.fd = fd;
  s.mode = JournalMode::Recording;
  writeRecordLine(journalHeader(version, clockDateText(), answerReadingName(answerReading())));
  return true;
}

bool startResume(const std::string& version) {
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
  if (!readAll(fd, bytes)) {
    std::fprintf(stderr, "Cannot resume: %s cannot be read: %s\n", kJournalFileName,
                 std::strerror(errno));
    closeDescriptor(fd);
    return false;
  }
  ParsedJournal parsed;
  std::size_t cut = 0;
  if (!checkResumable(bytes, version, kJournalFileName, parsed, cut)) {
    closeDescriptor(fd);
    return false;
  }
  replayFrom(fd, std::move(parsed), cut);
  return true;
}

// `designopt --resume designopt.journal.<n>`: the journal set aside becomes the
// folder's journal again (the folder's own unfinished one is set aside in its turn),
// once it is found resumable; nothing changes when it is not.
bool resumeSetAside(const std::string& name, const std::string& version) {
  if (name == kJournalFileName) return startResume(version);
  std::string bytes;
  errno = 0;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    if (errno == ENOENT) {
      std::fprintf(stderr, "Nothing to resume: there is no %s in this folder.\n", name.c_str());
    } else {
      std::fprintf(stderr, "Cannot resume: %s cannot be opened: %s\n", name.c_str(),
                   std::strerror(errno));
    }
    return false;
  }
  char buffer[8192];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, got);
  }
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed) {
    std::fprintf(stderr, "Cannot resume: %s cannot be read.\n", name.c_str());
    return false;
  }

  errno = 0;
  const bool journalExisted = fileSize(kJournalFileName) >= 0;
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
  ParsedJournal parsed;
  std::size_t cut = 0;
  std::string current;
  if (!checkResumable(bytes, version, name, parsed, cut) || !readAll(fd, current) ||
      (holdsUnfinishedRun(current) && !keepAside(current))) {
    closeDescriptor(fd);
    // A refusal leaves the folder as it was: no journal made for the lock stays.
    if (!journalExisted) std::remove(kJournalFileName);
    return false;
  }
  if (!truncateDescriptor(fd, 0) || !writeAll(fd, bytes)) {
    std::fprintf(stderr, "designopt cannot write %s in the folder %s: %s\n", kJournalFileName,
                 currentFolder().c_str(), std::strerror(errno));
    closeDescriptor(fd);
    return false;
  }
  std::remove(name.c_str());
  replayFrom(fd, std::move(parsed), cut);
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
