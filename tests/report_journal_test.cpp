// designopt-report with the session journal, beside real runs of designopt: a run
// killed in its first iteration drawn from its journal, the journals the report
// refuses or reads as the journal's rules say, and `--watch` following a scripted
// session wait by wait to its end.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/chart_axis_check.h"
#include "session_harness.h"

namespace designopt_tests {
namespace {

const std::string kReport = DESIGNOPT_BIN_DIR "/designopt-report";

std::string stem(const std::string& log) { return log.substr(0, log.size() - 4); }

// One priced design of the journal: its variables and cost as "%.17g" texts.
struct Priced {
  std::vector<double> x;
  double cost = 0;
};

// The costed designs of the journal's last opening of a run log, in pricing order.
std::vector<Priced> journalPricings(const std::string& journal) {
  std::vector<Priced> out;
  std::istringstream in(journal);
  bool pending = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "log-open") out.clear();
    if (kind == "design") {
      Priced p;
      for (std::string value, bits; fields >> value >> bits;) p.x.push_back(std::strtod(bits.c_str(), nullptr));
      out.push_back(p);
      pending = true;
    }
    std::string value, bits;
    if (kind == "cost" && pending && fields >> value >> bits) {
      out.back().cost = std::strtod(bits.c_str(), nullptr);
      pending = false;
    }
  }
  if (pending) out.pop_back();  // being priced
  return out;
}

std::string sixDecimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// A mark of a chart with its tooltip: its centre.
struct Mark {
  double x = 0, y = 0;
  std::string tooltip;
};

std::vector<Mark> tooltipMarks(const std::string& page, const std::string& chart) {
  const std::size_t start = page.find("data-chart=\"" + chart + "\"");
  EXPECT_NE(start, std::string::npos) << chart;
  const std::string svg = page.substr(start, page.find("</svg>", start) - start);
  std::vector<Mark> marks;
  const std::regex rect("<rect x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\"[^>]*><title>([^<]*)</title>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
    const double w = std::stod((*it)[3]), h = std::stod((*it)[4]);
    marks.push_back({std::stod((*it)[1]) + w / 2, std::stod((*it)[2]) + h / 2, (*it)[5]});
  }
  return marks;
}

// Mark positions are written with two decimals; the pair planes' second axis is given
// negated below, so every axis checked runs up.
constexpr double kAxisTolerance = 0.03;
using designopt::AxisDirection;
using designopt::expectOnAxis;

class ReportJournalTest : public ProgramSessionTest {
 protected:
  void SetUp() override {
    ProgramSessionTest::SetUp();
    keepJournal_ = true;
  }

  SessionResult report(const std::string& arguments) {
    const std::string command = "cd '" + directory_ + "' && '" + kReport + "' " + arguments +
                                " > report.out 2> report.err";
    const int raw = std::system(command.c_str());
    SessionResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile("report.out");
    r.err = readFile("report.err");
    return r;
  }

  // designopt killed while it waits after five candidates of its first iteration.
  void killInTheFirstIteration() {
    const SessionResult killed = runAndKillWhenWaiting(standardAnswers() + std::string(6, '\n'));
    ASSERT_EQ(killed.status, 128 + 9);
    log_ = todaysLogName();
    ASSERT_TRUE(fileExists(log_));
    ASSERT_EQ(journalPricings(readFile("designopt.journal")).size(), 5u);
  }

  std::string log_;
};

