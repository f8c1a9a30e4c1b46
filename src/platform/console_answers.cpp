// The console-answer layer: number, word and key answers read with C stdio in the
// stream or the line reading, recorded in and replayed from the session journal.
#include "platform/console_answers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/session_journal.h"
#include "platform/terminal.h"
#include "platform/waiting.h"

namespace designopt {

namespace {

struct ReadingState {
  AnswerReading reading = AnswerReading::Stream;
  bool echo = false;
  // The stream reading's echo: whether the line end that followed the last answer
  // shown is still to be read (it was shown with that answer).
  bool lineEndShown = false;
  // The line reading's last typed line taken from the journal.
  std::string replayedTyped;
};

ReadingState& readingState() {
  static ReadingState state;
  return state;
}

bool linesRead() { return readingState().reading == AnswerReading::Lines; }

// Discards the rest of the current input line after a conversion that failed.
void discardRestOfLine() {
  int c;
  do {
    c = std::getchar();
  } while (c != '\n' && c != EOF);
}

// One line of the console without its line end; false at end of input with nothing
// read. A last line without a line end is a line. Ctrl-D at a terminal echoes nothing,
// so the line is ended on the screen for what designopt says next.
bool readLine(std::string& line) {
  line.clear();
  for (int c; (c = std::getchar()) != EOF;) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  if (standardInputIsTerminal() && standardOutputIsTerminal()) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  return !line.empty();
}

bool blankFrom(const std::string& line, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (!std::isspace(static_cast<unsigned char>(line[i]))) return false;
  }
  return true;
}

// Shows a replayed answer after its prompt, when the resume is watched.
void echo(const std::string& text) {
  if (!readingState().echo) return;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The stream reading's journal holds answers, not the lines typed: a replayed answer
// is shown as a designer typing one answer a line would have typed it. A line end read
// as a key is shown only when it was not already shown with the answer before it.
void echoStreamAnswer(const std::string& text) {
  echo(text + "\n");
  readingState().lineEndShown = true;
}

void echoStreamKey(int c) {
  ReadingState& r = readingState();
  if (c != '\n') {
    echoStreamAnswer(std::string(1, static_cast<char>(c)));
  } else if (r.lineEndShown) {
    r.lineEndShown = false;
  } else {
    echo("\n");
  }
}

// The line reading's typed line of a replayed answer, shown after its prompt. Returns
// false when the run is live.
bool replayTypedLine() {
  const JournalRecord* typed = replayNext("typed");
  if (typed == nullptr) return false;
  readingState().replayedTyped = unescapeWord(typed->text);
  echo(readingState().replayedTyped + "\n");
  return true;
}

// At a terminal, a line that is not a number gets one line on the standard error
// saying so (the prompt's own answer to it, asking again or taking it as nothing,
// follows); a resume at a terminal says it again where it was said.
void sayNotANumber(const std::string& typed) {
  if (!standardInputIsTerminal()) return;
  const std::size_t lastLine = typed.rfind('\n');
  const std::string line = lastLine == std::string::npos ? typed : typed.substr(lastLine + 1);
  std::fflush(stdout);
  std::fprintf(stderr, "Warning: \"%s\" is not a number: an answer is one number alone on its line.\n",
               line.c_str());
}

// Journals the line typed for an answer and the answer, with the stop signals held
// off so that a stop never leaves one without the other.
void recordTypedAnswer(const std::string& typed, const char* kind, const std::string& text) {
  StopsHeldOff held;
  recordEntry("typed", escapeWord(typed));
  recordEntry(kind, text);
}

// Whether a number's text reads back as the number.
template <typename T>
bool readsBackAs(const char* text, T value) {
  if constexpr (std::is_same_v<T, float>) {
    return std::strtof(text, nullptr) == value;
  } else {
    return std::strtod(text, nullptr) == static_cast<double>(value);
  }
}

// A number as a person types it: the fewest decimals that read back as the number
// ("30", "0.005"), or the shortest exponent form for one too large or too small for that.
template <typename T>
std::string shortestText(T value) {
  char text[64] = "";
  for (int decimals = 0; decimals <= 12; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    if (std::strlen(text) <= 24 && readsBackAs(text, value)) return text;
  }
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (readsBackAs(text, value)) break;
  }
  return text;
}

// A prompt has no line end, so it is flushed before the console is read: the
// designer sees it even when the standard output is not a terminal. The run log is
// flushed with it, since the designer may end designopt at any prompt.
void showPrompt() { flushBeforeWaiting(); }

// An int is always finite; a float or double may convert to nan or inf ("nan", "inf",
// or "%f" of 1e39, beyond single precision).
template <typename T>
bool isFiniteNumber(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isfinite(value);
  } else {
    return true;
  }
}

