// Stop signals: SIGINT and SIGTERM ask a program to stop at its next safe point.
#pragma once

// What a stop signal does that comes after the first one.
enum class SecondStop {
  EndsProgram,  // ends the program at once, by the signal's default action
  Recorded,     // is caught as well, and the first stays the one recorded
};

// Catches SIGINT and SIGTERM from now on: the first one caught is recorded, for stopSignal, and
// a later one does what second says. A stop signal that is ignored when this is called (as for a
// command started in the background by a shell without job control) stays ignored. While the
// handler runs, both signals wait; an interrupted system call is restarted.
void catchStopSignals(SecondStop second);

// The number of the first stop signal caught, or 0 while none has come. Async-signal-safe.
int stopSignal();
