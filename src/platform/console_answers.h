// The console-answer layer: every answer designopt takes from the designer goes
// through here, over C stdio on standard input.
//
// Two readings of the console, chosen once for a run (answerReading):
// - The stream reading, as C stdio reads: a number takes what "%f", "%d" or "%lf"
//   converts and leaves the rest of its line pending; the single-key answer reads one
//   character and throws it away, then reads the answer character; a "Press 'Enter'"
//   reads one or two characters. Stored answer files, the golden transcripts and every
//   scripted run are read so, byte for byte. It is the reading when the standard input
//   is not a terminal.
// - The line reading, one answer a line, as a person at a terminal expects: a number
//   takes the next line that is not blank, and a line that holds anything but one
//   number (and blanks) is not a number; a single-key answer is the first character of
//   the next line (an empty line is "return"); each "Press 'Enter'" takes one line; the
//   continue word is the first word of the next line. It is the reading when the
//   standard input is a terminal.
//
// Policies held in this one place:
// - A number answer that converts nothing, or converts to a number that is not
//   finite (nan, inf, or a "%f" answer beyond single precision such as 1e39),
//   discards the rest of that input line and is reported as NotANumber; the caller
//   prints its prompt again or follows its own rule. In the stream reading what
//   follows a converted number stays pending, as with scanf.
// - Every read first flushes the standard streams and the run log (waiting.h).
// - End of input never makes the program spin: number and word reads report it,
//   the single-key answer takes the caller's finishing answer, and the "Press
//   'Enter'" confirmation returns at once.
// - Every answer is journaled as it is taken (session_journal.h); in the line reading
//   the line typed is journaled too ("typed"), just before the answer, so that a
//   resume watched at a terminal shows it after its prompt as the terminal did.
#pragma once

#include <string>

namespace designopt {

enum class AnswerStatus { Ok, NotANumber, EndOfInput };

enum class AnswerReading { Stream, Lines };

// The reading of this run: set once, before the first answer (by main for a new run,
// from the journal for a resume). The stream reading until then.
void setAnswerReading(AnswerReading reading);
AnswerReading answerReading();
// The names on the command line ("--answers=lines") and in the journal.
const char* answerReadingName(AnswerReading reading);
bool answerReadingFromName(const std::string& name, AnswerReading& reading);

// While a resume replays its journal, each replayed answer is shown after its prompt
// on the standard output (set when it is a terminal), so that the screen reads as the
// designer left it. Off by default: the output is then the uninterrupted run's.
void setEchoOfReplayedAnswers(bool echo);

AnswerStatus readFloatAnswer(float& value);    // "%f" into single precision
AnswerStatus readIntAnswer(int& value);        // "%d"
AnswerStatus readDoubleAnswer(double& value);  // "%lf"

// One whitespace-delimited word ("%s"), at most maxLength characters; the rest of a
// longer word stays pending. EndOfInput when no word could be read.
AnswerStatus readWordAnswer(std::string& word, int maxLength);

// One character with getchar; EOF at end of input. In the line reading, one line:
// its first character, a line end for an empty line.
int readCharacter();

// The key the point augmentation reads after each added point, beside the point's
// own "Press 'Enter'": one more character in the stream reading; nothing in the line
// reading, where one line confirms each pricing, whichever it is.
void readAddedPointKey();

// The driver's single-key answer: one character is read and discarded, whatever it
// is, then the answer character is read. At end of input the prompt's finishing
// answer is returned instead.
int readSingleKey(int answerAtEndOfInput);

// Where the console input has ended and designopt cannot go on without an answer:
// flushes everything written (the run log included), prints "\n Console input has
// ended.\n" on the standard error stream and ends the process with status 1.
[[noreturn]] void endAtConsoleInputEnd();

// The "Press 'Enter'" confirmation: reads `count` characters and discards them (one
// line, whatever the count, in the line reading); returns at once at end of input.
// Returns false when input has ended.
bool readConfirmation(int count);

// One line of the console, without its line end and not journaled: an answer that is
// not part of the run (whether to go on with an unfinished run found at the start).
// False at end of input.
bool readUnjournaledLine(std::string& line);

}  // namespace designopt
