// A power cut at any point of a session leaves a folder that `designopt --resume` either
// goes on with exactly (the whole run's streams and files) or refuses clearly without
// changing anything; never a run that differs silently.
//
// Each session is run once inside the test process with the file seam recording every
// write, cut, sync and folder sync (session_recorder.h). From that record every folder
// a power cut could leave is built: at each point between two calls, each file as of
// its last sync plus each prefix of its writes since (the last write also cut in half),
// and a new file's name only once the folder was synced. The built designopt resumes
// each folder with the console input the run had not taken by the journal's last
// answer. The sessions: one design, two designs, and a resumed run of two designs.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "session_harness.h"
#include "session_recorder.h"

namespace designopt_tests {
namespace {

const char* const kJournal = "designopt.journal";
// The test's own files in the session folder, kept as they are between sessions.
const std::vector<std::string> kTestFiles = {"fakebin", "stdin.txt", "stdout.txt",
                                             "stderr.txt", "worker0", "worker1"};

// The standard error stream of a run less its start's lines: a journal kept aside, and
// the resume's own line.
std::string afterStartLines(std::string text) {
  for (const char* const start : {"designopt.journal held an unfinished run", "Resumed the run"}) {
    if (text.rfind(start, 0) != 0) continue;
    const std::size_t end = text.find('\n');
    text = end == std::string::npos ? "" : text.substr(end + 1);
  }
  return text;
}

bool isSetAside(const std::string& name) {
  return name.rfind(std::string(kJournal) + ".", 0) == 0;
}

// The files a resumed session must leave as the whole session did: all but the fake
// launchers' own records (a resume does not run again a launcher that had run), the
// journal's records as a resume takes them, and no journals kept aside (a resume after
// a power cut may keep the same journal aside once more; that nothing kept aside is
// lost is checked apart).
Folder comparable(Folder folder) {
  folder.erase("tallowin-calls.txt");
  folder.erase("quorvel-saw.dat");
  if (folder.count(kJournal) != 0) folder[kJournal] = journalRecords(folder[kJournal]);
  for (auto it = folder.begin(); it != folder.end();) {
    it = isSetAside(it->first) ? folder.erase(it) : std::next(it);
  }
  return folder;
}

// Whether `folder` keeps `journal` whole as a journal set aside.
bool keepsAside(const Folder& folder, const std::string& journal) {
  return std::any_of(folder.begin(), folder.end(), [&](const auto& file) {
    return isSetAside(file.first) && file.second == journal;
  });
}

// How many resumes run at once, and which share of the folders is resumed: all of them,
// but every eighth in a sanitizer build, whose designopt runs several times slower.
constexpr int kWorkers = 2;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 8;
#else
constexpr int kStride = 1;
#endif

class CrashStateTest : public ProgramSessionTest {
 protected:
  void SetUp() override {
    ProgramSessionTest::SetUp();
    keepJournal_ = true;
    prepareStorageTestFolder(directory_);
    // A folder of its own for each resume that runs at once.
    for (int w = 0; w < kWorkers; ++w) {
      const std::string folder = directory_ + "/worker" + std::to_string(w);
      std::filesystem::create_directory(folder);
      std::filesystem::copy(directory_ + "/fakebin", folder + "/fakebin");
      workers_[w].directory = folder;
    }
  }

  struct Tally {
    int folders = 0;
    int resumed = 0;
    int refused = 0;
  };

  // One resume under way.
  struct Worker {
    std::string directory;
    pid_t pid = -1;
    Folder folder;      // what it resumes
    std::string input;  // with this console input
  };

  // The journal a resume of `folder` goes on with: the one set aside that the whole
  // run resumed by name while it is there (the designer gives the same command again),
  // otherwise the folder's own.
  std::string resumedJournal(const Folder& folder) const {
    return !setAside_.empty() && folder.count(setAside_) != 0 ? setAside_ : kJournal;
  }