// The journal's text of a number answer: its kind, then the value as a reader would
// write it and its exact bits, "not-a-number" or "end-of-input".
const char* numberKind(float) { return "float"; }
const char* numberKind(int) { return "int"; }
const char* numberKind(double) { return "double"; }

template <typename T>
std::string numberText(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return exactNumberText(static_cast<double>(value));
  } else {
    return std::to_string(value);
  }
}

// The answer from a journal being replayed: the record must be of the same kind.
template <typename T>
AnswerStatus replayedNumber(const JournalRecord& record, T& value) {
  const std::string kind = numberKind(T{});
  if (record.text.rfind(kind + " ", 0) != 0) replayDiverged(record, "a " + kind + " answer");
  const std::string rest = record.text.substr(kind.size() + 1);
  if (rest == "not-a-number") return AnswerStatus::NotANumber;
  double number = 0;
  if constexpr (std::is_floating_point_v<T>) {
    if (!parseExactNumber(rest, number)) replayDiverged(record, "a " + kind + " answer");
  } else {
    char* end = nullptr;
    number = static_cast<double>(std::strtol(rest.c_str(), &end, 10));
    if (end == rest.c_str() || *end != '\0') replayDiverged(record, "a " + kind + " answer");
  }
  value = static_cast<T>(number);
  return AnswerStatus::Ok;
}

// The line reading: the next line that is not blank, which must hold one number and
// blanks only.
template <typename T>
AnswerStatus readNumberLine(const char* format, T& value) {
  const std::string kind = numberKind(T{});
  if (replayTypedLine()) {
    if (const JournalRecord* record = replayNext("answer")) {
      const AnswerStatus status = replayedNumber(*record, value);
      if (status == AnswerStatus::NotANumber) sayNotANumber(readingState().replayedTyped);
      return status;
    }
  }
  std::string typed;
  std::string line;
  for (bool first = true;; first = false) {
    if (!readLine(line)) {
      waitForStopInProgress();
      recordEntry("answer", kind + " end-of-input");
      return AnswerStatus::EndOfInput;
    }
    typed += (first ? "" : "\n") + line;
    if (!blankFrom(line, 0)) break;
  }
  const std::string withLength = std::string(format) + "%n";
  T converted{};
  int used = 0;
  if (std::sscanf(line.c_str(), withLength.c_str(), &converted, &used) == 1 &&
      blankFrom(line, static_cast<std::size_t>(used)) && isFiniteNumber(converted)) {
    value = converted;
    recordTypedAnswer(typed, "answer", kind + " " + numberText(converted));
    return AnswerStatus::Ok;
  }
  recordTypedAnswer(typed, "answer", kind + " not-a-number");
  sayNotANumber(typed);
  return AnswerStatus::NotANumber;
}

template <typename T>
AnswerStatus readNumber(const char* format, T& value) {
  showPrompt();
  if (linesRead()) return readNumberLine(format, value);
  if (const JournalRecord* record = replayNext("answer")) {
    const AnswerStatus status = replayedNumber(*record, value);
    if (status == AnswerStatus::Ok) {
      echoStreamAnswer(shortestText(value));
    } else {
      // Not a number: its whole line went, and what it held is not journaled.
      echo("\n");
      readingState().lineEndShown = false;
    }
    return status;
  }
  const std::string kind = numberKind(T{});
  T converted{};
  const int result = std::scanf(format, &converted);
  if (result == EOF) {
    waitForStopInProgress();
    recordEntry("answer", kind + " end-of-input");
    return AnswerStatus::EndOfInput;
  }
  if (result == 1 && isFiniteNumber(converted)) {
    value = converted;
    recordEntry("answer", kind + " " + numberText(converted));
    return AnswerStatus::Ok;
  }
  discardRestOfLine();
  recordEntry("answer", kind + " not-a-number");
  return AnswerStatus::NotANumber;
}

int replayedKey(const JournalRecord& record) {
  char* end = nullptr;
  const long code = std::strtol(record.text.c_str(), &end, 10);
  if (end == record.text.c_str() || *end != '\0') replayDiverged(record, "a key");
  return static_cast<int>(code);
}

// One character of the console, from the journal while it is replayed.
int takeCharacter() {
  if (const JournalRecord* record = replayNext("key")) {
    const int c = replayedKey(*record);
    echoStreamKey(c);
    return c;
  }
  const int c = std::getchar();
  if (c == EOF) waitForStopInProgress();
  recordEntry("key", c == EOF ? std::string("end-of-input") : std::to_string(c));
  return c;
}

// A person answers yes or no in either case: read one answer a line, Y and N count as
// y and n (the prompts ask for 'y'), and are journaled so.
int yesOrNoInSmallLetters(int c) { return c == 'Y' ? 'y' : c == 'N' ? 'n' : c; }