TEST_F(ReportJournalTest, ARunKilledInItsFirstIterationIsDrawnFromItsJournal) {
  killInTheFirstIteration();
  const std::vector<Priced> priced = journalPricings(readFile("designopt.journal"));
  const SessionResult r = report(log_ + " -o page.html --csv points.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The CSV: each priced design, in pricing order, in progress with its cost.
  std::istringstream csv(readFile("points.csv"));
  std::string line;
  std::getline(csv, line);
  for (std::size_t i = 0; i < priced.size(); ++i) {
    ASSERT_TRUE(std::getline(csv, line)) << i;
    std::string expected = "1,1," + std::to_string(i + 1);
    for (double v : priced[i].x) expected += "," + sixDecimals(v);
    expected += "," + sixDecimals(priced[i].cost) + ",in progress,unknown,";
    EXPECT_EQ(line, expected);
  }
  EXPECT_FALSE(std::getline(csv, line)) << line;

  // The design space and the pairs of variables place each at its coordinates.
  const std::string page = readFile("page.html");
  EXPECT_NE(page.find("data-state=\"pricing\""), std::string::npos);
  const std::vector<Mark> space = tooltipMarks(page, "design-space");
  ASSERT_EQ(space.size(), 3 * priced.size());  // one row per variable
  for (std::size_t j = 0; j < 3; ++j) {
    std::vector<double> data, pixel;
    for (std::size_t i = 0; i < priced.size(); ++i) {
      const Mark& m = space[j * priced.size() + i];
      EXPECT_EQ(m.tooltip.rfind("Point " + std::to_string(i + 1) + ", iteration 1 (in progress", 0), 0u) << m.tooltip;
      data.push_back(priced[i].x[j]);
      pixel.push_back(m.x);
    }
    expectOnAxis(data, pixel, kAxisTolerance, AxisDirection::increasing,
                 "design space, variable " + std::to_string(j + 1));
  }
  const std::vector<Mark> pairs = tooltipMarks(page, "pair-planes");
  const std::pair<std::size_t, std::size_t> planes[] = {{0, 1}, {0, 2}, {1, 2}};
  ASSERT_EQ(pairs.size(), 3 * priced.size());
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> across, up, px, py;
    for (std::size_t i = 0; i < priced.size(); ++i) {
      across.push_back(priced[i].x[planes[k].first]);
      up.push_back(-priced[i].x[planes[k].second]);  // the plane's second axis points up
      px.push_back(pairs[k * priced.size() + i].x);
      py.push_back(pairs[k * priced.size() + i].y);
    }
    expectOnAxis(across, px, kAxisTolerance, AxisDirection::increasing,
                 "pair plane " + std::to_string(k) + ", across");
    expectOnAxis(up, py, kAxisTolerance, AxisDirection::increasing,
                 "pair plane " + std::to_string(k) + ", up");
  }
}

TEST_F(ReportJournalTest, JournalsAreRefusedOrReadAsTheJournalsRulesSay) {
  killInTheFirstIteration();
  const std::string journal = readFile("designopt.journal");
  const auto writeJournal = [&](const std::string& name, const std::string& text) {
    std::ofstream(directory_ + "/" + name, std::ios::binary) << text;
  };
  std::string otherRun = journal;
  otherRun.replace(otherRun.find(log_), log_.size(), "logJanuary0127.dat");
  std::string olderFormat = journal;
  olderFormat.replace(0, 19, "designopt journal 1");
  writeJournal("other.journal", otherRun);
  writeJournal("older.journal", olderFormat);
  writeJournal("torn.journal", journal + "design 31.5 0x1.f8p+4 0.0");

  const struct {
    const char* what;
    std::string arguments;
    int status;
    std::string err;   // the whole standard error stream
    int inProgress;    // rows of the CSV in progress, when written
  } cases[] = {
      {"the run's journal by default", "", 0, "", 5},
      {"a torn last record is dropped", "--journal torn.journal", 0, "", 5},
      {"a journal of another run, named", "--journal other.journal", 1,
       "designopt-report: other.journal is not of the run that wrote " + log_ + ": its run wrote logJanuary0127.dat, not " +
           log_ + "\n",
       -1},
      {"a journal of the older format, named", "--journal older.journal", 1,
       "designopt-report: older.journal is of journal format 1, written by designopt 1.0 linux; this designopt reads "
       "format 2\n",
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(directory_ + "/points.csv");
    const SessionResult r = report(log_ + " --csv points.csv " + c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fileExists("points.csv"), c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(countOf(readFile("points.csv"), ",in progress,"), c.inProgress);
    }
  }

  // The folder's journal of another run is left out, and said.
  writeJournal("designopt.journal", otherRun);
  const SessionResult other = report(log_ + " --csv points.csv");
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.err.rfind("designopt-report: note: designopt.journal is not of the run that wrote " + log_ +
                                ": its run wrote logJanuary0127.dat, not " + log_ +
                                "; the report is drawn from the log alone\n",
                            0),
            0u)
      << other.err;
  EXPECT_NE(other.err.find(" was interrupted\n"), std::string::npos) << other.err;
  EXPECT_EQ(countOf(readFile("points.csv"), ",in progress,"), 0);

  // A watch of a log without its journal is refused before it says it watches.
  std::filesystem::remove(directory_ + "/designopt.journal");
  const SessionResult watch = report("--watch " + log_ + " -o watched.html");
  EXPECT_EQ(watch.status, 1);
  EXPECT_EQ(watch.out, "");
  EXPECT_EQ(watch.err, "designopt-report: cannot watch " + log_ + ": there is no session journal designopt.journal "
                       "beside it (a watch follows the run by its journal)\n");
  EXPECT_FALSE(fileExists("watched.html"));
}

