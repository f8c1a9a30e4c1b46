// The launchers' back end over Excel's automation interface (Windows only): late-bound
// calls by member name with locale 1033 (US English) on "Excel.Application", its
// workbook collection, the opened workbook and its sheet.
//
// Every step of the sequence has one deadline (busy_retry.h): a call that Excel refuses
// as busy is tried again, and the apartment's message filter (BusyExcelMessageFilter,
// registered by the launcher's entry while the sequence runs) waits for Excel's "retry
// later" and cancels a call that Excel has not answered, all by that deadline. Only a
// call's own result decides a retry: a call that ran and raised an error is never made
// again. Excel is started once: a refused creation is asked again of the same Excel.
//
// The cancel is not relied on (Wine ignores it, and a call cancelled on Windows would
// still leave a hung Excel running): the launcher knows the Excel process it started
// from the moment it is created (LaunchedExcel, through Application.Hwnd) and ends it
// once a step passes its deadline, so that a call Excel never answers returns, the box
// says which step did not answer, and nothing is left running. Tallowin's Excel, which
// quits once released, is also tied to Tallowin's life by a job object that ends it
// when Tallowin ends however it ends; Tallowin waits for it to end by itself first.
//
// Each interface pointer, variant and string lives in a small owner (ComRef, Variant,
// Bstr), so an exception (memory running out while an error text is built) cannot skip
// a release. Each member's identifier is looked up once per object.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ole2.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "launchers/busy_retry.h"
#include "launchers/launcher_sequence.h"

namespace designopt {

// Owns one reference to a COM interface and releases it when dropped.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = other.pointer_;
      other.pointer_ = nullptr;
    }
    return *this;
  }

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // Drops the reference held and hands out the place for a call to fill in.
  void** out() {
    reset();
    return reinterpret_cast<void**>(&pointer_);
  }
  // Takes over a reference that the caller owned.
  void adopt(Interface* pointer) {
    reset();
    pointer_ = pointer;
  }
  void reset() {
    Interface* pointer = pointer_;
    pointer_ = nullptr;
    if (pointer != nullptr) pointer->Release();
  }

 private:
  Interface* pointer_ = nullptr;
};

// A VARIANT that clears itself (releasing the string or object it holds).
class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  static Variant boolean(bool value);
  // Throws std::bad_alloc when the string cannot be allocated.
  static Variant text(const std::wstring& value);
  Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }

  VARIANT* get() { return &value_; }
  const VARIANT& value() const { return value_; }
  void clear() { VariantClear(&value_); }

 private:
  VARIANT value_;
};

// A BSTR that frees itself.
class Bstr {
 public:
  Bstr() = default;
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR* out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  std::wstring text() const { return text_ != nullptr ? std::wstring(text_) : std::wstring(); }

 private:
  BSTR text_ = nullptr;
};

// How a step ran out of its time, if it did.
enum class Overdue {
  no,          // the step failed in time, or succeeded
  unanswered,  // Excel refused the step's calls as busy, or left one unanswered, until the
               // deadline (which of the two is not told apart: the watch may end a busy
               // Excel while a refused call is under way)
  notEnded,    // the Excel let go did not end by itself by the deadline
};

// The failure of one step: what the launcher was doing, and the call's error number,
// the system's text for it and, when Excel raised the error, its source and
// description; for a step that ran out of its time, the time and whether the launcher
// ended the Excel it had started.
struct AutomationError {
  std::wstring step;  // "open the workbook \"C:\\...\\QUVA2002.xls\" read-only", ...
  HRESULT code;
  std::wstring text;
  std::wstring source;
  std::wstring description;
  Overdue overdue;
  std::uint32_t limitMilliseconds;  // the step's time limit in force
  bool excelEnded;                  // the launcher ended its Excel at the deadline
};

// The error number and the system's text for it, for the step named; busy or
// cancelled calls count as overdue.
AutomationError automationErrorOf(const std::wstring& step, HRESULT code,
                                  std::uint32_t limitMilliseconds = kStepTimeLimitMilliseconds);

