// A write that fails (a full disk, an I/O error) on the run log, the journal,
// "input.dat" or "outexcel.dat" ends the run with one line on the standard error
// stream naming the file and the reason, status 1, and leaves a folder that
// `designopt --resume` goes on with once there is space again, with nothing lost.
//
// Each failable call of a whole session (every write, cut, sync, flush, seek and close
// that passes the file seam) is made to fail in turn in a session run inside the test
// process (session_recorder.h); then a real full file system: a small file system in
// memory mounted for the test where the machine allows it, and a file size limit
// (RLIMIT_FSIZE) everywhere.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os_files.h"
#include "session_harness.h"
#include "session_recorder.h"

namespace designopt_tests {
namespace {

using designopt::FileCall;

const char* const kJournal = "designopt.journal";
const std::vector<std::string> kTestFiles = {"fakebin", "stdin.txt", "stdout.txt",
                                             "stderr.txt", "disk", "after"};

#if defined(__SANITIZE_ADDRESS__)
constexpr long kStride = 5;  // a sanitizer build's designopt runs several times slower
#else
constexpr long kStride = 1;
#endif


Folder comparable(Folder folder) {
  folder.erase("tallowin-calls.txt");
  folder.erase("quorvel-saw.dat");
  if (folder.count(kJournal) != 0) folder[kJournal] = journalRecords(folder[kJournal]);
  return folder;
}

std::string twoDesigns() {
  return standardAnswers() + oneIterationAnswers() + "y\n" + standardAnswers() +
         oneIterationAnswers() + "n\n";
}

class WriteFailureTest : public ProgramSessionTest {
 protected:
  void SetUp() override {
    ProgramSessionTest::SetUp();
    keepJournal_ = true;
    prepareStorageTestFolder(directory_);
    input_ = standardAnswers() + oneIterationAnswers() + "n\n";
  }

  // The session run whole, from a folder that holds `start`.
  void runWhole(const Folder& start = {}) {
    writeFolder(directory_, start, kTestFiles);
    whole_ = runInProcess(directory_, directory_ + "/fakebin", input_, false);
    ASSERT_EQ(whole_.status, 0) << whole_.err;
    wholeFolder_ = comparable(readFolder(directory_, kTestFiles));
  }

  // A run that ended at a failed write (`failedRun`: its standard output and the file
  // calls it made) left the folder as it is now: `designopt --resume` with the input
  // that run had not taken goes on to the whole run's streams and files. A run that
  // failed before its journal was begun, or at its very end, leaves nothing to resume,
  // and nothing lost.
  void expectResumable(const std::string& failedOut, const std::vector<RecordedCall>& calls) {
    const Folder& expected = wholeFolder_;
    const std::string journal = readFile(kJournal);
    const long read = consoleReadAtJournal(journal, calls);
    const SessionResult r = resume(input_.substr(static_cast<std::size_t>(read)));
    if (r.err.rfind("Nothing to resume: the last run in this folder ended normally.", 0) == 0) {
      EXPECT_EQ(failedOut, whole_.out) << "a run that had not ended";
      EXPECT_EQ(comparable(readFolder(directory_, kTestFiles)), expected);
      return;
    }
    if (r.err.rfind("Nothing to resume: ", 0) == 0) {
      EXPECT_EQ(failedOut, "") << r.err;
      return;
    }
    EXPECT_EQ(r.status, whole_.status) << r.err;
    EXPECT_EQ(r.out, whole_.out);
    EXPECT_EQ(r.err.rfind("Resumed the run of ", 0), 0u) << r.err;
    EXPECT_EQ(afterFirstLine(r.err), whole_.err);
    EXPECT_EQ(comparable(readFolder(directory_, kTestFiles)), expected);
  }

  // The run log's name, as the whole run wrote it.
  std::string logName() const {
    for (const auto& [name, bytes] : wholeFolder_) {
      if (name.rfind("log", 0) == 0) return name;
    }
    return "";
  }

