// The operating system's file calls behind the file seam, for Linux (POSIX) and Windows
// (the C run-time's descriptors and the Win32 calls under them).
#include "platform/os_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace designopt {

namespace {

// One hook for the whole process, set by setFileCallHookForTesting; while it is nullptr every call
// below goes straight to the operating system.
FileCallHook fileCallHook = nullptr;

// Passes a call through the seam: false, with errno set to the hook's error, when the
// test fails it.
bool pass(FileCall call, const std::string& file, long offset = 0,
          const std::string* bytes = nullptr) {
  if (fileCallHook == nullptr) return true;
  // The hook sees the call before the operating system is asked, so a call it fails leaves the
  // file untouched.
  const int error = fileCallHook(FileCallSeen{call, file, offset, bytes});
  if (error == 0) return true;
  errno = error;
  return false;
}

// Any stat failure, not only a missing file, counts as not existing here.
bool exists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

#if defined(_WIN32)
// The errno value nearest to the Windows error of the last failed call.
int errnoOfLastError() {
  // Read at once after the failed call, before another Win32 call replaces the last error; any
  // error not listed becomes EIO.
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_NOT_LOCKED:
    case ERROR_NOT_SUPPORTED:
      return ENOLCK;
    default:
      return EIO;
  }
}

int openFlags(OutputFile::Mode mode, bool create) {
  // _O_BINARY keeps the run-time from turning LF into CR LF, so the bytes on disk are exactly
  // those passed to write and size_ counts them; _O_NOINHERIT keeps the descriptor from the
  // launchers.
  const int common = _O_BINARY | _O_NOINHERIT;
  switch (mode) {
    case OutputFile::Mode::Append:
      return common | _O_WRONLY | _O_APPEND | _O_CREAT;
    case OutputFile::Mode::Replace:
      return common | _O_WRONLY | _O_CREAT | _O_TRUNC;
    case OutputFile::Mode::Journal:
      break;
  }
  // Journal: read and write, every write at the end; without `create` a missing file makes the
  // open fail instead of making an empty journal.
  return common | _O_RDWR | _O_APPEND | (create ? _O_CREAT : 0);
}

int openDescriptor(const std::string& name, int flags) {
  // _SH_DENYNO lets others read and write, but not rename or remove the file while it
  // is open: a renamed journal cannot let a second designopt in.
  return _sopen(name.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
}
long writeSome(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
long readSome(int fd, char* data, std::size_t size) {
  return _read(fd, data, static_cast<unsigned>(size));
}
long seekDescriptor(int fd, long offset, int whence) { return _lseek(fd, offset, whence); }
bool syncDescriptor(int fd) { return _commit(fd) == 0; }  // FlushFileBuffers
bool truncateDescriptor(int fd, long size) { return _chsize(fd, size) == 0; }
bool closeDescriptor(int fd) { return _close(fd) == 0; }
#else
int openFlags(OutputFile::Mode mode, bool create) {
  switch (mode) {
    case OutputFile::Mode::Append:
      return O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
    case OutputFile::Mode::Replace:
      return O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    case OutputFile::Mode::Journal:
      break;
  }
  // O_APPEND puts each write at the end even after readAll has moved the position to the start.
  return O_RDWR | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0);
}

// 0644 is narrowed further by the process's umask.
int openDescriptor(const std::string& name, int flags) { return open(name.c_str(), flags, 0644); }
long writeSome(int fd, const char* data, std::size_t size) { return write(fd, data, size); }
long readSome(int fd, char* data, std::size_t size) { return read(fd, data, size); }
long seekDescriptor(int fd, long offset, int whence) { return lseek(fd, offset, whence); }
bool syncDescriptor(int fd) { return fdatasync(fd) == 0; }
bool truncateDescriptor(int fd, long size) { return ftruncate(fd, size) == 0; }
bool closeDescriptor(int fd) { return close(fd) == 0; }
#endif

// A lock that the seam refused: held elsewhere when the hook says EWOULDBLOCK.
LockOutcome lockRefused() {
  // Called only after pass has failed, so errno holds the hook's value, not one from an earlier
  // call.
  return errno == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Failed;
}

}  // namespace

void setFileCallHookForTesting(FileCallHook hook) { fileCallHook = hook; }

// ---------------------------------------------------------------------------------
// OutputFile.

OutputFile::~OutputFile() {
  // An error of this close is lost; close() is the checked way.
  if (fd_ >= 0) closeDescriptor(fd_);
}

