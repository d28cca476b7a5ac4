// The text of a checkpoint's accumulators that hold many blocking accumulators: one head line
// that says what the accumulator was made for, then the states of its parts, each after a line
// with its length in bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The head line "WORDS SAMPLES\n", then the states joined.
std::string joinedState(const std::string& words, long long samples,
                        const std::vector<std::string>& states);

// Before: text came from joinedState, or is any other text. Returns true, with the sample count
// and exactly count states, when its head line is words followed by a count and the rest is a
// join of count states; false otherwise.
bool splitState(const std::string& text, const std::string& words, size_t count,
                long long& samples, std::vector<std::string>& states);
