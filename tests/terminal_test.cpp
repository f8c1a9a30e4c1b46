// designopt at a terminal, typed as a person types: a pseudo-terminal is its standard
// input and output, and each answer is typed once designopt waits for it. The console is
// read one answer a line there; a stop (Ctrl-C, SIGTERM, a closed terminal) says how to
// go on and leaves a folder that a resume goes on with; the resume shows the answers
// replayed as the terminal showed them; an unfinished run is offered at the start, and
// one set aside is gone on with by name.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session_harness.h"

namespace designopt_tests {
namespace {

using Lines = std::vector<std::string>;

const char* const kStopped =
    "\nStopped. Run designopt --resume in this folder to go on from here.\n";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string golden(const std::string& file) {
  return readText(DESIGNOPT_SOURCE_DIR "/tests/golden/demo-convex/" + file);
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The answers of one design up to the two default-or-new choices, one a line.
Lines designLines() { return {"48", "2", "0.005", "30", "100", "0.1", "1", "1"}; }

// One Enter for each of the first design's eleven pricings (the initial cost and ten
// candidates): the initial cost's "Press 'Enter'" takes one line, like every other.
Lines enters(int count) { return Lines(static_cast<std::size_t>(count), ""); }

// The demo (examples/demo-answers.txt, golden session demo-convex) typed one answer a
// line, tests/fixtures/demo-answer-lines.txt: the design's answers; eleven Enters for
// iteration 1's pricings; the cut at the second value, '0' to stop cutting, an Enter for
// the constrained optimum; return at the happy prompt; two Enters for iteration 2's new
// points; the cut at the first value, '0', an Enter; 'y' at the happy prompt, 'n'.
Lines demoLines() {
  Lines lines;
  std::istringstream text(readText(DESIGNOPT_SOURCE_DIR "/tests/fixtures/demo-answer-lines.txt"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// One iteration to its end: the cut at the lowest value, the constrained optimum's
// pricing, 'y' at the happy prompt, 'n' at the continue prompt.
Lines oneDesignLines() {
  return designLines() + enters(11) + Lines{"1", "0"} + enters(1) + Lines{"y", "n"};
}

class TerminalTest : public ProgramSessionTest {
 protected:

  // The one run log's text, with the date of the run made "<date>".
  std::string datedLog() {
    const std::string problem = readFile("input.dat");
    const std::string date = problem.substr(0, problem.find('\n'));
    std::string log = runLog();
    for (std::size_t at = log.find(date); !date.empty() && at != std::string::npos;
         at = log.find(date, at)) {
      log.replace(at, date.size(), "<date>");
    }
    return log;
  }
};

// Typed one answer a line, the demo's answers give the demo's golden transcripts byte
// for byte, one Enter confirming every pricing of both iterations.
TEST_F(TerminalTest, TheDemoTypedOneAnswerALineGivesTheGoldenTranscripts) {
  const Lines typed = demoLines();
  const SessionResult r = runAtTerminal(typed);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("stdout.txt"));
  EXPECT_EQ(r.err, golden("stderr.txt"));
  EXPECT_EQ(datedLog(), golden("run-log.txt"));
  // Fifteen Enters for fifteen pricings; the sixteenth empty line is "return" at the first
  // happy prompt.
  EXPECT_EQ(countOf(r.out, "Press 'Enter'"), 15);
  EXPECT_EQ(countOf(r.out, "Design Iteration"), 2);

  // The same lines from a file, read one a line by --answers=lines, give the same; the
  // stored stream answers typed at a terminal, read as a stream by --answers=stream, too.
  clearFolder();
  const SessionResult file = runWithArguments(joined(typed), "--answers=lines");
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, golden("stdout.txt"));
  clearFolder();
  Lines stream;
  std::istringstream answers(golden("answers.txt"));
  for (std::string line; std::getline(answers, line);) stream.push_back(line);
  const SessionResult typedStream = runAtTerminal(stream, "--answers=stream");
  EXPECT_EQ(typedStream.status, 0) << typedStream.err;
  EXPECT_EQ(typedStream.out, golden("stdout.txt"));
}

// 'y' and Enter at the happy prompt ends the iterations, and the first word of the
// line answers the continue prompt.
TEST_F(TerminalTest, YAtTheHappyPromptEndsTheIterations) {
  const SessionResult r = runAtTerminal(oneDesignLines());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(countOf(r.out, "Design Iteration"), 1);
  EXPECT_EQ(countOf(r.out, "Press 'Enter'"), 12);
  EXPECT_TRUE(endsWith(r.out, " Continue? Yes/No (y/n): ")) << r.out;
  EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
}

// At a terminal, a line that is not a number is said to be one; the prompt then asks
// again as it does. From a file nothing is said.
TEST_F(TerminalTest, ALineThatIsNotANumberIsSaidAtATerminal) {
  const Lines typed = {"48 inch", "48", "2", "0,005", "0.005"};
  const SessionResult r = runAtTerminal(typed);
  EXPECT_EQ(r.err,
            "Warning: \"48 inch\" is not a number: an answer is one number alone on its line.\n"
            "Warning: \"0,005\" is not a number: an answer is one number alone on its line.\n");
  EXPECT_TRUE(endsWith(r.out, " Maximum Allowable NC Value (0-50): ")) << r.out;
  const SessionResult file = runWithArguments(joined(typed), "--answers=lines");
  EXPECT_EQ(file.err.find("Warning"), std::string::npos) << file.err;
}

// Ctrl-D echoes nothing at a terminal: the end of input ends the line on the screen, so
// what designopt says next does not run on after the prompt.
TEST_F(TerminalTest, CtrlDEndsThePromptsLine) {
  const SessionResult r = runAtTerminal(designLines() + enters(11) + Lines{"^D"});
  EXPECT_EQ(r.status, 0) << r.err;  // the end of input at the cut list finishes the run
  EXPECT_NE(r.out.find("Which one you want to choose as the criteria: 1,2,...:\n"), std::string::npos)
      << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 400));
  EXPECT_EQ(r.out.find("1,2,...:Input"), std::string::npos);
}

// At a terminal, an answer outside the range its prompt names gets one line naming it,
// and the run goes on with it; from a file, nothing is said.
TEST_F(TerminalTest, AnswersOutsideTheirRangesAreSaidAtATerminalOnly) {
  const Lines outside = {"48", "7", "0.5", "80", "5000", "3"};
  const SessionResult r = runAtTerminal(outside);
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;  // left waiting at the thickness prompt
  EXPECT_EQ(r.err,
            "Warning: the width 7 inch is not one the prompt lists (1.5, 2, 2.5, 3, 3.5, 4, 5, "
            "6 inch); the run goes on with it.\n"
            "Warning: the tolerance 0.5 lies outside 0.005-0.01, the range the prompt names; "
            "the run goes on with it.\n"
            "Warning: the maximum NC 80 lies outside 0-50, the range the prompt names; the run "
            "goes on with it.\n"
            "Warning: the air supply 5000 CFM lies outside 0-1000 CFM, the range the prompt "
            "names; the run goes on with it.\n"
            "Warning: the static pressure 3 in H2O lies outside 0.01-0.3 in H2O, the range the "
            "prompt names; the run goes on with it.\n");
  EXPECT_TRUE(endsWith(r.out, " Design Mandrel Bar Thickness (1 Default 0.125 2 New Value): "));

  // The limits themselves are inside, compared as the prompt writes them.
  const SessionResult limits = runAtTerminal({"48", "6", "0.005", "50", "1000", "0.01"});
  EXPECT_EQ(limits.err, "");
  const SessionResult file = run(joined(outside));
  EXPECT_EQ(file.err.find("Warning"), std::string::npos) << file.err;
}

// A stop at a prompt: Ctrl-C and SIGTERM say how to go on, a closed terminal (SIGHUP)
// says nothing; each ends by its signal and leaves the journal and the run log as at
// the wait. `designopt --resume` at the terminal then shows the screen as the terminal
// showed it (the replayed answers where they were typed) and goes on to the same run.
TEST_F(TerminalTest, AStopAtAPromptIsResumedToTheSameScreenAndRun) {
  terminalEcho_ = true;
  const Lines whole = oneDesignLines();
  const SessionResult reference = runAtTerminal(whole);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string referenceLog = datedLog();
  // The answers were echoed where they were typed.
  EXPECT_NE(reference.out.find(" Design Grille Length (4-96 inch): 48\n"), std::string::npos);

  const struct {
    const char* stop;
    int status;
    const char* said;
  } stops[] = {
      {"^C", 128 + SIGINT, kStopped},
      {"kill:15", 128 + SIGTERM, kStopped},
      {"kill:1", 128 + SIGHUP, ""},
  };
  // Stopped at the third candidate's "Press 'Enter'": 8 answers and 3 Enters typed.
  const std::size_t typedBefore = 11;
  const Lines first(whole.begin(), whole.begin() + typedBefore);
  const Lines rest(whole.begin() + typedBefore, whole.end());
  keepJournal_ = true;
  for (const auto& s : stops) {
    SCOPED_TRACE(s.stop);
    clearFolder();
    SessionResult stopped = runAtTerminal(first + Lines{s.stop});
    EXPECT_EQ(stopped.status, s.status);
    EXPECT_EQ(stopped.err, s.said);
    // The terminal echoes the Ctrl-C itself (as "^C" at the desk).
    if (endsWith(stopped.out, "\003")) stopped.out.pop_back();
    EXPECT_EQ(reference.out.rfind(stopped.out, 0), 0u) << stopped.out;
    EXPECT_TRUE(endsWith(stopped.out, " Done!...Press 'Enter'\n")) << stopped.out;

    const SessionResult resumed = runAtTerminal(rest, "--resume");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.err.rfind("Resumed the run of ", 0), 0u) << resumed.err;
    EXPECT_NE(resumed.err.find(": 11 answers and 3 pricings taken from designopt.journal; "
                               "pricing 3 waits for its Enter.\n"),
              std::string::npos)
        << resumed.err;
    EXPECT_EQ(resumed.out, reference.out);
    EXPECT_EQ(datedLog(), referenceLog);
  }
}

// A run read as a stream (a stored answer file) whose input ended, resumed at a terminal:
// the journal holds its answers but not how they were typed, and the resume shows each
// as a designer typing one answer a line would have typed it; that is the screen of the
// same answers typed at a terminal read as a stream (--answers=stream). (Not when the
// replay passes the second cut prompt: the blank lines its number answer passed over
// were shown by the terminal but are no answers, and the stream reading journals none.)
TEST_F(TerminalTest, AStreamRunResumedAtATerminalShowsItsAnswersAsTyped) {
  terminalEcho_ = true;
  Lines lines;
  std::istringstream answers(golden("answers.txt"));
  for (std::string line; std::getline(answers, line);) lines.push_back(line);
  const SessionResult reference = runAtTerminal(lines, "--answers=stream");
  ASSERT_EQ(reference.status, 0) << reference.err;

  for (const std::size_t typed : {std::size_t{8}, std::size_t{20}, std::size_t{24}}) {
    SCOPED_TRACE(typed);
    clearFolder();
    keepJournal_ = false;
    run(joined(Lines(lines.begin(), lines.begin() + static_cast<long>(typed))));
    ASSERT_NE(readFile("designopt.journal").find("\nanswers stream\n"), std::string::npos);
    keepJournal_ = true;
    const SessionResult resumed =
        runAtTerminal(Lines(lines.begin() + static_cast<long>(typed), lines.end()), "--resume");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, reference.out);
  }
}

