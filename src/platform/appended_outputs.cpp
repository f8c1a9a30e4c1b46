// The run log's mirroring: the files designopt appends to, written through a scratch
// copy while a journal is kept, checked against the journal when a run is resumed, and
// written out and synced before every wait.
#include "platform/appended_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/os_files.h"
#include "platform/session_journal.h"

namespace designopt {

namespace {

// What a resumed run knows of one opening of an appended file from the journal.
struct JournaledOpening {
  std::string name;
  long startSize = 0;  // the file's size when the first run opened it
  long onDisk = 0;     // bytes of this opening that the file holds now
  long verified = 0;   // of those, the bytes the journal's checksums vouch for; the
                       // rest is part of a flush cut short, checked as the replay
                       // makes those bytes again
};

// One file designopt appends to. Without a journal the run writes into the file
// itself (`plain`); with one, into a scratch copy.
struct AppendedFile {
  std::string name;
  std::FILE* plain = nullptr;    // the file, when no journal is kept
  std::FILE* scratch = nullptr;  // what the run writes
  OutputFile target;             // the file itself, appended to in binary
  long startSize = 0;            // its size when the (first) run opened it
  long scratchRead = 0;          // bytes taken from the scratch so far
  long produced = 0;             // those bytes as on disk
  long onDisk = 0;               // bytes of this opening the file already holds
  long verified = 0;             // of those, the bytes known to be the run's own
  std::uint64_t hash = kChecksumStart;
};

struct Mirroring {
  std::vector<std::unique_ptr<AppendedFile>> files;  // every open appended file
  // Replay.
  std::vector<JournaledOpening> openings;  // the replay's appended-file openings, in order
  std::size_t nextOpening = 0;
  std::map<std::string, long> cutBack;  // appended files cut back when the replay is over
};

// Never destroyed: the exit handler writes the files out after static objects may
// have gone.
Mirroring& mirroring() {
  static Mirroring* state = new Mirroring;
  return *state;
}

// `journal`: the journal the resume takes, by its own name (one set aside has its own).
std::string notAsLeft(const std::string& name, const std::string& journal) {
  return "Cannot resume: the run log " + name + " is not as the run in " + journal +
         " left it; it is left as it is.\n";
}

// The bytes written into the scratch copy since the last wait. False, errno set, when
// the scratch cannot be written or read back.
bool takeScratchBytes(AppendedFile& file, std::string& written) {
  // A write that failed inside an earlier print lost its bytes.
  if (std::ferror(file.scratch) != 0) {
    errno = EIO;
    return false;
  }
  if (!flushStream(file.scratch, file.name) ||
      !seekStream(file.scratch, file.scratchRead, SEEK_SET, file.name)) {
    return false;
  }
  char buffer[8192];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.scratch)) > 0;) {
    written.append(buffer, got);
  }
  if (std::ferror(file.scratch) != 0) {
    errno = EIO;
    return false;
  }
  return seekStream(file.scratch, 0, SEEK_END, file.name);
}

// The part of a flush cut short that the log holds beyond what the checksums vouch
// for must be the first of the bytes this flush makes again (`bytes`, produced from
// `before`).
bool heldTailMatches(AppendedFile& file, const std::string& bytes, long before) {
  const long from = std::max(file.verified, before);
  const long to = std::min(file.onDisk, before + static_cast<long>(bytes.size()));
  if (from >= to) return true;
  std::string held;
  if (!readFileBytes(file.name, file.startSize + from, to - from, held)) return false;
  file.verified = to;
  return held.compare(0, std::string::npos, bytes, static_cast<std::size_t>(from - before),
                      static_cast<std::size_t>(to - from)) == 0;
}

// Writes out what the run has written into an appended file since the last wait: the
// journal's record of the bytes first, durable, then the bytes, durable.
void flushAppended(AppendedFile& file) {
  if (file.plain != nullptr) {
    std::fflush(file.plain);
    return;
  }
  if (journalMode() == JournalMode::Stopped) return;
  std::string written;
  if (!takeScratchBytes(file, written)) {
    fileWriteFailed(file.name);
    return;
  }
  if (written.empty()) return;
  file.scratchRead += static_cast<long>(written.size());
  const std::string bytes = textFileBytes(written);
  const long before = file.produced;
  file.produced += static_cast<long>(bytes.size());
  file.hash = checksum(file.hash, bytes);

  // The journal learns of the bytes before the file gets them: a run stopped in
  // between leaves a file one flush short (or with part of the flush), which a resume
  // writes again.
  const std::string record = logFlushText(file.produced, file.hash);
  if (const JournalRecord* r = replayNext("log-flush")) {
    if (r->text != record) {
      leaveJournalPath(*r, "log-flush " + record);
      return;
    }
  } else {
    recordEntry("log-flush", record);
  }
  syncSessionJournal();
  if (journalMode() == JournalMode::Stopped) return;

  if (!heldTailMatches(file, bytes, before)) {
    refuseResume(notAsLeft(file.name, kJournalFileName));
    return;
  }
  // Only the bytes the file does not already hold.
  const long from = std::max(file.onDisk, before) - before;
  if (from < static_cast<long>(bytes.size())) {
    if (!file.target.write(bytes.substr(static_cast<std::size_t>(from))) ||
        !file.target.sync()) {
      fileWriteFailed(file.name);
      return;
    }
  }
  file.onDisk = std::max(file.onDisk, file.produced);
  file.verified = std::max(file.verified, file.produced);
}

