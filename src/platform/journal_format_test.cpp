// Tests of the session journal's format: the codecs of record fields, and the parsing
// of a journal's bytes as a resume reads them (what a power cut or an editor leaves).
#include "platform/journal_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace designopt {
namespace {

const char* const kVersion = "1.0 linux";
const char* const kHeader =
    "designopt journal 2\ndesignopt 1.0 linux\nbegan March 05 26\nanswers stream\n";

TEST(JournalFormat, WordsAndNumbersComeBackExactly) {
  for (const std::string word : {"yes", "100%", "a b", "tab\there", "\xe9t\xe9", "%41", ""}) {
    const std::string text = escapeWord(word);
    EXPECT_EQ(text.find_first_of(" \t\n"), std::string::npos) << text;
    EXPECT_EQ(unescapeWord(text), word) << text;
  }
  for (const double value : {0.0, -0.0, 0.1, 48.0, 1e-310, -1e300,
                             static_cast<double>(std::numeric_limits<float>::max())}) {
    double back = 1;
    ASSERT_TRUE(parseExactNumber(exactNumberText(value), back)) << exactNumberText(value);
    EXPECT_EQ(std::signbit(back), std::signbit(value));
    EXPECT_EQ(back, value) << exactNumberText(value);
  }
  double ignored = 0;
  EXPECT_FALSE(parseExactNumber("48 0x1.8p+5junk", ignored));
}

// A launcher's command line is a word: one with blanks comes back whole.
TEST(JournalFormat, LauncherRecordsKeepTheirCommandLine) {
  struct Case {
    std::string command;
    int status;
    bool started;
  };
  const Case cases[] = {{"Tallowin.exe", 0, true},
                        {"C:\\Program Files\\QUVA\\Tallowin.exe", 3, true},
                        {"Tallowin.exe --price 100%", 127, false}};
  for (const Case& c : cases) {
    const std::string text = launcherRecordText(c.command, c.status, c.started);
    std::string command;
    int status = -1;
    bool started = !c.started;
    ASSERT_TRUE(parseLauncherRecord(text, command, status, started)) << text;
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(started, c.started);
  }
  EXPECT_EQ(launcherRecordText("Tallowin.exe", 127, false), "Tallowin.exe 127 no-interpreter");
  std::string command;
  int status = 0;
  bool started = true;
  EXPECT_FALSE(parseLauncherRecord("Tallowin.exe", command, status, started));
  EXPECT_FALSE(parseLauncherRecord("Tallowin.exe zero", command, status, started));
}

// A run log's sizes come back as written; a negative one (a journal edited by hand) is
// not a record, so the journal is damaged rather than read past a file's start.
TEST(JournalFormat, RunLogRecordsHoldSizesThatAreNeverNegative) {
  long size = -1;
  std::string text;
  ASSERT_TRUE(parseLogOpen("366 logDecember1126.dat", size, text));
  EXPECT_EQ(size, 366);
  EXPECT_EQ(text, "logDecember1126.dat");
  ASSERT_TRUE(parseLogFlush(logFlushText(1523, 0x9c1f0e3a5b7d2e11u), size, text));
  EXPECT_EQ(size, 1523);
  EXPECT_EQ(text, "9c1f0e3a5b7d2e11");
  EXPECT_FALSE(parseLogOpen("-5 logDecember1126.dat", size, text));
  EXPECT_FALSE(parseLogFlush("-5 9c1f0e3a5b7d2e11", size, text));
}

TEST(JournalFormat, ATornOrUnknownLastLineIsDroppedAnywhereElseDamaged) {
  ParsedJournal parsed;
  std::string refusal;
  const std::string records = std::string(kHeader) + "answer int 1\nkey 10\n";
  ASSERT_TRUE(parseJournal(records + "answer in", kVersion, parsed, refusal)) << refusal;
  EXPECT_EQ(parsed.records.size(), 2u);
  EXPECT_EQ(parsed.completeSize, static_cast<long>(records.size()));
  EXPECT_EQ(parsed.began, "March 05 26");
  EXPECT_EQ(parsed.answers, "stream");
  EXPECT_EQ(parsed.records[1].line, 6);

  parsed = ParsedJournal();
  ASSERT_TRUE(parseJournal(records + "answ\n", kVersion, parsed, refusal)) << refusal;
  EXPECT_EQ(parsed.records.size(), 2u);
  EXPECT_EQ(parsed.completeSize, static_cast<long>(records.size()));

  parsed = ParsedJournal();
  EXPECT_FALSE(parseJournal(std::string(kHeader) + "answ\nkey 10\n", kVersion, parsed, refusal));
  EXPECT_EQ(refusal, "Cannot resume: designopt.journal is damaged at line 5.\n");
  // A journal set aside is named by its own name.
  EXPECT_EQ(damagedJournalText(5, "designopt.journal.2"),
            "Cannot resume: designopt.journal.2 is damaged at line 5.\n");
}

// A journal cut short as its run began (a power cut before its header was on the disk)
// has nothing to resume; another format or designopt is refused by name.
TEST(JournalFormat, HeadersThatCannotBeResumed) {
  struct Case {
    std::string bytes;
    const char* refusal;
  };
  const char* const cutShort =
      "Nothing to resume: designopt.journal ends before its run took anything; start a new "
      "run.\n";
  const Case cases[] = {
      {"", cutShort},
      {"designopt jour", cutShort},
      {"designopt journal 2\ndesignopt 1.0 li", cutShort},
      // Torn in its third or fourth line: the header's four lines go at once, before the
      // run takes anything, so nothing is lost; resumed, the run would have no date and
      // no reading of its own.
      {"designopt journal 2\ndesignopt 1.0 linux\nbeg", cutShort},
      {"designopt journal 2\ndesignopt 1.0 linux\nbegan March 05 26\n", cutShort},
      {"designopt journal 2\ndesignopt 1.0 linux\nbegan March 05 26\nans", cutShort},
      {"designopt journal 1\n", "Cannot resume: designopt.journal is of journal format 1, "
                                "written by an unknown designopt; this designopt reads "
                                "format 2.\n"},
      {"designopt journal 1\ndesignopt 1.0 windows\nbegan March 05 26\nkey 10\n",
       "Cannot resume: designopt.journal is of journal format 1, written by designopt 1.0 "
       "windows; this designopt reads format 2.\n"},
      {"designopt journal 2\ndesignopt 1.0 windows\nbegan March 05 26\nanswers stream\n",
       "Cannot resume: designopt.journal was written by designopt 1.0 windows; this is "
       "designopt 1.0 linux.\n"},
      {"answer int 1\n", "Cannot resume: designopt.journal is not a designopt journal.\n"},
  };
  for (const Case& c : cases) {
    ParsedJournal parsed;
    std::string refusal;
    EXPECT_FALSE(parseJournal(c.bytes, kVersion, parsed, refusal)) << c.bytes;
    EXPECT_EQ(refusal, c.refusal) << c.bytes;
  }
  // The header whole: a run that took nothing yet, resumed from its start.
  ParsedJournal parsed;
  std::string refusal;
  EXPECT_TRUE(parseJournal("designopt journal 2\ndesignopt 1.0 linux\nbegan March 05 26\nanswers lines\n",
                           kVersion, parsed, refusal));
  EXPECT_TRUE(parsed.records.empty());
  EXPECT_EQ(parsed.answers, "lines");
}

// A "went-live" record makes void the records between its two offsets: what a first
// run did after its input ended, kept until a resume had taken the cost they held.
TEST(JournalFormat, WentLiveMakesTheRecordsBetweenItsOffsetsVoid) {
  const std::string kept = std::string(kHeader) + "launcher Tallowin.exe 0\n";
  const std::string voided = "key end-of-input\ncost 14 0x1.cp+3\n";
  const std::string live = "key 10\ncost 14 0x1.cp+3\n";
  const std::string journal = kept + voided + live +
                              wentLiveText(static_cast<long>(kept.size()),
                                           static_cast<long>(kept.size() + voided.size())) +
                              "\nanswer word n\n";
  ParsedJournal parsed;
  std::string refusal;
  ASSERT_TRUE(parseJournal(journal, kVersion, parsed, refusal)) << refusal;
  std::string records;
  for (const JournalRecord& r : parsed.records) records += r.kind + " " + r.text + "\n";
  EXPECT_EQ(records, "launcher Tallowin.exe 0\nkey 10\ncost 14 0x1.cp+3\nanswer word n\n");
  EXPECT_EQ(parsed.offsets[1], static_cast<long>(kept.size() + voided.size()));

  // Offsets that cannot be: the record is damaged.
  parsed = ParsedJournal();
  EXPECT_FALSE(parseJournal(kept + "went-live 90 80\n", kVersion, parsed, refusal));
  EXPECT_EQ(refusal, "Cannot resume: designopt.journal is damaged at line 6.\n");
}

TEST(JournalFormat, AnUnfinishedRunIsOneWhoseLastLineIsNotFinished) {
  const std::string header = kHeader;
  EXPECT_FALSE(holdsUnfinishedRun(""));
  EXPECT_FALSE(holdsUnfinishedRun(header));
  EXPECT_TRUE(holdsUnfinishedRun(header + "answer int 1\n"));
  EXPECT_FALSE(holdsUnfinishedRun(header + "answer int 1\nfinished\n"));
  EXPECT_TRUE(holdsUnfinishedRun(header + "answer word yfinished\n"));
  // A journal of the format before, whose header has no "answers" line, is unfinished
  // with one record too: a new run keeps it aside rather than losing it.
  EXPECT_TRUE(holdsUnfinishedRun("designopt journal 1\ndesignopt 1.0 linux\nbegan March 05 26\n"
                                 "answer int 1\n"));
  EXPECT_FALSE(holdsUnfinishedRun("designopt journal 2\ndesignopt 1.0 linux\nbegan March 05 26\n"
                                  "answers li"));
}

}  // namespace
}  // namespace designopt