// The error box's text: what the launcher could not do (and, when the step ran out of
// its time, "Excel was busy or did not answer for 60 s", or "did not end"), the error
// number (the code alone for an error the application defined, else the code as a
// signed number with its eight hexadecimal digits in brackets) and text, then the
// application's source and description when it gave them; for a step out of time, that
// the launcher ended its Excel (when it did) and the setting that gives a slow
// workbook more time.
std::wstring automationErrorMessage(const char* launcherName, const AutomationError& error);

// Shows an automation error in a message box titled with the launcher's name. The box
// comes to the front and stays above Excel: the launcher has no window of its own and
// Excel has just been in front, so a plain box could open behind it while designopt
// waits for the launcher, and the session would look hung.
void showAutomationError(const char* launcherName, const AutomationError& error);

// The waits' clock: the system's tick count and a plain sleep. While the launcher
// sleeps Excel gets on with what kept it busy. Usable from any thread.
class SystemRetryClock : public RetryClock {
 public:
  std::uint64_t nowMilliseconds() override { return GetTickCount64(); }
  void sleepMilliseconds(std::uint32_t milliseconds) override { Sleep(milliseconds); }
};

// Answers Excel's refusals of the launcher's calls for the whole apartment, by the
// deadline of the step being run: a call that Excel asks to have repeated later is
// repeated after a pause, and a call that Excel has not answered is cancelled once the
// deadline has passed. COM asks the filter about a waiting call when a message is
// posted to the thread (a timer's WM_TIMER does not wake COM's wait under Wine), so a
// heartbeat posts one at every pause while the filter is registered.
class BusyExcelMessageFilter : public IMessageFilter {
 public:
  explicit BusyExcelMessageFilter(const StepDeadline& deadline) : deadline_(deadline) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }   // lives on the entry's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD callType, HTASK caller, DWORD tickCount,
                                             LPINTERFACEINFO interfaceInfo) override;
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK callee, DWORD tickCount,
                                            DWORD rejectType) override;
  DWORD STDMETHODCALLTYPE MessagePending(HTASK callee, DWORD tickCount,
                                         DWORD pendingType) override;

 private:
  const StepDeadline& deadline_;
};

// Registers the filter on the calling thread's apartment for its lifetime, with the
// heartbeat that wakes the filter while a call waits; restores the previous filter
// after.
class MessageFilterRegistration {
 public:
  explicit MessageFilterRegistration(IMessageFilter* filter);
  ~MessageFilterRegistration();
  MessageFilterRegistration(const MessageFilterRegistration&) = delete;
  MessageFilterRegistration& operator=(const MessageFilterRegistration&) = delete;
  // The result of the registration; the launcher does not run without its filter.
  HRESULT status() const { return status_; }

 private:
  HRESULT status_;
  ComRef<IMessageFilter> previous_;
  HANDLE heartbeat_ = nullptr;  // a timer-queue timer posting to the registering thread
};

// A kernel handle that closes itself.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle;
  }
  // Gives the handle up without closing it.
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The Excel process that the launcher started, and the watch that ends it once the
// step being run passes its deadline: a thread that looks at the shared deadline every
// retry pause while the launcher's thread may be blocked in a call that Excel never
// answers. Ending the process makes that call return on every system. Dropping the
// holder stops the watch, then closes the job (which ends an Excel still tied to it)
// and the process handle.
class LaunchedExcel {
 public:
  explicit LaunchedExcel(const StepDeadline& deadline) : deadline_(deadline) {}
  ~LaunchedExcel();
  LaunchedExcel(const LaunchedExcel&) = delete;
  LaunchedExcel& operator=(const LaunchedExcel&) = delete;

