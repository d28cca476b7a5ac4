// Files read without waiting, and replaced whole through a partial file renamed into place.
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvantis::files {

namespace {

std::string failure(const std::string& what, const std::string& path, int err) {
  return "cannot " + what + " '" + path + "': " + strerror(err);
}

// Writes all of bytes to fd; returns 0 or the errno of the failed write.
int writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Flushes the directory that holds path to disk, so that a rename within it lasts. Returns 0 or
// the errno of the failure; a file system that cannot flush a directory (EINVAL) is no failure.
int syncDirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return err == EINVAL ? 0 : err;
}

}  // namespace

std::string replaceFile(const std::string& path, const std::string& bytes) {
  const std::string partial = path + kPartialSuffix;
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return failure("create", partial, errno);
  int err = writeAll(fd, bytes);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(partial.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(partial.c_str());
    return failure("write", path, err);
  }
  err = syncDirectoryOf(path);
  return err == 0 ? "" : failure("write", path, err);
}

std::string partialNameRefusal(const std::string& path) {
  const std::string partial = path + kPartialSuffix;
  const std::size_t slash = partial.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : partial.substr(0, slash + 1);
  const std::size_t name = partial.size() - (slash == std::string::npos ? 0 : slash + 1);
  long longest = pathconf(directory.c_str(), _PC_NAME_MAX);
  if (longest < 0 || name <= static_cast<std::size_t>(longest)) return "";
  return failure("create", partial, ENAMETOOLONG);
}

OpenFile::OpenFile(const std::string& path)
    : fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) {
    regular = S_ISREG(st.st_mode);
    if (regular) size = static_cast<unsigned long long>(st.st_size);
    return;
  }
  err = errno;
  if (fd >= 0) close(fd);
  fd = -1;
}

OpenFile::~OpenFile() {
  if (fd >= 0) close(fd);
}

std::string readUpTo(int fd, const std::string& path, std::size_t count, std::string& bytes) {
  char chunk[1 << 16];
  while (bytes.size() < count) {
    ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("read", path, errno);
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return "";
}

void removeRegularFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

}  // namespace orvantis::files
