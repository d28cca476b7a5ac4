// Run driver: the summary of a complete run, its averages in the averages file and on the
// console.
#pragma once

#include "output_files.h"
#include "run_setup.h"
#include "time_loop.h"

// Before: the time loop of the run set up in setup is complete, with the sums sums.
// After: the averages file holds its header, its rule and the row of averages; standard output
// names the three files and reports the averages.
void writeSummary(const RunSetup& setup, RunSums sums, OutputFile& averages);
