// What a wait costs now that the journal and the run log are synced before it: a
// session's waits replayed against a journal and a run log in a folder on the disk
// (not a file system in memory, where a sync costs nothing). Each wait is timed alone,
// and the median and the worst of each kind are reported:
//   answer   the journal's records since the last wait (an answer), synced;
//   log      the same, with a block of the run log: the journal's "log-flush" record
//            synced, then the log's bytes written and synced;
//   pricing  what Tallowin leaves synced ("ProIn.dat" and the folder), then a wait
//            with the launcher's record.
// Run by hand from a folder on the disk to be measured (see docs/session-journal.md):
//   cd <a folder on that disk> && <build>/src/platform/waiting_benchmark
// The scratch folder is made in the working folder and removed afterwards.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/appended_outputs.h"
#include "platform/os_files.h"
#include "platform/session_journal.h"
#include "platform/waiting.h"

namespace designopt {
namespace {

// A block of the run log as an iteration writes it: some 600 bytes.
void writeLogBlock(std::FILE* log, int wait) {
  std::fprintf(log, "\n ======== Design  Iteration %d =========== \n\n", wait);
  for (int row = 0; row < 10; ++row) {
    std::fprintf(log, "%f\t%f\t%f\t%f\n", 31.861712 + row, 0.004204, 74.781794, 15.171230);
  }
}

enum class Wait { Answer, Log, Pricing };

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The scratch folder of the whole run of the benchmarks, with the session journal in
// it: the journal is started once per process, so every kind of wait works there, and
// the folder goes when the process ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    if (mkdtemp(name_.data()) == nullptr || chdir(name_.c_str()) != 0) return;
    made_ = true;
    started_ = startSessionJournal(JournalStart::NewRun, "benchmark");
  }
  ~ScratchFolder() {
    if (!made_ || chdir("..") != 0) return;
    const std::string remove = "rm -rf '" + name_ + "'";
    if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", name_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Empty when the folder or the journal could not be made.
  std::string trouble() const {
    return !made_ ? "cannot make a scratch folder" : !started_ ? "cannot start a session journal" : "";
  }

 private:
  std::string name_ = "designopt_waits_XXXXXX";
  bool made_ = false;
  bool started_ = false;
};

void BM_Wait(benchmark::State& state) {
  static ScratchFolder folder;
  if (!folder.trouble().empty()) {
    state.SkipWithError(folder.trouble().c_str());
    return;
  }
  const Wait kind = static_cast<Wait>(state.range(0));
  const int waits = 200;
  std::FILE* log = openAppendedOutput("logBenchmark" + std::to_string(state.range(0)) + ".dat");
  std::vector<double> times;
  for (auto _ : state) {
    for (int wait = 0; wait < waits; ++wait) {
      recordEntry("answer", "int 1");
      if (kind == Wait::Log) writeLogBlock(log, wait);
      if (kind == Wait::Pricing) {
        std::FILE* cost = std::fopen("ProIn.dat", "w");
        std::fprintf(cost, "Cost of the design\n%.6f\n", 14.0 + wait);
        std::fclose(cost);
      }
      const auto start = std::chrono::steady_clock::now();
      if (kind == Wait::Pricing) {
        syncFileNamed("ProIn.dat");
        syncFolder();
        recordEntry("launcher", "Tallowin.exe 0");
      }
      flushBeforeWaiting();
      times.push_back(millisecondsSince(start));
    }
  }
  closeAppendedOutput(log);
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["worst_ms"] = times.back();
  state.counters["waits"] = static_cast<double>(times.size());
}
BENCHMARK(BM_Wait)
    ->ArgName("answer0_log1_pricing2")
    ->Arg(static_cast<int>(Wait::Answer))
    ->Arg(static_cast<int>(Wait::Log))
    ->Arg(static_cast<int>(Wait::Pricing))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace designopt
