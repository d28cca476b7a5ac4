// Run driver: the summary of a complete run, its averages in the averages file and on the
// console, and, when asked for, the summary file with the statistics and their warnings.
#pragma once

#include <string>
#include <vector>

#include "output_files.h"
#include "run_setup.h"
#include "statistics.h"
#include "time_loop.h"

namespace orvantis::run {

// Before: the time loop of the run set up in setup is complete. The first of the averages that
// the averages file and the report give (and the percent error of PV/nT) that is not a finite
// number, named as a message names it; nullptr when all are finite.
const char* nonFiniteAverage(const RunSetup& setup, const LoopEnd& loop);

// Before: the time loop of the run set up in setup is complete.
// After: the averages file holds its header, its rule and the row of averages over the steps of
// the measured run; standard output names the three files and reports the averages; standard
// error warns when the total energy strayed beyond what the integrator holds.
void writeSummary(const RunSetup& setup, const LoopEnd& loop, OutputFile& averages);

// Before: the time loop of the run set up in setup is complete and ended in loop;
// wantsSummary(setup.settings); statistics are those of its measured run and warnings its
// runWarnings and its energy's (energyDriftWarning).
// After: the summary file holds the run's parameters, its statistics and the warnings. Returns
// false, with a message on standard error, when the summary file could not be written.
bool writeSummaryFile(const RunSetup& setup, const LoopEnd& loop, const RunStatistics& statistics,
                      const std::vector<std::string>& warnings);

// Before: wantsSummary(setup.settings), no file of the run is open yet. The summary is written
// at the end, through a temporary file beside it: a name too long for its directory stops the
// run before it starts. Returns false, with a message on standard error, when the temporary
// file's name is longer than its directory allows; true otherwise (a directory that is missing
// is reported when the run's files are opened).
bool summaryNameFits(const RunSetup& setup);

// Before: the run's files are open and emptied. After: a summary an earlier run of the title
// left (a regular file) is removed, since it no longer describes the files; so a run that ends
// early leaves no summary.
void removeEarlierSummary(const RunSetup& setup);

}  // namespace orvantis::run
