// The session journal "designopt.journal", recorded and replayed: everything a run
// takes from outside that could differ on another run, in the order the run takes it,
// so that a run stopped at any moment (a closed window, Ctrl-C, a power cut) can be
// gone on with exactly. Its format and codecs are in journal_format.h, the run log's
// mirroring in appended_outputs.h, the file calls in os_files.h.
//
// A new run records: each seam (the console answers, the date text, the launcher runs,
// the cost read, the run log's opening and flushes) writes one record as it takes what
// it takes. `designopt --resume` runs the same session again from its start, each seam
// taking its next record from the journal instead of from outside, and carries on live
// at the read where the first run stopped. A resumed run stops taking records at the
// first end of input: that is where the first run lost its console, so the resumed run
// reads that answer live.
//
// Durable at every wait: before designopt waits for the designer or a launcher, the
// journal's records are synced to the disk, and a run log's new bytes reach the log
// only after the journal's record of them is durable, and are synced in turn. A power
// cut can so leave only a journal that is as of a wait plus some of the records after
// it (the last perhaps torn), and a run log that is as the journal describes it, one
// flush short, or with part of its last flush; a resume takes each of these (see
// appended_outputs.h).
//
// One designopt per folder: the folder and the journal are locked while a run works
// (advisory locks that the operating system drops when the process ends, however it
// ends); the folder's lock holds when the journal is renamed during the run.
#pragma once

#include <string>

#include "platform/journal_format.h"

namespace designopt {

enum class JournalStart {
  NewRun,  // a new run: an unfinished journal is kept aside, then a new one begun
  Resume,  // go on with the unfinished run of the folder's journal
};

// Locks and opens the folder's journal for this run. For a new run: keeps an
// unfinished journal aside as "designopt.journal.<n>" (saying so on the standard error
// stream) and begins a new one. For a resume: reads and checks the journal and the run
// logs it continues, then replays it. Returns false after printing the reason on the
// standard error stream when the run cannot start (another designopt works in the
// folder, the folder cannot be written, nothing to resume, a journal of another
// version, a run log that holds what the journal's run did not write); nothing has
// then been written. `version` names this designopt ("1.0 linux").
//
// A new run whose standard input is a terminal first asks whether to go on with an
// unfinished journal that could be resumed (naming its date and its pricings): 'y'
// resumes it as a resume would, anything else keeps it aside.
bool startSessionJournal(JournalStart how, const std::string& version);

// `designopt --resume designopt.journal.<n>`: goes on with a journal that a new run had
// set aside. Once it is found resumable (as the folder's journal would be), it becomes
// the folder's journal again, the folder's own unfinished journal being set aside in
// its turn; a journal that cannot be resumed changes nothing. Returns false after
// saying why on the standard error stream.
bool resumeSetAsideJournal(const std::string& name, const std::string& version);

// The run ended normally (status 0 at the continue prompt): marks the journal finished,
// unless the console input had ended before the last answer (the run then took answers
// the designer never gave, and a resume goes on at that read).
void finishSessionJournal();

// While the run replays its journal: the next record, which must be of `kind`; a record
// of another kind ends the run as a replay that left the journal's path. Returns
// nullptr when the run is live: no journal, or the replay is over (it ends at the end
// of the journal or at its first end of input, and the run carries on recording).
const JournalRecord* replayNext(const char* kind);

// Appends a record when the run is recording; does nothing otherwise. The record is
// durable at the next wait (syncSessionJournal).
void recordEntry(const char* kind, const std::string& text);

// The replay met a record that the run does not take there: says where on the standard
// error stream, keeps the journal as it is and ends the process with status 1.
// `asked` says what the run asked for ("a float answer").
[[noreturn]] void replayDiverged(const JournalRecord& record, const std::string& asked);

// A file of the run (the journal, the run log, "input.dat", "outexcel.dat") could not
// be written, flushed, synced, sought, cut back or closed: says "designopt could not
// write <file>: <reason>" on the standard error stream, stops the journal (nothing more
// is written, so the folder stays as a resume expects it) and ends the process with
// status 1. The reason is errno's.
[[noreturn]] void endAtWriteFailure(const std::string& file);

// ---------------------------------------------------------------------------------
// For the run log's mirroring (appended_outputs.cpp).

// What the journal is doing.
enum class JournalMode {
  Off,        // no journal: unit tests, or a run before it started one
  Recording,  // every seam records what it takes
  Replaying,  // every seam takes the journal's next record
  Stopped,    // the replay left the journal's path, or a write failed: nothing more is
              // written
};
JournalMode journalMode();

// Makes the records written since the last sync durable. Called before the run log
// gets the bytes a "log-flush" record describes, and before every wait.
void syncSessionJournal();

// The replay met a record that the run does not take there: says so, as
// replayDiverged does, and stops the journal; ends the process unless the exit handler
// runs (the process is ending already, and exit must not be called again).
void leaveJournalPath(const JournalRecord& record, const std::string& asked);

// The resume cannot go on (a run log that is not as the journal's run left it): says
// `message` on the standard error stream, stops the journal and ends the process with
// status 1; inside the exit handler it only says it and stops.
void refuseResume(const std::string& message);

// A write failed (errno says why): as endAtWriteFailure, but inside the exit handler it
// only says so and stops the journal. The caller returns when it returns.
void fileWriteFailed(const std::string& file);

}  // namespace designopt