// The line reading's key: one line, its first character (a line end for an empty
// line); EOF at end of input.
int takeLine() {
  if (replayTypedLine()) {
    if (const JournalRecord* record = replayNext("key")) return replayedKey(*record);
  }
  std::string line;
  if (!readLine(line)) {
    waitForStopInProgress();
    recordEntry("key", "end-of-input");
    return EOF;
  }
  const int c = line.empty() ? '\n' : yesOrNoInSmallLetters(static_cast<unsigned char>(line[0]));
  recordTypedAnswer(line, "key", std::to_string(c));
  return c;
}

}  // namespace

AnswerStatus readFloatAnswer(float& value) { return readNumber("%f", value); }
AnswerStatus readIntAnswer(int& value) { return readNumber("%d", value); }
AnswerStatus readDoubleAnswer(double& value) { return readNumber("%lf", value); }

namespace {

AnswerStatus replayedWord(const JournalRecord& record, std::string& word) {
  if (record.text.rfind("word ", 0) != 0) replayDiverged(record, "a word answer");
  word = unescapeWord(record.text.substr(5));
  return AnswerStatus::Ok;
}

// The journal's text of a word answer. A typed word that reads like the end of input
// is told apart by escaping its 'e'.
std::string wordText(const std::string& word) {
  std::string text = escapeWord(word);
  if (text == "end-of-input") text = "%65nd-of-input";
  return "word " + text;
}

// The line reading's word: the first word of the next line (empty for a blank line),
// at most maxLength characters of it.
AnswerStatus readWordLine(std::string& word, int maxLength) {
  if (replayTypedLine()) {
    if (const JournalRecord* record = replayNext("answer")) return replayedWord(*record, word);
  }
  std::string line;
  if (!readLine(line)) {
    waitForStopInProgress();
    recordEntry("answer", "word end-of-input");
    return AnswerStatus::EndOfInput;
  }
  std::size_t from = 0;
  while (from < line.size() && std::isspace(static_cast<unsigned char>(line[from]))) ++from;
  std::size_t to = from;
  while (to < line.size() && !std::isspace(static_cast<unsigned char>(line[to])) &&
         to - from < static_cast<std::size_t>(maxLength)) {
    ++to;
  }
  word = line.substr(from, to - from);
  if (!word.empty()) word[0] = static_cast<char>(yesOrNoInSmallLetters(static_cast<unsigned char>(word[0])));
  recordTypedAnswer(line, "answer", wordText(word));
  return AnswerStatus::Ok;
}

}  // namespace

void setAnswerReading(AnswerReading reading) { readingState().reading = reading; }
AnswerReading answerReading() { return readingState().reading; }

const char* answerReadingName(AnswerReading reading) {
  return reading == AnswerReading::Lines ? "lines" : "stream";
}

bool answerReadingFromName(const std::string& name, AnswerReading& reading) {
  if (name == "lines") {
    reading = AnswerReading::Lines;
  } else if (name == "stream") {
    reading = AnswerReading::Stream;
  } else {
    return false;
  }
  return true;
}

void setEchoOfReplayedAnswers(bool echo) { readingState().echo = echo; }

AnswerStatus readWordAnswer(std::string& word, int maxLength) {
  showPrompt();
  if (linesRead()) return readWordLine(word, maxLength);
  if (const JournalRecord* record = replayNext("answer")) {
    const AnswerStatus status = replayedWord(*record, word);
    echoStreamAnswer(word);
    return status;
  }
  char format[32];
  std::snprintf(format, sizeof format, "%%%ds", maxLength);
  std::string buffer(static_cast<std::size_t>(maxLength) + 1, '\0');
  if (std::scanf(format, buffer.data()) != 1) {
    waitForStopInProgress();
    recordEntry("answer", "word end-of-input");
    return AnswerStatus::EndOfInput;
  }
  word = buffer.c_str();
  recordEntry("answer", wordText(word));
  return AnswerStatus::Ok;
}

int readCharacter() {
  showPrompt();
  return linesRead() ? takeLine() : takeCharacter();
}

void readAddedPointKey() {
  if (!linesRead()) readCharacter();
}

int readSingleKey(int answerAtEndOfInput) {
  showPrompt();
  if (linesRead()) {
    const int answer = takeLine();
    return answer == EOF ? answerAtEndOfInput : answer;
  }
  if (takeCharacter() == EOF) return answerAtEndOfInput;
  const int answer = takeCharacter();
  return answer == EOF ? answerAtEndOfInput : answer;
}

void endAtConsoleInputEnd() {
  flushBeforeWaiting();
  std::fprintf(stderr, "\n Console input has ended.\n");
  std::exit(1);
}

bool readConfirmation(int count) {
  showPrompt();
  if (linesRead()) return takeLine() != EOF;
  for (int i = 0; i < count; ++i) {
    if (takeCharacter() == EOF) return false;
  }
  return true;
}

bool readUnjournaledLine(std::string& line) {
  showPrompt();
  return readLine(line);
}

}  // namespace designopt
