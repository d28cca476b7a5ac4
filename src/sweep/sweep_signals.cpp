// The stop signals of the sweep.
#include "sweep_signals.h"

#include <cstring>

namespace {

// The handler only stores the signal's number, so stopping is left to code that reads stopSignal;
// a later signal replaces an earlier one.
void onStopSignal(int sig) { stopSignal = sig; }

}  // namespace

volatile sig_atomic_t stopSignal = 0;

void catchStopSignals() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}