bool OutputFile::open(const std::string& name, Mode mode, bool create) {
  name_ = name;
  const bool existed = exists(name);
  // Examples: Append or Replace on a missing file, created; Journal on a missing file only when
  // `create`, otherwise the open fails and created_ stays false.
  created_ = !existed && (create || mode != Mode::Journal);
  const bool cut = mode == Mode::Replace && existed;
  // The hook's offset: 1 for a file the open makes, 2 for an existing file that Replace cuts to
  // nothing, 0 otherwise.
  if (!pass(FileCall::Open, name_, created_ ? 1 : cut ? 2 : 0)) return false;
  fd_ = openDescriptor(name, openFlags(mode, create));
  if (fd_ < 0) return false;
  // Replace truncates on open, so the size is 0 without asking; otherwise the end is found by
  // seeking, and a failed seek (-1) makes open report false.
  size_ = mode == Mode::Replace ? 0 : seekDescriptor(fd_, 0, SEEK_END);
  return size_ >= 0;
}

bool OutputFile::write(const std::string& bytes) {
  if (bytes.empty()) return true;
  // The offset is size_, where the appended bytes will land.
  if (!pass(FileCall::Write, name_, size_, &bytes)) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long written = writeSome(fd_, bytes.data() + done, bytes.size() - done);
    // A write cut short by a signal is tried again with the bytes still to go.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes no bytes is reported as a full disk, so callers always see errno set.
      if (written == 0) errno = ENOSPC;
      // size_ still counts the bytes that did land: 100 bytes asked, 60 written before a failure,
      // size_ grows by 60, matching the file.
      size_ += static_cast<long>(done);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  size_ += static_cast<long>(done);
  return true;
}

bool OutputFile::sync() {
  if (!pass(FileCall::Sync, name_)) return false;
  return syncDescriptor(fd_);
}

bool OutputFile::truncate(long size) {
  if (!pass(FileCall::Truncate, name_, size)) return false;
  // size_ changes only when the cut succeeded.
  if (!truncateDescriptor(fd_, size)) return false;
  size_ = size;
  return true;
}

bool OutputFile::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  // Cleared before anything can fail, so neither a second close nor the destructor closes the
  // descriptor again.
  fd_ = -1;
  if (!pass(FileCall::Close, name_)) {
    const int error = errno;
    // The real descriptor is closed even when the hook fails the call; the hook's errno is kept
    // across it.
    closeDescriptor(fd);
    errno = error;
    return false;
  }
  return closeDescriptor(fd);
}

