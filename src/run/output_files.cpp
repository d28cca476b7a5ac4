// Run driver: claiming, locking, emptying, closing and discarding the output files of a run.
#include "output_files.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "checkpoint_file.h"
#include "file_locks.h"
#include "stop_signals.h"

using orvantis::files::continueFileCrc;
using orvantis::files::kContinuationRefused;
using orvantis::system::flockHolder;
using orvantis::system::stopSignal;

namespace orvantis::run {

OutputFile outputFile(const char* name) {
  return {name, nullptr, 0, -1, false, false, false, false, 0, 0, -1, false};
}

void noteWrite(OutputFile& file, int result) {
  if (result < 0 && file.err == 0) file.err = errno != 0 ? errno : EIO;
}

const OutputFile* firstFailedWrite(const OutputFile* files, int count) {
  for (int f = 0; f < count; f++)
    if (files[f].err != 0) return &files[f];
  return nullptr;
}

namespace {

constexpr int kReaderWaitMs = 20;  // between two tries to open a FIFO that has no reader yet

// Opens the file at name for writing with flags, without blocking: a FIFO that no process reads
// yet is tried again every kReaderWaitMs until a reader opens it or a stop signal comes, so that
// a stop always ends the wait. Returns the descriptor, in blocking mode, or -1 with errno set
// (EINTR when a stop signal ended the wait).
int openWithoutBlocking(const char* name, int flags) {
  for (;;) {
    int fd = open(name, flags | O_NONBLOCK, 0666);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    if (stopSignal() != 0) {
      errno = EINTR;
      return -1;
    }
    poll(nullptr, 0, kReaderWaitMs);
  }
}

// Opens the file for writing without changing it, creating it if it does not exist, and notes
// what it is. Says on standard error why it cannot, unless a stop signal ended the wait for a
// FIFO's reader.
bool openForWriting(OutputFile& file) {
  struct stat st;
  file.linked = lstat(file.name, &st) == 0 && S_ISLNK(st.st_mode);
  const int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
  file.fd = openWithoutBlocking(file.name, flags | O_EXCL);
  file.created = file.fd >= 0;
  if (file.fd < 0 && errno == EEXIST) file.fd = openWithoutBlocking(file.name, flags);
  if (file.fd < 0 && errno == EINTR && stopSignal() != 0) return false;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) {
    fprintf(stderr, "orvantis-md: cannot open '%s' for writing: %s\n", file.name,
            strerror(errno));
    return false;
  }
  file.regular = S_ISREG(st.st_mode);
  file.dev = st.st_dev;
  file.ino = st.st_ino;
  return true;
}

// Whether the file's name still leads to the file this run opened.
bool stillNamed(const OutputFile& file) {
  struct stat st;
  return stat(file.name, &st) == 0 && st.st_dev == file.dev && st.st_ino == file.ino;
}

// Says on standard error that another run holds the files of the title prefix: the process
// holder, or one the system does not name (0).
void refuseTakenTitle(const char* prefix, int holder) {
  fprintf(stderr, "orvantis-md: another run is writing the files of the title '%s'", prefix);
  if (holder > 0) fprintf(stderr, " (process %d)", holder);
  fprintf(stderr, "; try again when it has ended, or choose another title\n");
}

// Puts the stream over the open file. Says on standard error why it cannot.
bool openStream(OutputFile& file) {
  file.fp = fdopen(file.fd, "w");
  if (file.fp != nullptr) return true;
  fprintf(stderr, "orvantis-md: cannot open '%s' for writing: %s\n", file.name, strerror(errno));
  return false;
}

// How often a file is opened anew when another run removes it before this one has locked it.
constexpr int kClaimTries = 8;

// Opens one output file for writing without changing it, and locks a regular file, so that no
// two runs write the files of one title at once. The lock goes with the open file, so it ends
// when this process ends, however it ends. A run that cannot claim the files removes only
// those it created and locked, so the file locked here stays; but it may have removed its file
// after this run opened it and before the lock, so the file is opened anew unless its name
// still leads to it once it is locked.
bool claimOutput(OutputFile& file, const char* prefix) {
  for (int tries = 0; tries < kClaimTries; tries++) {
    if (!openForWriting(file)) return false;
    if (file.regular && flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      refuseTakenTitle(prefix, errno == EWOULDBLOCK ? flockHolder(file.dev, file.ino) : 0);
      return false;
    }
    file.locked = file.regular;
    if (!file.regular || stillNamed(file)) return openStream(file);
    close(file.fd);
    file.fd = -1;
    file.locked = false;
  }
  refuseTakenTitle(prefix, 0);
  return false;
}

// Removes the file if it is still the regular file this run opened under that name.
void removeOwnFile(const OutputFile& file) {
  struct stat st;
  if (lstat(file.name, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.dev &&
      st.st_ino == file.ino)
    unlink(file.name);
}

// Why the claimed file cannot be cut back to length bytes for a run that continues, or "": it
// must hold at least those bytes, and they must be those whose CRC-32 the checkpoint recorded.
std::string unfitToResume(const OutputFile& file, long long length, std::uint32_t crc) {
  struct stat st;
  const std::string name = "'" + std::string(file.name) + "'";
  if (file.created) return name + " is missing";
  if (!file.regular) return name + " is not a regular file";
  if (fstat(file.fd, &st) != 0) return name + ": " + strerror(errno);
  if (st.st_size < length)
    return name + " holds " + std::to_string(st.st_size) + " bytes, fewer than the " +
           std::to_string(length) + " it held at the checkpoint";
  std::uint32_t found = 0;
  std::string error = continueFileCrc(file.name, 0, length, found);
  if (!error.empty()) return error;
  if (found == crc) return "";
  return name + " is not the file the checkpoint recorded: its first " + std::to_string(length) +
         " bytes have changed since";
}

}  // namespace

bool claimOutputs(OutputFile* files, int count, const char* prefix) {
  for (int f = 0; f < count; f++) {
    if (files[f].name != nullptr && !claimOutput(files[f], prefix)) {
      releaseOutputs(files, f + 1);
      return false;
    }
  }
  return true;
}

// Each file is removed while this run still holds its lock, so that a run that locks it later
// finds its name gone.
void releaseOutputs(OutputFile* files, int count) {
  for (int f = 0; f < count; f++) {
    if (files[f].fd < 0) continue;
    if (files[f].created && files[f].locked && !files[f].linked) removeOwnFile(files[f]);
    if (files[f].fp != nullptr)
      fclose(files[f].fp);
    else
      close(files[f].fd);
    files[f].fp = nullptr;
    files[f].fd = -1;
  }
}

void emptyOutputs(OutputFile* files, int count) {
  for (int f = 0; f < count; f++)
    if (files[f].fd >= 0 && files[f].regular && ftruncate(files[f].fd, 0) != 0)
      files[f].err = errno;
}

std::string specialFileToResume(const OutputFile* files, int count, const long long* lengths) {
  for (int f = 0; f < count; f++) {
    struct stat st;
    if (files[f].name != nullptr && lengths[f] >= 0 && stat(files[f].name, &st) == 0 &&
        !S_ISREG(st.st_mode))
      return "'" + std::string(files[f].name) + "' is not a regular file";
  }
  return "";
}

bool resumeOutputs(OutputFile* files, int count, const char* prefix, const long long* lengths,
                   const std::uint32_t* crcs) {
  for (int f = 0; f < count; f++) {
    std::string why =
        files[f].fd < 0 || lengths[f] < 0 ? "" : unfitToResume(files[f], lengths[f], crcs[f]);
    if (why.empty()) continue;
    fprintf(stderr, "orvantis-md: %s '%s': %s\n", kContinuationRefused, prefix, why.c_str());
    releaseOutputs(files, count);
    return false;
  }
  for (int f = 0; f < count; f++) {
    off_t length = lengths[f] < 0 ? 0 : lengths[f];
    if (files[f].fd >= 0 && files[f].regular &&
        (ftruncate(files[f].fd, length) != 0 || fseeko(files[f].fp, length, SEEK_SET) != 0))
      files[f].err = errno;
    if (files[f].fd >= 0 && lengths[f] >= 0) files[f].kept = lengths[f];
  }
  return true;
}

std::string discardOutput(OutputFile& file) {
  if (!file.regular) return "";
  if (file.kept >= 0 || file.linked) {
    __fpurge(file.fp);  // what is still buffered must not be written after the cut
    const off_t length = file.kept >= 0 ? file.kept : 0;
    if (ftruncate(file.fd, length) != 0) return "";
    if (file.kept < 0) return "emptied";
    file.cutBack = true;
    return "cut back to its " + std::to_string(file.kept) + " bytes at the checkpoint";
  }
  removeOwnFile(file);
  return "removed";
}

namespace {

// Closes one file. When its writing or closing failed, names it on standard error with the
// reason, and discards it, so that no incomplete file is left looking finished.
bool closeOutput(OutputFile& file) {
  if (fflush(file.fp) != 0 && file.err == 0) file.err = errno;
  if (ferror(file.fp) && file.err == 0) file.err = EIO;
  std::string done = file.err != 0 ? discardOutput(file) : "";
  if (fclose(file.fp) != 0 && file.err == 0) {
    file.err = errno;
    if (file.regular && file.kept >= 0 && truncate(file.name, file.kept) == 0) {
      file.cutBack = true;
      done = "cut back to its " + std::to_string(file.kept) + " bytes at the checkpoint";
    } else if (file.regular && !file.linked && file.kept < 0) {
      removeOwnFile(file);
      done = "removed";
    }
  }
  file.fp = nullptr;
  if (file.err == 0) return true;
  fprintf(stderr, "orvantis-md: cannot write '%s': %s", file.name, strerror(file.err));
  if (!done.empty()) fprintf(stderr, "; the file has been %s", done.c_str());
  fputc('\n', stderr);
  return false;
}

}  // namespace

bool closeOutputs(OutputFile* files, int count) {
  bool ok = true;
  for (int f = 0; f < count; f++)
    if (files[f].fp != nullptr) ok = closeOutput(files[f]) && ok;
  return ok;
}

}  // namespace orvantis::run
