// Stop signals: SIGINT, SIGTERM, SIGHUP and SIGQUIT ask a program to stop at its next safe point.
#pragma once

namespace orvantis::system {

// What a stop signal does that comes after the first one.
enum class SecondStop {
  EndsProgram,  // ends the program at once, by the signal's default action
  Recorded,     // is caught as well, and the first stays the one recorded
};

// Catches the stop signals from now on: SIGINT (Ctrl-C), SIGTERM (kill, a batch system's time
// limit), SIGHUP (the terminal or the ssh connection went away) and SIGQUIT (Ctrl-\). The first
// one caught is recorded, for stopSignal, and a later one does what second says. A stop signal
// that is ignored when this is called (as SIGHUP under nohup, or SIGINT for a command started in
// the background by a shell without job control) stays ignored. While the handler runs, the
// stop signals wait; an interrupted system call is restarted.
void catchStopSignals(SecondStop second);

// The number of the first stop signal caught, or 0 while none has come. Async-signal-safe.
int stopSignal();

// Whether sig is one of the stop signals.
bool isStopSignal(int sig);

// The name of the stop signal sig, such as "SIGHUP"; nullptr for any other signal.
const char* stopSignalName(int sig);

}  // namespace orvantis::system
