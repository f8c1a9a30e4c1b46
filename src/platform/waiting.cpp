// Writing out everything designopt has written before it waits.
#include "platform/waiting.h"

#include <cstdio>

#include "platform/appended_outputs.h"
#include "platform/session_journal.h"

namespace designopt {

void flushBeforeWaiting() {
  // The files first: by the time the designer sees the prompt, the journal and the log
  // hold everything written before it, on the disk.
  flushAppendedOutputs();
  syncSessionJournal();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace designopt
