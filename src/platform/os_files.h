// The operating system's file calls that the session journal and the run log make: the
// journal's descriptor and its lock, whole writes and reads, truncation, file sizes
// and the scratch file, for Linux and Windows alike.
#pragma once

#include <cstdio>
#include <string>

namespace designopt {

// Opens `name` for reading and appending (created when `create`), not inherited by
// the commands designopt runs: a launcher that outlives designopt must not keep the
// folder locked. Returns -1 with errno set when it cannot.
int openJournalFile(const char* name, bool create);

// Takes the exclusive lock of the file without waiting: flock on Linux, LockFileEx on
// one byte far beyond the end on Windows (so that the lock never stands in the way of
// reading or writing the file itself). The lock goes with the process however it
// ends. Returns false when another process holds it, or it cannot be taken.
bool lockFile(int fd);

// Writes all of `bytes`, going on after an interrupted write; false when a write fails.
bool writeAll(int fd, const std::string& bytes);
// The whole file from its start; false when it cannot be read.
bool readAll(int fd, std::string& bytes);
// Cuts the file back to `size` bytes.
bool truncateDescriptor(int fd, long size);
void closeDescriptor(int fd);

// The working folder's path, "." when it cannot be told.
std::string currentFolder();

// The size of a file, -1 when it cannot be opened.
long fileSize(const std::string& name);
// Cuts a file back to `size` bytes.
bool truncateFile(const std::string& name, long size);

// A scratch file for reading and writing, removed when it is closed; nullptr when none
// can be made.
std::FILE* openScratch();

}  // namespace designopt
