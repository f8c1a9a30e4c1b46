// The in-process session runner with the file seam's hook, and the folders a power cut
// could leave.
#include "session_recorder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "console/design_console.h"
#include "platform/console_answers.h"
#include "platform/journal_format.h"
#include "platform/session_journal.h"
#include "platform/terminal.h"

namespace designopt_tests {

using designopt::FileCall;
using designopt::FileCallSeen;

namespace {

const char* const kCostFile = "ProIn.dat";

std::string readWhole(const std::string& path, bool* there = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (there != nullptr) *there = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---------------------------------------------------------------------------------
// The child's hook: each call goes to `recordFd` as one record; the failing-th
// failable call fails.

int recordFd = -1;
long failableSeen = 0;
long failingCall = 0;
int failingError = 0;
long stopPointsSeen = 0;
long stoppingAt = 0;

void putBytes(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}
void putLong(std::string& out, long value) { putBytes(out, &value, sizeof value); }
void putText(std::string& out, const std::string& text) {
  putLong(out, static_cast<long>(text.size()));
  out += text;
}

int recordingHook(const FileCallSeen& seen) {
  std::string record;
  putLong(record, static_cast<long>(seen.call));
  putText(record, seen.file);
  putLong(record, seen.offset);
  putText(record, seen.bytes != nullptr ? *seen.bytes : std::string());
  putLong(record, std::ftell(stdin));
  bool there = false;
  const std::string cost = readWhole(kCostFile, &there);
  putLong(record, there ? 1 : 0);
  putText(record, cost);
  if (write(recordFd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
    _exit(96);
  }
  RecordedCall call;
  call.call = seen.call;
  call.file = seen.file;
  call.bytes = seen.bytes != nullptr ? *seen.bytes : std::string();
  if (stoppingAt > 0 && stopPoint(call) && ++stopPointsSeen == stoppingAt) {
    // As a Ctrl-C or a kill would come: the handler ends the process here, or, while
    // the stop signals are held off, as soon as they are let through.
    raise(SIGTERM);
  }
  if (!failableCall(seen.call)) return 0;
  ++failableSeen;
  return failableSeen == failingCall ? failingError : 0;
}

bool takeLong(const std::string& in, std::size_t& at, long& value) {
  if (at + sizeof value > in.size()) return false;
  std::memcpy(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return true;
}
bool takeText(const std::string& in, std::size_t& at, std::string& text) {
  long size = 0;
  if (!takeLong(in, at, size) || at + static_cast<std::size_t>(size) > in.size()) return false;
  text = in.substr(at, static_cast<std::size_t>(size));
  at += static_cast<std::size_t>(size);
  return true;
}

std::vector<RecordedCall> readCalls(const std::string& in) {
  std::vector<RecordedCall> calls;
  std::size_t at = 0;
  for (;;) {
    RecordedCall c;
    long call = 0;
    long there = 0;
    if (!takeLong(in, at, call) || !takeText(in, at, c.file) || !takeLong(in, at, c.offset) ||
        !takeText(in, at, c.bytes) || !takeLong(in, at, c.consoleRead) ||
        !takeLong(in, at, there) || !takeText(in, at, c.costFile)) {
      return calls;
    }
    c.call = static_cast<FileCall>(call);
    c.costFileThere = there != 0;
    calls.push_back(c);
  }
}

}  // namespace

bool failableCall(FileCall call) {
  switch (call) {
    case FileCall::Write:
    case FileCall::Truncate:
    case FileCall::Sync:
    case FileCall::SyncFolder:
    case FileCall::Flush:
    case FileCall::Seek:
    case FileCall::Close:
    case FileCall::Rename:
      return true;
    case FileCall::Open:
    case FileCall::Remove:
    case FileCall::Lock:
      return false;
  }
  return false;
}

bool stopPoint(const RecordedCall& call) {
  if (call.call == FileCall::Sync || call.call == FileCall::SyncFolder) return true;
  return call.call == FileCall::Write && call.file == designopt::kJournalFileName &&
         (call.bytes.rfind("answer ", 0) == 0 || call.bytes.rfind("key ", 0) == 0);
}

InProcessRun runInProcess(const std::string& directory, const std::string& path,
                          const std::string& input, bool resume, long failing, int error) {
  InProcessOptions options;
  options.resume = resume;
  options.failing = failing;
  options.error = error;
  return runInProcess(directory, path, input, options);
}

InProcessRun runInProcess(const std::string& directory, const std::string& path,
                          const std::string& input, const InProcessOptions& options) {
  std::ofstream(directory + "/stdin.txt", std::ios::binary) << input;
  const std::string callsPath = directory + "/../calls-" + std::to_string(getpid()) + ".bin";
  std::filesystem::remove(callsPath);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(99);
    setenv("PATH", (path + ":" + std::getenv("PATH")).c_str(), 1);
    if (std::freopen("stdin.txt", "r", stdin) == nullptr) _exit(98);
    if (std::freopen("stdout.txt", "w", stdout) == nullptr) _exit(97);
    if (std::freopen("stderr.txt", "w", stderr) == nullptr) _exit(97);
    recordFd = open(callsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (recordFd < 0) _exit(95);
    failingCall = options.failing;
    failingError = options.error;
    stoppingAt = options.stopping;
    designopt::setFileCallHookForTesting(recordingHook);
    if (options.stopping > 0) designopt::installStopHandlers();
    if (options.linesRead) designopt::setAnswerReading(designopt::AnswerReading::Lines);
    const std::string version = std::string(DESIGNOPT_VERSION) + " linux";
    using designopt::JournalStart;
    const bool started =
        !options.resume            ? designopt::startSessionJournal(JournalStart::NewRun, version)
        : options.setAside.empty() ? designopt::startSessionJournal(JournalStart::Resume, version)
                                   : designopt::resumeSetAsideJournal(options.setAside, version);
    if (!started) std::exit(1);
    const int status = designopt::runDesignConsole();
    designopt::finishSessionJournal();
    std::exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  InProcessRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readWhole(directory + "/stdout.txt");
  run.err = readWhole(directory + "/stderr.txt");
  run.calls = readCalls(readWhole(callsPath));
  std::filesystem::remove(callsPath);
  return run;
}

void useFakeLauncherProgram(const std::string& fakebin) {
  for (const char* name : {"Prevada.exe", "Quorvel.exe", "Tallowin.exe"}) {
    std::filesystem::copy_file(DESIGNOPT_FAKE_LAUNCHER, fakebin + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  setenv("DESIGNOPT_FAKE_COST", "convex", 1);
}

void prepareStorageTestFolder(std::string& directory) {
  std::string pattern = "/dev/shm/designopt_session_XXXXXX";
  if (std::filesystem::is_directory("/dev/shm") && mkdtemp(pattern.data()) != nullptr) {
    std::filesystem::copy(directory + "/fakebin", pattern + "/fakebin");
    std::filesystem::remove_all(directory);
    directory = pattern;
  }
  useFakeLauncherProgram(directory + "/fakebin");
}

// ---------------------------------------------------------------------------------
// Folders.

Folder readFolder(const std::string& directory, const std::vector<std::string>& keep) {
  Folder folder;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    if (!entry.is_regular_file()) continue;
    folder[name] = readWhole(entry.path().string());
  }
  return folder;
}

void writeFolder(const std::string& directory, const Folder& folder,
                 const std::vector<std::string>& keep) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    std::filesystem::remove_all(entry.path());
  }
  for (const auto& [name, bytes] : folder) {
    std::ofstream(directory + "/" + name, std::ios::binary) << bytes;
  }
}

namespace {

// One file as a power cut could leave it: its content, or not there.
using FileState = std::optional<std::string>;

// A change to a file's bytes.
struct DataChange {
  bool write = false;  // otherwise a cut to `offset`
  long offset = 0;
  std::string bytes;
};

std::string applied(std::string content, const DataChange& change) {
  if (!change.write) {
    content.resize(static_cast<std::size_t>(change.offset));
    return content;
  }
  const std::size_t end = static_cast<std::size_t>(change.offset) + change.bytes.size();
  if (content.size() < end) content.resize(end);
  content.replace(static_cast<std::size_t>(change.offset), change.bytes.size(), change.bytes);
  return content;
}

// What the seam knows of one file designopt writes.
struct FileHistory {
  std::string visible;                  // its bytes now
  bool there = false;                   // its name in the folder now
  std::string synced;                   // its bytes as of its last sync
  std::vector<DataChange> sinceSync;    // the changes since
  bool thereDurably = false;            // its name as of the folder's last sync
};

// The states a file designopt writes could be left in: its bytes as of the last sync
// plus each prefix of the changes since (a last write also cut in half), and not there
// while its name is not yet durable.
std::vector<FileState> statesOf(const FileHistory& file) {
  std::vector<FileState> states;
  if (file.there || file.thereDurably) {
    std::string content = file.synced;
    states.push_back(content);
    for (const DataChange& change : file.sinceSync) {
      if (change.write && change.bytes.size() > 1) {
        DataChange half = change;
        half.bytes.resize(change.bytes.size() / 2);
        states.push_back(applied(content, half));
      }
      content = applied(content, change);
      states.push_back(content);
    }
  }
  if (!file.there || !file.thereDurably) states.push_back(std::nullopt);
  return states;
}

}  // namespace

namespace {

using FileHistories = std::map<std::string, FileHistory>;

// Call k as it changes the files designopt writes (not "ProIn.dat", not the folder's
// sync).
void applyCall(FileHistories& files, const RecordedCall& c) {
  if (c.call == FileCall::Rename) {
    // The file under its new name, durably so in this view (the view of the rename not
    // yet durable is kept apart until the folder's sync).
    FileHistory moved = files[c.file];
    files.erase(c.file);
    moved.there = moved.thereDurably = true;
    files[c.bytes] = moved;
    return;
  }
  FileHistory& f = files[c.file];
  switch (c.call) {
    case FileCall::Open:
      if (c.offset == 1) {  // created
        f.there = true;
        f.visible.clear();
        f.synced.clear();
        f.sinceSync.clear();
      } else if (c.offset == 2) {  // cut back to nothing
        f.visible.clear();
        f.sinceSync.push_back(DataChange{false, 0, ""});
      }
      break;
    case FileCall::Write:
    case FileCall::Truncate: {
      DataChange change{c.call == FileCall::Write, c.offset, c.bytes};
      f.visible = applied(f.visible, change);
      f.sinceSync.push_back(change);
      break;
    }
    case FileCall::Sync:
      f.synced = f.visible;
      f.sinceSync.clear();
      break;
    default:
      break;
  }
}

}  // namespace

std::vector<Folder> crashFolders(const Folder& initial, const std::vector<RecordedCall>& calls) {
  FileHistories files;
  for (const auto& [name, bytes] : initial) {
    if (name == kCostFile) continue;
    FileHistory& f = files[name];
    f.visible = f.synced = bytes;
    f.there = f.thereDurably = true;
  }
  // While a rename is not yet durable (until the folder's next sync), the files as if
  // it had not been made: a power cut leaves either.
  std::optional<FileHistories> unrenamed;
  std::string renamedFrom;
  std::string renamedTo;
  // "ProIn.dat", which a launcher writes: as of its last sync (its bytes, then the
  // folder), as it stands, or removed since.
  const auto costOf = [](const RecordedCall& c) {
    return c.costFileThere ? FileState(c.costFile) : std::nullopt;
  };
  FileState costSynced = initial.count(kCostFile) != 0 ? FileState(initial.at(kCostFile))
                                                        : std::nullopt;
  FileState costBeingSynced;
  bool costSyncing = false;
  bool costRemoved = false;

  std::set<Folder> seen;
  std::vector<Folder> folders;
  // The folders of a power cut before call k (after the last call at the end), with
  // the files as `view` holds them.
  const auto addFolders = [&](const FileHistories& view, std::size_t k) {
    std::vector<std::pair<std::string, std::vector<FileState>>> choices;
    // The files designopt never syncs ("input.dat", "outexcel.dat") are written afresh
    // by a resume before anything reads them: all as they stand, or all gone.
    std::vector<FileState> unsynced[2];
    std::vector<std::string> unsyncedNames;
    for (const auto& [name, file] : view) {
      if (name == "input.dat" || name == "outexcel.dat") {
        unsynced[0].push_back(file.there ? FileState(file.visible) : std::nullopt);
        unsynced[1].push_back(std::nullopt);
        unsyncedNames.push_back(name);
        continue;
      }
      choices.emplace_back(name, statesOf(file));
    }
    std::vector<FileState> costStates = {costSynced};
    if (!calls.empty()) costStates.push_back(costOf(calls[std::min(k, calls.size() - 1)]));
    if (costRemoved) costStates.push_back(std::nullopt);
    choices.emplace_back(kCostFile, costStates);

    // Every combination of the files' states; the unsynced files gone only with the
    // others as of their last sync (they matter to no other state).
    std::vector<std::size_t> pick(choices.size(), 0);
    for (bool first = true;; first = false) {
      for (const std::vector<FileState>& others : unsynced) {
        if (&others != &unsynced[0] && !first) continue;
        Folder folder;
        for (std::size_t i = 0; i < choices.size(); ++i) {
          const FileState& state = choices[i].second[pick[i]];
          if (state) folder[choices[i].first] = *state;
        }
        for (std::size_t i = 0; i < unsyncedNames.size(); ++i) {
          if (others[i]) folder[unsyncedNames[i]] = *others[i];
        }
        if (seen.insert(folder).second) folders.push_back(folder);
      }
      std::size_t i = 0;
      while (i < choices.size() && ++pick[i] == choices[i].second.size()) pick[i++] = 0;
      if (i == choices.size()) break;
    }
  };

  for (std::size_t k = 0;; ++k) {
    addFolders(files, k);
    if (unrenamed) addFolders(*unrenamed, k);
    if (k == calls.size()) break;

    // Call k happens.
    const RecordedCall& c = calls[k];
    if (c.file == kCostFile) {
      if (c.call == FileCall::Remove) costRemoved = true;
      if (c.call == FileCall::Sync) {
        costSyncing = true;
        costBeingSynced = costOf(c);
      }
      continue;
    }
    if (c.call == FileCall::SyncFolder) {
      for (auto& [name, file] : files) file.thereDurably = file.there;
      unrenamed.reset();
      if (costSyncing) {
        costSynced = costBeingSynced;
        costSyncing = false;
        costRemoved = false;
      }
      continue;
    }
    if (c.call == FileCall::Rename && !unrenamed) {
      unrenamed = files;
      renamedFrom = c.file;
      renamedTo = c.bytes;
    }
    if (unrenamed && c.call != FileCall::Rename) {
      // Without the rename, a call on the file under its new name is one on the file
      // under its old name.
      RecordedCall unrenamedCall = c;
      if (c.file == renamedTo) unrenamedCall.file = renamedFrom;
      applyCall(*unrenamed, unrenamedCall);
    }
    applyCall(files, c);
  }
  return folders;
}

std::string journalRecords(const std::string& journal) {
  designopt::ParsedJournal parsed;
  std::string refusal;
  if (!designopt::parseJournal(journal, std::string(DESIGNOPT_VERSION) + " linux", parsed,
                               refusal)) {
    return refusal;
  }
  std::string records;
  for (const designopt::JournalRecord& r : parsed.records) records += r.kind + " " + r.text + "\n";
  if (parsed.finished) records += "finished\n";
  return records;
}

long consoleReadAtJournal(const std::string& journal, const std::vector<RecordedCall>& calls) {
  // The records a resume replays: the journal's, up to its first end of input.
  designopt::ParsedJournal parsed;
  std::string refusal;
  if (!designopt::parseJournal(journal, std::string(DESIGNOPT_VERSION) + " linux", parsed,
                               refusal)) {
    return 0;
  }
  std::set<long> replayed;
  for (std::size_t i = 0; i < parsed.records.size(); ++i) {
    if (designopt::endsWithEndOfInput(parsed.records[i])) break;
    replayed.insert(parsed.offsets[i]);
  }
  long read = 0;
  for (const RecordedCall& c : calls) {
    if (c.call != FileCall::Write || c.file != designopt::kJournalFileName) continue;
    if (c.bytes.rfind("answer ", 0) != 0 && c.bytes.rfind("key ", 0) != 0) continue;
    if (replayed.count(c.offset) == 0 ||
        journal.compare(static_cast<std::size_t>(c.offset), c.bytes.size(), c.bytes) != 0) {
      continue;
    }
    read = c.consoleRead;
  }
  return read;
}

}  // namespace designopt_tests
