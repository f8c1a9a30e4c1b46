// The session journal's format: the header, the parsing of a journal's bytes into
// records, and the codecs of the records' fields.
#include "platform/journal_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace designopt {

const char* const kJournalFileName = "designopt.journal";

namespace {

// The exact first line this build writes and reads; any other first line that starts with
// kFormatPrefix is refused as another format, not as a foreign file.
constexpr const char* kFormatLine = "designopt journal 2";
constexpr const char* kFormatPrefix = "designopt journal ";
constexpr const char* kEndOfInput = "end-of-input";
// How the header's lines begin: format, writer, began, answers.
constexpr const char* kHeaderStarts[] = {"designopt journal ", "designopt ", "began ",
                                         "answers "};

// Every kind a record may carry, "finished" included; parseJournal takes any other first word as a
// torn last line or as damage.
bool knownKind(const std::string& kind) {
  static const char* const kinds[] = {"answer",    "key",       "typed",    "date",
                                      "launcher",  "cost",      "log-open", "log-flush",
                                      "design",    "cut-list",  "went-live", "finished"};
  return std::any_of(std::begin(kinds), std::end(kinds),
                     [&](const char* k) { return kind == k; });
}

}  // namespace

std::string damagedJournalText(int line, const std::string& journal) {
  return "Cannot resume: " + journal + " is damaged at line " +
         std::to_string(line) + ".\n";
}

std::string journalHeader(const std::string& version, const std::string& began,
                          const std::string& answers) {
  return std::string(kFormatLine) + "\n" + "designopt " + version + "\n" + "began " + began +
         "\n" + "answers " + answers + "\n";
}

// True when the bytes are a prefix of the header as written, cut before the fourth line's end. Up
// to the format line's length they need only be its prefix, so empty bytes and "designopt jour"
// both give true.
bool endsInsideHeader(const std::string& bytes) {
  const std::string format = std::string(kFormatLine) + "\n";
  if (bytes.size() <= format.size()) return format.compare(0, bytes.size(), bytes) == 0;
  if (bytes.compare(0, format.size(), format) != 0) return false;
  // The lines after the format's, whole or torn, each as the header's line begins.
  const char* const starts[] = {"designopt ", "began ", "answers "};
  std::size_t at = format.size();
  for (const char* start : starts) {
    const std::size_t end = bytes.find('\n', at);
    const std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string begins(start);
    // Only as much of the line as exists is compared with its start, so a torn "beg" matches
    // "began ", while a longer line must begin with it.
    const std::size_t compared = std::min(line.size(), begins.size());
    if (line.compare(0, compared, begins, 0, compared) != 0) return false;
    if (end == std::string::npos) return true;  // torn inside this line
    at = end + 1;
  }
  // All three lines after the format's ended with a line end, so the header is whole and
  // parseJournal reads on.
  return false;  // the header is whole
}

