// Whole designopt sessions run inside a child of the test process, with the file seam's
// hook installed (platform/os_files.h): the session's every file call is recorded
// (the file, where the bytes go, the bytes, and how far the console input had been
// read), and one call can be made to fail as a full disk or an I/O error would fail it.
// The child runs what designopt's main runs: the session journal's start, the design
// console, the journal's finish.
//
// Also here: the folders a power cut could leave at each point of a recorded session,
// and the rest of the console input that a resume from such a folder needs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os_files.h"

namespace designopt_tests {

// One file call of a session, as the seam passed it.
struct RecordedCall {
  designopt::FileCall call;
  std::string file;
  long offset = 0;
  std::string bytes;     // Write
  long consoleRead = 0;  // bytes of the console input read when the call was made
  bool costFileThere = false;  // "ProIn.dat" as it stood when the call was made
  std::string costFile;
};

struct InProcessRun {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<RecordedCall> calls;  // up to and with the failed one
};

// The calls a test may fail: those that write, cut back, sync, flush, seek, close or
// rename.
bool failableCall(designopt::FileCall call);

// The calls a test may stop a session at (by SIGTERM, with designopt's stop handlers
// installed): every sync of a file or of the folder, and the writes of the journal's
// answer and key records (in the line reading just after the "typed" record, which a
// stop must not part from its answer).
bool stopPoint(const RecordedCall& call);

// How a session in a child process starts and what is done to it.
struct InProcessOptions {
  bool resume = false;       // `designopt --resume` rather than a new run
  std::string setAside;      // with resume: `--resume <setAside>`, a journal set aside
  bool linesRead = false;    // a new run reads one answer a line (`--answers=lines`)
  long failing = 0;          // > 0: the failing-th failable call fails with `error`
  int error = 0;
  long stopping = 0;         // > 0: SIGTERM is raised at the stopping-th stop point
};

// Runs a session in `directory` (fake launchers from `path`) in a child process: a new
// run, or `designopt --resume` when `resume`. `failing` > 0 makes the failing-th
// failable call fail with `error`.
InProcessRun runInProcess(const std::string& directory, const std::string& path,
                          const std::string& input, bool resume, long failing = 0,
                          int error = 0);
InProcessRun runInProcess(const std::string& directory, const std::string& path,
                          const std::string& input, const InProcessOptions& options);

// Puts the fake launchers as one program (tests/wine/fake_launcher.cpp, pricing with the
// convex fake cost) into `fakebin`: they do what the session harness's shell scripts
// do, without a shell and awk.
void useFakeLauncherProgram(const std::string& fakebin);

// Makes a test's session folder (`directory`, with its "fakebin") fit for running
// designopt thousands of times: moved to a file system in memory where there is one
// (/dev/shm), where the syncs cost nothing, with the fake launchers as one program.
void prepareStorageTestFolder(std::string& directory);

// A folder's files by name (a file left out is not there).
using Folder = std::map<std::string, std::string>;

// The files of `directory` but those named in `keep` (the test's own).
Folder readFolder(const std::string& directory, const std::vector<std::string>& keep);
// Makes `directory` hold exactly `folder`, besides the files named in `keep`.
void writeFolder(const std::string& directory, const Folder& folder,
                 const std::vector<std::string>& keep);

// Every folder a power cut could leave during a recorded session that began in
// `initial`: at each point between two calls, each file as of its last sync (a new
// file's name only once the folder was synced) plus each prefix of its writes and
// cuts since, each prefix also with its next write cut in half; "ProIn.dat", which a
// launcher writes, as of its last sync, as it stood, or removed since. The files
// designopt never syncs, "input.dat" and "outexcel.dat", which a resume writes afresh
// before anything reads them, as they stand, and gone with the others as of their
// last sync. Each distinct folder once.
std::vector<Folder> crashFolders(const Folder& initial, const std::vector<RecordedCall>& calls);

// The records of a journal as a resume takes them ("kind text" lines, void ones left
// out, "finished" at the end when the run ended normally): what must be alike in two
// journals of the same run, which may differ in the void records a resume left and in
// the date their run began.
std::string journalRecords(const std::string& journal);

// How much of the console input a resume from `journal` (the bytes a folder's journal
// holds) takes from the journal: the input read when the session wrote the last
// answer or key record that the resume replays (those before the journal's first end
// of input). Records that the session did not write (those of a journal it resumed)
// count as read before its input began.
long consoleReadAtJournal(const std::string& journal, const std::vector<RecordedCall>& calls);

}  // namespace designopt_tests
