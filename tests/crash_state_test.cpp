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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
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

std::string afterFirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(end + 1);
}

// The files a resumed session must leave as the whole session did: all but the fake
// launchers' own records (a resume does not run again a launcher that had run), and the
// journal's records as a resume takes them.
Folder comparable(Folder folder) {
  folder.erase("tallowin-calls.txt");
  folder.erase("quorvel-saw.dat");
  if (folder.count(kJournal) != 0) folder[kJournal] = journalRecords(folder[kJournal]);
  return folder;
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
    moveToMemory(directory_);
    useFakeLauncherProgram(directory_ + "/fakebin");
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
      execl(designopt_.c_str(), "designopt", "--resume", static_cast<char*>(nullptr));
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
    const std::string journal = w.folder.count(kJournal) != 0 ? w.folder.at(kJournal) : "";
    ++tally.folders;
    if (status == 1 && out.empty()) {
      // A refusal: one line, and the folder as it was. Only a folder whose run had
      // ended normally, or without a whole journal header (a power cut as the run
      // began), may be refused.
      ++tally.refused;
      EXPECT_EQ(countOf(err, "\n"), 1) << err;
      EXPECT_EQ(err.rfind("Nothing to resume: ", 0), 0u) << err;
      EXPECT_EQ(after, w.folder) << err;
      const std::size_t header = journal.find('\n', journal.find('\n') + 1);
      const bool finished = journal.size() > 10 &&
                            journal.compare(journal.size() - 10, 10, "\nfinished\n") == 0;
      EXPECT_TRUE(header == std::string::npos || finished)
          << "refused a journal of a run that can go on:\n" << journal << err;
    } else {
      ++tally.resumed;
      EXPECT_EQ(status, whole_.status) << err;
      EXPECT_EQ(out, whole_.out);
      EXPECT_EQ(err.rfind("Resumed the run of ", 0), 0u) << err;
      EXPECT_EQ(afterFirstLine(err), wholeErr_);
      EXPECT_EQ(comparable(after), wholeFolder_);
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
  Tally checkEveryCrashState(const Folder& startFolder, const std::string& input) {
    writeFolder(directory_, startFolder, kTestFiles);
    const bool resume = startFolder.count(kJournal) != 0;
    whole_ = runInProcess(directory_, directory_ + "/fakebin", input, resume);
    EXPECT_EQ(whole_.status, 0) << whole_.err;
    wholeFolder_ = comparable(readFolder(directory_, kTestFiles));
    wholeErr_ = resume ? afterFirstLine(whole_.err) : whole_.err;

    Tally tally;
    const std::vector<Folder> folders = crashFolders(startFolder, whole_.calls);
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
    std::printf("%zu crash folders, %d resumed: %d exactly as the whole run, %d refused\n",
                folders.size(), tally.folders, tally.resumed, tally.refused);
    return tally;
  }

  static std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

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

TEST_F(CrashStateTest, TwoDesigns) {
  const Tally tally = checkEveryCrashState({}, twoDesigns());
  EXPECT_GT(tally.resumed, 200 / kStride);
}

// A resumed run, from the folder of a run of `input` whose console input ended after
// `typed`, and whose journal a power cut then left with a torn last record: its replay,
// the journal and the log cut back to where the input ended as it goes live, and its
// own writes.
class ResumedCrashStateTest : public CrashStateTest {
 protected:
  Tally checkAResumedRun(const std::string& input, const std::string& typed, int status) {
    EXPECT_EQ(input.rfind(typed, 0), 0u);
    const InProcessRun first = runInProcess(directory_, directory_ + "/fakebin", typed, false);
    EXPECT_EQ(first.status, status) << first.err;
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
  const Tally tally = checkAResumedRun(input, typed, 0);
  EXPECT_GT(tally.resumed, 50 / kStride);
}

// The input ended at a pricing's confirmation: the run went on to the end of the design
// with the prompts' finishing answers, and that pricing's cost is in the journal only.
TEST_F(ResumedCrashStateTest, AResumedRunWhoseInputHadEndedAtAConfirmation) {
  const std::string input = oneDesign();
  const std::string typed = standardAnswers() + "\n\n\n";
  const Tally tally = checkAResumedRun(input, typed, 0);
  EXPECT_GT(tally.resumed, 100 / kStride);
}

}  // namespace
}  // namespace designopt_tests
