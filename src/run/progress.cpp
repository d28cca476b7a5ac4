// Run driver: the marks of the progress bar and the progress text on a terminal.
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monotonic_clock.h"

namespace orvantis::run {

namespace {

constexpr double kProgressSeconds = 0.25;  // least time between two drawings

// A duration as the largest two of hours, minutes and seconds.
std::string duration(double seconds) {
  long s = std::lround(seconds);
  char text[40];
  if (s >= 3600)
    snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s / 60 % 60);
  else if (s >= 60)
    snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
  else
    snprintf(text, sizeof text, "%ld s", s);
  return text;
}

}  // namespace

namespace {

TerminalProgress progressText(const char* what, int steps, int first, int column) {
  const char* term = getenv("TERM");
  bool on = isatty(STDERR_FILENO) && !(term != nullptr && strcmp(term, "dumb") == 0);
  double now = monotonicSeconds();
  return {on, what, steps, first, column, now, now, false};
}

// The iteration at which mark k is due in a loop of NumTime + 1 iterations.
int markDue(int k, int NumTime) {
  const int tenp = NumTime / 10;  // stride of the progress bar (iterations)
  return tenp > 0 ? k * tenp : k * NumTime / 10;
}

void writeMark(int k, TerminalProgress& progress) {
  clearProgress(progress);
  if (k < 10)
    printf(" %d |", 10 * k);
  else
    puts(" 100 ]");
  if (progress.column > 0) progress.column += 5;
}

}  // namespace

// The bar starts with "  [" on standard output.
TerminalProgress startProgress(int steps, int first) {
  return progressText("step", steps, first, isatty(STDOUT_FILENO) ? 3 : 0);
}

TerminalProgress startEquilibrationProgress(int steps, int first) {
  return progressText("equilibration step", steps, first, 0);
}

void clearProgress(TerminalProgress& progress) {
  if (!progress.drawn) return;
  fputs("\033[K", stderr);
  progress.drawn = false;
}

void drawProgress(TerminalProgress& progress, int done) {
  if (!progress.on) return;
  double now = monotonicSeconds();
  if (now - progress.last < kProgressSeconds || now <= progress.start) return;
  progress.last = now;
  double rate = (done - progress.first) / (now - progress.start);
  char text[160];
  int length = snprintf(text, sizeof text, "   %s %d of %d, %.0f steps/s, %s left",
                        progress.what, done, progress.steps, rate,
                        duration((progress.steps - done) / rate).c_str());
  winsize size;
  int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  // Text that would run past the edge of the terminal would wrap and scroll the bar away.
  int room = width - 1 - progress.column;
  if (room <= 0) return;
  if (length > room) text[room] = '\0';
  fprintf(stderr, "\0337\033[K%s\0338", text);
  progress.drawn = true;
}

void progressMarks(int i, int NumTime, TerminalProgress& progress) {
  for (int k = 1; k <= 10; k++) {
    if (i != markDue(k, NumTime)) continue;
    writeMark(k, progress);
    if (NumTime / 10 > 0) return;
  }
}

void remainingMarks(int i, int NumTime, TerminalProgress& progress) {
  for (int k = 1; k <= 10; k++)
    if (markDue(k, NumTime) >= i) writeMark(k, progress);
}

}  // namespace orvantis::run
