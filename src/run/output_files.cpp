// Run driver: claiming, locking, emptying, closing and discarding the output files of a run.
#include "output_files.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

OutputFile outputFile(const char* name) {
  return {name, nullptr, 0, -1, false, false, false, 0, 0};
}

void noteWrite(OutputFile& file, int result) {
  if (result < 0 && file.err == 0) file.err = errno != 0 ? errno : EIO;
}

namespace {

// The process holding a flock on the file, from /proc/locks where the system has it; 0 when
// it does not say.
int lockHolder(const OutputFile& file) {
  FILE* locks = fopen("/proc/locks", "r");
  if (locks == nullptr) return 0;
  char entry[256];
  int holder = 0;
  while (holder == 0 && fgets(entry, sizeof entry, locks) != nullptr) {
    char kind[16];
    int pid;
    unsigned devMajor, devMinor;
    unsigned long ino;
    if (sscanf(entry, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &pid, &devMajor, &devMinor,
               &ino) == 5 &&
        strcmp(kind, "FLOCK") == 0 && ino == file.ino && devMajor == major(file.dev) &&
        devMinor == minor(file.dev) && pid > 0)
      holder = pid;
  }
  fclose(locks);
  return holder;
}

// Opens one output file for writing without changing it: it is created if it does not exist,
// and a regular file is locked, so that no two runs write the files of one title at once. The
// lock goes with the open file, so it ends when this process ends, however it ends.
bool claimOutput(OutputFile& file, const char* prefix) {
  struct stat st;
  file.linked = lstat(file.name, &st) == 0 && S_ISLNK(st.st_mode);
  file.fd = open(file.name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  file.created = file.fd >= 0;
  if (file.fd < 0 && errno == EEXIST)
    file.fd = open(file.name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (file.fd < 0 || fstat(file.fd, &st) != 0) {
    fprintf(stderr, "orvantis-md: cannot open '%s' for writing: %s\n", file.name,
            strerror(errno));
    return false;
  }
  file.regular = S_ISREG(st.st_mode);
  file.dev = st.st_dev;
  file.ino = st.st_ino;
  if (file.regular && flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
    int holder = errno == EWOULDBLOCK ? lockHolder(file) : 0;
    fprintf(stderr, "orvantis-md: another run is writing the files of the title '%s'", prefix);
    if (holder > 0) fprintf(stderr, " (process %d)", holder);
    fprintf(stderr, "; try again when it has ended, or choose another title\n");
    return false;
  }
  file.fp = fdopen(file.fd, "w");
  if (file.fp == nullptr) {
    fprintf(stderr, "orvantis-md: cannot open '%s' for writing: %s\n", file.name,
            strerror(errno));
    return false;
  }
  return true;
}

// Removes the file if it is still the regular file this run opened under that name.
void removeOwnFile(const OutputFile& file) {
  struct stat st;
  if (lstat(file.name, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.dev &&
      st.st_ino == file.ino)
    unlink(file.name);
}

// Gives up the first count files before any of them was written or emptied: the ones this run
// created are removed, the others stay exactly as they were.
void releaseOutputs(OutputFile* files, int count) {
  for (int f = 0; f < count; f++) {
    if (files[f].fd < 0) continue;
    if (files[f].created && !files[f].linked) removeOwnFile(files[f]);
    if (files[f].fp != nullptr)
      fclose(files[f].fp);
    else
      close(files[f].fd);
  }
}

}  // namespace

bool openOutputs(OutputFile* files, int count, const char* prefix) {
  for (int f = 0; f < count; f++) {
    if (files[f].name != nullptr && !claimOutput(files[f], prefix)) {
      releaseOutputs(files, f + 1);
      return false;
    }
  }
  for (int f = 0; f < count; f++)
    if (files[f].fd >= 0 && files[f].regular && ftruncate(files[f].fd, 0) != 0)
      files[f].err = errno;
  return true;
}

const char* discardOutput(OutputFile& file) {
  if (!file.regular) return nullptr;
  if (file.linked) {
    __fpurge(file.fp);  // what is still buffered must not be written after the emptying
    return ftruncate(file.fd, 0) == 0 ? "emptied" : nullptr;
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
  const char* done = file.err != 0 ? discardOutput(file) : nullptr;
  if (fclose(file.fp) != 0 && file.err == 0) {
    file.err = errno;
    if (file.regular && !file.linked) {
      removeOwnFile(file);
      done = "removed";
    }
  }
  file.fp = nullptr;
  if (file.err == 0) return true;
  fprintf(stderr, "orvantis-md: cannot write '%s': %s", file.name, strerror(file.err));
  if (done != nullptr) fprintf(stderr, "; the file has been %s", done);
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