  // Takes the process with this id as the launcher's Excel and starts the watch.
  // Returns the system's error, or S_OK.
  HRESULT watch(DWORD processId);
  // Puts the process in a job that ends it when the job's last handle closes, the
  // launcher's own at the latest; false when the system will not.
  bool tieToLauncher();
  // Ends the process now (at a deadline) unless it has ended already; true once it has
  // ended. Usable from the watch's thread and the launcher's alike.
  bool end();
  // Waits until the process has ended by itself, ending it once the deadline has
  // passed; true when it ended by itself or no process is known, false when the
  // launcher ended it (now or at an earlier deadline).
  bool waitForEnd();
  // Whether the launcher ended the process (at a deadline).
  bool endedAtDeadline() const { return endedAtDeadline_.load(); }

 private:
  static DWORD WINAPI watchDeadline(void* self);
  void stopWatch();

  const StepDeadline& deadline_;
  OwnedHandle process_;
  OwnedHandle job_;
  OwnedHandle stop_;         // an event that ends the watch
  OwnedHandle watchThread_;
  std::atomic<bool> endedAtDeadline_{false};
};

class ExcelBackEnd : public WorkbookBackEnd {
 public:
  explicit ExcelBackEnd(StepDeadline& deadline);

  // Starts Excel and learns its process from Application.Hwnd.
  bool startApplication() override;
  void tieApplicationToLauncher() override;
  bool setVisible(bool visible) override;
  bool openWorkbookReadOnly(const char* path) override;
  bool takeSheet(const char* name) override;
  bool runMacro(const char* name) override;
  bool closeWorkbookUnsaved() override;
  bool setUserControl(bool userControl) override;
  void releaseSheet() override;
  void releaseWorkbook() override;
  void releaseApplication() override;
  bool waitForApplicationEnd() override;

  // The error of the first step that failed.
  const AutomationError& failure() const { return failure_; }

 private:
  // One of Excel's objects with the identifiers of the members called on it, each
  // looked up once (with the names of the named arguments passed to it).
  struct ExcelObject {
    struct KnownMember {
      std::vector<std::wstring> names;  // the member, then its named arguments
      std::vector<DISPID> ids;
    };
    ComRef<IDispatch> dispatch;
    std::vector<KnownMember> known;
  };
  // One argument of a call: positional when `name` is null.
  struct Argument {
    const wchar_t* name;
    const Variant* value;
  };

  // Starts a step: its deadline, and its description for the error box.
  void startStep(std::wstring step);
  // Calls one member of `object`, retrying while Excel refuses it as busy. A property
  // set passes its value as the named argument DISPID_PROPERTYPUT. On failure keeps the
  // error (the first only) and returns false.
  bool call(ExcelObject& object, const wchar_t* member, WORD kind,
            std::initializer_list<Argument> arguments, Variant* result);
  bool lookUp(ExcelObject& object, const std::vector<std::wstring>& names,
              const std::vector<DISPID>*& ids);
  bool setBoolean(ExcelObject& object, const wchar_t* property, bool value);
  // Calls a member that returns an object and keeps it in `object`.
  bool getObject(ExcelObject& from, const wchar_t* member, WORD kind,
                 std::initializer_list<Argument> arguments, ExcelObject& object);
  bool fail(HRESULT code, const EXCEPINFO* exception = nullptr);
  void release(ExcelObject& object);
  // Asks the application for its main window and takes that window's process as the
  // Excel started.
  bool learnProcess();

  StepDeadline& deadline_;
  std::wstring step_;          // the step being run, for the error box
  std::wstring workbookPath_;  // as opened
  // Set once Excel did not answer within a step's time: later calls are not made and
  // the releases do not wait for it.
  bool unanswered_ = false;
  bool failed_ = false;
  AutomationError failure_;
  // Declared before the objects so that it outlives them: an Excel tied to the
  // launcher is ended only once every reference to it has been let go.
  LaunchedExcel excel_;
  ExcelObject application_;  // Excel.Application
  ExcelObject workbook_;     // the opened cost workbook
  ExcelObject sheet_;        // its sheet "ProData"
};

}  // namespace designopt