// The watch beside a session typed one line per wait: at each wait, once the page holds
// the journal as it is then, it shows the run's state there (its points, its iteration,
// at a cut list the levels the console lists), and it stops by itself once the run ends.
TEST_F(ReportJournalTest, TheWatchFollowsASessionWaitByWaitToItsEnd) {
  useCostFormula(kConcaveCost);
  std::ifstream answers(DESIGNOPT_SOURCE_DIR "/tests/golden/two-designs-concave/answers.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(answers, line);) lines.push_back(line + "\n");
  // The golden session's input ends at the second design's last cut list; these answers
  // take it to its normal end, where the journal says the run has finished: level 1, no
  // more cuts, stop adding points for the concave surface, the optimum's Enter, happy,
  // no other design.
  for (const char* line : {"1\n", "0\n", "0\n", "\n", "y\n", "n\n"}) lines.push_back(line);
  const std::string log = todaysLogName();

  const pid_t watch = fork();
  if (watch == 0) {
    if (chdir(directory_.c_str()) != 0) _exit(126);
    if (std::freopen("watch.out", "w", stdout) == nullptr || std::freopen("watch.err", "w", stderr) == nullptr) {
      _exit(126);
    }
    execl(kReport.c_str(), "designopt-report", "--watch", log.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  std::size_t typed = 0;
  int waits = 0, cutLists = 0, blocked = 0;
  const SessionResult run = runAndKillWhen("", nullptr, 120, [&](pid_t pid, int console) {
    blocked = waitsForConsole(pid, console) ? blocked + 1 : 0;
    if (blocked < 2 || typed >= lines.size()) return false;
    blocked = 0;
    ++waits;
    // The run waits: the page catches up with the journal as it is now.
    const std::string journal = readFile("designopt.journal");
    const bool logThere = fileExists(log);
    const std::string marker = logThere ? "data-journal-bytes=\"" + std::to_string(journal.size()) + "\""
                                        : "data-state=\"waiting\"";
    std::string page;
    for (int tries = 0; tries < 1000 && page.find(marker) == std::string::npos; ++tries) {
      usleep(10000);
      page = readFile(stem(log) + ".html");
    }
    EXPECT_NE(page.find(marker), std::string::npos) << "after " << typed << " lines";
    if (logThere) {
      const std::string out = readFile("stdout.txt");
      const std::size_t heading = out.rfind("\t Design Iteration ");
      const std::string iteration =
          heading == std::string::npos ? "1" : std::to_string(std::atoi(out.c_str() + heading + 19));
      EXPECT_NE(page.find("data-points=\"" + std::to_string(journalPricings(journal).size()) +
                          "\" data-iteration=\"" + iteration + "\""),
                std::string::npos)
          << "after " << typed << " lines: " << page.substr(page.find("class=\"run-state\""), 200);
      // At the cut list, the page's levels are the console's, in its order.
      const std::string prompt = "Which one you want to choose as the criteria: 1,2,...:";
      if (out.size() >= prompt.size() && out.compare(out.size() - prompt.size(), prompt.size(), prompt) == 0) {
        ++cutLists;
        std::istringstream list(out.substr(out.rfind("The sorted funcValues are:\n") + 27));
        int entries = 0;
        for (std::string entry; std::getline(list, entry) && !entry.empty();) {
          ++entries;
          const std::size_t dot = entry.find(". ");
          const std::string row = "<tr data-entry=\"" + entry.substr(0, dot) + "\"><td>" + entry.substr(0, dot + 1) +
                                  "</td><td>" + entry.substr(dot + 2) + "</td>";
          EXPECT_NE(page.find(row), std::string::npos) << entry << " after " << typed << " lines: "
                                                       << page.substr(page.find("class=\"run-state\""), 200);
        }
        EXPECT_NE(page.find("data-cut-entries=\"" + std::to_string(entries) + "\""), std::string::npos);
      }
    }
    const std::string& next = lines[typed++];
    EXPECT_EQ(write(console, next.data(), next.size()), static_cast<ssize_t>(next.size()));
    return false;
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(typed, lines.size());
  EXPECT_GT(waits, 30);
  EXPECT_GE(cutLists, 3);

  // The watch ends by itself once the run has finished, its last page without reloading.
  int status = -1;
  for (int polls = 0; polls < 1000 && waitpid(watch, &status, WNOHANG) != watch; ++polls) usleep(10000);
  if (!WIFEXITED(status)) {
    kill(watch, SIGKILL);
    waitpid(watch, &status, 0);
    ADD_FAILURE() << "the watch did not end";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile("watch.err");
  const std::string page = readFile(stem(log) + ".html");
  EXPECT_NE(page.find("data-state=\"finished\""), std::string::npos);
  EXPECT_EQ(page.find("location.reload"), std::string::npos);
  EXPECT_EQ(readFile("watch.err"), "");
  EXPECT_NE(readFile("watch.out").find("The run has finished: the page is written for the last time.\n"),
            std::string::npos);

  // Started on the run once it has finished: one page, said to be of a run that had
  // already finished, and the watch ends.
  const SessionResult after = report("--watch " + log + " -o after.html");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.out.find("The run in designopt.journal had already finished: the page is written once. To "
                           "watch the next run in this folder, start the watch once designopt has begun.\n"),
            std::string::npos)
      << after.out;
  EXPECT_EQ(readFile("after.html").find("location.reload"), std::string::npos);
}

// Ctrl-C while the watch waits for the run's log: the waiting page stays, without
// reloading.
TEST_F(ReportJournalTest, CtrlCLeavesTheWaitingPageWithoutItsReload) {
  const pid_t watch = fork();
  if (watch == 0) {
    if (chdir(directory_.c_str()) != 0) _exit(126);
    if (std::freopen("watch.out", "w", stdout) == nullptr) _exit(126);
    execl(kReport.c_str(), "designopt-report", "--watch", "logNotYet.dat", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int polls = 0; polls < 1000 && readFile("watch.out").find("Waiting for the run") == std::string::npos;
       ++polls) {
    usleep(10000);
  }
  EXPECT_NE(readFile("logNotYet.html").find("location.reload"), std::string::npos);
  kill(watch, SIGINT);
  int status = -1;
  waitpid(watch, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string page = readFile("logNotYet.html");
  EXPECT_NE(page.find("data-state=\"waiting\""), std::string::npos);
  EXPECT_EQ(page.find("location.reload"), std::string::npos);
  EXPECT_NE(page.find("The watch was stopped at "), std::string::npos);
}

}  // namespace
}  // namespace designopt_tests
