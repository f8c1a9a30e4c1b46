// The change waits of a watch: inotify, Windows change notifications, or a poll.
#include "report/file_watch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace designopt {

namespace {

// A file's folder ("." for a bare name) and its name.
[[maybe_unused]] std::pair<std::string, std::string> folderAndName(const std::string& path) {
  // Splits at the last '/' or '\\', so "/tmp/run.log" gives {"/tmp", "run.log"} and "/run.log"
  // keeps "/" as its folder rather than an empty one.
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

// Each folder once, in the order first met, so files sharing a folder get a single watch or
// handle.
[[maybe_unused]] std::vector<std::string> foldersOf(const std::vector<std::string>& files) {
  std::vector<std::string> folders;
  for (const std::string& f : files) {
    const std::string folder = folderAndName(f).first;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

// The poll's interval where the system tells nothing.
constexpr int kPollMilliseconds = 250;

}  // namespace

#if defined(__linux__)

// fd stays -1 when inotify cannot be opened; wait then falls back to a short sleep.
struct FileChangeWait::System {
  int fd = -1;
  std::vector<std::string> names;  // the files' names, as inotify gives them
};

// Names are gathered even if inotify fails. IN_NONBLOCK lets the read loop in wait stop once the
// queue is drained instead of blocking.
FileChangeWait::FileChangeWait(const std::vector<std::string>& files) : system_(new System) {
  system_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  for (const std::string& f : files) system_->names.push_back(folderAndName(f).second);
  if (system_->fd < 0) return;
  for (const std::string& folder : foldersOf(files)) {
    // A folder that cannot be watched (not there yet) is polled by the wait's time.
    inotify_add_watch(system_->fd, folder.c_str(),
                      IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB);
  }
}

FileChangeWait::~FileChangeWait() {
  if (system_->fd >= 0) close(system_->fd);
  delete system_;
}

void FileChangeWait::wait(int milliseconds) {
  if (system_->fd < 0) {
    // Sleeps at most kPollMilliseconds, so wait(1000) returns after 250 ms and the caller rechecks
    // the files at that rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, kPollMilliseconds)));
    return;
  }
  // The deadline is fixed once, so events for other files in the folders do not stretch the total
  // wait beyond `milliseconds`.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd p{system_->fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready <= 0) return;  // the time is up, or a signal (Ctrl-C) came
    // Events of other files of the folders (the page itself among them) go on waiting.
    alignas(inotify_event) char buffer[8192];
    bool ours = false;
    // Reads until the non-blocking descriptor has nothing left, so one wakeup consumes every
    // queued event.
    for (ssize_t got; (got = read(system_->fd, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // Events about the watched folder itself carry no name (len 0). Matching is by bare name,
        // so a file of that name in any watched folder counts.
        if (event->len > 0 &&
            std::find(system_->names.begin(), system_->names.end(), std::string(event->name)) !=
                system_->names.end()) {
          ours = true;
        }
        // An overflowed queue means events were lost, so the wait ends and the caller checks the
        // files itself.
        if (event->mask & IN_Q_OVERFLOW) ours = true;
        // Records vary in length: the fixed header plus len bytes of name padding.
        at += sizeof(inotify_event) + event->len;
      }
    }
    if (ours) return;
  }
}

const char* FileChangeWait::how() const { return system_->fd >= 0 ? "inotify" : "polling"; }

#elif defined(_WIN32)

struct FileChangeWait::System {
  std::vector<HANDLE> handles;
};

// Folders whose notification cannot be created are skipped; with none left, wait sleeps instead.
FileChangeWait::FileChangeWait(const std::vector<std::string>& files) : system_(new System) {
  for (const std::string& folder : foldersOf(files)) {
    const HANDLE h = FindFirstChangeNotificationA(
        folder.c_str(), FALSE,
        FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME);
    if (h != INVALID_HANDLE_VALUE) system_->handles.push_back(h);
  }
}

FileChangeWait::~FileChangeWait() {
  for (const HANDLE h : system_->handles) FindCloseChangeNotification(h);
  delete system_;
}

void FileChangeWait::wait(int milliseconds) {
  if (system_->handles.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, kPollMilliseconds)));
    return;
  }
  // Wakes on the first signalled handle or on timeout; WAIT_TIMEOUT and failures fall outside the
  // index range below.
  const DWORD which = WaitForMultipleObjects(static_cast<DWORD>(system_->handles.size()),
                                             system_->handles.data(), FALSE, static_cast<DWORD>(milliseconds));
  if (which >= WAIT_OBJECT_0 && which < WAIT_OBJECT_0 + system_->handles.size()) {
    // Re-arms the signalled handle so that the next wait blocks until a new change.
    FindNextChangeNotification(system_->handles[which - WAIT_OBJECT_0]);
  }
}

const char* FileChangeWait::how() const {
  return system_->handles.empty() ? "polling" : "change notifications";
}

#else

struct FileChangeWait::System {};

FileChangeWait::FileChangeWait(const std::vector<std::string>&) : system_(new System) {}

FileChangeWait::~FileChangeWait() { delete system_; }

// No notification here, so the capped sleep makes the caller poll every 250 ms at most.
void FileChangeWait::wait(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, kPollMilliseconds)));
}

const char* FileChangeWait::how() const { return "polling"; }

#endif

}  // namespace designopt
