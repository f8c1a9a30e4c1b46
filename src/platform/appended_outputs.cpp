// The run log's mirroring: the files designopt appends to, written through a scratch
// copy while a journal is kept, checked against the journal when a run is resumed, and
// written out before every wait.
#include "platform/appended_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
  long startSize = 0;      // the file's size when the first run opened it
  long onDisk = 0;         // bytes of this opening that the file holds now
};

// One file designopt appends to. Without a journal the run writes into the file
// itself (`scratch` is then nullptr); with one, into a scratch copy.
struct AppendedFile {
  std::string name;
  std::FILE* scratch = nullptr;  // what the run writes
  std::FILE* target = nullptr;   // the file itself, appended to in binary
  long startSize = 0;            // its size when the (first) run opened it
  long scratchRead = 0;          // bytes taken from the scratch so far
  long produced = 0;             // those bytes as on disk
  long onDisk = 0;               // bytes of this opening the file already holds
  std::uint64_t hash = kChecksumStart;
};

struct Mirroring {
  std::vector<std::unique_ptr<AppendedFile>> files;  // every open appended file
  // Replay.
  std::vector<JournaledOpening> openings;  // the replay's appended-file openings, in order
  std::size_t nextOpening = 0;
  std::map<std::string, long> cutBack;  // appended files cut back when the replay is over
};

Mirroring& mirroring() {
  static Mirroring state;
  return state;
}

// The run log is a text file: on Windows each line end is CR LF on disk, as the
// C library's text mode writes it.
std::string diskBytes(const std::string& written) {
#if defined(_WIN32)
  std::string bytes;
  bytes.reserve(written.size() + written.size() / 16);
  for (const char c : written) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
#else
  return written;
#endif
}

// The checksum of `length` bytes of a file from `start`; false when it is shorter.
bool fileChecksum(const std::string& name, long start, long length, std::uint64_t& hash) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  hash = kChecksumStart;
  bool complete = std::fseek(file, start, SEEK_SET) == 0;
  std::string chunk(8192, '\0');
  while (complete && length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<long>(length, 8192));
    const std::size_t got = std::fread(chunk.data(), 1, want, file);
    if (got != want) complete = false;
    hash = checksum(hash, chunk.substr(0, got));
    length -= static_cast<long>(got);
  }
  std::fclose(file);
  return complete;
}

// Writes out what the run has written into an appended file since the last wait.
void flushAppended(AppendedFile& file) {
  if (file.scratch == nullptr) {
    std::fflush(file.target);
    return;
  }
  if (journalMode() == JournalMode::Stopped) return;
  std::fflush(file.scratch);
  std::fseek(file.scratch, file.scratchRead, SEEK_SET);
  std::string written;
  char buffer[8192];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.scratch)) > 0;) {
    written.append(buffer, got);
  }
  std::fseek(file.scratch, 0, SEEK_END);
  if (written.empty()) return;
  file.scratchRead += static_cast<long>(written.size());
  const std::string bytes = diskBytes(written);
  const long before = file.produced;
  file.produced += static_cast<long>(bytes.size());
  file.hash = checksum(file.hash, bytes);

  // The journal learns of the bytes before the file gets them: a run stopped in
  // between leaves a file one flush short, which a resume writes again.
  const std::string record = logFlushText(file.produced, file.hash);
  if (const JournalRecord* r = replayNext("log-flush")) {
    if (r->text != record) replayDiverged(*r, "log-flush " + record);
  } else {
    recordEntry("log-flush", record);
  }

  // Only the bytes the file does not already hold.
  const long from = std::max(file.onDisk, before) - before;
  if (from < static_cast<long>(bytes.size())) {
    std::fwrite(bytes.data() + from, 1, bytes.size() - static_cast<std::size_t>(from),
                file.target);
    std::fflush(file.target);
  }
  file.onDisk = std::max(file.onDisk, file.produced);
}

void flushAtExit() { flushAppendedOutputs(); }

// The files are written out at exit too. Registered once the registry exists, so that
// the registry outlives the handler.
void registerExitFlush() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(flushAtExit);
}

// A refusal of the resume for a damaged record.
bool damaged(int line) {
  std::fputs(damagedJournalText(line).c_str(), stderr);
  return false;
}

}  // namespace

std::FILE* openAppendedOutput(const std::string& name) {
  Mirroring& m = mirroring();
  registerExitFlush();
  auto file = std::make_unique<AppendedFile>();
  file->name = name;
  const JournalMode mode = journalMode();
  if (mode != JournalMode::Recording && mode != JournalMode::Replaying) {
    file->target = std::fopen(name.c_str(), "a");
    if (file->target == nullptr) return nullptr;
    std::FILE* target = file->target;
    m.files.push_back(std::move(file));
    return target;
  }
  if (const JournalRecord* r = replayNext("log-open")) {
    const JournaledOpening& opening = m.openings.at(m.nextOpening++);
    if (opening.name != name) replayDiverged(*r, "log-open of " + name);
    file->startSize = opening.startSize;
    file->onDisk = opening.onDisk;
  }
  file->target = std::fopen(name.c_str(), "ab");
  if (file->target == nullptr) return nullptr;
  if (journalMode() == JournalMode::Recording) {
    std::fseek(file->target, 0, SEEK_END);
    file->startSize = std::ftell(file->target);
    recordEntry("log-open", logOpenText(file->startSize, name));
  }
  file->scratch = openScratch();
  if (file->scratch == nullptr) {
    std::fprintf(stderr, "Cannot make a scratch file for %s: %s\n", name.c_str(),
                 std::strerror(errno));
    std::fclose(file->target);
    return nullptr;
  }
  std::FILE* scratch = file->scratch;
  m.files.push_back(std::move(file));
  return scratch;
}

