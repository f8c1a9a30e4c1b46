// `designopt-report --watch`: the page of a run written again whenever its log or its
// session journal grows, until the journal says the run has finished (then once more,
// and the watch ends) or the designer stops the watch with Ctrl-C.
//
// While the run goes on the page reloads itself; the last page written (the run
// finished, or the watch stopped) does not. Each write replaces the page whole, through
// a temporary file renamed onto it, so that a browser never reads half a page. The
// watch only reads the run's files: it takes no lock and writes nothing but the page
// (and the CSV table when asked). What it holds between two writes is the files' sizes
// and times; each write reads the files anew and lets go of them, so its memory is
// that of one report, however long the run.
#pragma once

#include <string>

#include "report/run_files.h"

namespace designopt {

struct WatchRequest {
  RunFiles files;
  std::string page;  // the page's path
  std::string csv;   // the CSV table's path, empty for none
};

// Runs the watch; returns the process's exit status: 0 once the run has finished, 130
// after Ctrl-C, 1 when the run cannot be watched (a journal of another run, no journal
// beside a log, a page that cannot be written), having said why.
int watchRun(const WatchRequest& request);

// One write of the watch's page (and CSV) from the run's files as they are now, for
// the watch and its benchmark: `reloads` while the run goes on, with `watchLine` under
// the run's state. False, with the reason in `error`, when nothing was written.
bool writeWatchedPage(const WatchRequest& request, const RunReading& reading, bool reloads,
                      const std::string& watchLine, std::string& error);

}  // namespace designopt
