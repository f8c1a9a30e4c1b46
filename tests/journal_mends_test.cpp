// The session journal's mends: a run that ends inside a replay reports a divergence its
// exit finds without calling exit again; a lock that cannot be taken says why; a
// launcher whose command line holds blanks is replayed. Each runs designopt's pieces in
// a child of the test process, on the test's own folder.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "console/design_console.h"
#include "numeric/one_based.h"
#include "platform/os_files.h"
#include "platform/run_command.h"
#include "platform/session_journal.h"
#include "session_harness.h"
#include "session_recorder.h"

namespace designopt_tests {
namespace {

using designopt::FileCall;
using designopt::FileCallSeen;
using designopt::JournalStart;

const char* const kJournal = "designopt.journal";

std::string version() { return std::string(DESIGNOPT_VERSION) + " linux"; }

class JournalMendsTest : public ProgramSessionTest {
 protected:
  void SetUp() override {
    ProgramSessionTest::SetUp();
    keepJournal_ = true;
    useFakeLauncherProgram(directory_ + "/fakebin");
  }
};

// Allocations counted, and the one that fails.
long allocations = 0;
long failingAllocation = 0;
void* countingAllocator(std::size_t bytes) {
  return ++allocations == failingAllocation ? nullptr : std::malloc(bytes);
}

// Memory runs out in the middle of a resume's replay: the fatal numeric error ends the
// run, and the exit handler, writing out the run log, finds that the journal holds
// another record there. It says so and the process ends with status 1, without exit
// being called again; the journal and the log are kept as they were.
TEST_F(JournalMendsTest, ADivergenceFoundAtExitIsSaidWithoutExitingAgain) {
  const std::string input = standardAnswers() + oneIterationAnswers() + "n\n";
  const InProcessRun whole = runInProcess(directory_, directory_ + "/fakebin", input, false);
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::string journal = readFile(kJournal);
  ASSERT_EQ(journal.substr(journal.size() - 9), "finished\n");
  journal.erase(journal.size() - 9);
  std::ofstream(directory_ + "/" + kJournal, std::ios::binary) << journal;
  const std::string log = runLog();

  const auto resume = [] {
    designopt::setArrayAllocatorForTesting(countingAllocator);
    if (!designopt::startSessionJournal(JournalStart::Resume, version())) return 2;
    const int status = designopt::runDesignConsole();
    designopt::finishSessionJournal();
    std::FILE* count = std::fopen("allocations.txt", "w");
    std::fprintf(count, "%ld\n", allocations);
    std::fclose(count);
    return status;
  };
  // The whole replay, to count its allocations; the journal is then finished again.
  failingAllocation = 0;
  ASSERT_EQ(runInChild("", resume), 0) << readFile("stderr.txt");
  const long counted = std::atol(readFile("allocations.txt").c_str());
  ASSERT_GT(counted, 100);
  std::ofstream(directory_ + "/" + kJournal, std::ios::binary) << journal;

  // Memory runs out at points through the replay; the exit handler finds another record
  // where the run had written to its log since its last wait.
  int divergedAtExit = 0;
  for (int part = 1; part < 32 && divergedAtExit == 0; ++part) {
    failingAllocation = counted * part / 32;
    SCOPED_TRACE("allocation " + std::to_string(failingAllocation) + " fails");
    EXPECT_EQ(runInChild("", resume), 1);
    const std::string err = readFile("stderr.txt");
    const std::size_t diverged =
        err.find("\nCannot resume: the run took another path than designopt.journal: at its "
                 "line ");
    if (diverged != std::string::npos) {
      ++divergedAtExit;
      const std::size_t ended = err.find("allocation failure");
      EXPECT_LT(ended, diverged) << err;
      const std::string kept = "The journal is kept as it was.\n";
      EXPECT_EQ(err.compare(err.size() - kept.size(), kept.size(), kept), 0) << err;
    }
    EXPECT_EQ(readFile(kJournal), journal);
    EXPECT_EQ(runLog(), log);
  }
  EXPECT_GT(divergedAtExit, 0);
}

// The hook's answer to the lock of the folder and of the journal.
int lockError = 0;
int failingLocks(const FileCallSeen& call) {
  return call.call == FileCall::Lock && call.file == kJournal ? lockError : 0;
}

// Another designopt is the usual reason a lock cannot be taken; any other is said.
TEST_F(JournalMendsTest, LockFailuresAreToldApart) {
  struct Case {
    int error;
    std::string message;
  };
  const Case cases[] = {
      {EWOULDBLOCK, "Another designopt is working in this folder.\n"},
      {ENOLCK, "designopt cannot lock designopt.journal in the folder " + directory_ + ": " +
                   std::strerror(ENOLCK) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lockError = c.error;
    for (const JournalStart how : {JournalStart::NewRun, JournalStart::Resume}) {
      std::ofstream(directory_ + "/" + kJournal, std::ios::binary)
          << "designopt journal 1\ndesignopt " << version() << "\nanswer int 1\n";
      const int status = runInChild("", [how] {
        designopt::setFileCallHookForTesting(failingLocks);
        return designopt::startSessionJournal(how, version()) ? 0 : 1;
      });
      EXPECT_EQ(status, 1);
      EXPECT_EQ(readFile("stderr.txt"), c.message);
      EXPECT_FALSE(fileExists("designopt.journal.1"));
    }
  }
}

// A command line with blanks is journaled as a word: a resume takes its status from the
// journal and does not run it again.
TEST_F(JournalMendsTest, ALauncherWithBlanksIsReplayed) {
  const char* const command = "echo ran >> 'runs of a launcher.txt'; exit 3";
  const auto session = [command](JournalStart how) {
    return [command, how] {
      if (!designopt::startSessionJournal(how, version())) return 2;
      const int status = designopt::runCommand(command);
      // Stopped here as a closed window would stop it: the journal is not finished.
      std::fflush(stderr);
      _exit(status);
    };
  };
  EXPECT_EQ(runInChild("", session(JournalStart::NewRun)), 3);
  EXPECT_EQ(readFile("runs of a launcher.txt"), "ran\n");
  EXPECT_NE(readFile(kJournal).find("\nlauncher echo%20ran%20"), std::string::npos)
      << readFile(kJournal);
  EXPECT_EQ(runInChild("", session(JournalStart::Resume)), 3) << readFile("stderr.txt");
  EXPECT_EQ(readFile("runs of a launcher.txt"), "ran\n");
  const std::string err = readFile("stderr.txt");
  EXPECT_EQ(err.rfind("Resumed the run of ", 0), 0u) << err;
  EXPECT_EQ(afterFirstLine(err), std::string("Warning: ") + command + " ended with status 3\n");
}

// The index of the first call in `calls` from `from` on that `is` says is one; the
// calls' size when there is none.
std::size_t firstCall(const std::vector<RecordedCall>& calls, std::size_t from,
                      const std::function<bool(const RecordedCall&)>& is) {
  while (from < calls.size() && !is(calls[from])) ++from;
  return from;
}

// What a run stopped by a signal or killed left may be in the operating system's cache
// only, off the disk: a resume syncs the journal and its run log before it writes
// anything (its replay writes log bytes that those records describe), and a new run syncs
// a run log that an earlier run left before it journals the log's size. A resume whose
// first sync fails ends with the one line and changes nothing.
TEST_F(JournalMendsTest, WhatAnEarlierRunLeftIsSyncedBeforeItIsBuiltOn) {
  const std::string input = standardAnswers() + oneIterationAnswers() + "n\n";
  const std::string typed = standardAnswers() + "\n\n\n";
  ASSERT_EQ(runInProcess(directory_, directory_ + "/fakebin", typed, false).status, 0);
  const std::string log = runLog();
  const std::string journal = readFile(kJournal);
  // The run log's name, from the journal's "log-open <size> <name>" record.
  const std::size_t open = journal.find("\nlog-open ");
  ASSERT_NE(open, std::string::npos) << journal;
  const std::size_t nameAt = journal.find(' ', open + 10) + 1;
  const std::string logName = journal.substr(nameAt, journal.find('\n', nameAt) - nameAt);

  const InProcessRun failed = runInProcess(directory_, directory_ + "/fakebin", "", true, 1, EIO);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, std::string("designopt could not write designopt.journal: ") +
                            std::strerror(EIO) + "\n");
  EXPECT_EQ(readFile(kJournal), journal);
  EXPECT_EQ(runLog(), log);

  const InProcessRun resumed = runInProcess(directory_, directory_ + "/fakebin",
                                            input.substr(typed.size()), true);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const auto changes = [](const RecordedCall& c) {
    return c.call == FileCall::Write || c.call == FileCall::Truncate ||
           c.call == FileCall::Rename;
  };
  const std::size_t firstChange = firstCall(resumed.calls, 0, changes);
  for (const std::string& file : {std::string(kJournal), logName}) {
    SCOPED_TRACE(file);
    EXPECT_LT(firstCall(resumed.calls, 0,
                        [&](const RecordedCall& c) {
                          return c.call == FileCall::Sync && c.file == file;
                        }),
              firstChange);
  }

  // A new run in the folder appends to the same run log: synced before "log-open".
  const InProcessRun next = runInProcess(directory_, directory_ + "/fakebin", input, false);
  ASSERT_EQ(next.status, 0) << next.err;
  const std::size_t opened = firstCall(next.calls, 0, [&](const RecordedCall& c) {
    return c.call == FileCall::Open && c.file == logName;
  });
  const std::size_t recorded = firstCall(next.calls, opened, [](const RecordedCall& c) {
    return c.call == FileCall::Write && c.bytes.rfind("log-open ", 0) == 0;
  });
  ASSERT_LT(recorded, next.calls.size());
  EXPECT_LT(firstCall(next.calls, opened,
                      [&](const RecordedCall& c) {
                        return c.call == FileCall::Sync && c.file == logName;
                      }),
            recorded);
}

}  // namespace
}  // namespace designopt_tests