void closeAppendedOutput(std::FILE* file) {
  Mirroring& m = mirroring();
  const auto it = std::find_if(m.files.begin(), m.files.end(), [&](const auto& f) {
    return f->scratch == file || (f->scratch == nullptr && f->target == file);
  });
  if (it == m.files.end()) {
    std::fclose(file);
    return;
  }
  flushAppended(**it);
  if ((*it)->scratch != nullptr) std::fclose((*it)->scratch);
  std::fclose((*it)->target);
  m.files.erase(it);
}

void flushAppendedOutputs() {
  for (const auto& file : mirroring().files) flushAppended(*file);
}

bool checkAppendedOutputs(const ParsedJournal& parsed, std::size_t cut) {
  struct Opening {
    std::string name;
    long startSize = 0;
    std::vector<std::pair<long, std::string>> flushes;  // produced size, checksum
    bool beforeCut = false;
    long keptAtCut = 0;  // produced size at the replay's end
  };
  std::vector<Opening> openings;
  for (std::size_t i = 0; i < parsed.records.size(); ++i) {
    const JournalRecord& r = parsed.records[i];
    if (r.kind == "log-open") {
      Opening o;
      if (!parseLogOpen(r.text, o.startSize, o.name)) return damaged(r.line);
      o.beforeCut = i < cut;
      openings.push_back(o);
    } else if (r.kind == "log-flush" && !openings.empty()) {
      long produced = 0;
      std::string hash;
      if (!parseLogFlush(r.text, produced, hash)) return damaged(r.line);
      openings.back().flushes.emplace_back(produced, hash);
      if (i < cut) openings.back().keptAtCut = produced;
    }
  }

  // The last opening of each file decides how long the file must be.
  std::map<std::string, std::size_t> lastOpening;
  for (std::size_t k = 0; k < openings.size(); ++k) lastOpening[openings[k].name] = k;

  std::vector<JournaledOpening> replayed;
  std::map<std::string, long> cutBack;
  for (std::size_t k = 0; k < openings.size(); ++k) {
    const Opening& o = openings[k];
    const long size = fileSize(o.name);
    const bool last = lastOpening[o.name] == k;
    long produced = o.flushes.empty() ? 0 : o.flushes.back().first;
    std::string hash = o.flushes.empty() ? checksumText(kChecksumStart) : o.flushes.back().second;
    if (last && size >= 0 && size != o.startSize + produced) {
      // A run stopped between recording a flush and writing it leaves the file one
      // flush short.
      const long before = o.flushes.size() < 2 ? 0 : o.flushes[o.flushes.size() - 2].first;
      if (size == o.startSize + before) {
        produced = before;
        hash = o.flushes.size() < 2 ? checksumText(kChecksumStart)
                                    : o.flushes[o.flushes.size() - 2].second;
      } else if (size > o.startSize + produced) {
        std::fprintf(stderr,
                     "Cannot resume: the run log %s holds %ld bytes that the run in %s did "
                     "not write; it is left as it is.\n",
                     o.name.c_str(), size - (o.startSize + produced), kJournalFileName);
        return false;
      }
    }
    std::uint64_t actual = 0;
    if (size < 0 || !fileChecksum(o.name, o.startSize, produced, actual) ||
        checksumText(actual) != hash) {
      std::fprintf(stderr,
                   "Cannot resume: the run log %s is not as the run in %s left it; it is "
                   "left as it is.\n",
                   o.name.c_str(), kJournalFileName);
      return false;
    }
    if (o.beforeCut) {
      replayed.push_back({o.name, o.startSize, produced});
      // What the first run wrote after the replay's end is cut back when the run goes
      // live, so that the log holds what this run writes there instead.
      cutBack[o.name] = o.startSize + o.keptAtCut;
    } else if (cutBack.count(o.name) == 0) {
      cutBack[o.name] = o.startSize;
    }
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
  for (const auto& [name, size] : m.cutBack) {
    const long now = fileSize(name);
    if (now > size) truncateFile(name, size);
  }
  for (const auto& file : m.files) {
    const auto cut = m.cutBack.find(file->name);
    if (cut == m.cutBack.end()) continue;
    // What was cut off is written again, from this run's own bytes.
    file->onDisk = std::min(file->onDisk, std::max(0L, cut->second - file->startSize));
  }
}

}  // namespace designopt
