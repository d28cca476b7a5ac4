// The settings a sweep's points run with, remembered in the sweep's directory, so that a run of
// the sweep with other settings is refused rather than replacing the files of complete points.
#pragma once

#include <string>

#include "grid.h"

#include "sweep_files.h"

namespace orvantis::sweep {

// The file that remembers them, inside the sweep's directory, in the form of a grid file.

// The settings of grid as the lines of a grid file (steps, equilibrate, coupling_time, seed,
// replicas, until_error, boundary), each only when asked (the boundary only for the periodic
// box), after comment lines that say what they are.
std::string settingsText(const SweepGrid& grid);

// The settings in which asked differs from remembered, each as its option: "--steps 500 and no
// --equilibrate, not --steps 5 and --equilibrate 100"; "" when they are the same. Numbers are
// compared by value, so 0.5 and 0.50 are the same coupling time.
std::string settingsDifference(const SweepGrid& remembered, const SweepGrid& asked);

// Before: sweep names the sweep's directory, which need not exist.
// After: returns when the sweep may run with grid's settings: its settings file holds them;
// or it has no settings file, and every complete point of its results table (if any) is of
// a table without summaries, with the step count grid gives its gas and in grid's box (a
// table without the boundary column is of the walled box), while grid's points write no
// summaries either. Throws UsageError otherwise, naming the settings that differ and
// how to go on: give the remembered ones, or --restart.
void checkRememberedSettings(const std::string& sweep, const SweepGrid& grid);

// Writes grid's settings to the sweep's settings file when it has none, or when restart.
// Returns the line to tell the user, "" when there is none to tell: that the file now holds
// the settings, and, without restart, how many complete points of the results table they were
// found to agree with. Throws std::runtime_error when the file cannot be written.
std::string rememberSettings(const std::string& sweep, const SweepGrid& grid, bool restart);

}  // namespace orvantis::sweep
