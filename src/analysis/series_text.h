// Series of doubles as text that reads back bit for bit, for the checkpoint of a run: a line per
// series, its name, its count and each value as the 16 hexadecimal digits of its bits.
#pragma once

#include <map>
#include <string>
#include <vector>

using NamedSeries = std::map<std::string, std::vector<double>>;

std::string seriesText(const NamedSeries& series);

// Before: text came from seriesText of some series. After: out holds them, bit for bit; returns
// true. Returns false, out unspecified, when text is no such text.
bool readSeriesText(const std::string& text, NamedSeries& out);