  // The standard error of a run that ended at a failed write: what the whole run had
  // written there so far, then `line`.
  void expectEndedAt(const std::string& err, const std::string& line) {
    const std::size_t last = err.rfind('\n', err.size() - 2);
    const std::size_t start = last == std::string::npos ? 0 : last + 1;
    EXPECT_EQ(err.substr(start), line + "\n") << err;
    EXPECT_EQ(whole_.err.compare(0, start, err, 0, start), 0) << err;
  }

  // The file named by the line a run that ended at a failed write said last, with
  // `reason`.
  static std::string fileNamed(const std::string& err, const std::string& reason) {
    const std::string prefix = "designopt could not write ";
    const std::size_t at = err.rfind(prefix);
    if (at == std::string::npos) return "";
    const std::size_t end = err.find(": " + reason, at);
    return end == std::string::npos ? "" : err.substr(at + prefix.size(), end - at - prefix.size());
  }

  std::string input_;
  InProcessRun whole_;
  Folder wholeFolder_;
};

// The file a failed call's line names: the call's own, and for a folder sync the file
// whose creation it made durable (the call before it).
std::string namedFile(const std::vector<RecordedCall>& calls, std::size_t failed) {
  if (calls[failed].call != FileCall::SyncFolder || failed == 0) return calls[failed].file;
  return calls[failed - 1].file;
}

TEST_F(WriteFailureTest, EveryFailingCallOfASessionEndsItResumably) {
  runWhole();
  long failable = 0;
  for (const RecordedCall& c : whole_.calls) failable += failableCall(c.call) ? 1 : 0;
  ASSERT_GT(failable, 100);
  std::set<std::string> filesFailed;
  for (long n = 1; n <= failable; n += kStride) {
    const int error = n % 2 == 0 ? ENOSPC : EIO;
    SCOPED_TRACE("failable call " + std::to_string(n) + " of " + std::to_string(failable) +
                 " fails with " + std::strerror(error));
    writeFolder(directory_, {}, kTestFiles);
    const InProcessRun failed =
        runInProcess(directory_, directory_ + "/fakebin", input_, false, n, error);
    // The failed call: the n-th failable one the run made.
    std::size_t at = 0;
    for (long seen = 0; at < failed.calls.size(); ++at) {
      if (failableCall(failed.calls[at].call) && ++seen == n) break;
    }
    ASSERT_LT(at, failed.calls.size());
    const std::string file = namedFile(failed.calls, at);
    filesFailed.insert(file);
    EXPECT_EQ(failed.status, 1) << failed.err;
    expectEndedAt(failed.err, "designopt could not write " + file + ": " + std::strerror(error));
    expectResumable(failed.out, failed.calls);
    if (HasFailure()) break;
  }
  // The four files of the run, and "ProIn.dat", which is synced when Tallowin leaves it.
  EXPECT_EQ(filesFailed.size(), 5u);
  std::printf("%ld failable calls, %ld of them failed in turn\n", failable,
              (failable + kStride - 1) / kStride);
}

// A file system that fills up during the session: a small one in memory, mounted in a
// mount namespace of the test's own (as root, with util-linux's unshare), where the
// launchers' own files already have their space. With one, two or three pages of 4 KiB
// free, the run fills it as it makes its files; with three, and a run log that already
// holds an earlier run's lines, it fills it when the log grows past a page, at a point
// that the length of those lines sets.
TEST_F(WriteFailureTest, AFileSystemThatFillsUp) {
  if (getuid() != 0 || std::system("unshare -m true 2> /dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace to mount a small file system in";
  }
  input_ = twoDesigns();
  runWhole();
  const std::string log = logName();
  struct Case {
    int pages;         // free for the run
    long earlierLog;  // bytes of the log before the run
  };
  const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {3, 3990}, {3, 3800}, {3, 2500}, {3, 1000}};
  std::set<std::string> filesFailed;
  int pricingsBefore[sizeof cases / sizeof cases[0]] = {};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages free, a log of " +
                 std::to_string(c.earlierLog) + " bytes");
    Folder start;
    if (c.earlierLog > 0) start[log] = std::string(static_cast<std::size_t>(c.earlierLog), '#');
    runWhole(start);
    writeFolder(directory_, {}, kTestFiles);
    std::filesystem::remove_all(directory_ + "/after");
    std::filesystem::create_directories(directory_ + "/after");
    if (c.earlierLog > 0) std::ofstream(directory_ + "/after/" + log) << start[log];
    std::ofstream(directory_ + "/stdin.txt", std::ios::binary) << input_;
    // 64 pages, all but `pages` of them taken by the launchers' files and a filler.
    const std::string script =
        "cd '" + directory_ + "' && mkdir -p disk && unshare -m sh -c '"
        "mount -t tmpfs -o size=256k tmpfs disk && cd disk && cp ../after/* . 2> /dev/null; "
        "printf \"stale\\n\" > ProIn.dat && printf \"priced\\n\" > tallowin-calls.txt && "
        "printf \"seen\\n\" > quorvel-saw.dat && "
        "head -c $(( (64 - 3 - " + std::to_string(c.pages + (c.earlierLog > 0 ? 1 : 0)) +
        ") * 4096 )) /dev/zero > filler && "
        "PATH=\"../fakebin:$PATH\" \"" + designopt_ + "\" < ../stdin.txt > ../stdout.txt "
        "2> ../stderr.txt; echo $? > ../status; rm filler; cp -p * ../after/'";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const std::string err = readFile("stderr.txt");
    const std::string out = readFile("stdout.txt");
    EXPECT_EQ(readFile("status"), "1\n") << err;
    const std::string file = fileNamed(err, std::strerror(ENOSPC));
    expectEndedAt(err, "designopt could not write " + file + ": " + std::strerror(ENOSPC));
    filesFailed.insert(file);
    pricingsBefore[n++] = countOf(out, "Please Wait While Excel Cost is Running");

