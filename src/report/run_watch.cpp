// The watch's loop: wait for a change, read the run, write the page.
#include "report/run_watch.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "report/file_watch.h"
#include "report/output_file.h"
#include "report/report_page.h"
#include "report/svg_chart.h"

namespace designopt {

namespace {

namespace fs = std::filesystem;

// Ctrl-C (or a polite kill) asks the watch to stop; the loop sees it at its next turn.
volatile std::sig_atomic_t stopAsked = 0;
extern "C" void askToStop(int) { stopAsked = 1; }

// The longest wait between two looks at the files, whatever the system reports.
constexpr int kLongestWaitMilliseconds = 1000;
// After a change, the run's next writes of the same moment (the journal's record, then
// the log's bytes) are let land first, so that one page shows them all.
constexpr int kSettleMilliseconds = 40;

// What the watch compares to tell a change: each file's size and time of change.
struct FileState {
  bool exists = false;
  std::uintmax_t size = 0;
  fs::file_time_type time{};
  bool operator==(const FileState& o) const {
    return exists == o.exists && size == o.size && time == o.time;
  }
};

FileState stateOf(const std::string& path) {
  FileState s;
  std::error_code ec;
  s.size = fs::file_size(path, ec);
  if (ec) return FileState{};
  s.time = fs::last_write_time(path, ec);
  s.exists = !ec;
  return s;
}

std::string clockText() {
  const std::time_t now = std::time(nullptr);
  char text[16] = "";
  if (const std::tm* local = std::localtime(&now)) std::strftime(text, sizeof text, "%H:%M:%S", local);
  return text;
}

std::string reloadingLine(const std::string& time) {
  return "Written at " + time + " by designopt-report --watch; the page reloads itself every 2 s while the run "
         "goes on.";
}

// The page while the log is not there yet: it says so, and reloads while the watch
// goes on (`watchLine` under it).
std::string waitingPage(const std::string& logName, bool reloads, const std::string& watchLine) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n" +
         std::string(reloads ? "<script>setTimeout(function () { location.reload(); }, 2000);</script>\n"
                               "<noscript><meta http-equiv=\"refresh\" content=\"2\"/></noscript>\n"
                             : "") +
         "<title>designopt run report: " + xmlEscaped(logName) +
         "</title>\n</head>\n<body style=\"font-family:sans-serif\">\n<h1>designopt run "
         "report</h1>\n<div class=\"run-state\" data-state=\"waiting\" data-points=\"0\">\n<p>Waiting for the run "
         "to write its run log " + xmlEscaped(logName) + ".</p>\n<p class=\"watch\">" +
         xmlEscaped(watchLine) + "</p>\n</div>\n</body>\n</html>\n";
}

// The watch's rules for the journal, once the log is there: the run's journal, or one
// whose run has not opened its log yet, is followed; any other ends the watch.
std::string noJournalText(const WatchRequest& request) {
  return "cannot watch " + request.files.log + ": there is no session journal " + request.files.journal +
         " beside it (a watch follows the run by its journal)";
}

bool journalFollowed(const WatchRequest& request, const RunReading& reading, std::string& why) {
  if (!reading.journalFound) {
    why = noJournalText(request);
    return false;
  }
  if (reading.journalRefused && reading.match != JournalMatch::NotOpened) {
    why = "cannot watch " + request.files.log + ": " + reading.journalNote;
    return false;
  }
  return true;
}

void say(std::FILE* stream, const std::string& line) {
  std::fprintf(stream, "%s\n", line.c_str());
  std::fflush(stream);
}

}  // namespace

bool writeWatchedPage(const WatchRequest& request, const RunReading& reading, bool reloads,
                      const std::string& watchLine, std::string& error) {
  PageOptions options;
  options.progress = &reading.progress;
  options.reloads = reloads;
  options.watchLine = watchLine;
  if (!writeWholeFile(request.page, reportPage(reading.record, fileNameOf(request.files.log), options), error)) {
    return false;
  }
  return request.csv.empty() || writeWholeFile(request.csv, pointsTable(reading.record), error);
}

