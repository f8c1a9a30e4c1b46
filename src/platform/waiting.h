// What designopt writes before it waits. Every console read and every launcher run
// can be the last thing designopt does (the designer closes the window, presses
// Ctrl-C, or the machine is switched off), so before each one every appended output
// (the run log, appended_outputs.h, the one registry of files written out before a
// wait) is written out and the session journal and the log are synced to the disk,
// then the standard streams are flushed: a designopt stopped while it waits, even by a
// power cut, leaves everything it had written.
#pragma once

namespace designopt {

// Writes out and syncs every appended output, syncs the session journal, then flushes
// the standard output and the standard error stream, so that a prompt reaches the
// console only after the journal and the log are on the disk. A file that cannot be
// written ends the run (session_journal.h: endAtWriteFailure).
// Called by the console-answer layer before each read and before each command run.
void flushBeforeWaiting();

}  // namespace designopt