    // Space again: the folder as the full disk left it, resumed.
    Folder left = readFolder(directory_ + "/after", {});
    left.erase("tallowin-calls.txt");
    writeFolder(directory_, left, kTestFiles);
    std::filesystem::remove(directory_ + "/status");
    expectResumable(out, whole_.calls);
    if (HasFailure()) break;
  }
  std::printf("A full file system ended the run at:");
  for (const std::string& f : filesFailed) std::printf(" %s", f.c_str());
  std::printf(", after");
  for (const int p : pricingsBefore) std::printf(" %d", p);
  std::printf(" pricings\n");
  EXPECT_EQ(filesFailed.count(log), 1u);
  // The log filled the disk at several points of the session.
  EXPECT_GE(std::set<int>(pricingsBefore + 3, pricingsBefore + n).size(), 3u);
}

// The same with a file size limit, which needs no mount: the log or the journal
// reaches the limit ("File too large"), the launchers' small files never do.
TEST_F(WriteFailureTest, AFileSizeLimit) {
  input_ = twoDesigns();
  runWhole();
  std::set<std::string> filesFailed;
  for (const long limit : {300L, 800L, 1300L, 1800L, 2300L, 2800L, 3300L}) {
    SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
    writeFolder(directory_, {}, kTestFiles);
    const int status = runInChild(input_, [&] {
      std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
      const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) return 125;
      execl(designopt_.c_str(), "designopt", static_cast<char*>(nullptr));
      return 127;
    });
    const std::string err = readFile("stderr.txt");
    EXPECT_EQ(status, 1) << err;
    const std::string file = fileNamed(err, std::strerror(EFBIG));
    expectEndedAt(err, "designopt could not write " + file + ": " + std::strerror(EFBIG));
    filesFailed.insert(file);
    expectResumable(readFile("stdout.txt"), whole_.calls);
    if (HasFailure()) break;
  }
  EXPECT_EQ(filesFailed.count(kJournal), 1u);
  std::printf("A file size limit ended the run at:");
  for (const std::string& f : filesFailed) std::printf(" %s", f.c_str());
  std::printf("\n");
}

}  // namespace
}  // namespace designopt_tests
