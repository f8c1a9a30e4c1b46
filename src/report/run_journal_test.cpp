// The session journal as the report reads it: the journal's rules (a torn last record,
// the older format, damage), when a journal belongs to a log's run, and the points it
// adds to a design whose iteration the log has not summarised, at their exact places.
#include "report/run_journal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "numeric/one_based.h"
#include "platform/journal_format.h"
#include "report/cut_panel.h"
#include "report/report_page.h"
#include "report/run_files.h"
#include "runlog/run_log_format.h"

namespace designopt {
namespace {

constexpr const char* kLogName = "logDecember1326.dat";
const std::string kHeader = "designopt journal 2\ndesignopt 1.0 linux\nbegan December 13 26\n";

std::string fileText(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// The eleven points of iteration 1 (ten samples, then the optimum) and the cost of each:
// numbers that "%lf" writes exactly, so that the log's points are the journal's.
std::vector<std::vector<double>> iterationOnePoints() {
  std::vector<std::vector<double>> points;
  for (int i = 0; i < 11; ++i) points.push_back({1.0 + 0.75 * i, 9.0 - 0.5 * i, 2.0 + (i * 3) % 7});
  return points;
}
double costOf(const std::vector<double>& x) { return 100 + x[0] * 0.5 - x[1] * 0.25 + x[2] * 0.125; }

// A design of three variables over [0, 10]^3 whose first iteration ended (its summary
// lists the ten samples and the optimum) and whose second has begun and fitted.
std::string runningLog() {
  std::FILE* log = std::tmpfile();
  DVector lower = dvector(1, 3), upper = dvector(1, 3), coefs = dvector(1, 10), values = dvector(1, 10);
  DVector xOpt = dvector(1, 3);
  DMatrix points = matrix(1, 10, 1, 3);
  const auto p = iterationOnePoints();
  for (int j = 1; j <= 3; ++j) {
    lower[j] = 0;
    upper[j] = 10;
    xOpt[j] = p[10][static_cast<size_t>(j - 1)];
  }
  for (int k = 1; k <= 10; ++k) coefs[k] = k;
  for (int i = 1; i <= 10; ++i) {
    for (int j = 1; j <= 3; ++j) points[i][j] = p[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
    values[i] = costOf(p[static_cast<size_t>(i - 1)]);
  }
  writeLogHeader(log, 3, lower, upper, 0);
  writeIterationHeading(log, 1);
  writeFittedModel(log, 10, coefs, 0.0);
  writeIterationSummary(log, 1, 3, 10, lower, upper, points, values, xOpt, costOf(p[10]), 99.0);
  writeIterationHeading(log, 2);
  writeNewSampleCount(log, 3);
  writeFittedModel(log, 10, coefs, 0.0);
  return fileText(log);
}

std::string exact(double v) { return exactNumberText(v); }

std::string designRecord(const std::vector<double>& x) {
  return "design " + exact(x[0]) + " " + exact(x[1]) + " " + exact(x[2]) + "\n";
}

// The journal of the run that wrote `log` from its start: the log opened empty, every
// point of iteration 1 and `more` of iteration 2 priced, one flush of the whole log.
std::string journalOf(const std::string& log, const std::vector<std::vector<double>>& more) {
  std::string j = kHeader + "log-open 0 " + kLogName + "\n";
  j += "log-flush " + std::to_string(log.size()) + " " + checksumText(checksum(kChecksumStart, log)) + "\n";
  auto points = iterationOnePoints();
  points.insert(points.end(), more.begin(), more.end());
  for (const auto& x : points) {
    j += designRecord(x) + "launcher Tallowin.exe 0\nkey 10\ncost " + exact(costOf(x)) + "\n";
  }
  return j;
}

const std::vector<std::vector<double>> kIterationTwo = {{3.3, 4.4, 5.5}, {6.6, 2.2, 7.7}};

TEST(RunJournal, TheJournalsRulesHold) {
  const std::string log = runningLog();
  const std::string whole = journalOf(log, kIterationTwo);
  const struct {
    const char* what;
    std::string bytes;
    const char* refusal;  // empty: read
    std::size_t pricings;
  } cases[] = {
      {"whole", whole, "", 13},
      {"a torn last record is dropped", whole + "design 1.5 0x1.8p+0 2 0x1p", "", 13},
      {"a torn last record of an unknown kind too", whole + "desi", "", 13},
      {"the older format", "designopt journal 1\ndesignopt 1.0 linux\nbegan December 13 26\n",
       "J is of journal format 1, written by designopt 1.0 linux; this designopt reads format 2", 0},
      {"an unknown record inside", kHeader + "answer int 1\nsomething else\nanswer int 2\n",
       "J is damaged at line 5", 0},
      {"a design that is not one", kHeader + "log-open 0 a.dat\ndesign 1 0x1p+0 2\nanswer int 2\n",
       "J is damaged at line 5", 0},
      {"not a journal", "The number of variables is 3\n", "J is not a designopt journal", 0},
      {"cut off in its header", "designopt journal 2\n", "J holds nothing of a run yet", 0},
      {"cut off in its writer's line", "designopt journal 2\ndesignopt 1.0 li", "J holds nothing of a run yet", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunJournal journal;
    std::string refusal;
    const bool read = readRunJournal(c.bytes, "J", journal, refusal);
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(read, std::string(c.refusal).empty());
    if (!read) continue;
    ASSERT_EQ(journal.openings.size(), 1u);
    EXPECT_EQ(journal.openings[0].pricings.size(), c.pricings);
    EXPECT_EQ(journal.writer, "designopt 1.0 linux");
  }
}

TEST(RunJournal, ItBelongsToTheRunThatWroteTheLog) {
  const std::string log = runningLog();
  const std::string whole = journalOf(log, {});
  // The journal learns of a flush before the log gets its bytes.
  const std::string aheadOfTheLog = whole + "log-flush " + std::to_string(log.size() + 40) + " 0123456789abcdef\n";
  std::string changed = log;
  changed[log.size() / 2] = changed[log.size() / 2] == '1' ? '2' : '1';
  const struct {
    const char* what;
    std::string journal, log, name;
    JournalMatch match;
    const char* why;
  } cases[] = {
      {"its own log", whole, log, kLogName, JournalMatch::SameRun, ""},
      {"the log in another folder", whole, log, std::string("/far/away/") + kLogName, JournalMatch::SameRun, ""},
      {"a log the run wrote more to since", whole, log + "more\n", kLogName, JournalMatch::SameRun, ""},
      {"a journal a flush ahead of the log", aheadOfTheLog, log, kLogName, JournalMatch::SameRun, ""},
      {"a log changed since", whole, changed, kLogName, JournalMatch::OtherRun,
       "the run log logDecember1326.dat does not hold what the run wrote to it"},
      {"another log", whole, log, "logDecember1426.dat", JournalMatch::OtherRun,
       "its run wrote logDecember1326.dat, not logDecember1426.dat"},
      {"a log shorter than when the run opened it", kHeader + "log-open 100000 " + kLogName + "\n", log, kLogName,
       JournalMatch::OtherRun, "the run log logDecember1326.dat is shorter than when the run opened it"},
      {"a run still at its prompts", kHeader + "answer float 48 0x1.8p+5\n", log, kLogName, JournalMatch::NotOpened,
       ""},
      {"a finished run that opened no log", kHeader + "finished\n", log, kLogName, JournalMatch::OtherRun,
       "its run opened no run log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunJournal journal;
    std::string refusal, why;
    ASSERT_TRUE(readRunJournal(c.journal, "J", journal, refusal)) << refusal;
    EXPECT_EQ(matchJournalToLog(journal, c.name, c.log, why), c.match);
    EXPECT_EQ(why, c.why);
  }

  // A journal still inside its header, as a run beginning beside an earlier run's log
  // of the day leaves it: a run that has opened no log yet, which a watch waits for.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("run-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / kLogName, std::ios::binary) << log;
  for (const std::string beginning : {"", "designopt journal 2\ndesignopt 1.0 li"}) {
    std::ofstream(folder / "designopt.journal", std::ios::binary) << beginning;
    RunFiles files;
    files.log = (folder / kLogName).string();
    files.journal = defaultJournalPath(files.log);
    const RunReading reading = readRun(files);
    EXPECT_TRUE(reading.ok) << reading.error;
    EXPECT_TRUE(reading.journalRefused);
    EXPECT_EQ(reading.match, JournalMatch::NotOpened) << beginning;
  }
  std::filesystem::remove_all(folder);
}

TEST(RunJournal, PointsTheLogHasNotSummarisedAreAddedInProgressAtTheirPlaces) {
  const std::string log = runningLog();
  CutList list;
  list.n = 3;
  list.lower = {0, 0, 0};
  list.upper = {10, 10, 10};
  list.coefs = {100, 1, 1, 1, 1, 1, 1, 0, 0, 0};
  list.modelMin = 90.5;
  list.values = {costOf(kIterationTwo[1]), costOf(iterationOnePoints()[3]), costOf(kIterationTwo[0])};
  const std::string bytes = journalOf(log, kIterationTwo) + "cut-list " + cutListRecordText(list) + "\n";
  RunJournal journal;
  std::string refusal;
  ASSERT_TRUE(readRunJournal(bytes, "J", journal, refusal)) << refusal;
  const RunLogReading reading = readRunLog(log, LogEnd::Running);
  ASSERT_TRUE(reading.ok) << reading.error;
  RunLogRecord record = reading.record;
  RunProgress progress;
  addJournalProgress(record, kLogName, log, journal, progress);

  const DesignRecord& d = record.designs[0];
  ASSERT_EQ(d.priced.size(), 13u);
  for (std::size_t i = 0; i < 11; ++i) EXPECT_NE(d.priced[i].kind, PointKind::InProgress) << i;
  for (std::size_t k = 0; k < 2; ++k) {
    const PricedPoint& p = d.priced[11 + k];
    EXPECT_EQ(p.kind, PointKind::InProgress);
    EXPECT_EQ(p.iteration, 2);
    EXPECT_EQ(p.number, static_cast<int>(12 + k));
    EXPECT_EQ(p.x, kIterationTwo[k]);  // the exact design, not the log's six decimals
    EXPECT_EQ(p.cost, costOf(kIterationTwo[k]));
  }
  EXPECT_EQ(progress.currentDesign, 0);
  EXPECT_EQ(progress.currentIteration, 2);
  EXPECT_FALSE(progress.pricing);
  ASSERT_TRUE(progress.atCutList);
  // Each entry of the list names the pricing of its cost; points 3 and 4 cost the same,
  // and the entry of that cost names both.
  EXPECT_EQ(progress.listedPoints, (std::vector<std::vector<int>>{{13}, {3, 4}, {12}}));

  // The CSV lists them with their kind; the page numbers the levels as the console.
  const std::string csv = pointsTable(record);
  EXPECT_NE(csv.find("\n1,2,12,3.300000,4.400000,5.500000,101.237500,in progress,unknown,\n"), std::string::npos)
      << csv;
  PageOptions options;
  options.progress = &progress;
  const std::string page = reportPage(record, kLogName, options);
  EXPECT_NE(page.find("data-state=\"cut-list\""), std::string::npos);
  for (int entry = 1; entry <= 4; ++entry) {
    const std::string row = "<tr data-entry=\"" + std::to_string(entry) + "\"><td>" + std::to_string(entry) + ".</td><td>";
    EXPECT_NE(page.find(row), std::string::npos) << entry;
  }
  EXPECT_NE(page.find("<td>90.500000</td><td>the fitted surface&#39;s minimum</td>"), std::string::npos);

  // An answer that is no number leaves the run at the cut list, which it shows again; a
  // number moves it on.
  ASSERT_TRUE(readRunJournal(bytes + "answer int not-a-number\n", "J", journal, refusal));
  EXPECT_TRUE(journal.openings[0].atCutList);
  ASSERT_TRUE(readRunJournal(bytes + "answer int not-a-number\nanswer int 2\n", "J", journal, refusal));
  RunLogRecord again = reading.record;
  RunProgress movedOn;
  addJournalProgress(again, kLogName, log, journal, movedOn);
  EXPECT_FALSE(movedOn.atCutList);
}

// A journal edited by hand to hold a design or a cut list of another variable count adds
// nothing that the charts would read beyond its variables.
TEST(RunJournal, DesignsAndCutListsOfAnotherSizeAreLeftOut) {
  const std::string log = runningLog();
  CutList list{2, {0, 0}, {10, 10}, {1, 2, 3, 4, 5, 6}, 0.5, {1, 2}};
  const std::string bytes = journalOf(log, {}) + "design 1 0x1p+0 2 0x1p+1\ncost 3 0x1.8p+1\ncut-list " +
                            cutListRecordText(list) + "\n";
  RunJournal journal;
  std::string refusal;
  ASSERT_TRUE(readRunJournal(bytes, "J", journal, refusal)) << refusal;
  RunLogRecord record = readRunLog(log, LogEnd::Running).record;
  RunProgress progress;
  addJournalProgress(record, kLogName, log, journal, progress);
  EXPECT_EQ(record.designs[0].priced.size(), 11u);
  EXPECT_FALSE(progress.atCutList);
  PageOptions options;
  options.progress = &progress;
  EXPECT_NE(reportPage(record, kLogName, options).find("data-state=\"working\""), std::string::npos);
}

// A surface 100 + z1^2 + z2^2 over the frame: at the level 100.25 it keeps |z| <= 0.5 of
// each variable; above 102 all of it; below 100 nothing.
TEST(CutPanel, EachLevelKeepsWhereTheSurfaceLiesAtOrBelowIt) {
  const std::vector<double> coefs = {100, 0, 0, 1, 1, 0};
  const struct {
    double level;
    bool any;
    double lower, upper;
  } cases[] = {{100.25, true, -0.5, 0.5}, {100.0, true, 0.0, 0.0}, {103.0, true, -1, 1}, {99.0, false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    const auto kept = keptStretches(coefs, 2, c.level);
    ASSERT_EQ(kept.size(), 2u);
    for (const KeptStretch& s : kept) {
      EXPECT_EQ(s.any, c.any);
      if (!c.any) continue;
      EXPECT_NEAR(s.lower, c.lower, 1e-12);
      EXPECT_NEAR(s.upper, c.upper, 1e-12);
    }
  }
  // A tilted bowl, 100 + (z1 - 0.3)^2 + 2 z2^2: exact along each line, and as near as the
  // grid of the other coordinate comes to the bottom's (z1 = 0.3 lies between two of its
  // values 1/30 apart).
  const std::vector<double> tilted = {100.09, -0.6, 0, 1, 2, 0};
  const auto kept = keptStretches(tilted, 2, 100.16);
  EXPECT_NEAR(kept[0].lower, 0.3 - 0.4, 1e-12);
  EXPECT_NEAR(kept[0].upper, 0.3 + 0.4, 1e-12);
  EXPECT_NEAR(kept[1].upper, std::sqrt(0.08), 2e-3);
  EXPECT_LE(kept[1].upper, std::sqrt(0.08));
}

}  // namespace
}  // namespace designopt
