// A stand-in for Excel's automation server, so that the launchers' Excel back end runs
// for real under Wine (scripts/excel-stand-in.sh). It is an out-of-process server (a
// LocalServer32 program) that registers itself as "Excel.Application" and serves the
// part of Excel's object model the launchers use, late bound through IDispatch:
//   Application  Visible, UserControl (get, put), Workbooks (get), Run(Macro), Hwnd
//   Workbooks    Open(Filename, UpdateLinks, ReadOnly, ...) with named arguments
//   Workbook     Sheets, Worksheets (get), Close(SaveChanges, Filename, RouteWorkbook)
//   Sheets       Item(Index) and its default member, Count
//   Worksheet    Name
// Only the two cost workbook paths open. "Main" prices "outexcel.dat" into "ProIn.dat"
// of the working directory with the fake cost of tests/wine/fake_cost.h (named by
// DESIGNOPT_FAKE_COST, "convex" when unset): under Wine the server inherits the
// launcher's working directory and environment.
//
// Every event goes as one line to the record file (EXCEL_STAND_IN_RECORD, default
// "excel-stand-in.txt" in the working directory), starting with the server's process
// id, so that a test can see the calls of each server process:
//   start | refuse <what> | create Application | lookup <object> <names>
//   call <object> <member> <get|put|method> lcid=<n> (<name>=<type> <value>, ...)
//   main ran | release <object> | end objects=<n> workbook=<state> UserControl=<value>
//   idle limit: ending with objects=<n> | stays for the designer workbook=<state>
//   opened workbook <read-only|read-write> | open waits: <path> is in use by another Excel
//   stay limit: ending
//
// Like Excel, each server process serves one creation (the class is withdrawn once a
// client has asked for an instance); once every object it made is released it ends,
// unless UserControl is True, when it stays (with its workbook open) for the designer,
// and a server whose creation was refused stays behind. A server also ends when no
// call has arrived for EXCEL_STAND_IN_IDLE_SECONDS (default 20): Wine keeps the
// references of a client that was killed, and such a server would otherwise run for
// ever. One that stays for the designer ends after EXCEL_STAND_IN_STAY_SECONDS
// (default 600), or when the test ends it (/end-all).
//
// Excel's file-in-use rule, across the server processes of one Wine prefix: a workbook
// opened read-write by one process is in use, and another process's read-write Open of
// it waits as Excel does on its "File in Use" question, which nobody answers here; a
// read-only Open always succeeds. The mark is a named mutex that lives as long as the
// workbook is open in the process that holds it.
//
// A fault script in EXCEL_STAND_IN_FAULTS, items separated by ';':
//   refuse-calls=N      the first N automation calls are refused (SERVERCALL_REJECTED)
//   refuse-invokes=N    the first N calls of a member are refused (not the name lookups)
//   refuse-seconds=T    automation calls are refused for T seconds from the first one
//   refuse-creations=N  the first N requests for an instance are refused
//   busy-from=NAME      once the member NAME has been looked up, every automation call
//                       is refused (SERVERCALL_REJECTED), as during a long recalculation
//   open-fails=TEXT     Workbooks.Open raises an exception with the description TEXT
//   no-sheet            the workbook has no sheet "ProData"
//   main-fails=TEXT     "Main" raises an exception with the description TEXT, unpriced
//   main-rejected       "Main" prices, then raises an exception whose code is
//                       RPC_E_CALL_REJECTED (an error of a call the macro made)
//   hang=MEMBER         the call of MEMBER never returns
//   hang=MEMBER@N       only in the N-th server process started in this working
//                       directory (counted in the record file)
//   slow-shutdown=T     once the last object is released, shuts down for T seconds
//                       before it ends (records "shutting down" first)
//
// Usage: ExcelStandIn.exe /regserver        registers the server in the Wine prefix
//        ExcelStandIn.exe -Embedding        as COM starts it
//        ExcelStandIn.exe /running          prints the process id of every stand-in
//                                           process still running, one a line
//        ExcelStandIn.exe /end-all          ends every other stand-in process, as a
//                                           designer closes the Excels left open
//        ExcelStandIn.exe /hold-open PATH   the designer's own Excel, holding the
//                                           workbook PATH open read-write until ended
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "../wine/fake_cost.h"

