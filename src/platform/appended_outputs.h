// The files designopt appends to (the run log), and the one registry of outputs that
// are written out before every wait (waiting.h).
//
// Without a journal these are plain files opened for appending and flushed before
// every wait. With one, the run writes into a scratch copy, and before every wait the
// new bytes go to the file only after the journal's record of the file's size and
// checksum ("log-flush") is on the disk, and are synced in turn; a resumed run checks
// the file against those records, writes none of the bytes the file already holds, and
// appends the rest. A run stopped between two waits loses the bytes written since the
// last one; its resume writes them again. A failing write, sync, flush, seek or close
// ends the run (session_journal.h: endAtWriteFailure).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/journal_format.h"

namespace designopt {

// Opens `name` for appending and registers it to be written out before every wait.
// Returns nullptr when the file cannot be opened for appending.
std::FILE* openAppendedOutput(const std::string& name);
// The last bytes written out, then closed and forgotten.
void closeAppendedOutput(std::FILE* file);
// Writes out every open appended file (called before every wait and at exit).
void flushAppendedOutputs();

// For the session journal's resume. The run logs that the journal's first `cut`
// records wrote (the part to replay) and those after: every byte the journal recorded
// must be in them as it was, and nothing else after it. A power cut may have left a
// log one flush short or with part of its last flush (the part is checked as the
// replay makes those bytes again), and an earlier resume a log already cut back to
// the replay's end. Sets up the openings the replay takes and the cut-back of what
// followed the replay's end. Returns false, having said why on the standard error
// stream (naming the journal as `journal`, its file's own name), when a file holds what
// the journal's run did not write; nothing is then set up.
bool checkAppendedOutputs(const ParsedJournal& parsed, std::size_t cut,
                          const std::string& journal);
// The replay is over: the files the first run wrote after the replay's end are cut
// back to where the replay left them, and this run writes that part again.
void cutBackAppendedOutputs();

}  // namespace designopt
