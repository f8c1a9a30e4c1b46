// designopt: designs one air grille after another at minimum production cost.
//
// Without arguments a new run starts in the working folder; `--resume` goes on with
// the folder's unfinished run, exactly where it stopped (`--resume designopt.journal.N`
// with one a new run had set aside). Every run keeps its session journal
// "designopt.journal" there and holds it locked, so that one designopt works in a
// folder at a time. At a terminal the console is read one answer a line, elsewhere as
// C stdio reads it (console_answers.h); `--answers=` forces either.
#include <cstdio>
#include <cstring>
#include <string>

#include "console/design_console.h"
#include "platform/console_answers.h"
#include "platform/journal_format.h"
#include "platform/run_command.h"
#include "platform/session_journal.h"
#include "platform/terminal.h"

namespace {

#if defined(_WIN32)
constexpr const char* kPlatform = "windows";
#else
constexpr const char* kPlatform = "linux";
#endif

constexpr const char* kUsage =
    "Usage: designopt [--answers=lines | --answers=stream]\n"
    "       designopt --resume [designopt.journal.N]\n"
    "       designopt --help | --version\n"
    "\n"
    "designopt designs a QUVA 27K linear air grille at minimum production cost. It asks\n"
    "for the design at the console, prices candidate designs in the cost workbook through\n"
    "the launchers Prevada.exe, Tallowin.exe and Quorvel.exe, and keeps the best design\n"
    "that meets the noise and air flow requirements.\n"
    "\n"
    "  (no argument)     start a new run in the working folder; at a terminal, when the\n"
    "                    folder holds an unfinished run, first ask whether to go on with it\n"
    "  --answers=lines   read one answer a line, as at a terminal: a number is the next\n"
    "                    line that is not blank, a key the first character of the next\n"
    "                    line (an empty line is return), each Press 'Enter' one line\n"
    "  --answers=stream  read the console as a stream of characters, as when it is a file\n"
    "                    or a pipe (a stored answer file); without --answers, the console\n"
    "                    is read one answer a line when it is a terminal, as a stream\n"
    "                    otherwise\n"
    "  --resume          go on with the working folder's unfinished run: its answers,\n"
    "                    dates, launcher results and costs are taken from designopt.journal,\n"
    "                    and the run carries on at the prompt where it stopped, reading the\n"
    "                    console as that run did\n"
    "  --resume designopt.journal.N\n"
    "                    go on with an unfinished run that a new run had set aside\n"
    "  --help            print this text\n"
    "  --version         print designopt's version\n"
    "\n"
    "Files, all in the working folder: input.dat (the problem), outexcel.dat and ProIn.dat\n"
    "(the exchange with the cost workbook), log<date>.dat (the run log) and\n"
    "designopt.journal (what the run read, for --resume). The launchers are looked for on\n"
    "the PATH, then beside designopt. Ctrl-C stops a run so that --resume can go on\n"
    "with it.\n";

// "designopt.journal" or "designopt.journal.N" (N digits): what a journal of the working
// folder is named.
bool isJournalName(const std::string& name) {
  const std::string journal = designopt::kJournalFileName;
  if (name == journal) return true;
  if (name.size() <= journal.size() + 1 || name.compare(0, journal.size() + 1, journal + ".") != 0) {
    return false;
  }
  for (std::size_t k = journal.size() + 1; k < name.size(); ++k) {
    if (name[k] < '0' || name[k] > '9') return false;
  }
  return true;
}

// A command line that designopt does not take: said, then the usage.
int refuse(const std::string& why) {
  std::fprintf(stderr, "designopt: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace designopt;
  bool resume = false;
  std::string setAside;  // the journal set aside that --resume names, if any
  bool readingForced = false;
  AnswerReading reading = AnswerReading::Stream;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("designopt %s\n", DESIGNOPT_VERSION);
      return 0;
    }
    if (argument == "--resume") {
      if (resume) return refuse("--resume is given twice");
      resume = true;
      if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
        setAside = argv[++i];
        // Only a journal of the working folder: another folder's journal may be the
        // one a designopt there is writing, and it would be moved here.
        if (!isJournalName(setAside)) {
          return refuse("--resume takes the name of a journal in the working folder, "
                        "designopt.journal.N, not '" + setAside + "'");
        }
      }
      continue;
    }
    const std::string answers = "--answers=";
    if (argument.rfind(answers, 0) == 0) {
      if (readingForced) return refuse("--answers is given twice");
      if (!answerReadingFromName(argument.substr(answers.size()), reading)) {
        return refuse("--answers takes lines or stream, not '" +
                      argument.substr(answers.size()) + "'");
      }
      readingForced = true;
      continue;
    }
    return refuse("unknown argument '" + argument + "'");
  }
  if (resume && readingForced) {
    return refuse("--answers cannot be given with --resume: a resumed run reads the console "
                  "as the run it goes on with did");
  }

  addOwnFolderToCommandPath();
  if (!readingForced) {
    reading = standardInputIsTerminal() ? AnswerReading::Lines : AnswerReading::Stream;
  }
  setAnswerReading(reading);
  setEchoOfReplayedAnswers(standardOutputIsTerminal());
  installStopHandlers();
  const std::string version = std::string(DESIGNOPT_VERSION) + " " + kPlatform;
  const bool started = !resume         ? startSessionJournal(JournalStart::NewRun, version)
                       : setAside.empty() ? startSessionJournal(JournalStart::Resume, version)
                                          : resumeSetAsideJournal(setAside, version);
  if (!started) return 1;
  const int status = runDesignConsole();
  finishSessionJournal();
  return status;
}
