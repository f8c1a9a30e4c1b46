// The child-process harness of the whole-program tests.
#include "session_harness.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace designopt_tests {

// An awk expression over m, the MandrelBar value, and t, the tolerance, as the Tallowin launcher
// reads them from outexcel.dat; it is least at m = 36, so m = 36 and t = 0.005 price at 10 + 0 + 4
// = 14.
const char* const kConvexCost = "10 + 0.01 * (m - 36) * (m - 36) + 0.02 / t";
// Highest at m = 44, where it is 100, and lower on either side: m = 34 gives 100 - 0.01 * 100 =
// 99.
const char* const kConcaveCost = "100 - 0.01 * (m - 44) * (m - 44)";

// Each test gets its own new mkdtemp folder holding a fakebin folder of shell launchers; Prevada
// does nothing, Quorvel keeps a copy of the outexcel.dat it was given as quorvel-saw.dat, and
// Tallowin prices with the convex cost until a test calls useCostFormula or writeLauncher again.
void ProgramSessionTest::SetUp() {
  std::string pattern = ::testing::TempDir() + "designopt_session_XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so pattern names the created folder afterwards; a failed
  // ASSERT here returns from SetUp and the test body does not run.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  directory_ = pattern;
  std::filesystem::create_directory(directory_ + "/fakebin");
  writeLauncher("Prevada.exe", "exit 0\n");
  writeLauncher("Quorvel.exe", "cp outexcel.dat quorvel-saw.dat\nexit 0\n");
  useCostFormula(kConvexCost);
}

