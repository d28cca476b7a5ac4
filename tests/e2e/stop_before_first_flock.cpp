// Preloaded into orvantis-md by a test (LD_PRELOAD): the process stops itself with SIGSTOP just
// before its first flock, so that the test can act on the file between the program's open and
// its lock, as another process could at that moment; SIGCONT lets it take the lock.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

extern "C" int flock(int fd, int operation) {
  static std::atomic<bool> first{true};
  if (first.exchange(false)) raise(SIGSTOP);
  return static_cast<int>(syscall(SYS_flock, fd, operation));
}