namespace {

// The stand-in's own class; the launchers find it through the ProgID.
const CLSID kStandInClass = {0x5c0e7a31, 0x2b9d, 0x4e61, {0x9a, 0x3f, 0x1d, 0x7e, 0x44, 0x0b, 0x6c, 0x21}};
const wchar_t* kClassKey = L"CLSID\\{5C0E7A31-2B9D-4E61-9A3F-1D7E440B6C21}";
const wchar_t* kClassText = L"{5C0E7A31-2B9D-4E61-9A3F-1D7E440B6C21}";

// Excel's error for a failed method of its object model, which carries the description.
const SCODE kExcelMethodError = static_cast<SCODE>(0x800A03ECu);

// ---------------------------------------------------------------------------------
// The record file.

std::string recordPath() {
  const char* path = std::getenv("EXCEL_STAND_IN_RECORD");
  return path != nullptr && path[0] != '\0' ? path : "excel-stand-in.txt";
}

void record(const char* format, ...) {
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::FILE* out = std::fopen(recordPath().c_str(), "ab");  // LF, as the tests read it
  if (out == nullptr) return;
  std::fprintf(out, "%lu %s\n", static_cast<unsigned long>(GetCurrentProcessId()), line);
  std::fclose(out);
}

std::string narrow(const wchar_t* text) {
  if (text == nullptr) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string result(static_cast<std::size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], length, nullptr, nullptr);
  return result;
}

std::wstring wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring result(static_cast<std::size_t>(length - 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], length);
  return result;
}

// A variant as "<type> <value>".
std::string describe(const VARIANT& value) {
  char text[64];
  switch (value.vt) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_BOOL: return std::string("VT_BOOL ") + (value.boolVal ? "True" : "False");
    case VT_BSTR: return "VT_BSTR \"" + narrow(value.bstrVal) + "\"";
    case VT_I4: std::snprintf(text, sizeof text, "VT_I4 %ld", static_cast<long>(value.lVal)); return text;
    case VT_I2: std::snprintf(text, sizeof text, "VT_I2 %d", value.iVal); return text;
    case VT_ERROR:
      std::snprintf(text, sizeof text, "VT_ERROR %08lx", static_cast<unsigned long>(value.scode));
      return text;
    default:
      std::snprintf(text, sizeof text, "VT_%u", static_cast<unsigned>(value.vt));
      return text;
  }
}

// ---------------------------------------------------------------------------------
// The fault script and the server's state.

struct Faults {
  int refuseCalls = 0;
  int refuseInvokes = 0;
  double refuseSeconds = 0.0;
  int refuseCreations = 0;
  bool openFails = false;
  std::string openFailure;
  bool noSheet = false;
  bool mainFails = false;
  std::string mainFailure;
  bool mainRejected = false;
  std::string busyFrom;
  std::string hangMember;
  int hangProcess = 0;  // the ordinal of the process that hangs; 0 for every one
  double slowShutdownSeconds = 0.0;
};

Faults readFaults() {
  Faults faults;
  const char* script = std::getenv("EXCEL_STAND_IN_FAULTS");
  std::string rest = script != nullptr ? script : "";
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string item = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    const std::size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
    if (key == "refuse-calls") faults.refuseCalls = std::atoi(value.c_str());
    else if (key == "refuse-invokes") faults.refuseInvokes = std::atoi(value.c_str());
    else if (key == "refuse-seconds") faults.refuseSeconds = std::atof(value.c_str());
    else if (key == "refuse-creations") faults.refuseCreations = std::atoi(value.c_str());
    else if (key == "open-fails") faults.openFails = true, faults.openFailure = value;
    else if (key == "no-sheet") faults.noSheet = true;
    else if (key == "main-fails") faults.mainFails = true, faults.mainFailure = value;
    else if (key == "main-rejected") faults.mainRejected = true;
    else if (key == "hang") {
      const std::size_t at = value.find('@');
      faults.hangMember = value.substr(0, at);
      if (at != std::string::npos) faults.hangProcess = std::atoi(value.c_str() + at + 1);
    }
    else if (key == "busy-from") faults.busyFrom = value;
    else if (key == "slow-shutdown") faults.slowShutdownSeconds = std::atof(value.c_str());
    else if (!key.empty()) record("unknown fault '%s'", item.c_str());
  }
  return faults;
}