  // Starts `designopt --resume` on `folder` in the worker's folder.
  void start(Worker& w, const Folder& folder, const std::string& input) {
    w.folder = folder;
    w.input = input;
    writeFolder(w.directory, folder, kTestFiles);
    std::ofstream(w.directory + "/stdin.txt", std::ios::binary) << input;
    const std::string path = w.directory + "/fakebin:" + std::getenv("PATH");
    w.pid = fork();
    if (w.pid == 0) {
      if (chdir(w.directory.c_str()) != 0) _exit(126);
      setenv("PATH", path.c_str(), 1);
      if (std::freopen("stdin.txt", "r", stdin) == nullptr) _exit(126);
      if (std::freopen("stdout.txt", "w", stdout) == nullptr) _exit(126);
      if (std::freopen("stderr.txt", "w", stderr) == nullptr) _exit(126);
      alarm(120);  // a resume that hangs ends as killed
      const std::string journal = resumedJournal(folder);
      execl(designopt_.c_str(), "designopt", "--resume", journal.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // What the resume in `w` left must be the whole run's, or a clear refusal that
  // changed nothing. False when it is not.
  bool judge(Worker& w, int rawStatus, Tally& tally) {
    const int status = WIFEXITED(rawStatus) ? WEXITSTATUS(rawStatus) : 128 + WTERMSIG(rawStatus);
    const std::string out = readWhole(w.directory + "/stdout.txt");
    const std::string err = readWhole(w.directory + "/stderr.txt");
    const Folder after = readFolder(w.directory, kTestFiles);
    const std::string name = resumedJournal(w.folder);
    const std::string journal = w.folder.count(name) != 0 ? w.folder.at(name) : "";
    ++tally.folders;
    if (status == 1 && out.empty()) {
      // A refusal: one line, and the folder as it was. Only a folder whose run had
      // ended normally, or without a whole journal header of four lines (a power cut
      // as the run began), may be refused.
      ++tally.refused;
      EXPECT_EQ(countOf(err, "\n"), 1) << err;
      EXPECT_EQ(err.rfind("Nothing to resume: ", 0), 0u) << err;
      EXPECT_EQ(after, w.folder) << err;
      const bool headerWhole = countOf(journal, "\n") >= 4;
      const bool finished = journal.size() > 10 &&
                            journal.compare(journal.size() - 10, 10, "\nfinished\n") == 0;
      EXPECT_TRUE(!headerWhole || finished)
          << "refused a journal of a run that can go on:\n" << journal << err;
    } else {
      ++tally.resumed;
      EXPECT_EQ(status, whole_.status) << err;
      EXPECT_EQ(out, whole_.out);
      EXPECT_NE(err.find("Resumed the run of "), std::string::npos) << err;
      EXPECT_EQ(afterStartLines(err), wholeErr_);
      EXPECT_EQ(comparable(after), wholeFolder_);
      if (!keptAside_.empty()) {
        EXPECT_TRUE(keepsAside(after, keptAside_)) << "the journal kept aside is lost";
      }
    }
    if (!HasFailure()) return true;
    // The folder that failed, for a look; the rest would repeat the fault.
    writeFolder(w.directory, w.folder, kTestFiles);
    std::ofstream(w.directory + "/stdin.txt", std::ios::binary) << w.input;
    ADD_FAILURE() << "the crash folder is kept in " << w.directory
                  << ", with its console input in stdin.txt";
    return false;
  }

  // Records `input` run in `start` (a new run when it holds no journal, otherwise a
  // resume) and resumes every folder a power cut could leave during it.
  // `covered`: folders another session's test resumes already, left out here.
  Tally checkEveryCrashState(const Folder& startFolder, const std::string& input,
                             const std::set<Folder>& covered = {}) {
    writeFolder(directory_, startFolder, kTestFiles);
    InProcessOptions how;
    how.resume = startFolder.count(kJournal) != 0;
    how.setAside = setAside_;
    how.linesRead = linesRead_;
    whole_ = runInProcess(directory_, directory_ + "/fakebin", input, how);
    EXPECT_EQ(whole_.status, 0) << whole_.err;
    wholeFolder_ = comparable(readFolder(directory_, kTestFiles));
    wholeErr_ = afterStartLines(whole_.err);

    Tally tally;
    std::vector<Folder> folders = crashFolders(startFolder, whole_.calls);
    const std::size_t built = folders.size();
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const Folder& f) { return covered.count(f) != 0; }),
                  folders.end());
    bool good = true;
    std::size_t next = 0;
    int running = 0;
    while (good && (next < folders.size() || running > 0)) {
      // Every worker busy, or nothing left to start: take the next that ends.
      if (running == kWorkers || next >= folders.size()) {
        int raw = 0;
        const pid_t ended = waitpid(-1, &raw, 0);
        for (Worker& w : workers_) {
          if (w.pid != ended) continue;
          w.pid = -1;
          --running;
          good = judge(w, raw, tally);
        }
        continue;
      }
      for (Worker& w : workers_) {
        if (w.pid >= 0) continue;
        const Folder& folder = folders[next];
        const std::string journal = folder.count(kJournal) != 0 ? folder.at(kJournal) : "";
        const long read = consoleReadAtJournal(journal, whole_.calls);
        start(w, folder, input.substr(static_cast<std::size_t>(read)));
        ++running;
        next += kStride;
        break;
      }
    }
    for (Worker& w : workers_) {
      if (w.pid >= 0) waitpid(w.pid, nullptr, 0);
      w.pid = -1;
    }
    std::printf("%zu crash folders, %zu of them left to another session's test; %d resumed: "
                "%d exactly as the whole run, %d refused\n",
                built, built - folders.size(), tally.folders, tally.resumed, tally.refused);
    return tally;
  }