void ProgramSessionTest::TearDown() {
  // Keep the directory of a failed test for inspection.
  if (HasFailure()) {
    std::printf("session directory kept: %s\n", directory_.c_str());
    return;
  }
  // The error_code form keeps a failed removal from throwing during teardown.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

// Writes the body under a /bin/sh line, replacing any launcher of that name, and makes it
// executable so a PATH search finds it.
void ProgramSessionTest::writeLauncher(const std::string& name, const std::string& body) {
  const std::string path = directory_ + "/fakebin/" + name;
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

void ProgramSessionTest::useCostFormula(const char* awkExpression) {
  writeLauncher("Tallowin.exe",
                std::string("echo priced >> tallowin-calls.txt\n"
                            "awk '$1 == \"MandrelBar\" { m = $2 } $1 == \"tolerance\" { t = $2 }\n"
                            "     END { printf \"Cost of the design\\n%.6f\\n\", ") +
                    awkExpression + " }' outexcel.dat > ProIn.dat\n");
}

// The fake launchers go first on the PATH, ahead of any others of the same name.
SessionResult ProgramSessionTest::run(const std::string& input, int timeoutSeconds) {
  return runWithPath(input, directory_ + "/fakebin", timeoutSeconds);
}

SessionResult ProgramSessionTest::runWithBuiltLaunchers(const std::string& input,
                                                        int timeoutSeconds) {
  return runWithPath(input, DESIGNOPT_BIN_DIR, timeoutSeconds);
}

namespace {

// Takes designopt.journal and every name that starts with it, such as designopt.journal.1.
void removeJournals(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind("designopt.journal", 0) == 0) {
      std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace

// Goes through runWithArguments, not runWithPath, so the journal to be resumed is kept whatever
// keepJournal_ says.
SessionResult ProgramSessionTest::resume(const std::string& input, int timeoutSeconds) {
  return runWithArguments(input, "--resume", timeoutSeconds);
}

SessionResult ProgramSessionTest::runWithArguments(const std::string& input,
                                                   const std::string& arguments,
                                                   int timeoutSeconds) {
  return runCommandLine(input, directory_ + "/fakebin", arguments, timeoutSeconds);
}

// The copy lets another user run designopt from inside the test folder; overwrite_existing lets a
// test call this twice.
void ProgramSessionTest::useDesignoptAlone() {
  const std::string alone = directory_ + "/alone";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(DESIGNOPT_BIN_DIR "/designopt", alone + "/designopt",
                             std::filesystem::copy_options::overwrite_existing);
  designopt_ = alone + "/designopt";
}

// Unless keepJournal_ is set, every journal goes first, so the run starts as in a folder never
// used.
SessionResult ProgramSessionTest::runWithPath(const std::string& input,
                                              const std::string& launcherDirectory,
                                              int timeoutSeconds) {
  if (!keepJournal_) removeJournals(directory_);
  return runCommandLine(input, launcherDirectory, "", timeoutSeconds);
}

// The input comes from stdin.txt, so it ends at the file's end and designopt sees end of input at
// the prompt after the last line; the arguments go in unquoted, so "--resume --resume" reaches
// designopt as two words.
SessionResult ProgramSessionTest::runCommandLine(const std::string& input,
                                                 const std::string& launcherDirectory,
                                                 const std::string& arguments,
                                                 int timeoutSeconds) {
  std::ofstream(directory_ + "/stdin.txt", std::ios::binary) << input;
  const std::string command = "cd '" + directory_ + "' && PATH='" + launcherDirectory +
                              "':\"$PATH\" timeout " + std::to_string(timeoutSeconds) + " '" +
                              designopt_ + "' " + arguments +
                              " < stdin.txt > stdout.txt 2> stderr.txt";
  const int raw = std::system(command.c_str());
  SessionResult result;
  // A shell killed by a signal gives -1; a run that timeout ends comes back as timeout's own exit
  // status.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = readFile("stdout.txt");
  result.err = readFile("stderr.txt");
  return result;
}

namespace {

// True while the process is blocked in read() on its standard input. The system call's
// number is the machine's own (0 on x86-64, 63 on arm64), as the system headers give it.
bool blockedReadingTheConsole(pid_t pid) {
  // The first field is the system call's number and the second its first argument in hex, so "0x0"
  // is file descriptor 0; a process not in a call, or gone, gives other text or none and counts as
  // not blocked.
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fd;
  syscall >> number >> fd;
  return number == std::to_string(SYS_read) && fd == "0x0";
}

}  // namespace

// An empty end always matches.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "a\nb" gives "b"; text with no line end gives "".
std::string afterFirstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(end + 1);
}

// "log", the full month name, the two-digit day and year, and ".dat", from the local time.
std::string todaysLogName() {
  const std::time_t now = std::time(nullptr);
  char name[80];
  std::strftime(name, sizeof name, "log%B%d%y.dat", std::localtime(&now));
  return name;
}

// Removes every entry whose name is not in keep, folders with all they hold.
void ProgramSessionTest::clearFolder(const std::vector<std::string>& keep) {
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) std::filesystem::remove_all(entry.path());
  }
}

// unread starts at -1 so a failed ioctl never reads as an empty console; both an empty console and
// a blocked read must hold.
bool waitsForConsole(pid_t pid, int console) {
  int unread = -1;
  ioctl(console, FIONREAD, &unread);
  return unread == 0 && blockedReadingTheConsole(pid);
}

// stdout is flushed before fork so the test's buffered output is not written again by the child;
// the result is the exit status, or 128 plus the signal.
int ProgramSessionTest::runInChild(const std::string& input, const std::function<int()>& body) {
  std::ofstream(directory_ + "/stdin.txt", std::ios::binary) << input;
  const std::string path = directory_ + "/fakebin:" + std::getenv("PATH");
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory_.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    if (std::freopen("stdin.txt", "r", stdin) == nullptr) _exit(126);
    if (std::freopen("stdout.txt", "w", stdout) == nullptr) _exit(126);
    if (std::freopen("stderr.txt", "w", stderr) == nullptr) _exit(126);
    // std::exit, unlike _exit, flushes the reopened stdout into stdout.txt.
    std::exit(body());
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Polls every 10 ms, up to timeoutSeconds * 100 times, asking stopHere first and then whether
// designopt ended; a stop gives 128 + SIGKILL (137), an end its exit status or -1 on a signal, and
// neither kTimedOut.
SessionResult ProgramSessionTest::runAndKillWhen(
    const std::string& input, const char* argument, int timeoutSeconds,
    const std::function<bool(pid_t designopt, int console)>& stopHere) {
  if (!keepJournal_) removeJournals(directory_);
  std::filesystem::remove(directory_ + "/stdout.txt");
  std::filesystem::remove(directory_ + "/stderr.txt");
  // An earlier run's marker would make runAndKillWhenWaiting stop this run at its first poll.
  std::filesystem::remove(directory_ + "/launcher.pid");
  int console[2];
  EXPECT_EQ(pipe(console), 0);
  const std::string path = directory_ + "/fakebin:" + std::getenv("PATH");
  const pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own, so that the kill takes the launchers it runs too.
    setpgid(0, 0);
    if (chdir(directory_.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    dup2(console[0], 0);
    close(console[0]);
    close(console[1]);
    if (std::freopen("stdout.txt", "w", stdout) == nullptr) _exit(126);
    if (std::freopen("stderr.txt", "w", stderr) == nullptr) _exit(126);
    // With a null argument the list ends at once and designopt gets no argument; "--resume" gives
    // one.
    execl(designopt_.c_str(), "designopt", argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Only the child holds the read end, so closing console[1] later ends designopt's input.
  close(console[0]);
  // The whole input at once; the console stays open, so designopt waits for more.
  EXPECT_EQ(write(console[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));

  bool stopped = false;
  bool ended = false;
  int status = 0;
  for (int polls = 0; polls < timeoutSeconds * 100 && !stopped && !ended; ++polls) {
    stopped = stopHere(pid, console[1]);
    ended = !stopped && waitpid(pid, &status, WNOHANG) == pid;
    if (!stopped && !ended) usleep(10000);
  }
  if (!ended) {
    // designopt, the command interpreter it waits for and a hanging launcher, at once:
    // nothing of the killed run writes to the next run's files afterwards.
    kill(-pid, SIGKILL);
    // Also by pid, since the child may not yet have made its own group when the kill comes.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Removed after the kill so that nothing of this run leaves the marker for the next.
  std::filesystem::remove(directory_ + "/launcher.pid");
  close(console[1]);

  SessionResult result;
  if (stopped) {
    result.status = 128 + SIGKILL;
  } else if (ended) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    result.status = kTimedOut;
  }
  result.out = readFile("stdout.txt");
  result.err = readFile("stderr.txt");
  return result;
}

// Stops once the prompt has shown occurrence times in stdout.txt; only output designopt has
// written out to the file counts.
SessionResult ProgramSessionTest::runAndKillAtPrompt(const std::string& input,
                                                    const std::string& prompt, int occurrence,
                                                    int timeoutSeconds) {
  return runAndKillWhen(input, nullptr, timeoutSeconds, [&](pid_t, int) {
    return countOf(readFile("stdout.txt"), prompt) >= occurrence;
  });
}

// seen falls back to 0 on any poll that is not waiting, so two polls in a row are needed; Tallowin
// writes launcher.pid just before it sleeps.
SessionResult ProgramSessionTest::runAndKillWhenWaiting(const std::string& input,
                                                       const char* argument,
                                                       int timeoutSeconds) {
  // Waiting: the console pipe is empty and designopt is blocked reading it (seen twice,
  // 10 ms apart), or a launcher hangs.
  int seen = 0;
  return runAndKillWhen(input, argument, timeoutSeconds, [&](pid_t pid, int console) {
    seen = waitsForConsole(pid, console) ? seen + 1 : 0;
    return seen >= 2 || fileExists("launcher.pid");
  });
}

namespace {

// Bytes the process has read so far, files and terminal alike.
long long bytesRead(pid_t pid) {
  // rchar counts every byte read so far; -1 when the file gives no rchar, as for a process that
  // has gone.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// The status as a shell shows it.
int shellStatus(int waitStatus) {
  // SIGKILL gives 137, as a shell shows it.
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

}  // namespace

// Each step is given only once designopt is seen blocked reading twice in a row: "^C", "^D",
// "kill:N" for signal N, or a line typed; "^C@launcher" waits for launcher.pid instead, and once
// all steps are used the next wait kills designopt.
SessionResult ProgramSessionTest::runAtTerminal(const std::vector<std::string>& typing,
                                                const std::string& arguments,
                                                int timeoutSeconds) {
  if (!keepJournal_) removeJournals(directory_);
  std::filesystem::remove(directory_ + "/stderr.txt");
  std::filesystem::remove(directory_ + "/launcher.pid");
  std::vector<std::string> words;
  std::istringstream split(arguments);
  for (std::string word; split >> word;) words.push_back(word);
  const std::string path = directory_ + "/fakebin:" + std::getenv("PATH");

  int terminal = -1;
  // 50 rows by 120 columns.
  struct winsize size = {50, 120, 0, 0};
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    // The terminal's settings: lines as typed (canonical), Ctrl-C an interrupt, no
    // echo, and the program's output as written.
    struct termios settings;
    tcgetattr(STDIN_FILENO, &settings);
    settings.c_lflag |= ICANON | ISIG;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
    if (terminalEcho_) settings.c_lflag |= ECHO;
    // With OPOST off, "\n" stays "\n" in result.out rather than becoming "\r\n".
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    if (chdir(directory_.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    if (std::freopen("stderr.txt", "w", stderr) == nullptr) _exit(126);
    std::vector<char*> argv{const_cast<char*>("designopt")};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(designopt_.c_str(), argv.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  // Non-blocking, so drain stops when the terminal has nothing more rather than waiting.
  fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);

  SessionResult result;
  std::size_t next = 0;
  int seen = 0;
  int status = 0;
  bool ended = false;
  bool killed = false;
  const auto drain = [&] {
    char buffer[4096];
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    }
  };
  for (int polls = 0; polls < timeoutSeconds * 100 && !ended; ++polls) {
    drain();
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    // While a "^C@launcher" step is next, waits at a prompt do not count; the Ctrl-C goes only
    // once the hanging launcher has written its marker.
    const bool interruptInLauncher = next < typing.size() && typing[next] == "^C@launcher";
    if (interruptInLauncher && fileExists("launcher.pid")) {
      EXPECT_EQ(write(terminal, "\003", 1), 1);
      ++next;
      continue;
    }
    seen = blockedReadingTheConsole(pid) ? seen + 1 : 0;
    if (seen < 2 || interruptInLauncher) {
      usleep(10000);
      continue;
    }
    seen = 0;
    // All steps used and designopt waiting again: it is killed, and the loop then sees it end.
    if (next == typing.size()) {
      kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    const std::string& step = typing[next++];
    if (step == "^C") {
      EXPECT_EQ(write(terminal, "\003", 1), 1);
    } else if (step == "^D") {
      EXPECT_EQ(write(terminal, "\004", 1), 1);
    } else if (step.rfind("kill:", 0) == 0) {
      kill(pid, std::atoi(step.c_str() + 5));
    } else {
      // Typed, then read: the next step waits for the next read.
      const long long before = bytesRead(pid);
      const std::string line = step + "\n";
      EXPECT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      // Waits up to about a second for rchar to grow by the line's length, e.g. 3 bytes for
      // "48\n", so the next step is not typed into the same read.
      for (int waits = 0; waits < 1000; ++waits) {
        const long long read = bytesRead(pid);
        if (read < 0 || read >= before + static_cast<long long>(line.size())) break;
        usleep(1000);
      }
    }
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  drain();
  close(terminal);
  std::filesystem::remove(directory_ + "/launcher.pid");
  // A run killed after its last step shows 137; one neither ended nor killed is kTimedOut.
  result.status = ended || killed ? shellStatus(status) : kTimedOut;
  result.err = readFile("stderr.txt");
  return result;
}

// A missing file gives "", since nothing is copied from a stream that did not open.
std::string ProgramSessionTest::readFile(const std::string& name) const {
  std::ifstream in(directory_ + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ProgramSessionTest::fileExists(const std::string& name) const {
  return std::filesystem::exists(directory_ + "/" + name);
}

// Names starting "log", ending ".dat" and longer than 7 characters; with no match it gives "", and
// with several the last one read, each time failing the test.
std::string ProgramSessionTest::runLog() const {
  std::string text;
  int logs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("log", 0) == 0 && name.size() > 7 &&
        name.compare(name.size() - 4, 4, ".dat") == 0) {
      text = readFile(name);
      ++logs;
    }
  }
  EXPECT_EQ(logs, 1) << "expected exactly one run log";
  return text;
}

// Counts matches that do not overlap: "aa" in "aaa" counts once.
int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

// Eight answer lines, one for each design question up to the first pricing.
std::string standardAnswers() { return "48\n2\n0.005\n30\n100\n0.1\n1\n1\n"; }

// 11 Enters, "1" and "0", then an Enter and "y": 15 lines in all.
std::string oneIterationAnswers() {
  // The first pricing shows the initial cost and reads the line end left by the last
  // answer and one Enter, then reads one Enter for its candidate; each later pricing
  // reads one Enter.
  return std::string(11, '\n') + "1\n0\n" + "\ny\n";
}

}  // namespace designopt_tests
