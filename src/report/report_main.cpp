// designopt-report LOG [-o OUT.html] [--csv OUT.csv] [--journal JOURNAL]
// designopt-report --watch LOG [-o OUT.html] [--csv OUT.csv] [--journal JOURNAL]
// Reads a run log of designopt and writes the run report as one self-contained HTML
// page (by default the log's name with ".html"), and optionally the priced points as
// CSV. The session journal of the run (by default "designopt.journal" beside the log,
// when it is of the log's run) adds the points priced in an iteration the log has not
// summarised yet, and what the run is at. A log that is not a run log, or ends inside
// a block, is refused with its line number and exit status 1, and so is a journal
// named with --journal that is not of the log's run; nothing is written then.
// --watch writes the page again whenever the log or the journal grows, until the run
// has finished or Ctrl-C (report/run_watch.h).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "report/run_files.h"
#include "report/run_watch.h"

namespace {

constexpr const char* kUsage =
    "Usage: designopt-report LOG [-o OUT.html] [--csv OUT.csv] [--journal JOURNAL]\n"
    "       designopt-report --watch LOG [-o OUT.html] [--csv OUT.csv] [--journal JOURNAL]\n";

constexpr const char* kHelp =
    "\n"
    "Draws a run of designopt from its run log (log<date>.dat) as one self-contained HTML\n"
    "page: for each design of the run, the points priced and their costs, the fitted\n"
    "surfaces, the design space and the best design found.\n"
    "\n"
    "  -o OUT.html        the page (by default the log's name with .html)\n"
    "  --csv OUT.csv      also the priced designs as CSV, one row each\n"
    "  --journal JOURNAL  the run's session journal, which adds the designs priced in an\n"
    "                     iteration the log has not reached yet (by default\n"
    "                     designopt.journal beside the log, when it is of the log's run)\n"
    "  --watch            write the page again whenever the run goes on, until it has\n"
    "                     finished or Ctrl-C; open the page in a browser beside the\n"
    "                     console (it reloads itself), and at a cut list it shows what\n"
    "                     each level on offer would keep\n"
    "  --help             print this text\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "designopt-report: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Whether two paths name one file: the same file when both exist, the same place when
// either is still to be made.
bool sameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec) && !ec;
  std::error_code ecA, ecB;
  const fs::path canonicalA = fs::weakly_canonical(a, ecA), canonicalB = fs::weakly_canonical(b, ecB);
  return !ecA && !ecB && canonicalA == canonicalB;
}

// An output that would replace the run's own log or journal (or the other output): what
// to say, empty when there is none. The report only reads the run's files.
std::string outputClash(const designopt::WatchRequest& request) {
  const struct {
    const char* option;
    const std::string& path;
  } outputs[] = {{"-o", request.page}, {"--csv", request.csv}};
  for (const auto& out : outputs) {
    if (out.path.empty()) continue;
    if (sameFile(out.path, request.files.log)) {
      return std::string(out.option) + " names the run log " + request.files.log +
             ", which the report only reads";
    }
    if (sameFile(out.path, request.files.journal)) {
      return std::string(out.option) + " names the session journal " + request.files.journal +
             ", which the report only reads";
    }
  }
  if (!request.csv.empty() && sameFile(request.page, request.csv)) {
    return "-o and --csv name one file, " + request.csv;
  }
  return "";
}

std::string defaultReportName(const std::string& log) {
  const auto slash = log.find_last_of("/\\");
  const auto dot = log.find_last_of('.');
  const std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                               ? log.substr(0, dot)
                               : log;
  return stem + ".html";
}

int report(const designopt::WatchRequest& request) {
  using namespace designopt;
  const RunReading reading = readRun(request.files);
  if (!reading.ok) {
    std::fprintf(stderr, "designopt-report: %s\n", reading.error.c_str());
    return 1;
  }
  if (reading.journalRefused) {
    std::fprintf(stderr, "designopt-report: note: %s; the report is drawn from the log alone\n",
                 reading.journalNote.c_str());
  }
  std::string error;
  if (!writeWatchedPage(request, reading, false, "", error)) {
    std::fprintf(stderr, "designopt-report: %s\n", error.c_str());
    return 1;
  }
  for (std::size_t k = 0; k < reading.record.designs.size(); ++k) {
    const DesignRecord& d = reading.record.designs[k];
    if (d.closed || reading.progress.currentDesign == static_cast<int>(k)) continue;
    std::fprintf(stderr, "designopt-report: note: the design at line %d of %s was interrupted\n", d.line,
                 request.files.log.c_str());
  }
  std::printf("Report: %s\n", request.page.c_str());
  if (!request.csv.empty()) std::printf("Points: %s\n", request.csv.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  designopt::WatchRequest request;
  bool watch = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
    if (arg == "-o" || arg == "--csv" || arg == "--journal") {
      if (i + 1 >= argc) return usageError(arg + " needs a file name");
      std::string& target = arg == "-o" ? request.page : arg == "--csv" ? request.csv : request.files.journal;
      target = argv[++i];
      if (arg == "--journal") request.files.journalGiven = true;
    } else if (arg == "--watch") {
      watch = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (request.files.log.empty()) {
      request.files.log = arg;
    } else {
      return usageError("one run log only");
    }
  }
  if (request.files.log.empty()) return usageError("no run log given");
  if (request.page.empty()) request.page = defaultReportName(request.files.log);
  if (!request.files.journalGiven) request.files.journal = designopt::defaultJournalPath(request.files.log);
  const std::string clash = outputClash(request);
  if (!clash.empty()) return usageError(clash);
  return watch ? designopt::watchRun(request) : report(request);
}
