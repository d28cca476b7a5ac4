// Files read whole, and replaced whole: a reader of the name finds the earlier file or the new
// one, never a part.
#pragma once

#include <string>

// The suffix of the temporary file, beside a file replaced whole, that is renamed into place.
constexpr const char* kPartialSuffix = ".partial";

// Writes bytes to path + kPartialSuffix, flushes it to disk, renames it to path and flushes the
// directory. Returns ""; on failure returns a message naming the file and the reason ("cannot
// create 'X.partial': ...", "cannot write 'X': ..."), and leaves whatever stood at path as it was
// and no partial file behind.
std::string replaceFile(const std::string& path, const std::string& bytes);

// Reads all of the file at path into bytes. Returns ""; on failure a message naming the file and
// the reason ("cannot read 'X': ...").
std::string readWholeFile(const std::string& path, std::string& bytes);
