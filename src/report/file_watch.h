// Waiting for a change of the files a watch follows, with what the operating system
// offers: inotify on Linux (the folders of the files, events for the files' names
// only), change notifications on Windows (FindFirstChangeNotification on the folders:
// any change there wakes the wait, and the caller compares the files' sizes and times
// to tell), a short poll elsewhere. Every wait also ends after the time it is given,
// so that a change the system does not report (a network folder) is still seen and a
// stop asked for with Ctrl-C is answered.
#pragma once

#include <string>
#include <vector>

namespace designopt {

class FileChangeWait {
 public:
  explicit FileChangeWait(const std::vector<std::string>& files);
  ~FileChangeWait();
  FileChangeWait(const FileChangeWait&) = delete;
  FileChangeWait& operator=(const FileChangeWait&) = delete;

  // Returns when one of the files may have changed, after at most `milliseconds`, or
  // at once when a signal arrives (Linux).
  void wait(int milliseconds);

  // How it waits, for the documentation and the watch's first lines.
  const char* how() const;

 private:
  struct System;
  System* system_;
};

}  // namespace designopt
