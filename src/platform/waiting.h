// What designopt writes before it waits. Every console read and every launcher run
// can be the last thing designopt does (the designer closes the window, presses
// Ctrl-C, or the machine is switched off), so before each one the standard streams
// and every appended output (the run log, appended_outputs.h, the one registry of
// files written out before a wait) are flushed: a designopt stopped while it waits
// leaves everything it had written.
#pragma once

namespace designopt {

// Writes out every appended output, then flushes the standard output and the standard
// error stream, so that a prompt reaches the console only after the log is written.
// Called by the console-answer layer before each read and before each command run.
void flushBeforeWaiting();

}  // namespace designopt
