// Console input that ends (Ctrl+D, Ctrl+Z, the end of an answer file): what each kind
// of prompt does there, one row per kind of prompt, as the designer's guide states it
// in its table "When the console input ends". Each row ends the input at its prompt and
// checks the exit status, the end of the standard error stream and what the run leaves
// in its folder. The journal's first end-of-input record shows that the input ended at
// the read the row names. It never waits or spins.
#include <filesystem>
#include <string>

#include "session_harness.h"

namespace designopt_tests {
namespace {

using InputEndingTest = ProgramSessionTest;

// What a run leaves in its folder.
enum class Leaves {
  NoDesign,        // no problem file and no run log: it ended among the design prompts
  DesignCutShort,  // a run log without its closing block; no best design written
  DesignFinished,  // the design finished with the finishing answers: the run log closed,
                   // the best design written to "outexcel.dat", shown with Quorvel and
                   // judged; the journal unfinished, so --resume goes on where input ended
  RunEnded,        // as DesignFinished, and the journal finished: the run ended as asked
};

enum class Cost { Convex, Concave, NoCost };

struct Row {
  const char* prompt;    // the kind of prompt, as the guide names it
  std::string input;     // the whole console input
  Cost cost;             // what the fake Tallowin leaves in "ProIn.dat"
  const char* shown;     // text the run shows at that prompt, at least once
  const char* firstEnd;  // the journal's record of the first read that found no input
  int status;
  const char* stderrEnd;  // how the standard error stream's last line begins
  Leaves leaves;
  int pricings;          // Tallowin's runs: the path the finishing answers took
  const char* logHas;    // a text of the run log that shows the answer taken, or ""
};

// The confirmations of the first iteration's eleven pricings (the first reads the line
// end the last design answer left, and one Enter).
const std::string kPricings(11, '\n');

std::string lastLine(const std::string& text) {
  std::string body = text;
  while (!body.empty() && body.back() == '\n') body.pop_back();
  return body.substr(body.rfind('\n') + 1);
}

// The first record of the journal that says the input had ended.
std::string firstEndOfInput(const std::string& journal) {
  for (std::size_t from = 0, end; (end = journal.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = journal.substr(from, end - from);
    if (line.size() >= 12 && line.compare(line.size() - 12, 12, "end-of-input") == 0) return line;
  }
  return "";
}

TEST_F(InputEndingTest, WhatEachKindOfPromptDoesWhenTheInputEndsThere) {
  const std::string console = standardAnswers();  // length 48 ... both defaults
  const char* const kEnded = " Console input has ended.";
  const char* const kSearch = "Best minimum at: ";  // the constrained search's last line
  const Row rows[] = {
      // The design prompts: numbers of the console.
      {"the length", "", Cost::Convex, " Design Grille Length (4-96 inch): ", "answer float end-of-input", 1,
       kEnded, Leaves::NoDesign, 0, ""},
      {"the width", "48\n", Cost::Convex, " Design Grille Width (choose", "answer float end-of-input", 1, kEnded,
       Leaves::NoDesign, 0, ""},
      {"the static pressure", "48\n2\n0.005\n30\n100\n", Cost::Convex, " Static Pressure Value",
       "answer float end-of-input", 1, kEnded, Leaves::NoDesign, 0, ""},
      {"a default-or-new-value choice", "48\n2\n0.005\n30\n100\n0.1\n", Cost::Convex,
       " Design Mandrel Bar Thickness (1 Default 0.125 2 New Value): ", "answer int end-of-input", 1, kEnded,
       Leaves::NoDesign, 0, ""},
      {"a new value", "48\n2\n0.005\n30\n100\n0.1\n2\n", Cost::Convex, " New Value: ",
       "answer float end-of-input", 1, kEnded, Leaves::NoDesign, 0, ""},
      // The optimisation: the finishing answers take the design to its end.
      {"the first \"Press 'Enter'\"", console, Cost::Convex, " Done!...Press 'Enter'\n", "key end-of-input", 0,
       kSearch, Leaves::DesignFinished, 11, ""},
      {"a \"Press 'Enter'\" among the pricings", console + "\n\n\n\n", Cost::Convex, " Done!...Press 'Enter'\n",
       "key end-of-input", 0, kSearch, Leaves::DesignFinished, 11, ""},
      {"the cut list", console + kPricings, Cost::Convex, "Which one you want to choose as the criteria: 1,2,...:",
       "answer int end-of-input", 0, kSearch, Leaves::DesignFinished, 11, "will be cut with the value of 0.000000"},
      {"the typed cutting value", console + kPricings + "0\n", Cost::Convex, "Input your cutting value:",
       "answer double end-of-input", 0, kSearch, Leaves::DesignFinished, 11, "will be cut with the value of 0.000000"},
      {"the continue-cutting key", console + kPricings + "1\n", Cost::Convex,
       " Continue cutting, return; Otherwise, enter '0':  ", "key end-of-input", 0, kSearch,
       Leaves::DesignFinished, 11, ""},
      // A typed level above every cost cuts nothing, so the run asks for more points.
      {"the more-points key", console + kPricings + "0\n1000\n0\n", Cost::Convex,
       " You seem to have difficulty in cutting, you need more points? 'y' or 'n' :", "key end-of-input", 0,
       kSearch, Leaves::DesignFinished, 11, ""},
      {"the terminate key", console + kPricings + "1\n0\n", Cost::Concave,
       " You can choose to terminate the cutting. No: return, Yes: Enter '0' : ", "key end-of-input", 0, kSearch,
       Leaves::DesignFinished, 11, "You chose to ignore suspicious concave function."},
      {"the happy key", console + kPricings + "1\n0\n\n", Cost::Convex,
       " *****  Are you happy with the results? No: return, Yes: Enter 'y' : ", "key end-of-input", 0, kSearch,
       Leaves::DesignFinished, 11, ""},
      // Iteration 2's new points wait for a second key after their "Press 'Enter'".
      {"the key after a new point's pricing", console + kPricings + "1\n0\n" + "\n" + "\n\n" + "\n",
       Cost::Convex, "\n--nNewPoint = ", "key end-of-input", 0, kSearch, Leaves::DesignFinished, 16, ""},
      // A pricing that found no cost cannot be finished.
      {"\"Press 'Enter' to price the design again\"", console + "\n\n", Cost::NoCost,
       " Press 'Enter' to price the design again\n", "key end-of-input", 1, kEnded, Leaves::DesignCutShort, 0, ""},
      {"the continue word", console + oneIterationAnswers(), Cost::Convex, "\n Continue? Yes/No (y/n): ",
       "answer word end-of-input", 0, kSearch, Leaves::RunEnded, 11, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.prompt);
    // Each row in a folder of its own files (the run log of the day would collect them).
    clearFolder();
    if (row.cost == Cost::Convex) useCostFormula(kConvexCost);
    if (row.cost == Cost::Concave) useCostFormula(kConcaveCost);
    if (row.cost == Cost::NoCost) writeLauncher("Tallowin.exe", "exit 0\n");

    const SessionResult r = run(row.input, 60);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.out.find(row.shown), std::string::npos);
    const std::string journal = readFile("designopt.journal");
    EXPECT_EQ(firstEndOfInput(journal), row.firstEnd);
    EXPECT_EQ(lastLine(r.err).rfind(row.stderrEnd, 0), 0u) << lastLine(r.err);
    if (row.status == 0) {
      EXPECT_EQ(r.err.find(kEnded), std::string::npos);
    }

    const bool finished = row.leaves == Leaves::DesignFinished || row.leaves == Leaves::RunEnded;
    EXPECT_EQ(fileExists("input.dat"), row.leaves != Leaves::NoDesign);
    const bool hasLog = row.leaves != Leaves::NoDesign;
    EXPECT_EQ(hasLog ? runLog().find("\n\n The best design is:\n") != std::string::npos : false, finished);
    EXPECT_EQ(r.out.find("\n\n The best design is at: ") != std::string::npos, finished);
    EXPECT_EQ(countOf(r.out, " Check NC = "), finished ? 1 : 0);
    EXPECT_EQ(fileExists("quorvel-saw.dat"), finished);
    if (finished) {
      EXPECT_EQ(readFile("quorvel-saw.dat"), readFile("outexcel.dat"));
      EXPECT_EQ(countOf(r.out, "\n Continue? Yes/No (y/n): "), 1);
    }
    EXPECT_EQ(lastLine(journal) == "finished", row.leaves == Leaves::RunEnded) << lastLine(journal);
    EXPECT_EQ(fileExists("tallowin-calls.txt") ? countOf(readFile("tallowin-calls.txt"), "priced") : 0,
              row.pricings);
    if (*row.logHas != '\0') {
      EXPECT_NE(runLog().find(row.logHas), std::string::npos);
    }
  }
}

// The design finished by the end of input at the cut list leaves its journal
// unfinished: a resume replays the run to the cut list and takes the answers from there.
TEST_F(InputEndingTest, ARunFinishedByTheEndOfInputCanBeResumedWhereTheInputEnded) {
  const SessionResult first = run(standardAnswers() + std::string(11, '\n'), 60);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("Input your cutting value:"), std::string::npos);

  const SessionResult resumed = resume("1\n0\n\ny\nn\n", 60);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out.find("Input your cutting value:"), std::string::npos);
  EXPECT_NE(resumed.out.find("Which one you want to choose as the criteria: 1,2,...:The 1, "), std::string::npos);
  EXPECT_EQ(lastLine(readFile("designopt.journal")), "finished");
}

}  // namespace
}  // namespace designopt_tests
