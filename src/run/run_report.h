// Run driver: what a complete run says on standard error once its files are written: the
// warnings about its numbers, and, in a run that reports errors, each mean with its error.
#pragma once

#include <string>
#include <vector>

#include "statistics.h"

namespace orvantis::run {

// The mean and its standard error as "MEAN +- ERROR": the error rounded to two significant
// digits and the mean to the same decimal place; the mean alone, as %g writes it, when the
// error is not a finite number above 0.
std::string meanWithError(double mean, double error);

// After: each warning is a line "orvantis-md: warning: WARNING" on standard error.
void reportWarnings(const std::vector<std::string>& warnings);

// After: standard error holds the means of the measured run of the statistics, each with its
// standard error and unit, the temperature, pressure, PV/nT and Z, one a line under a line
// that names the steps they rest on; an error that is not sound says so beside it.
void reportMeans(const RunStatistics& statistics);

}  // namespace orvantis::run
