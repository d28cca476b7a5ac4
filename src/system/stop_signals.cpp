// Stop signals: the first one caught, kept in a lock-free atomic for the handler.
#include "stop_signals.h"

#include <atomic>
#include <csignal>

namespace orvantis::system {

namespace {

struct StopSignal {
  int sig;
  const char* name;
};
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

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
  for (const StopSignal& stop : kStopSignals) sigaddset(&action.sa_mask, stop.sig);
  action.sa_flags = SA_RESTART;
  for (const StopSignal& stop : kStopSignals) {
    struct sigaction before;
    if (sigaction(stop.sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(stop.sig, &action, nullptr);
  }
}

int stopSignal() { return firstStop.load(); }

bool isStopSignal(int sig) { return stopSignalName(sig) != nullptr; }

const char* stopSignalName(int sig) {
  for (const StopSignal& stop : kStopSignals)
    if (stop.sig == sig) return stop.name;
  return nullptr;
}

}  // namespace orvantis::system