Faults gFaults;
DWORD gMainThread = 0;
DWORD gClassCookie = 0;
bool gClassRegistered = false;
long gLiveObjects = 0;
bool gApplicationMade = false;
std::atomic<ULONGLONG> gLastActivity{0};
int gAutomationCalls = 0;      // calls that reached the refusal check
int gInvokes = 0;              // the calls of members among them
ULONGLONG gFirstCallTick = 0;  // of the first of them
bool gBusy = false;            // busy-from: refusing every call from now on
int gCreationRequests = 0;

int gProcessOrdinal = 0;        // this process among those started in the directory
HWND gMainWindow = nullptr;     // what Application.Hwnd names

// What Excel would show: the application's settings and the one workbook.
bool gVisible = false;
bool gUserControl = false;
std::string gWorkbookPath;
bool gWorkbookOpen = false;
HANDLE gInUseMark = nullptr;    // held while the workbook is open read-write
std::atomic<bool> gStaying{false};  // released with UserControl True: stays for the designer

void touch() { gLastActivity = GetTickCount64(); }

const char* workbookState() {
  if (gWorkbookPath.empty()) return "never-opened";
  return gWorkbookOpen ? "open" : "closed";
}

// Once every object it made has been released, the server ends, or stays for the
// designer when they have control of it.
void objectGone() {
  if (--gLiveObjects != 0 || !gApplicationMade) return;
  if (gUserControl) {
    record("stays for the designer workbook=%s", workbookState());
    gStaying = true;
    touch();
    return;
  }
  PostThreadMessageW(gMainThread, WM_QUIT, 0, 0);
}

// The name of the in-use mark of a workbook path (a kernel object's name has no
// backslashes).
std::wstring inUseMarkName(const std::string& path) {
  std::wstring name = L"ExcelStandIn.InUse." + wide(path);
  for (wchar_t& c : name) {
    if (c == L'\\') c = L'/';
  }
  return name;
}

// Marks the workbook as in use by this process; false when another process has it.
bool markInUse(const std::string& path) {
  HANDLE mark = CreateMutexW(nullptr, FALSE, inUseMarkName(path).c_str());
  if (mark == nullptr) return true;  // no mark possible: nothing to wait for
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mark);
    return false;
  }
  gInUseMark = mark;
  return true;
}

void unmarkInUse() {
  if (gInUseMark != nullptr) CloseHandle(gInUseMark);
  gInUseMark = nullptr;
}

// A refusal of a call by the fault script: like Excel, busy, before it runs.
bool refuseThisCall(bool invoke) {
  const ULONGLONG now = GetTickCount64();
  if (gAutomationCalls++ == 0) gFirstCallTick = now;
  if (gAutomationCalls <= gFaults.refuseCalls || gBusy) return true;
  if (invoke && ++gInvokes <= gFaults.refuseInvokes) return true;
  return gFaults.refuseSeconds > 0 &&
         static_cast<double>(now - gFirstCallTick) < gFaults.refuseSeconds * 1000.0;
}

void hangIfScripted(const char* member) {
  if (gFaults.hangMember != member) return;
  if (gFaults.hangProcess != 0 && gFaults.hangProcess != gProcessOrdinal) return;
  record("hang %s", member);
  for (;;) Sleep(1000);  // until the idle limit ends the server
}

// ---------------------------------------------------------------------------------
// The automation objects.

// A member of an object: its name, identifier and parameter names in order.
struct Member {
  const wchar_t* name;
  DISPID id;
  std::vector<const wchar_t*> parameters;
};

