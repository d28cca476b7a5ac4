// Text helpers that the sweep's units share: pieces, words, numbers and whole files.
#pragma once

#include <string>
#include <vector>

// The pieces of text between the separators, one more than there are separators.
std::vector<std::string> splitOn(const std::string& text, char separator);

// The text without the spaces, tabs and line ends at either end.
std::string trimmed(const std::string& text);

// The whitespace-separated words of a line.
std::vector<std::string> words(const std::string& line);

// True when the whole text is a decimal number in plain or exponent form, such as 40, -5, 0.5,
// 1e-05 or 3.5e4: no white space, no other byte, nor inf, nan or hexadecimal forms.
bool isDecimalNumber(const std::string& text);

// value written with a printf format that takes one double.
std::string formatted(const char* format, double value);

// Before: path names the file to read.
// After: true and text holds the file's bytes when it is a regular file that could be read;
// otherwise false and text is unchanged.
bool readWholeFile(const std::string& path, std::string& text);