  static std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A new run reads one answer a line, as at a terminal.
  bool linesRead_ = false;
  // The whole run resumes this journal set aside by name ("designopt.journal.1").
  std::string setAside_;
  // A journal that the whole run keeps aside, which no resume may lose.
  std::string keptAside_;

  Worker workers_[kWorkers];
  InProcessRun whole_;
  Folder wholeFolder_;
  std::string wholeErr_;
};

std::string oneDesign() { return standardAnswers() + oneIterationAnswers() + "n\n"; }
std::string twoDesigns() {
  return standardAnswers() + oneIterationAnswers() + "y\n" + standardAnswers() +
         oneIterationAnswers() + "n\n";
}

TEST_F(CrashStateTest, OneDesign) {
  const Tally tally = checkEveryCrashState({}, oneDesign());
  EXPECT_GT(tally.resumed, 100 / kStride);
}

// Up to its continue prompt the two-design session makes the one-design session's calls,
// so a power cut there leaves a folder that OneDesign resumes already: its replay and
// go-live are the same, and what a resume carries into a later design (the journal's
// records, a run log opened afresh) is what an uninterrupted run carries. Only the
// folders of the second design are resumed here.
TEST_F(CrashStateTest, TwoDesigns) {
  writeFolder(directory_, {}, kTestFiles);
  const InProcessRun one = runInProcess(directory_, directory_ + "/fakebin", oneDesign(), false);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<Folder> oneDesignFolders = crashFolders({}, one.calls);
  const Tally tally = checkEveryCrashState(
      {}, twoDesigns(), std::set<Folder>(oneDesignFolders.begin(), oneDesignFolders.end()));
  EXPECT_GT(tally.resumed, 200 / kStride);
}

// One design typed one answer a line: the design's answers, eleven Enters for the
// pricings, the cut at the first value, '0' to stop cutting, an Enter for the
// constrained optimum, 'y' at the happy prompt, 'n' at the continue prompt.
std::string oneDesignLines() {
  return "48\n2\n0.005\n30\n100\n0.1\n1\n1\n" + std::string(11, '\n') + "1\n0\n\ny\nn\n";
}

// One design read one answer a line, as at a terminal: the header's "answers lines", a
// "typed" record before every answer, and resumes that read the console so.
TEST_F(CrashStateTest, OneDesignReadOneAnswerALine) {
  linesRead_ = true;
  const Tally tally = checkEveryCrashState({}, oneDesignLines());
  EXPECT_NE(readFile(kJournal).find("\nanswers lines\n"), std::string::npos);
  EXPECT_EQ(countOf(readFile(kJournal), "\ntyped "), 24);  // one for each line
  EXPECT_GT(tally.resumed, 100 / kStride);
}

// A stop (SIGTERM, as Ctrl-C or a kill comes, with designopt's stop handlers) at each
// sync of a session read one answer a line, file or folder, and as each answer's record
// is about to be written after its "typed" record. The process ends by the signal with
// the stop's line; the journal never holds a typed line without the answer after it (the
// stop signals are held off while the two are written); and `designopt --resume` goes on
// to the whole run's streams and files, or, stopped as the finished run synced its end,
// has nothing to resume.
TEST_F(CrashStateTest, AStopAtEverySyncAndAnswerLeavesAResumableFolder) {
  const char* const stoppedText =
      "\nStopped. Run designopt --resume in this folder to go on from here.\n";
  InProcessOptions how;
  how.linesRead = true;
  const std::string lines = oneDesignLines();
  writeFolder(directory_, {}, kTestFiles);
  whole_ = runInProcess(directory_, directory_ + "/fakebin", lines, how);
  ASSERT_EQ(whole_.status, 0) << whole_.err;
  const Folder wholeFolder = comparable(readFolder(directory_, kTestFiles));
  long points = 0;
  for (const RecordedCall& c : whole_.calls) points += stopPoint(c) ? 1 : 0;
  ASSERT_GT(points, 50);
  int resumed = 0;
  for (long n = 1; n <= points; n += kStride) {
    SCOPED_TRACE("stopped at stop point " + std::to_string(n) + " of " + std::to_string(points));
    writeFolder(directory_, {}, kTestFiles);
    how.stopping = n;
    const InProcessRun stopped = runInProcess(directory_, directory_ + "/fakebin", lines, how);
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
    EXPECT_EQ(stopped.err.substr(stopped.err.size() - std::min(stopped.err.size(),
                                                               std::strlen(stoppedText))),
              stoppedText);
    const std::string journal = readFile(kJournal);
    const std::size_t lastLine = journal.rfind('\n', journal.size() - 2);
    EXPECT_NE(journal.compare(lastLine + 1, 6, "typed "), 0) << journal;
    const long read = consoleReadAtJournal(journal, stopped.calls);
    const SessionResult r = resume(lines.substr(static_cast<std::size_t>(read)));
    const Folder after = comparable(readFolder(directory_, kTestFiles));
    if (r.err == "Nothing to resume: the last run in this folder ended normally.\n") {
      EXPECT_EQ(after, wholeFolder);
    } else {
      ++resumed;
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, whole_.out);
      EXPECT_EQ(afterStartLines(r.err), whole_.err);
      EXPECT_EQ(after, wholeFolder);
    }
    if (HasFailure()) break;
  }
  std::printf("%ld stop points, %ld stopped at: %d resumed exactly as the whole run\n", points,
              (points + kStride - 1) / kStride, resumed);
}

// A resumed run, from the folder of a run of `input` whose console input ended after
// `typed`, and whose journal a power cut then left with a torn last record: its replay,
// the journal and the log cut back to where the input ended as it goes live, and its
// own writes.
class ResumedCrashStateTest : public CrashStateTest {
 protected:
  Tally checkAResumedRun(const std::string& input, const std::string& typed) {
    EXPECT_EQ(input.rfind(typed, 0), 0u);
    const InProcessRun first = runInProcess(directory_, directory_ + "/fakebin", typed, false);
    EXPECT_EQ(first.status, 0) << first.err;  // the prompts' finishing answers end it
    Folder start = readFolder(directory_, kTestFiles);
    start.erase("tallowin-calls.txt");
    const std::string& journal = start[kJournal];
    EXPECT_NE(journal.find("log-flush", journal.find("end-of-input")), std::string::npos)
        << "the first run's log goes on after its input ended";
    start[kJournal] += "answer in";
    return checkEveryCrashState(start, input.substr(typed.size()));
  }
};

// The input ended at a number answer (the cutting level): the run went on to the end of
// the design with the prompts' finishing answers.
TEST_F(ResumedCrashStateTest, AResumedRunWhoseInputHadEndedAtANumber) {
  const std::string input = oneDesign();
  const std::string typed = standardAnswers() + std::string(11, '\n');
  const Tally tally = checkAResumedRun(input, typed);
  EXPECT_GT(tally.resumed, 50 / kStride);
}

// The input ended at a pricing's confirmation: the run went on to the end of the design
// with the prompts' finishing answers, and that pricing's cost is in the journal only.
TEST_F(ResumedCrashStateTest, AResumedRunWhoseInputHadEndedAtAConfirmation) {
  const std::string input = oneDesign();
  const std::string typed = standardAnswers() + "\n\n\n";
  const Tally tally = checkAResumedRun(input, typed);
  EXPECT_GT(tally.resumed, 100 / kStride);
}

// A journal set aside, gone on with by name: a run whose input ended at a pricing's
// confirmation, set aside by a new run whose own input ended at its first prompt, then
// `designopt --resume designopt.journal.1`. The whole run keeps the folder's journal aside
// in its turn, renames the one named over it and syncs the folder, then replays it. A
// resume from a folder that still holds designopt.journal.1 is given that name again; no
// folder may lose the journal kept aside.
TEST_F(ResumedCrashStateTest, AJournalSetAsideResumedByName) {
  const std::string input = oneDesign();
  const std::string typed = standardAnswers() + "\n\n\n";
  EXPECT_EQ(runInProcess(directory_, directory_ + "/fakebin", typed, false).status, 0);
  const InProcessRun second = runInProcess(directory_, directory_ + "/fakebin", "", false);
  EXPECT_EQ(second.err,
            "designopt.journal held an unfinished run: kept as designopt.journal.1.\n\n"
            " Console input has ended.\n");
  Folder start = readFolder(directory_, kTestFiles);
  start.erase("tallowin-calls.txt");
  setAside_ = "designopt.journal.1";
  keptAside_ = start[kJournal];
  const Tally tally = checkEveryCrashState(start, input.substr(typed.size()));
  EXPECT_EQ(whole_.err.rfind("designopt.journal held an unfinished run: kept as "
                             "designopt.journal.2.\nResumed the run of ",
                             0),
            0u)
      << whole_.err;
  const Folder after = readFolder(directory_, kTestFiles);
  EXPECT_EQ(after.count(setAside_), 0u);
  EXPECT_EQ(after.at("designopt.journal.2"), keptAside_);
  EXPECT_GT(tally.resumed, 100 / kStride);
}

}  // namespace
}  // namespace designopt_tests
