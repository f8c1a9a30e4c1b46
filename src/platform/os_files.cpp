// The operating system's file calls of the session journal and the run log, for Linux
// (POSIX) and Windows (the C run-time's descriptors and the Win32 calls under them).
#include "platform/os_files.h"

#include <cerrno>

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace designopt {

namespace {

#if defined(_WIN32)
long writeSome(int fd, const char* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
long readSome(int fd, char* data, std::size_t size) {
  return _read(fd, data, static_cast<unsigned>(size));
}
bool rewindDescriptor(int fd) { return _lseek(fd, 0, SEEK_SET) == 0; }
#else
long writeSome(int fd, const char* data, std::size_t size) { return write(fd, data, size); }
long readSome(int fd, char* data, std::size_t size) { return read(fd, data, size); }
bool rewindDescriptor(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }
#endif

}  // namespace

#if defined(_WIN32)
int openJournalFile(const char* name, bool create) {
  int flags = _O_RDWR | _O_APPEND | _O_BINARY | _O_NOINHERIT;
  if (create) flags |= _O_CREAT;
  return _sopen(name, flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
}

bool lockFile(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED where{};
  where.Offset = 0;
  where.OffsetHigh = 0x7fffffff;
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &where) != 0;
}

bool truncateDescriptor(int fd, long size) { return _chsize(fd, size) == 0; }
void closeDescriptor(int fd) { _close(fd); }

std::string currentFolder() {
  char buffer[4096];
  return _getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

bool truncateFile(const std::string& name, long size) {
  const int fd = _sopen(name.c_str(), _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  const bool done = _chsize(fd, size) == 0;
  _close(fd);
  return done;
}

std::FILE* openScratch() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0) return nullptr;
  if (GetTempFileNameW(folder, L"dso", 0, path) == 0) return nullptr;
  return _wfopen(path, L"w+bD");  // removed when closed
}
#else
int openJournalFile(const char* name, bool create) {
  int flags = O_RDWR | O_APPEND | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  return open(name, flags, 0644);
}

bool lockFile(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool truncateDescriptor(int fd, long size) { return ftruncate(fd, size) == 0; }
void closeDescriptor(int fd) { close(fd); }

std::string currentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
}

bool truncateFile(const std::string& name, long size) {
  return truncate(name.c_str(), size) == 0;
}

std::FILE* openScratch() { return std::tmpfile(); }
#endif

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long written = writeSome(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool readAll(int fd, std::string& bytes) {
  bytes.clear();
  if (!rewindDescriptor(fd)) return false;
  char buffer[8192];
  for (;;) {
    const long got = readSome(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

long fileSize(const std::string& name) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return -1;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size;
}

}  // namespace designopt
