// The console as a terminal, and designopt's stop at Ctrl-C, SIGTERM or a closed
// terminal, for POSIX and Windows.
#include "platform/terminal.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace designopt {

const char* const kStoppedText =
    "\nStopped. Run designopt --resume in this folder to go on from here.\n";

#if defined(_WIN32)

namespace {

bool isConsole(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Taken by a read's journaling and by the handler thread before it ends the process.
CRITICAL_SECTION recordLock;
// Set by the handler before it ends the process, for a read that Ctrl-C broke off.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  UINT status = 0;
  bool say = false;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      status = 130;
      say = true;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      status = 129;
      break;
    default:
      return FALSE;
  }
  EnterCriticalSection(&recordLock);
  SetEvent(stopEvent);
  if (say) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kStoppedText,
              static_cast<DWORD>(std::strlen(kStoppedText)), &written, nullptr);
  }
  // At once, as _exit would: no exit handler writes the run log past its last wait.
  TerminateProcess(GetCurrentProcess(), status);
  return TRUE;
}

}  // namespace

bool standardInputIsTerminal() { return isConsole(STD_INPUT_HANDLE); }
bool standardOutputIsTerminal() { return isConsole(STD_OUTPUT_HANDLE); }

void installStopHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&recordLock);
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool launcherEndedByInterrupt(int) { return false; }

void stopAsInterrupted() {
  installStopHandlers();
  onConsoleEvent(CTRL_C_EVENT);
  for (;;) Sleep(INFINITE);
}

StopsHeldOff::StopsHeldOff() {
  if (stopEvent != nullptr) EnterCriticalSection(&recordLock);
}
StopsHeldOff::~StopsHeldOff() {
  if (stopEvent != nullptr) LeaveCriticalSection(&recordLock);
}

void waitForStopInProgress() {
  if (stopEvent == nullptr || !standardInputIsTerminal()) return;
  if (WaitForSingleObject(stopEvent, 500) == WAIT_OBJECT_0) Sleep(INFINITE);
}

#else

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onStopSignal(int signalNumber) {
  if (signalNumber != SIGHUP) {
    // One write of a constant text: async-signal-safe, and whatever it returns the
    // process ends next.
    const ssize_t written = write(STDERR_FILENO, kStoppedText, std::strlen(kStoppedText));
    static_cast<void>(written);
  }
  // Ends by the signal itself: blocked while this handler runs, it is delivered with its
  // default action as the handler returns. No exit handler runs, so the run log keeps
  // what it held at the last wait.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void installStopHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // A read the designer is waiting at goes on after any other signal.
  action.sa_flags = SA_RESTART;
  for (const int s : kStopSignals) {
    struct sigaction before;
    // A signal ignored by whoever started designopt (nohup's SIGHUP) stays ignored.
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

bool launcherEndedByInterrupt(int systemResult) {
  return systemResult != -1 && WIFSIGNALED(systemResult) && WTERMSIG(systemResult) == SIGINT;
}

void stopAsInterrupted() {
  // The handler says how to go on and ends designopt by SIGINT; should SIGINT be ignored
  // (designopt started in the background), it ends the same way all the same.
  onStopSignal(SIGINT);
  for (;;) pause();
}

StopsHeldOff::StopsHeldOff() {
  const sigset_t set = stopSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}
StopsHeldOff::~StopsHeldOff() {
  const sigset_t set = stopSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void waitForStopInProgress() {}

#endif

}  // namespace designopt
