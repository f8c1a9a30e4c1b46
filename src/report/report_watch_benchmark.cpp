// The watch's cost of writing its page again, for a run of three designs (the demo's
// answers three times on the built-in cost workbook: 40 pricings) stopped at the first
// cut list of its third design, so that the page has every chart of three designs and
// the cut list's panel: the run read (journal and log), the page drawn, and the page
// written whole through a temporary file. The run's files are
// tests/fixtures/three-designs-at-a-cut/, made by a run of the demo's answers
// (examples/demo-answers.txt, its first 33 lines, "y", again, "y", then its first 19
// lines) killed at the cut list it then waits at.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "report/report_page.h"
#include "report/run_files.h"
#include "report/run_watch.h"

namespace designopt {
namespace {

const std::string kRun = DESIGNOPT_SOURCE_DIR "/tests/fixtures/three-designs-at-a-cut/";

WatchRequest request() {
  WatchRequest r;
  r.files.log = kRun + "logDecember1326.dat";
  r.files.journal = kRun + "designopt.journal";
  r.page = (std::filesystem::temp_directory_path() / "designopt-watch-benchmark.html").string();
  return r;
}

// One write of the watch: read the run, draw the page, replace the page.
void BM_WatchWritesThePageAgain(benchmark::State& state) {
  const WatchRequest r = request();
  for (auto _ : state) {
    const RunReading reading = readRun(r.files);
    std::string error;
    if (!reading.ok || !reading.progress.atCutList || !writeWatchedPage(r, reading, true, "benchmark", error)) {
      state.SkipWithError("the run's files could not be drawn");
      break;
    }
  }
  std::remove(r.page.c_str());
}
BENCHMARK(BM_WatchWritesThePageAgain)->Unit(benchmark::kMillisecond);

// Its parts: reading the run (journal and log), and drawing the page.
void BM_WatchReadsTheRun(benchmark::State& state) {
  const WatchRequest r = request();
  for (auto _ : state) benchmark::DoNotOptimize(readRun(r.files));
}
BENCHMARK(BM_WatchReadsTheRun)->Unit(benchmark::kMillisecond);

void BM_WatchDrawsThePage(benchmark::State& state) {
  const WatchRequest r = request();
  const RunReading reading = readRun(r.files);
  PageOptions options;
  options.progress = &reading.progress;
  options.reloads = true;
  for (auto _ : state) benchmark::DoNotOptimize(reportPage(reading.record, "logDecember1326.dat", options));
}
BENCHMARK(BM_WatchDrawsThePage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace designopt