// A plain designopt at a terminal that finds the run stopped by Ctrl-C offers to go on
// with it: 'y' goes on; return sets it aside, and `designopt --resume
// designopt.journal.1` goes on with it later while its run log allows it.
TEST_F(TerminalTest, AnUnfinishedRunIsOfferedAtTheStartAndASetAsideOneGoneOnWith) {
  terminalEcho_ = true;
  const Lines whole = oneDesignLines();
  const SessionResult reference = runAtTerminal(whole);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string referenceLog = datedLog();
  const Lines first(whole.begin(), whole.begin() + 11);
  const Lines rest(whole.begin() + 11, whole.end());
  const std::string question =
      ": 3 pricings; pricing 3 waits for its Enter.\n"
      " Go on with it? No: return (it is kept aside), Yes: Enter 'y' : ";

  clearFolder();
  ASSERT_EQ(runAtTerminal(first + Lines{"^C"}).status, 128 + SIGINT);
  keepJournal_ = true;
  const SessionResult yes = runAtTerminal(Lines{"y"} + rest);
  EXPECT_EQ(yes.status, 0) << yes.err;
  const std::string offer = yes.out.substr(0, yes.out.find(question) + question.size());
  EXPECT_EQ(offer.rfind("\n designopt.journal holds an unfinished run of ", 0), 0u) << yes.out;
  EXPECT_EQ(yes.out.substr(offer.size()), "y\n" + reference.out);
  EXPECT_EQ(datedLog(), referenceLog);
  EXPECT_FALSE(fileExists("designopt.journal.1"));

  // Return sets it aside; the new run, stopped at its first prompt, has opened no run
  // log, so the one set aside can still be gone on with by name, from a file too (it
  // reads its console one answer a line, as its run did).
  clearFolder();
  keepJournal_ = false;
  ASSERT_EQ(runAtTerminal(first + Lines{"^C"}).status, 128 + SIGINT);
  keepJournal_ = true;
  const SessionResult no = runAtTerminal({""});
  EXPECT_EQ(no.status, 128 + SIGKILL);
  EXPECT_NE(no.out.find(question + "\n\n ***************** QUVA"), std::string::npos) << no.out;
  EXPECT_EQ(no.err, "designopt.journal held an unfinished run: kept as designopt.journal.1.\n");
  const SessionResult missing = runWithArguments("", "--resume designopt.journal.7");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Nothing to resume: there is no designopt.journal.7 in this folder.\n");
  const SessionResult byName = runWithArguments(joined(rest), "--resume designopt.journal.1");
  EXPECT_EQ(byName.status, 0) << byName.err;
  EXPECT_EQ(byName.err.rfind("Resumed the run of ", 0), 0u) << byName.err;
  EXPECT_EQ(datedLog(), referenceLog);
  EXPECT_FALSE(fileExists("designopt.journal.1"));
  EXPECT_TRUE(endsWith(readFile("designopt.journal"), "\nfinished\n"));

  // Set aside again, and a later run of the same day appends to its run log: the run
  // set aside can no longer be gone on with, and nothing changes.
  clearFolder();
  keepJournal_ = false;
  ASSERT_EQ(runAtTerminal(first + Lines{"^C"}).status, 128 + SIGINT);
  keepJournal_ = true;
  ASSERT_EQ(runAtTerminal(Lines{""} + whole).status, 0);
  const std::string aside = readFile("designopt.journal.1");
  const std::string journal = readFile("designopt.journal");
  const SessionResult refused = runWithArguments(joined(rest), "--resume designopt.journal.1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("Cannot resume: the run log log", 0), 0u) << refused.err;
  // Named by its own name: the journal set aside is the one refused.
  EXPECT_NE(refused.err.find(" the run in designopt.journal.1 "), std::string::npos)
      << refused.err;
  EXPECT_EQ(readFile("designopt.journal.1"), aside);
  EXPECT_EQ(readFile("designopt.journal"), journal);
}

// Ctrl-C while a launcher prices: the launcher, in the terminal's foreground, dies of
// it while designopt ignores it in system(); designopt then stops as on its own Ctrl-C,
// leaving that pricing unjournaled, and the resume has it priced again.
TEST_F(TerminalTest, CtrlCDuringAPricingStopsAndTheResumePricesItAgain) {
  const Lines whole = oneDesignLines();
  const SessionResult reference = runAtTerminal(whole);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string referenceLog = datedLog();

  clearFolder();
  // The third candidate's pricing takes its time, once.
  writeLauncher("Tallowin.exe",
                std::string("echo priced >> tallowin-calls.txt\n"
                            "if [ \"$(wc -l < tallowin-calls.txt)\" -eq 3 ] && [ ! -f slow-once ]; "
                            "then touch slow-once; echo $$ > launcher.pid; sleep 30; fi\n"
                            "awk '$1 == \"MandrelBar\" { m = $2 } $1 == \"tolerance\" { t = $2 }\n"
                            "     END { printf \"Cost of the design\\n%.6f\\n\", ") +
                    kConvexCost + " }' outexcel.dat > ProIn.dat\n");
  const Lines first(whole.begin(), whole.begin() + 11);
  const Lines rest(whole.begin() + 11, whole.end());
  const SessionResult stopped = runAtTerminal(first + Lines{"^C@launcher"});
  EXPECT_EQ(stopped.status, 128 + SIGINT);
  EXPECT_EQ(stopped.err, kStopped);
  EXPECT_TRUE(endsWith(stopped.out, " Please Wait While Excel Cost is Running....\n"));
  const std::string journal = readFile("designopt.journal");
  EXPECT_EQ(countOf(journal, "launcher Tallowin.exe"), 2) << journal;

  // The interrupted pricing is run again, then confirmed by the Enter it waited for.
  keepJournal_ = true;
  const SessionResult resumed = runAtTerminal(rest, "--resume");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find(": 11 answers and 2 pricings taken from designopt.journal.\n"),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(countOf(readFile("tallowin-calls.txt"), "priced"), 11 + 1);
  EXPECT_EQ(datedLog(), referenceLog);
}

}  // namespace
}  // namespace designopt_tests
