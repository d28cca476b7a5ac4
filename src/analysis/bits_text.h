// Doubles kept in text exactly, as the 16 hexadecimal digits of their bits, and the counts
// beside them, for the states of the accumulators and series that a checkpoint carries.
#pragma once

#include <string>

// The 16 lowercase hexadecimal digits of the bits of x.
std::string hexBitsOf(double x);

// True, with x the double of those bits, when word is exactly 16 lowercase hexadecimal digits,
// as hexBitsOf writes them.
bool readHexBits(const std::string& word, double& x);

// True, with x its value, when word is a count of 1 to 18 decimal digits.
bool readCount(const std::string& word, unsigned long long& x);