// One call's arguments by parameter position (named ones placed by their identifier,
// which is the parameter's position); missing ones are VT_EMPTY or VT_ERROR.
struct Arguments {
  std::vector<VARIANT> byPosition;
  const VARIANT* at(std::size_t position) const {
    if (position >= byPosition.size()) return nullptr;
    const VARIANT& value = byPosition[position];
    if (value.vt == VT_EMPTY) return nullptr;
    if (value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND) return nullptr;
    return &value;
  }
};

HRESULT raise(EXCEPINFO* exception, SCODE code, const std::string& description) {
  if (exception != nullptr) {
    std::memset(exception, 0, sizeof *exception);
    exception->bstrSource = SysAllocString(L"Microsoft Excel");
    exception->bstrDescription = SysAllocString(wide(description).c_str());
    exception->scode = code;
  }
  return DISP_E_EXCEPTION;
}

HRESULT returnObject(IDispatch* object, VARIANT* result) {
  if (result == nullptr) {
    object->Release();
    return S_OK;
  }
  VariantInit(result);
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
  return S_OK;
}

class Dispatch : public IDispatch {
 public:
  Dispatch(const char* name, std::vector<Member> members) : name_(name), members_(std::move(members)) {
    ++gLiveObjects;
  }
  virtual ~Dispatch() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      record("release %s", name_);
      delete this;
      objectGone();
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    touch();
    std::string text;
    for (UINT i = 0; i < count; ++i) text += (i ? " " : "") + narrow(names[i]);
    record("lookup %s %s", name_, text.c_str());
    const Member* member = find(names[0]);
    if (!gFaults.busyFrom.empty() && narrow(names[0]) == gFaults.busyFrom) gBusy = true;
    if (member == nullptr) {
      for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = member->id;
    HRESULT status = S_OK;
    for (UINT i = 1; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (std::size_t p = 0; p < member->parameters.size(); ++p) {
        if (_wcsicmp(member->parameters[p], names[i]) == 0) ids[i] = static_cast<DISPID>(p);
      }
      if (ids[i] == DISPID_UNKNOWN) status = DISP_E_UNKNOWNNAME;
    }
    return status;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID locale, WORD flags,
                                   DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                   UINT*) override {
    touch();
    const Member* member = find(id);
    const std::string memberName = member != nullptr ? narrow(member->name) : "?";
    if (member == nullptr) return DISP_E_MEMBERNOTFOUND;

    // The arguments by position, named ones where their identifier puts them.
    Arguments arguments;
    std::string shown;
    const UINT total = parameters != nullptr ? parameters->cArgs : 0;
    const UINT named = parameters != nullptr ? parameters->cNamedArgs : 0;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // rgvarg holds the named arguments first, then the positional ones last to first;
    // a named argument's identifier is its parameter's position.
    for (UINT i = 0; i < total; ++i) {
      const bool positional = i < total - named;
      const VARIANT& value = parameters->rgvarg[positional ? total - 1 - i : i - (total - named)];
      std::size_t position = i;
      std::string label;
      if (!positional) {
        const DISPID namedId = parameters->rgdispidNamedArgs[i - (total - named)];
        position = namedId == DISPID_PROPERTYPUT ? 0 : static_cast<std::size_t>(namedId);
        label = namedId == DISPID_PROPERTYPUT ? "(value)" : parameterName(*member, position) + ":";
      } else {
        label = put ? "(value)" : parameterName(*member, position);
      }
      if (!shown.empty()) shown += ", ";
      shown += label + "=" + describe(value);
      if (arguments.byPosition.size() <= position) arguments.byPosition.resize(position + 1);
      arguments.byPosition[position] = value;
    }
    record("call %s %s %s lcid=%lu (%s)", name_, memberName.c_str(), flagText(flags),
           static_cast<unsigned long>(locale), shown.c_str());
    hangIfScripted(memberName.c_str());
    if (result != nullptr) VariantInit(result);
    const HRESULT status = call(id, flags, arguments, result, exception);
    touch();
    return status;
  }