bool parseJournal(const std::string& bytes, const std::string& version, ParsedJournal& parsed,
                  std::string& refusal) {
  // Each whole line with the byte offset it starts at; went-live offsets and completeSize are
  // measured in these.
  std::vector<std::pair<long, std::string>> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;  // a torn last record: dropped
    lines.emplace_back(static_cast<long>(at), bytes.substr(at, end - at));
    at = end + 1;
  }
  // One past the last line end, so a torn tail lies outside the complete size: for "...key
  // 10\nanswer in" it is where "answer in" starts.
  parsed.completeSize = static_cast<long>(at);

  const std::string expected = "designopt " + version;
  // Tested before the header's lines so that a journal torn as its run began gets "Nothing to
  // resume" rather than a refusal as a foreign file or another format.
  if (endsInsideHeader(bytes)) {
    refusal = std::string("Nothing to resume: ") + kJournalFileName +
              " ends before its run took anything; start a new run.\n";
    return false;
  }
  if (lines.empty() || lines[0].second.rfind(kFormatPrefix, 0) != 0) {
    refusal = std::string("Cannot resume: ") + kJournalFileName + " is not a designopt journal.\n";
    return false;
  }
  if (lines[0].second != kFormatLine) {
    const std::string writer = lines.size() < 2 ? std::string("an unknown designopt")
                                                : lines[1].second;
    refusal = std::string("Cannot resume: ") + kJournalFileName + " is of journal format " +
              lines[0].second.substr(std::strlen(kFormatPrefix)) + ", written by " + writer +
              "; this designopt reads format " +
              std::string(kFormatLine).substr(std::strlen(kFormatPrefix)) + ".\n";
    return false;
  }
  // The writer line must equal "designopt " plus this build's version exactly, so "designopt 1.0
  // windows" is refused by a "1.0 linux" build.
  if (lines.size() < 2 || lines[1].second != expected) {
    refusal = std::string("Cannot resume: ") + kJournalFileName + " was written by " +
              (lines.size() < 2 ? std::string("an unknown designopt") : lines[1].second) +
              "; this is " + expected + ".\n";
    return false;
  }
  // The began and answers lines are optional and taken only in that order; records start at the
  // first line that is neither.
  std::size_t first = 2;
  if (lines.size() > 2 && lines[2].second.rfind("began ", 0) == 0) {
    parsed.began = lines[2].second.substr(6);
    first = 3;
  }
  if (lines.size() > first && lines[first].second.rfind("answers ", 0) == 0) {
    parsed.answers = lines[first].second.substr(8);
    ++first;
  }
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string& text = lines[i].second;
    const std::size_t blank = text.find(' ');
    JournalRecord r;
    r.kind = text.substr(0, blank);
    r.text = blank == std::string::npos ? "" : text.substr(blank + 1);
    r.line = static_cast<int>(i) + 1;
    if (!knownKind(r.kind)) {
      // Only an unknown last line is taken as torn: completeSize falls back to its start, as if it
      // were never written; an unknown line before another is damage.
      if (i + 1 == lines.size()) {  // a last record written only in part
        parsed.completeSize = lines[i].first;
        break;
      }
      refusal = damagedJournalText(r.line);
      return false;
    }
    // Sets the flag without storing the record.
    if (r.kind == "finished") {
      parsed.finished = true;
      continue;
    }
    if (r.kind == "went-live") {
      // The records between the two offsets are void.
      long from = 0;
      long to = 0;
      char end = '\0';
      // Exactly two numbers with nothing after them (%c takes any trailing byte and makes the
      // count 3), from not past to, and to not past this record's own offset.
      if (std::sscanf(r.text.c_str(), "%ld %ld%c", &from, &to, &end) != 2 || from > to ||
          to > lines[i].first) {
        refusal = damagedJournalText(r.line);
        return false;
      }
      // Compacts records and offsets together in place, dropping those whose line starts in [from,
      // to); a went-live voids only records read before it.
      std::size_t keep = 0;
      for (std::size_t k = 0; k < parsed.records.size(); ++k) {
        if (parsed.offsets[k] >= from && parsed.offsets[k] < to) continue;
        parsed.records[keep] = parsed.records[k];
        parsed.offsets[keep] = parsed.offsets[k];
        ++keep;
      }
      parsed.records.resize(keep);
      parsed.offsets.resize(keep);
      continue;
    }
    parsed.records.push_back(r);
    parsed.offsets.push_back(lines[i].first);
  }
  return true;
}

bool holdsUnfinishedRun(const std::string& bytes) {
  // The header's lines as far as there are (a journal of the format before has no
  // "answers" line), then at least one whole record.
  std::size_t at = 0;
  for (const char* const start : kHeaderStarts) {
    const std::size_t end = bytes.find('\n', at);
    // A header line with no line end leaves no room for a record, so false; a line that does not
    // begin as expected is taken as the first record.
    if (end == std::string::npos) return false;
    if (bytes.compare(at, std::strlen(start), start) != 0) break;
    at = end + 1;
  }
  // At least one whole line must follow the header; a header alone, or only a torn record, is no
  // unfinished run.
  if (bytes.find('\n', at) == std::string::npos) return false;
  // The last line is the record "finished" itself, not a word that ends so.
  const bool finished =
      bytes.size() >= 10 && bytes.compare(bytes.size() - 10, 10, "\nfinished\n") == 0;
  return !finished;
}