// A refusal of the resume for a damaged record.
bool damaged(int line, const std::string& journal) {
  std::fputs(damagedJournalText(line, journal).c_str(), stderr);
  return false;
}

}  // namespace

std::FILE* openAppendedOutput(const std::string& name) {
  Mirroring& m = mirroring();
  auto file = std::make_unique<AppendedFile>();
  file->name = name;
  const JournalMode mode = journalMode();
  if (mode != JournalMode::Recording && mode != JournalMode::Replaying) {
    file->plain = std::fopen(name.c_str(), "a");
    if (file->plain == nullptr) return nullptr;
    std::FILE* plain = file->plain;
    m.files.push_back(std::move(file));
    return plain;
  }
  if (const JournalRecord* r = replayNext("log-open")) {
    const JournaledOpening& opening = m.openings.at(m.nextOpening++);
    if (opening.name != name) replayDiverged(*r, "log-open of " + name);
    file->startSize = opening.startSize;
    file->onDisk = opening.onDisk;
    file->verified = opening.verified;
  }
  if (!file->target.open(name, OutputFile::Mode::Append)) return nullptr;
  // A new log's name durable in the folder before the journal records the log; an
  // existing log's bytes durable before the journal records its size (an earlier run
  // stopped by a signal may have left some in the operating system's cache only).
  if (file->target.created() && !syncFolder()) endAtWriteFailure(name);
  if (journalMode() == JournalMode::Recording) {
    if (!file->target.created() && !file->target.sync()) endAtWriteFailure(name);
    file->startSize = file->target.size();
    recordEntry("log-open", logOpenText(file->startSize, name));
  }
  file->scratch = openScratch();
  if (file->scratch == nullptr) {
    std::fprintf(stderr, "Cannot make a scratch file for %s: %s\n", name.c_str(),
                 std::strerror(errno));
    return nullptr;
  }
  std::FILE* scratch = file->scratch;
  m.files.push_back(std::move(file));
  return scratch;
}

void closeAppendedOutput(std::FILE* file) {
  Mirroring& m = mirroring();
  const auto it = std::find_if(m.files.begin(), m.files.end(), [&](const auto& f) {
    return f->scratch == file || f->plain == file;
  });
  if (it == m.files.end()) {
    std::fclose(file);
    return;
  }
  AppendedFile& appended = **it;
  flushAppended(appended);
  if (appended.plain != nullptr) std::fclose(appended.plain);
  if (appended.scratch != nullptr) std::fclose(appended.scratch);
  const bool closed = appended.target.close();
  const std::string name = appended.name;
  m.files.erase(it);
  if (!closed) fileWriteFailed(name);
}

void flushAppendedOutputs() {
  for (const auto& file : mirroring().files) flushAppended(*file);
}