 protected:
  // One member's work; the arguments are those of the caller, not copies.
  virtual HRESULT call(DISPID id, WORD flags, const Arguments& arguments, VARIANT* result,
                       EXCEPINFO* exception) = 0;

 private:
  static const char* flagText(WORD flags) {
    if (flags & DISPATCH_PROPERTYPUT) return "put";
    if ((flags & DISPATCH_METHOD) && (flags & DISPATCH_PROPERTYGET)) return "method|get";
    if (flags & DISPATCH_METHOD) return "method";
    if (flags & DISPATCH_PROPERTYGET) return "get";
    return "?";
  }
  static std::string parameterName(const Member& member, std::size_t position) {
    return position < member.parameters.size() ? narrow(member.parameters[position]) : "?";
  }
  const Member* find(const wchar_t* name) const {
    for (const Member& member : members_) {
      if (_wcsicmp(member.name, name) == 0) return &member;
    }
    return nullptr;
  }
  const Member* find(DISPID id) const {
    for (const Member& member : members_) {
      if (member.id == id) return &member;
    }
    return nullptr;
  }

  const char* name_;
  std::vector<Member> members_;
  ULONG references_ = 1;
};

bool truthOf(const VARIANT* value, bool& truth) {
  if (value == nullptr) return false;
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(value), 0, VT_BOOL))) return false;
  truth = converted.boolVal != VARIANT_FALSE;
  return true;
}

bool textOf(const VARIANT* value, std::string& text) {
  if (value == nullptr || value->vt != VT_BSTR) return false;
  text = narrow(value->bstrVal);
  return true;
}

HRESULT returnCount(long count, VARIANT* result) {
  if (result != nullptr) {
    result->vt = VT_I4;
    result->lVal = count;
  }
  return S_OK;
}

HRESULT returnText(const std::wstring& text, VARIANT* result) {
  if (result != nullptr) {
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(text.c_str());
  }
  return S_OK;
}

HRESULT returnBoolean(bool truth, VARIANT* result) {
  if (result != nullptr) {
    result->vt = VT_BOOL;
    result->boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
  }
  return S_OK;
}

class Worksheet : public Dispatch {
 public:
  Worksheet() : Dispatch("Worksheet", {{L"Name", 1, {}}}) {}

 protected:
  HRESULT call(DISPID, WORD, const Arguments&, VARIANT* result, EXCEPINFO*) override {
    return returnText(L"ProData", result);
  }
};

class Sheets : public Dispatch {
 public:
  explicit Sheets(const char* name)
      : Dispatch(name, {{L"Item", DISPID_VALUE, {L"Index"}}, {L"Count", 1, {}}}) {}

 protected:
  HRESULT call(DISPID id, WORD, const Arguments& arguments, VARIANT* result, EXCEPINFO*) override {
    const bool hasSheet = !gFaults.noSheet;
    if (id == 1) return returnCount(hasSheet ? 1 : 0, result);
    std::string name;
    const VARIANT* index = arguments.at(0);
    bool found = false;
    if (textOf(index, name)) found = hasSheet && _stricmp(name.c_str(), "ProData") == 0;
    else if (index != nullptr && index->vt == VT_I4) found = hasSheet && index->lVal == 1;
    if (!found) return DISP_E_BADINDEX;  // what Excel answers for a sheet it lacks
    return returnObject(new Worksheet, result);
  }
};

class Workbook : public Dispatch {
 public:
  Workbook()
      : Dispatch("Workbook", {{L"Sheets", 1, {}},
                              {L"Worksheets", 2, {}},
                              {L"Close", 3, {L"SaveChanges", L"Filename", L"RouteWorkbook"}},
                              {L"Name", 4, {}}}) {}

