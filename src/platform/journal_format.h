// The session journal's file format: its header, its records and the codecs of their
// fields, apart from any file I/O so that a test can feed the parser any bytes.
//
// A designopt run is fully determined by what it reads: the designer's answers, the
// clock's date text, the launchers' exit statuses and the costs the workbook leaves
// in "ProIn.dat". The journal records each of these as one text line, in the order the
// run takes it, together with what is needed to continue the run log (its size when
// the run opened it, and its size and checksum at every wait), and the optimiser's
// progress for a reader of the journal (each design priced, each cut list offered).
//
// The file, one record a line, readable in a text editor:
//
//   designopt journal 2                     format version
//   designopt 1.0 linux                     the designopt that wrote it
//   began December 11 26                    the date the run began
//   answers lines                           how the run read its console: "lines" (one
//                                           answer a line) or "stream" (console_answers.h)
//   typed 48                                in the line reading, the line typed for the
//                                           answer that follows (escaped as a word, the
//                                           blank lines before a number joined by %0A)
//   answer float 48 0x1.8p+5                a "%f" answer: its value ("%.17g"), then its
//                                           exact bits ("%a")
//   answer int 1                            a "%d" answer
//   answer double 0.25 0x1p-2               a "%lf" answer
//   answer word yes                         a "%s" answer (bytes outside 0x21..0x7e and
//                                           '%' written as %XX)
//   answer float not-a-number               an answer that was no (finite) number
//   answer float end-of-input               the console input had ended
//   key 10                                  one character read ("key end-of-input")
//   date December 11 26                     a date text taken from the clock
//   launcher Tallowin.exe 0                 a launcher's command line (as a word) and
//                                           exit status ("... 127 no-interpreter" when
//                                           no command interpreter could start it)
//   cost 36.25 0x1.22p+5                    the cost read from "ProIn.dat"
//   cost not-found / cost no-cost           the file was missing / held no cost
//   log-open 366 logDecember1126.dat        the run log, with its size when opened
//   log-flush 1523 9c1f0e3a5b7d2e11         this run's bytes in it and their checksum
//   design 47.5 0x1.7cp+5 ...               a design about to be priced, and the cut
//   cut-list 3 10 ...                       list as offered (journal_progress.h)
//   went-live 2817 3290                     a resume went on live at byte 2817: the
//                                           records from there to byte 3290 (what the
//                                           first run did after its input ended) are void
//   finished                                the run ended normally
//
// A last line without its line end (a write cut short by a power cut) is dropped, and
// so is a last line of an unknown kind; an unknown record anywhere else makes the
// journal damaged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace designopt {

// The journal's file name, in the working folder.
extern const char* const kJournalFileName;

// A record is a kind ("answer", "key", "typed", "date", "launcher", "cost", "log-open",
// "log-flush", "design", "cut-list", "went-live") and the rest of its line.
struct JournalRecord {
  std::string kind;
  std::string text;  // the rest of the line after the kind and one blank
  int line = 0;      // line number in the journal
};

// The four header lines a new journal begins with: the format, the designopt that
// writes it (`version`, "1.0 linux"), the date the run began and the run's reading of
// its console (`answers`, "lines" or "stream").
std::string journalHeader(const std::string& version, const std::string& began,
                          const std::string& answers);

// A journal as read for a resume.
struct ParsedJournal {
  std::vector<JournalRecord> records;  // complete records, in order ("finished" left out)
  std::vector<long> offsets;           // byte offset of each record's line
  long completeSize = 0;               // size up to the last complete record
  std::string began;                   // the date the run began, when the header says
  std::string answers;                 // the run's reading ("lines", "stream"), when it says
  bool finished = false;               // the run ended normally
};

// Splits a journal's bytes into records and checks its header against this
// designopt's `version`. Returns false for a journal that cannot be resumed, with the
// line that says why in `refusal` ("Cannot resume: ...\n", or "Nothing to resume: ..."
// for a journal cut short before its header was whole, where a power cut as the run
// began leaves it).
bool parseJournal(const std::string& bytes, const std::string& version, ParsedJournal& parsed,
                  std::string& refusal);

// Whether a journal's bytes end inside its header (format, designopt, began, answers),
// which a run writes at once before it takes anything: what a power cut as the run
// began leaves, or a run just beginning shows. Nothing is in it to resume or draw.
bool endsInsideHeader(const std::string& bytes);

// The refusal of a journal (`journal`, its file name) whose record at `line` cannot be
// read.
std::string damagedJournalText(int line, const std::string& journal = kJournalFileName);

// Whether a journal's bytes hold a run that did not end normally: at least one record
// after its header lines, and its last line not the record "finished" itself.
bool holdsUnfinishedRun(const std::string& bytes);

// An answer or key record whose outcome (its last field) is the end of input.
bool endsWithEndOfInput(const JournalRecord& record);

// Exact text of a double for a record: "%.17g" then its hexadecimal bits; and back
// (from the bits, the last field).
std::string exactNumberText(double value);
bool parseExactNumber(const std::string& text, double& value);

// A word in a record: bytes outside '!'..'~' and '%' as %XX; and back.
std::string escapeWord(const std::string& word);
std::string unescapeWord(const std::string& text);

// The checksum of the run log's bytes in "log-flush" records: 64-bit FNV-1a, begun at
// kChecksumStart and carried on over each new piece; written as 16 hexadecimal digits.
constexpr std::uint64_t kChecksumStart = 14695981039346656037ull;
std::uint64_t checksum(std::uint64_t hash, const std::string& bytes);
std::string checksumText(std::uint64_t hash);

// The text of a "launcher" record: the command line as a word, the exit status, and
// " no-interpreter" when no command interpreter could start it; and back.
std::string launcherRecordText(const std::string& command, int status, bool interpreterStarted);
bool parseLauncherRecord(const std::string& text, std::string& command, int& status,
                         bool& interpreterStarted);

// The text of a "went-live" record: where the run went on live, and where the void
// records end (both byte offsets in the journal).
std::string wentLiveText(long from, long to);

// The texts of "log-open" (the file's size when opened, then its name as a word) and
// "log-flush" (the bytes written, then their checksum) records; and back.
std::string logOpenText(long startSize, const std::string& name);
bool parseLogOpen(const std::string& text, long& startSize, std::string& name);
std::string logFlushText(long produced, std::uint64_t hash);
bool parseLogFlush(const std::string& text, long& produced, std::string& hash);

}  // namespace designopt
