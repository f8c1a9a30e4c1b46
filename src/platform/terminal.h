// The console as a terminal: whether designopt's standard input and output are one (a
// person typing and reading, not a file or a pipe), and how designopt stops when the
// designer presses Ctrl-C or closes the terminal.
//
// A stop leaves the session journal and the run log as they were at the last wait, so
// that `designopt --resume` goes on from there: the journal records every read as it
// is taken, and the run log gets its bytes only at a wait (appended_outputs.h), so a
// stop writes nothing more. On SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on Windows)
// one line on the standard error stream says how to go on; on SIGHUP (a closed console
// window on Windows) nobody is left to read it. On POSIX designopt then ends by the
// signal itself, as a well-behaved command does (status 130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP, as the shell shows them); on Windows it ends with those
// statuses.
#pragma once

namespace designopt {

// The line said at a stop.
extern const char* const kStoppedText;

// Whether the standard input (output) is a terminal: on POSIX isatty; on Windows a
// console (GetConsoleMode succeeds on its handle), not a file, a pipe or NUL.
bool standardInputIsTerminal();
bool standardOutputIsTerminal();

// Installs the stop handlers: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break
// and the console window's closing on Windows. The handlers do only what is safe in
// them: one write of kStoppedText, and the end of the process.
void installStopHandlers();

// On POSIX, system() ignores SIGINT in designopt while a launcher runs; the launcher,
// in the terminal's foreground process group, gets the designer's Ctrl-C and dies of
// it. True when `systemResult` says so: designopt then stops as if the Ctrl-C had been
// its own (stopAsInterrupted), before the launcher's status is journaled, so that a
// resume runs that launcher again. Always false on Windows, where the console's
// Ctrl-C reaches designopt's own handler while the launcher runs.
bool launcherEndedByInterrupt(int systemResult);
[[noreturn]] void stopAsInterrupted();

// Holds the stop signals off while a read's outcome is written to the journal, so that
// a stop never tears the record of what was just read. A stop that comes meanwhile
// takes effect when the holder goes.
class StopsHeldOff {
 public:
  StopsHeldOff();
  ~StopsHeldOff();
  StopsHeldOff(const StopsHeldOff&) = delete;
  StopsHeldOff& operator=(const StopsHeldOff&) = delete;
};

// Called where a console read met the end of input. On Windows a console read that
// Ctrl-C breaks off returns as if the input had ended, before the console's handler
// thread has run: this waits a moment for that handler, which then ends designopt,
// so a Ctrl-C is never taken for the end of input. Returns at once elsewhere.
void waitForStopInProgress();

}  // namespace designopt
