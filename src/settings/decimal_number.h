// The syntax of a number given on the command line: a decimal number and nothing else.
#pragma once

#include <string>

// Whether text is a decimal number: digits with an optional sign, decimal point and exponent,
// at least one digit before or after the point and at least one in the exponent, as 40, -5,
// +0.5, .5, 5., 3.5e4 or 3.5E-04 are, and as the regular expression
// [+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)? matches. Hexadecimal numbers, inf and nan,
// white space, units and an exponent without digits (40e, 40e+) are not.
bool isDecimalNumber(const std::string& text);