 protected:
  HRESULT call(DISPID id, WORD, const Arguments& arguments, VARIANT* result,
               EXCEPINFO* exception) override {
    if (id == 1) return returnObject(new Sheets("Sheets"), result);
    if (id == 2) return returnObject(new Sheets("Worksheets"), result);
    if (id == 4) return returnText(wide(gWorkbookPath), result);
    if (!gWorkbookOpen) return raise(exception, kExcelMethodError, "The workbook is closed.");
    bool save = false;
    const bool saveGiven = truthOf(arguments.at(0), save);
    record("closed workbook %s", !saveGiven ? "save-not-said" : save ? "saved" : "unsaved");
    gWorkbookOpen = false;
    unmarkInUse();
    return S_OK;
  }
};

class Workbooks : public Dispatch {
 public:
  Workbooks()
      : Dispatch("Workbooks",
                 {{L"Open", 1,
                   {L"Filename", L"UpdateLinks", L"ReadOnly", L"Format", L"Password",
                    L"WriteResPassword", L"IgnoreReadOnlyRecommended", L"Origin", L"Delimiter",
                    L"Editable", L"Notify", L"Converter", L"AddToMru", L"Local", L"CorruptLoad"}},
                  {L"Count", 2, {}}}) {}

 protected:
  HRESULT call(DISPID id, WORD, const Arguments& arguments, VARIANT* result,
               EXCEPINFO* exception) override {
    if (id == 2) return returnCount(gWorkbookOpen ? 1 : 0, result);
    std::string path;
    if (!textOf(arguments.at(0), path)) return DISP_E_PARAMNOTFOUND;
    if (gFaults.openFails) return raise(exception, kExcelMethodError, gFaults.openFailure);
    if (path != "C:\\zrk\\quva source\\QUVA2002.xls" &&
        path != "C:\\zrk\\quva source\\QUVA2002_Old.xls") {
      return raise(exception, kExcelMethodError,
                   "'" + path + "' could not be found. Check the spelling of the file name.");
    }
    bool readOnly = false;
    truthOf(arguments.at(2), readOnly);
    if (!readOnly && !markInUse(path)) {
      // Excel asks whether to open a copy read-only or to be notified, and waits.
      record("open waits: %s is in use by another Excel", path.c_str());
      for (;;) Sleep(1000);  // until the launcher ends the server, or the idle limit
    }
    gWorkbookPath = path;
    gWorkbookOpen = true;
    record("opened workbook %s", readOnly ? "read-only" : "read-write");
    return returnObject(new Workbook, result);
  }
};

class Application : public Dispatch {
 public:
  Application()
      : Dispatch("Application", {{L"Visible", 1, {}},
                                 {L"UserControl", 2, {}},
                                 {L"Workbooks", 3, {}},
                                 {L"Run", 4, {L"Macro"}},
                                 {L"Name", 5, {}},
                                 {L"Hwnd", 6, {}}}) {}

 protected:
  HRESULT call(DISPID id, WORD flags, const Arguments& arguments, VARIANT* result,
               EXCEPINFO* exception) override {
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    switch (id) {
      case 1:
        if (put) return truthOf(arguments.at(0), gVisible) ? S_OK : DISP_E_TYPEMISMATCH;
        return returnBoolean(gVisible, result);
      case 2:
        if (put) return truthOf(arguments.at(0), gUserControl) ? S_OK : DISP_E_TYPEMISMATCH;
        return returnBoolean(gUserControl, result);
      case 3:
        return returnObject(new Workbooks, result);
      case 4:
        return run(arguments, exception);
      case 6:
        if (result != nullptr) {
          result->vt = VT_I4;
          result->lVal = static_cast<LONG>(reinterpret_cast<LONG_PTR>(gMainWindow));
        }
        return S_OK;
      default:
        return returnText(L"Microsoft Excel", result);
    }
  }

