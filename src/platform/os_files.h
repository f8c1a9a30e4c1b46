// The operating system's file calls for the files designopt must not lose or get
// wrong: the session journal and its lock, the run log, "input.dat", "outexcel.dat",
// and "ProIn.dat" as a launcher leaves it; for Linux and Windows alike.
//
// Every call that changes a file or makes it durable passes one seam first. A test can
// install a hook there that sees each call (the file, where the bytes go, the bytes)
// and can fail any of them with an errno value, as the operating system would on a
// full disk or an I/O error. Every call reports its failure (false, errno set), and the
// callers end the run on it (session_journal.h: endAtWriteFailure).
//
// Durability: OutputFile::sync makes a file's bytes durable (fdatasync on Linux,
// FlushFileBuffers on Windows); syncFolder makes the working folder's entries durable (a
// file created, removed or renamed there), which Linux needs apart from the file's own
// sync and NTFS does by itself.
#pragma once

#include <cstdio>
#include <string>

namespace designopt {

// ---------------------------------------------------------------------------------
// The seam.

enum class FileCall {
  Open,        // a file opened for writing; `offset` is 1 when the open created it,
               // 2 when it cut an existing file back to nothing (OutputFile::Replace)
  Write,       // `bytes` written at `offset`
  Truncate,    // the file cut back (or extended) to `offset` bytes
  Sync,        // the file's bytes made durable
  SyncFolder,  // the working folder's entries made durable (`file` is ".")
  Remove,      // the file removed
  Flush,       // a C stream's buffer written out (the run log's scratch copy)
  Seek,        // a C stream's position set or read (the run log's scratch copy)
  Close,       // the file closed
  Lock,        // the file's lock taken (`file` "." for the folder); a hook's EWOULDBLOCK
               // stands for another process holding it
  Rename,      // the file renamed to `*bytes`, replacing a file of that name
};

// One call as the seam passes it to a test's hook.
struct FileCallSeen {
  FileCall call;
  const std::string& file;             // the name designopt gives it, in the working folder
  long offset;                         // see FileCall
  const std::string* bytes = nullptr;  // Write: the bytes; Rename: the new name
};

// Returns 0 to let the call be made, or an errno value (ENOSPC, EIO) that the call then
// fails with, as if the operating system had.
using FileCallHook = int (*)(const FileCallSeen& call);
// nullptr: no hook (the default).
void setFileCallHookForTesting(FileCallHook hook);

// ---------------------------------------------------------------------------------
// A file designopt writes.

enum class LockOutcome {
  Locked,
  HeldElsewhere,  // another process holds it (another designopt)
  Failed,         // the lock could not be taken for another reason (errno says which)
};

// One open file, written through the seam. Closed unchecked when destroyed (a path
// that has already failed); close() checks.
class OutputFile {
 public:
  enum class Mode {
    Append,   // written at its end, created when missing (the run log)
    Replace,  // created, or cut back to nothing first ("input.dat", "outexcel.dat")
    Journal,  // read, and written at its end (the session journal)
  };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `name` in the working folder, not inherited by the commands designopt runs
  // (a launcher that outlives designopt must not hold the folder's lock or the run
  // log). `create`: create a missing file (Journal only; the other modes always do).
  // Sets created() when the open made the file. False, errno set, when it cannot.
  bool open(const std::string& name, Mode mode, bool create = true);
  bool isOpen() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  bool created() const { return created_; }
  // The file's size as this object has left it.
  long size() const { return size_; }

  // Writes all of `bytes` at the end; false when a write fails (a part may be written).
  bool write(const std::string& bytes);
  // Makes the bytes written so far durable.
  bool sync();
  // Cuts the file back to `size` bytes.
  bool truncate(long size);
  // Closes; false when the close reports an error of a write before it.
  bool close();

  // The whole file from its start (Journal mode); false when it cannot be read.
  bool readAll(std::string& bytes);
  // Takes the exclusive lock of the file without waiting: flock on Linux, LockFileEx on
  // one byte far beyond the end on Windows (so that the lock never stands in the way of
  // reading or writing the file). The lock goes with the process however it ends.
  LockOutcome lock();

 private:
  std::string name_;
  int fd_ = -1;
  long size_ = 0;
  bool created_ = false;
};

// ---------------------------------------------------------------------------------
// Calls by file name.

// Makes the working folder's entries durable. Always true on Windows.
bool syncFolder();
// Makes the bytes of a file that another program wrote durable ("ProIn.dat", left by
// Tallowin); a missing file is fine.
bool syncFileNamed(const std::string& name);
// Cuts a file back to `size` bytes.
bool truncateFileNamed(const std::string& name, long size);
// Removes a file; a missing file is fine.
bool removeFileNamed(const std::string& name);
// Renames a file that no one holds open, replacing `to` when there is one (at once on
// Linux; on Windows written through before it returns). Durable once the folder is
// synced.
bool renameFileNamed(const std::string& from, const std::string& to);

// Takes the exclusive lock of the working folder itself, which renaming the journal
// cannot slip past, for the life of the process (Linux: flock on the folder; Windows,
// where the journal's open handle forbids renaming it, Locked at once).
LockOutcome lockWorkingFolder();

// ---------------------------------------------------------------------------------
// The run log's scratch copy: a C stream, its calls through the seam under the name of
// the file it stands for.

// A scratch file for reading and writing, removed when it is closed; nullptr when none
// can be made.
std::FILE* openScratch();
bool flushStream(std::FILE* stream, const std::string& name);
bool seekStream(std::FILE* stream, long offset, int whence, const std::string& name);

// ---------------------------------------------------------------------------------
// Whole text files ("input.dat", "outexcel.dat").

// The text that printf would print for `format` and its arguments.
std::string printedText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

enum class TextFileOutcome {
  Written,
  CannotCreate,  // the file could not be opened for writing (errno says why)
  WriteFailed,   // it was opened, but a write or the close failed (errno says why)
};
// Writes `text` as the whole of the file `name`, with the line ends of text mode.
TextFileOutcome replaceTextFile(const std::string& name, const std::string& text);

// ---------------------------------------------------------------------------------
// Reading.

// The working folder's path, "." when it cannot be told.
std::string currentFolder();
// The size of a file, -1 when it cannot be opened.
long fileSize(const std::string& name);
// The whole of a file; false, errno set (ENOENT for a missing file), when it cannot be
// opened or read.
bool readWholeFile(const std::string& name, std::string& bytes);
// `length` bytes of a file from `start`; false when it cannot be read or is shorter.
bool readFileBytes(const std::string& name, long start, long length, std::string& bytes);

// The bytes of a text file as the C library's text mode writes them: on Windows each
// line end is CR LF on disk.
std::string textFileBytes(const std::string& text);

}  // namespace designopt