bool OutputFile::readAll(std::string& bytes) {
  bytes.clear();
  // Starts from the start whatever the position; with the journal's append mode, later writes
  // still go to the end.
  if (seekDescriptor(fd_, 0, SEEK_SET) != 0) return false;
  char buffer[8192];
  for (;;) {
    const long got = readSome(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // A read of 0 bytes is the end of the file.
    if (got == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

#if defined(_WIN32)
LockOutcome OutputFile::lock() {
  if (!pass(FileCall::Lock, name_)) return lockRefused();
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  OVERLAPPED where{};
  where.Offset = 0;
  where.OffsetHigh = 0x7fffffff;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &where) != 0) {
    return LockOutcome::Locked;
  }
  // Another handle holds the lock; any other error is mapped to an errno.
  if (GetLastError() == ERROR_LOCK_VIOLATION) return LockOutcome::HeldElsewhere;
  errno = errnoOfLastError();
  return LockOutcome::Failed;
}
#else
LockOutcome OutputFile::lock() {
  if (!pass(FileCall::Lock, name_)) return lockRefused();
  // The flock belongs to the open file, so it is released when the descriptor is closed or the
  // process ends.
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return LockOutcome::Locked;
  return errno == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Failed;
}
#endif

// ---------------------------------------------------------------------------------
// Calls by file name.

#if defined(_WIN32)
bool syncFolder() { return pass(FileCall::SyncFolder, "."); }

bool syncFileNamed(const std::string& name) {
  if (!pass(FileCall::Sync, name)) return false;
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing file has nothing to flush and counts as done.
    if (error == ERROR_FILE_NOT_FOUND) return true;
    errno = errnoOfLastError();
    return false;
  }
  const bool flushed = FlushFileBuffers(handle) != 0;
  // errno is set before CloseHandle, which may replace the last error.
  if (!flushed) errno = errnoOfLastError();
  CloseHandle(handle);
  return flushed;
}

bool truncateFileNamed(const std::string& name, long size) {
  if (!pass(FileCall::Truncate, name, size)) return false;
  const int fd = _sopen(name.c_str(), _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  const bool done = _chsize(fd, size) == 0;
  // _close may change errno; the truncate's errno is what the caller sees.
  const int error = errno;
  _close(fd);
  errno = error;
  return done;
}

LockOutcome lockWorkingFolder() {
  // Only the hook can refuse it here; no folder lock is taken.
  if (!pass(FileCall::Lock, ".")) return lockRefused();
  return LockOutcome::Locked;
}

std::string currentFolder() {
  char buffer[4096];
  // A path longer than the buffer makes getcwd fail, giving ".".
  return _getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

std::FILE* openScratch() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0) return nullptr;
  // With 0 as the unique number, GetTempFileNameW creates the file; "w+" opens it again cut to
  // nothing.
  if (GetTempFileNameW(folder, L"dso", 0, path) == 0) return nullptr;
  return _wfopen(path, L"w+bD");  // removed when closed
}
#else
bool syncFolder() {
  if (!pass(FileCall::SyncFolder, ".")) return false;
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A file system that cannot sync a folder (EINVAL) keeps its entries by itself.
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  // close may change errno; the fsync's errno is what the caller sees.
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

bool syncFileNamed(const std::string& name) {
  if (!pass(FileCall::Sync, name)) return false;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file counts as success; any other open failure reports false with errno set.
  if (fd < 0) return errno == ENOENT;
  const bool synced = fdatasync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

bool truncateFileNamed(const std::string& name, long size) {
  if (!pass(FileCall::Truncate, name, size)) return false;
  return truncate(name.c_str(), size) == 0;
}

LockOutcome lockWorkingFolder() {
  if (!pass(FileCall::Lock, ".")) return lockRefused();
  // Held for the life of the process: the lock goes when the process ends.
  static int folder = -1;
  // Opened once and kept open, since closing it would drop the lock; a failed open is tried again
  // on the next call.
  if (folder < 0) folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return LockOutcome::Failed;
  // Taking the lock again on the same descriptor succeeds, so a second call also gives Locked.
  if (flock(folder, LOCK_EX | LOCK_NB) == 0) return LockOutcome::Locked;
  return errno == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Failed;
}

std::string currentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

std::FILE* openScratch() { return std::tmpfile(); }
#endif

bool removeFileNamed(const std::string& name) {
  if (!pass(FileCall::Remove, name)) return false;
  // A missing file is already what removal wants.
  return std::remove(name.c_str()) == 0 || errno == ENOENT;
}

bool renameFileNamed(const std::string& from, const std::string& to) {
  if (!pass(FileCall::Rename, from, 0, &to)) return false;
#if defined(_WIN32)
  if (MoveFileExA(from.c_str(), to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  errno = errnoOfLastError();
  return false;
#else
  // rename replaces an existing `to` in one step.
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool flushStream(std::FILE* stream, const std::string& name) {
  if (!pass(FileCall::Flush, name)) return false;
  return std::fflush(stream) == 0;
}

bool seekStream(std::FILE* stream, long offset, int whence, const std::string& name) {
  if (!pass(FileCall::Seek, name, offset)) return false;
  return std::fseek(stream, offset, whence) == 0;
}

std::string printedText(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  // The first vsnprintf uses up `arguments`, so the second needs its own copy.
  va_copy(again, arguments);
  // A null buffer of size 0 only measures: for "%d" with 42 the length is 2.
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size passed counts the terminating null, which lands on the string's own terminator; a
  // negative length gives an empty string.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

TextFileOutcome replaceTextFile(const std::string& name, const std::string& text) {
  OutputFile file;
  if (!file.open(name, OutputFile::Mode::Replace)) return TextFileOutcome::CannotCreate;
  // After a failed write, close is not called; the destructor closes the file unchecked.
  if (!file.write(textFileBytes(text)) || !file.close()) return TextFileOutcome::WriteFailed;
  return TextFileOutcome::Written;
}

long fileSize(const std::string& name) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return -1;
  long size = -1;
  // ftell's -1 on failure passes through as the result.
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fclose(file);
  return size;
}

bool readWholeFile(const std::string& name, std::string& bytes) {
  bytes.clear();
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[8192];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, got);
  }
  // fread returning 0 means either the end or an error; ferror tells which.
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  // fclose may overwrite errno, so an error is reported as EIO.
  if (!read) errno = EIO;
  return read;
}

bool readFileBytes(const std::string& name, long start, long length, std::string& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  // The buffer is sized to `length` first; a short read returns false with the tail still zero
  // bytes.
  bytes.assign(static_cast<std::size_t>(length), '\0');
  const bool read = std::fseek(file, start, SEEK_SET) == 0 &&
                    std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  return read;
}

std::string textFileBytes(const std::string& text) {
#if defined(_WIN32)
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    // Each LF gets a CR before it: "a\nb" becomes "a\r\nb", four bytes.
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  return bytes;
#else
  return text;
#endif
}

}  // namespace designopt