 private:
  HRESULT run(const Arguments& arguments, EXCEPINFO* exception) {
    std::string macro;
    if (!textOf(arguments.at(0), macro)) return DISP_E_PARAMNOTFOUND;
    if (macro != "Main" || !gWorkbookOpen) {
      return raise(exception, kExcelMethodError,
                   "Cannot run the macro '" + macro + "'. The macro may not be available in this "
                   "workbook or all macros may be disabled.");
    }
    if (gFaults.mainFails) {
      record("main ran, failing");
      return raise(exception, kExcelMethodError, gFaults.mainFailure);
    }
    const char* formula = std::getenv("DESIGNOPT_FAKE_COST");
    double cost = 0.0;
    if (!designopt_wine::writeFakeCost(formula != nullptr ? formula : "convex", &cost)) {
      record("main ran, no outexcel.dat priced");
      return raise(exception, kExcelMethodError, "Main could not price outexcel.dat.");
    }
    record("main ran, priced %.6f", cost);
    if (gFaults.mainRejected) {
      return raise(exception, RPC_E_CALL_REJECTED, "A call the macro made was rejected.");
    }
    return S_OK;
  }
};

// ---------------------------------------------------------------------------------
// The class object and the server's life.

class ApplicationFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the server
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    touch();
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Application* application = new Application;
    gApplicationMade = true;
    record("create Application");
    const HRESULT status = application->QueryInterface(iid, object);
    application->Release();
    return status;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Excel's way of being busy: the apartment's message filter refuses an incoming call
// before it runs, and the caller gets RPC_E_CALL_REJECTED.
class BusyFilter : public IMessageFilter {
 public:
  // The methods' places in their interfaces' tables.
  static constexpr WORD kCreateInstanceMethod = 3;
  static constexpr WORD kGetIDsOfNamesMethod = 5;
  static constexpr WORD kInvokeMethod = 6;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Refuses the creations and automation calls that the fault script refuses; the
  // system's own calls (reference counting, activation) always pass.
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO info) override {
    if (info == nullptr) return SERVERCALL_ISHANDLED;
    touch();
    if (IsEqualIID(info->iid, IID_IClassFactory) && info->wMethod == kCreateInstanceMethod) {
      // One creation per server, as Excel: the next client starts another server.
      if (gClassRegistered) {
        CoRevokeClassObject(gClassCookie);
        gClassRegistered = false;
      }
      if (++gCreationRequests > gFaults.refuseCreations) return SERVERCALL_ISHANDLED;
      record("refuse creation %d", gCreationRequests);
      return SERVERCALL_REJECTED;
    }
    if (!IsEqualIID(info->iid, IID_IDispatch)) return SERVERCALL_ISHANDLED;
    if (info->wMethod != kGetIDsOfNamesMethod && info->wMethod != kInvokeMethod) {
      return SERVERCALL_ISHANDLED;
    }
    if (!refuseThisCall(info->wMethod == kInvokeMethod)) return SERVERCALL_ISHANDLED;
    record("refuse %s %d", info->wMethod == kInvokeMethod ? "invoke" : "lookup", gAutomationCalls);
    return SERVERCALL_REJECTED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return 0xFFFFFFFF; }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }
};

ULONGLONG secondsSetting(const char* name, double fallback) {
  const char* setting = std::getenv(name);
  return static_cast<ULONGLONG>((setting != nullptr ? std::atof(setting) : fallback) * 1000.0);
}

DWORD WINAPI idleWatch(void*) {
  const ULONGLONG idleLimit = secondsSetting("EXCEL_STAND_IN_IDLE_SECONDS", 20.0);
  const ULONGLONG stayLimit = secondsSetting("EXCEL_STAND_IN_STAY_SECONDS", 600.0);
  for (;;) {
    Sleep(200);
    const ULONGLONG idle = GetTickCount64() - gLastActivity.load();
    if (gStaying.load()) {
      if (idle < stayLimit) continue;
      record("stay limit: ending");
      ExitProcess(0);
    }
    if (idle < idleLimit) continue;
    record("idle limit: ending with objects=%ld workbook=%s UserControl=%s", gLiveObjects,
           workbookState(), gUserControl ? "True" : "False");
    ExitProcess(2);
  }
}

