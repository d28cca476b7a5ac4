// The stop signals of the sweep: SIGINT and SIGTERM caught into stopSignal.
#pragma once

#include <csignal>

// Set by the SIGINT and SIGTERM handlers of the sweep to the signal's number.
extern volatile sig_atomic_t stopSignal;

// After: SIGINT and SIGTERM set stopSignal instead of ending the process; SIGPIPE is ignored.
void catchStopSignals();