int watchRun(const WatchRequest& request) {
  std::signal(SIGINT, askToStop);
  std::signal(SIGTERM, askToStop);
  std::error_code ec;
  // A log without its journal beside it cannot be followed: said before the watch begins.
  if (fs::exists(request.files.log, ec) && !fs::exists(request.files.journal, ec)) {
    say(stderr, "designopt-report: " + noJournalText(request));
    return 1;
  }
  FileChangeWait waiter({request.files.log, request.files.journal});
  const fs::path absolute = fs::absolute(request.page, ec);
  say(stdout, "Watching " + request.files.log + " and " + request.files.journal + " (" + waiter.how() + ").");
  say(stdout, "Page: " + request.page);
  // file:///tmp/... on Linux, file:///C:/... on Windows.
  std::string url = ec ? request.page : absolute.generic_string();
  if (url.empty() || url[0] != '/') url.insert(0, "/");
  say(stdout, "Open file://" + url +
                  " in a browser beside the console; it reloads itself while the run goes on. Ctrl-C ends the "
                  "watch.");

  FileState lastLog, lastJournal;
  bool looked = false;
  bool retry = false;      // the last look drew nothing: look again after the next wait
  std::string lastTrouble;  // said once, until it changes
  bool drawn = false;       // a page of the run has been written
  for (;;) {
    if (stopAsked) {
      // The last page stays as the watch leaves it, without reloading.
      std::string error;
      RunFiles files = request.files;
      files.journalGiven = false;
      const RunReading reading = drawn ? readRun(files) : RunReading{};
      const std::string stopped = "The watch was stopped at " + clockText() + "; this page no longer reloads.";
      if (reading.ok) {
        writeWatchedPage(request, reading, false, stopped, error);
      } else if (looked && !drawn) {  // the waiting page
        writeWholeFile(request.page, waitingPage(fileNameOf(request.files.log), false, stopped), error);
      }
      say(stdout, "The watch stopped.");
      return 130;
    }
    const FileState logNow = stateOf(request.files.log);
    const FileState journalNow = stateOf(request.files.journal);
    if (looked && !retry && logNow == lastLog && journalNow == lastJournal) {
      waiter.wait(kLongestWaitMilliseconds);
      std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMilliseconds));
      continue;
    }
    looked = true;
    lastLog = logNow;
    lastJournal = journalNow;
    retry = false;

    RunFiles files = request.files;
    files.journalGiven = false;  // the watch applies its own rules to the journal
    RunReading reading = readRun(files);
    std::string error;
    // A run log not there yet, or still empty: the run opens its log before its first wait
    // and writes the log's first bytes only at that wait.
    if (!reading.logFound || (!reading.ok && logNow.size == 0)) {
      if (!writeWholeFile(request.page, waitingPage(fileNameOf(request.files.log), true, reloadingLine(clockText())), error)) {
        say(stderr, "designopt-report: " + error);
        return 1;
      }
      if (lastTrouble != "waiting") say(stdout, "Waiting for the run to write " + request.files.log + ".");
      lastTrouble = "waiting";
      continue;
    }
    std::string why;
    if (!journalFollowed(request, reading, why)) {
      say(stderr, "designopt-report: " + why);
      return 1;
    }
    if (!reading.ok) {
      // A log read while the run wrote it, most likely: the next look reads it whole.
      if (lastTrouble != reading.error) say(stderr, "designopt-report: " + reading.error + " (the watch goes on)");
      lastTrouble = reading.error;
      retry = true;
      waiter.wait(kLongestWaitMilliseconds);
      continue;
    }
    lastTrouble.clear();
    const bool finished = reading.progress.fromJournal && reading.progress.finished;
    const std::string line =
        finished ? "Written at " + clockText() + ", when the run had finished; the watch has ended and the page "
                   "no longer reloads."
                 : reloadingLine(clockText());
    if (!writeWatchedPage(request, reading, !finished, line, error)) {
      say(stderr, "designopt-report: " + error);
      return 1;
    }
    if (finished) {
      // Found finished at the first look: a run of earlier today, most likely, whose
      // log the next run of the day goes on with.
      say(stdout, drawn ? "The run has finished: the page is written for the last time."
                        : "The run in " + request.files.journal + " had already finished: the page is written "
                          "once. To watch the next run in this folder, start the watch once designopt has begun.");
      return 0;
    }
    drawn = true;
  }
}

}  // namespace designopt
