// Run driver: the progress of the time loop. The progress bar of ten marks goes to standard
// output; when standard error is a terminal, the steps done, the steps per second and the time
// left are shown there too, on the line of the bar. The equilibration shows only that text, on
// the line where the bar will stand.
#pragma once

namespace orvantis::run {

// Progress shown on the terminal, redrawn a few times a second. It stands on the line of the
// progress bar, after its marks: the cursor is saved before it is drawn and restored after, and
// the text is erased before the next mark is written.
struct TerminalProgress {
  bool on;        // standard error is a terminal that takes the cursor controls
  const char* what;  // what is counted: "step" or "equilibration step"
  int steps;      // steps of the run
  int first;      // steps done before the first one shown (those of an earlier, stopped run)
  int column;     // where the bar ends on the terminal (0 when standard output goes elsewhere)
  double start;   // time of the first step (s, monotonic clock)
  double last;    // time of the last drawing (s, monotonic clock)
  bool drawn;     // the text stands on the terminal
};

// Starts the progress text of a run of that many steps (iterations of the time loop), of which
// the first `first` are done already (by an earlier, stopped run): the measured run, after the
// start of its bar, or the equilibration, before it.
TerminalProgress startProgress(int steps, int first);
TerminalProgress startEquilibrationProgress(int steps, int first);

// Draws the progress after done steps, unless it was drawn a moment ago.
void drawProgress(TerminalProgress& progress, int done);

// Erases the progress text, if it is shown.
void clearProgress(TerminalProgress& progress);

// Writes the marks of the progress bar due at the start of iteration i of a loop of NumTime + 1
// iterations. Mark k is due at iteration k tenp, tenp = NumTime / 10, at most one mark an
// iteration. Runs of fewer than 10 steps (tenp = 0) write mark k at iteration k NumTime / 10,
// several in one iteration where need be, so that their bar is complete as well. The progress
// text on the terminal is erased before a mark is written in its place.
void progressMarks(int i, int NumTime, TerminalProgress& progress);

// Writes every mark not yet written when the loop ends before iteration i of its NumTime + 1,
// so that the bar ends with its last mark.
void remainingMarks(int i, int NumTime, TerminalProgress& progress);

}  // namespace orvantis::run