// A typed word is one field with no blank, so it can only be the end of input when it
// is spelt so, and the console layer escapes it then.
bool endsWithEndOfInput(const JournalRecord& r) {
  // Only answer and key records carry an outcome; "answer float end-of-input" and "key
  // end-of-input" (no blank, so compared whole) both give true.
  if (r.kind != "answer" && r.kind != "key") return false;
  const std::size_t blank = r.text.rfind(' ');
  return r.text.compare(blank == std::string::npos ? 0 : blank + 1, std::string::npos,
                        kEndOfInput) == 0;
}

std::string exactNumberText(double value) {
  char text[96];
  // %.17g is for a reader; %a writes every bit, so parseExactNumber reads back -0.0 and subnormals
  // unchanged.
  std::snprintf(text, sizeof text, "%.17g %a", value, value);
  return text;
}

bool parseExactNumber(const std::string& text, double& value) {
  // The exact bits are the last field.
  const std::size_t blank = text.rfind(' ');
  const std::string bits = blank == std::string::npos ? text : text.substr(blank + 1);
  char* end = nullptr;
  value = std::strtod(bits.c_str(), &end);
  // The whole last field must be consumed, so "0x1.8p+5junk" fails.
  return end != bits.c_str() && *end == '\0';
}

std::string escapeWord(const std::string& word) {
  std::string text;
  for (const unsigned char c : word) {
    // Blanks, controls, '%' and bytes from 0x7f up become %XX in uppercase hex: "a b" gives
    // "a%20b" and "100%" gives "100%25", so a word is one blank-free field.
    if (c > ' ' && c < 0x7f && c != '%') {
      text.push_back(static_cast<char>(c));
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      text += code;
    }
  }
  return text;
}

std::string unescapeWord(const std::string& text) {
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two bytes after it to be decoded; one nearer the end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      word.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      word.push_back(text[i]);
    }
  }
  return word;
}

std::uint64_t checksum(std::uint64_t hash, const std::string& bytes) {
  for (const unsigned char c : bytes) {
    // FNV-1a: XOR the byte in, then multiply by the 64-bit FNV prime; passing the hash back in
    // lets pieces be checksummed as one run of bytes.
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string checksumText(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

std::string launcherRecordText(const std::string& command, int status, bool interpreterStarted) {
  return escapeWord(command) + " " + std::to_string(status) +
         (interpreterStarted ? "" : " no-interpreter");
}

bool parseLauncherRecord(const std::string& text, std::string& command, int& status,
                         bool& interpreterStarted) {
  const std::size_t blank = text.find(' ');
  // An empty command (a leading blank) or no status field is not a record.
  if (blank == std::string::npos || blank == 0) return false;
  command = unescapeWord(text.substr(0, blank));
  const char* statusText = text.c_str() + blank + 1;
  char* end = nullptr;
  const long value = std::strtol(statusText, &end, 10);
  if (end == statusText || (*end != '\0' && *end != ' ')) return false;
  status = static_cast<int>(value);
  // Any text after the status and a blank, not only "no-interpreter", reads as not started.
  interpreterStarted = *end == '\0';
  return true;
}

std::string wentLiveText(long from, long to) {
  return "went-live " + std::to_string(from) + " " + std::to_string(to);
}

std::string logOpenText(long startSize, const std::string& name) {
  return std::to_string(startSize) + " " + escapeWord(name);
}

bool parseLogOpen(const std::string& text, long& startSize, std::string& name) {
  char* end = nullptr;
  startSize = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != ' ' || startSize < 0) return false;  // a size, never negative
  name = unescapeWord(end + 1);
  return true;
}

std::string logFlushText(long produced, std::uint64_t hash) {
  return std::to_string(produced) + " " + checksumText(hash);
}

bool parseLogFlush(const std::string& text, long& produced, std::string& hash) {
  char field[64] = "";
  // %63s keeps the hash within the 64-byte field; it is returned as text, not as a number.
  if (std::sscanf(text.c_str(), "%ld %63s", &produced, field) != 2 || produced < 0) return false;
  hash = field;
  return true;
}

}  // namespace designopt
