// Stop signals: the first SIGINT or SIGTERM caught, kept in a lock-free atomic for the handler.
#include "stop_signals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers write it");
std::atomic<int> firstStop{0};  // number of the first stop signal caught; 0 while none has come

// Records sig when it is the first stop signal. Returns whether it was.
bool recordFirst(int sig) {
  int none = 0;
  return firstStop.compare_exchange_strong(none, sig);
}

void recordStop(int sig) { recordFirst(sig); }

// A second stop signal takes its default action: it is raised again, and ends the program as
// soon as the handler returns and the signal is no longer held.
void recordStopOrEnd(int sig) {
  if (recordFirst(sig)) return;
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void catchStopSignals(SecondStop second) {
  struct sigaction action = {};
  action.sa_handler = second == SecondStop::EndsProgram ? recordStopOrEnd : recordStop;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction before;
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

int stopSignal() { return firstStop.load(); }
