// The launchers' load sequence over a recording back end: the calls each launcher
// makes, in order, and how the application is left and what is released when any step
// fails.
#include "launchers/launcher_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace designopt {
namespace {

// Records every call as one line and fails the call whose line starts with `failing`.
class RecordingBackEnd : public WorkbookBackEnd {
 public:
  explicit RecordingBackEnd(std::string failing = std::string()) : failing_(std::move(failing)) {}

  bool startApplication() override { return step("start application"); }
  void tieApplicationToLauncher() override { calls.push_back("tie application"); }
  bool setVisible(bool visible) override { return step(std::string("Visible ") + text(visible)); }
  bool openWorkbookReadOnly(const char* path) override {
    return step(std::string("open ") + path + " read-only");
  }
  bool takeSheet(const char* name) override { return step(std::string("sheet ") + name); }
  bool runMacro(const char* name) override { return step(std::string("run ") + name); }
  bool closeWorkbookUnsaved() override { return step("close unsaved"); }
  bool setUserControl(bool userControl) override {
    return step(std::string("UserControl ") + text(userControl));
  }
  void releaseSheet() override { calls.push_back("release sheet"); }
  void releaseWorkbook() override { calls.push_back("release workbook"); }
  void releaseApplication() override { calls.push_back("release application"); }
  bool waitForApplicationEnd() override { return step("wait for the end"); }

  std::vector<std::string> calls;

 private:
  static const char* text(bool value) { return value ? "True" : "False"; }
  bool step(const std::string& call) {
    calls.push_back(call);
    return failing_.empty() || call.rfind(failing_, 0) != 0;
  }
  std::string failing_;
};

const std::string kOpenCurrent = std::string("open ") + kCurrentWorkbookPath + " read-only";
const std::string kOpenEarlier = std::string("open ") + kEarlierWorkbookPath + " read-only";

// Every launcher opens its workbook read-only; Tallowin alone ties its Excel to its own
// life, closes the workbook and waits for the Excel it let go to end.
TEST(LauncherSequence, EachLauncherRunsItsStepsInOrderAndReleasesSheetWorkbookApplication) {
  const struct {
    const char* launcher;
    std::vector<std::string> calls;
  } cases[] = {
      {"Prevada",
       {"start application", "Visible True", kOpenEarlier, "sheet ProData", "run Main",
        "UserControl True", "release sheet", "release workbook", "release application"}},
      {"Quorvel",
       {"start application", "Visible True", kOpenCurrent, "sheet ProData", "run Main",
        "UserControl True", "release sheet", "release workbook", "release application"}},
      {"Tallowin",
       {"start application", "tie application", "Visible True", kOpenCurrent, "sheet ProData",
        "run Main", "close unsaved", "UserControl False", "release sheet", "release workbook",
        "release application", "wait for the end"}},
  };
  for (const auto& c : cases) {
    const LauncherSettings* launcher = findLauncher(c.launcher);
    ASSERT_NE(launcher, nullptr) << c.launcher;
    RecordingBackEnd backEnd;
    EXPECT_TRUE(runLauncherSequence(*launcher, backEnd)) << c.launcher;
    EXPECT_EQ(backEnd.calls, c.calls) << c.launcher;
  }
  EXPECT_EQ(findLauncher("Excel"), nullptr);
}

// A failing step skips the later ones, except that the application is left as on
// success: Tallowin closes its workbook unsaved on every path once it is open, every
// launcher sets UserControl once the application has started, and Tallowin waits for
// the Excel it let go to end. The references obtained so far are released, sheet
// before workbook before application, and nothing else.
TEST(LauncherSequence, AFailingStepLeavesTheApplicationAsOnSuccessAndReleasesWhatWasObtained) {
  const std::vector<std::string> kTallowinSteps = {
      "start application", "tie application", "Visible True",      kOpenCurrent,
      "sheet ProData",     "run Main",        "close unsaved",     "UserControl False",
      "release sheet",     "release workbook", "release application", "wait for the end"};
  const std::vector<std::string> kAllReleased = {"release sheet", "release workbook",
                                                 "release application"};
  const struct {
    const char* launcher;
    const char* failing;
    std::size_t stepsMade;  // the failing step included
    std::vector<std::string> after;  // what follows the failing step
  } cases[] = {
      // Nothing was started: nothing to release or wait for.
      {"Tallowin", "start application", 1, {}},
      {"Tallowin", "Visible", 3, {"UserControl False", "release application", "wait for the end"}},
      {"Tallowin", "open", 4, {"UserControl False", "release application", "wait for the end"}},
      {"Tallowin", "sheet", 5,
       {"close unsaved", "UserControl False", "release workbook", "release application",
        "wait for the end"}},
      {"Tallowin", "run", 6,
       {"close unsaved", "UserControl False", "release sheet", "release workbook",
        "release application", "wait for the end"}},
      // A close that failed is not tried again.
      {"Tallowin", "close", 7,
       {"UserControl False", "release sheet", "release workbook", "release application",
        "wait for the end"}},
      {"Tallowin", "UserControl", 8,
       {"release sheet", "release workbook", "release application", "wait for the end"}},
      // Everything else succeeded, yet the Excel let go did not end in time.
      {"Tallowin", "wait", 12, {}},
      {"Quorvel", "run", 5, {"UserControl True", "release sheet", "release workbook",
                             "release application"}},
      {"Prevada", "open", 3, {"UserControl True", "release application"}},
      {"Prevada", "UserControl", 6, kAllReleased},
  };
  for (const auto& c : cases) {
    RecordingBackEnd backEnd(c.failing);
    EXPECT_FALSE(runLauncherSequence(*findLauncher(c.launcher), backEnd)) << c.failing;

    RecordingBackEnd unfailing;
    runLauncherSequence(*findLauncher(c.launcher), unfailing);
    std::vector<std::string> expected(unfailing.calls.begin(),
                                      unfailing.calls.begin() + static_cast<long>(c.stepsMade));
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(backEnd.calls, expected) << c.launcher << " failing at " << c.failing;
  }
  // The table covers every step of the launcher that makes the most.
  RecordingBackEnd tallowin;
  runLauncherSequence(*findLauncher("Tallowin"), tallowin);
  EXPECT_EQ(tallowin.calls, kTallowinSteps);
}

}  // namespace
}  // namespace designopt
