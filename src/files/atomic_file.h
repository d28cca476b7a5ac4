// Files read without waiting, and replaced whole: a reader of the name finds the earlier file or
// the new one, never a part.
#pragma once

#include <cstddef>
#include <string>

namespace orvantis::files {

// The suffix of the temporary file, beside a file replaced whole, that is renamed into place.
constexpr const char* kPartialSuffix = ".partial";

// Writes bytes to path + kPartialSuffix, flushes it to disk, renames it to path and flushes the
// directory. Returns ""; on failure returns a message naming the file and the reason ("cannot
// create 'X.partial': ...", "cannot write 'X': ..."), and leaves whatever stood at path as it was
// and no partial file behind.
std::string replaceFile(const std::string& path, const std::string& bytes);

// Why the partial file beside path cannot be created because its name is longer than its
// directory allows ("cannot create 'X.partial': File name too long"), or "".
std::string partialNameRefusal(const std::string& path);

// A file opened for reading without waiting: a FIFO without a writer, or a device, opens at
// once, and what it is shows before anything is read. Closed when the object goes.
struct OpenFile {
  explicit OpenFile(const std::string& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd;                    // -1 when it could not be opened
  int err = 0;               // errno of the failed open or fstat
  bool regular = false;      // a regular file (directly or through a link)
  unsigned long long size = 0;  // its bytes when it was opened, if regular
};

// Appends to bytes what follows in fd until bytes holds count bytes or the file ends. Returns "";
// on failure a message naming the file at path and the reason ("cannot read 'X': ...").
std::string readUpTo(int fd, const std::string& path, std::size_t count, std::string& bytes);

// Removes the file at path when it is a regular file (not a link, a directory or a special
// file), as a run does with a file an earlier run of its title left.
void removeRegularFile(const std::string& path);

}  // namespace orvantis::files