// The other stand-in processes of the Wine prefix.
std::vector<DWORD> otherStandIns() {
  std::vector<DWORD> found;
  wchar_t ownPath[MAX_PATH];
  GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
  const wchar_t* ownName = std::wcsrchr(ownPath, L'\\');
  ownName = ownName != nullptr ? ownName + 1 : ownPath;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, ownName) == 0 && entry.th32ProcessID != GetCurrentProcessId()) {
      found.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return found;
}

int listRunning() {
  for (const DWORD id : otherStandIns()) std::printf("%lu\n", static_cast<unsigned long>(id));
  return 0;
}

int endAll() {
  for (const DWORD id : otherStandIns()) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) continue;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  return 0;
}

// The designer's own Excel with the workbook open read-write, until it is ended.
int holdOpen(const std::string& path) {
  record("designer holds %s open read-write", path.c_str());
  if (!markInUse(path)) return 1;
  Sleep(static_cast<DWORD>(secondsSetting("EXCEL_STAND_IN_STAY_SECONDS", 600.0)));
  return 0;
}

bool setKey(const std::wstring& key, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG status =
      RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

int registerServer() {
  wchar_t path[MAX_PATH];
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return 1;
  const std::wstring classKey = kClassKey;
  const bool ok = setKey(L"Excel.Application", L"Excel automation stand-in") &&
                  setKey(L"Excel.Application\\CLSID", kClassText) &&
                  setKey(classKey, L"Excel automation stand-in") &&
                  setKey(classKey + L"\\LocalServer32", std::wstring(L"\"") + path + L"\"") &&
                  setKey(classKey + L"\\ProgID", L"Excel.Application");
  return ok ? 0 : 1;
}

// The number of server processes started in this directory so far, this one included.
int countStarts() {
  std::FILE* in = std::fopen(recordPath().c_str(), "rb");
  if (in == nullptr) return 0;
  int starts = 0;
  char line[2048];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    const std::size_t length = std::strlen(line);
    if (length >= 7 && std::strcmp(line + length - 7, " start\n") == 0) ++starts;
  }
  std::fclose(in);
  return starts;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  if (std::strstr(commandLine, "regserver") != nullptr) return registerServer();
  if (std::strstr(commandLine, "/running") != nullptr) return listRunning();
  if (std::strstr(commandLine, "/end-all") != nullptr) return endAll();
  if (const char* hold = std::strstr(commandLine, "/hold-open ")) {
    // The path as given, without the quotes that a path with a blank comes in.
    std::string path = hold + std::strlen("/hold-open ");
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
      path = path.substr(1, path.size() - 2);
    }
    return holdOpen(path);
  }

  gFaults = readFaults();
  gMainThread = GetCurrentThreadId();
  touch();
  record("start");
  gProcessOrdinal = countStarts();
  // Excel's main window, which Application.Hwnd names; never shown.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"XLMAIN";
  RegisterClassW(&windowClass);
  gMainWindow = CreateWindowW(L"XLMAIN", L"Microsoft Excel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, instance, nullptr);
  if (FAILED(CoInitialize(nullptr))) return 1;
  // The thread's message queue exists before the class is offered.
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  static BusyFilter filter;
  CoRegisterMessageFilter(&filter, nullptr);
  static ApplicationFactory factory;
  if (FAILED(CoRegisterClassObject(kStandInClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE,
                                   &gClassCookie))) {
    record("cannot offer the class");
    return 1;
  }
  gClassRegistered = true;
  CreateThread(nullptr, 0, idleWatch, nullptr, 0, nullptr);

  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (gClassRegistered) CoRevokeClassObject(gClassCookie);
  if (gFaults.slowShutdownSeconds > 0.0) {
    record("shutting down");
    touch();
    Sleep(static_cast<DWORD>(gFaults.slowShutdownSeconds * 1000.0));
  }
  record("end objects=%ld workbook=%s UserControl=%s", gLiveObjects, workbookState(),
         gUserControl ? "True" : "False");
  // The process ends here without CoUninitialize: under Wine it can wait, after a call
  // that failed, for something of the client's that never comes (seen once in CI: "end"
  // recorded, then the idle limit), and the end of the process releases what COM holds.
  return 0;
}
