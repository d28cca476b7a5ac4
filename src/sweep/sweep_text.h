// Text helpers that the sweep's units share: pieces, words, numbers and whole files.
#pragma once

#include <string>
#include <vector>

#include "decimal_number.h"

namespace orvantis::sweep {

// The pieces of text between the separators, one more than there are separators.
std::vector<std::string> splitOn(const std::string& text, char separator);

// The text without the spaces, tabs and line ends at either end.
std::string trimmed(const std::string& text);

// The whitespace-separated words of a line.
std::vector<std::string> words(const std::string& line);

// The text with each byte that is not printable ASCII (a control character, DEL, or any byte
// of 0x80 and above) written as \xHH, so that a message can show any bytes safely.
std::string escapedText(const std::string& text);

// value written with a printf format that takes one double.
std::string formatted(const char* format, double value);

// Before: path names the file to read.
// After: true and text holds the file's bytes when it is a regular file that could be read;
// otherwise false and text is unchanged.
bool readRegularFile(const std::string& path, std::string& text);

}  // namespace orvantis::sweep