bool checkAppendedOutputs(const ParsedJournal& parsed, std::size_t cut,
                          const std::string& journal) {
  struct Flush {
    long produced;
    std::string hash;
  };
  struct Opening {
    std::string name;
    long startSize = 0;
    std::vector<Flush> flushes;  // in order; the first is the empty start
    bool beforeCut = false;
    long keptAtCut = 0;  // produced size at the replay's end
  };
  std::vector<Opening> openings;
  for (std::size_t i = 0; i < parsed.records.size(); ++i) {
    const JournalRecord& r = parsed.records[i];
    if (r.kind == "log-open") {
      Opening o;
      if (!parseLogOpen(r.text, o.startSize, o.name)) return damaged(r.line, journal);
      o.flushes.push_back({0, checksumText(kChecksumStart)});
      o.beforeCut = i < cut;
      openings.push_back(o);
    } else if (r.kind == "log-flush" && !openings.empty()) {
      Flush f;
      // A file of an opening only grows.
      if (!parseLogFlush(r.text, f.produced, f.hash) ||
          f.produced < openings.back().flushes.back().produced) {
        return damaged(r.line, journal);
      }
      openings.back().flushes.push_back(f);
      if (i < cut) openings.back().keptAtCut = f.produced;
    }
  }

  // Where each file is cut back to when the replay is over: the end of what its last
  // opening before the replay's end had written there, or, for a file opened only
  // after it, its size before that opening.
  std::map<std::string, long> cutBack;
  std::map<std::string, std::size_t> lastOpening;
  for (std::size_t k = 0; k < openings.size(); ++k) {
    const Opening& o = openings[k];
    lastOpening[o.name] = k;
    if (o.beforeCut) {
      cutBack[o.name] = o.startSize + o.keptAtCut;
    } else if (cutBack.count(o.name) == 0) {
      cutBack[o.name] = o.startSize;
    }
  }

  // The sizes a file may have, each a state the journal's run (or a power cut) leaves:
  // all its last opening's flushes written; one flush short; part of the last flush
  // written; or already cut back to the replay's end by an earlier resume. The bytes of
  // each opening in the file must match the checksum of the flush they end at.
  const auto refuse = [](const std::string& message) {
    std::fputs(message.c_str(), stderr);
    return false;
  };
  std::vector<JournaledOpening> replayed;
  for (std::size_t k = 0; k < openings.size(); ++k) {
    const Opening& o = openings[k];
    errno = 0;
    const long size = fileSize(o.name);
    if (size < 0 && errno == ENOENT) {
      return refuse("Cannot resume: the run log " + o.name + " that the run in " + journal +
                    " wrote is not in this folder; put it back to go on with the run.\n");
    }
    if (size < 0) return refuse(notAsLeft(o.name, journal));
    const bool last = lastOpening[o.name] == k;
    const bool cutAlready = size == cutBack[o.name];
    const long whole = o.flushes.back().produced;
    const long held = std::max(0L, std::min(size - o.startSize, whole));
    if (last && size > o.startSize + whole) {
      return refuse("Cannot resume: the run log " + o.name + " holds " +
                    std::to_string(size - (o.startSize + whole)) + " bytes that the run in " +
                    journal + " did not write; it is left as it is.\n");
    }
    const long oneShort = o.flushes.size() < 2 ? 0 : o.flushes[o.flushes.size() - 2].produced;
    if (!cutAlready && held < (last ? oneShort : whole)) return refuse(notAsLeft(o.name, journal));
    // The flush the held bytes end at; only the last one may have been cut short.
    std::size_t at = o.flushes.size() - 1;
    while (o.flushes[at].produced > held) --at;
    if (o.flushes[at].produced != held && !(last && at + 2 == o.flushes.size())) {
      return refuse(notAsLeft(o.name, journal));
    }
    std::string bytes;
    if (!readFileBytes(o.name, o.startSize, o.flushes[at].produced, bytes) ||
        checksumText(checksum(kChecksumStart, bytes)) != o.flushes[at].hash) {
      return refuse(notAsLeft(o.name, journal));
    }
    if (o.beforeCut) replayed.push_back({o.name, o.startSize, held, o.flushes[at].produced});
  }
  // Only files that really hold more than the replay leaves need cutting back.
  for (auto it = cutBack.begin(); it != cutBack.end();) {
    if (fileSize(it->first) <= it->second) {
      it = cutBack.erase(it);
    } else {
      ++it;
    }
  }
  Mirroring& m = mirroring();
  m.openings = std::move(replayed);
  m.nextOpening = 0;
  m.cutBack = std::move(cutBack);
  return true;
}

void cutBackAppendedOutputs() {
  Mirroring& m = mirroring();
  for (const auto& cutTo : m.cutBack) {
    const std::string& name = cutTo.first;
    const long size = cutTo.second;
    if (fileSize(name) <= size) continue;
    // Through the open file when the run has it open, so that it knows its size.
    const auto open = std::find_if(m.files.begin(), m.files.end(), [&](const auto& f) {
      return f->name == name && f->target.isOpen();
    });
    const bool cut = open != m.files.end()
                         ? (*open)->target.truncate(size) && (*open)->target.sync()
                         : truncateFileNamed(name, size) && syncFileNamed(name);
    if (!cut) {
      fileWriteFailed(name);
      return;
    }
  }
  for (const auto& file : m.files) {
    const auto cut = m.cutBack.find(file->name);
    if (cut == m.cutBack.end()) continue;
    // What was cut off is written again, from this run's own bytes.
    file->onDisk = std::min(file->onDisk, std::max(0L, cut->second - file->startSize));
    file->verified = std::min(file->verified, file->onDisk);
  }
}

}  // namespace designopt
