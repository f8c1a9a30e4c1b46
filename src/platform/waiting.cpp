// Writing out everything designopt has written before it waits.
#include "platform/waiting.h"

#include <cstdio>

#include "platform/appended_outputs.h"

namespace designopt {

void flushBeforeWaiting() {
  // The files first: by the time the designer sees the prompt, the log holds
  // everything written before it.
  flushAppendedOutputs();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace designopt
