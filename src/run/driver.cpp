// Run driver: the setup dialogue, the time loop with its progress bar and step log, and the
// averages with the console summary.
#include "driver.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "dynamics.h"
#include "initial.h"
#include "options.h"
#include "pair_engine.h"
#include "particles.h"

namespace {

const char* const kRule = "  !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";

// A line as puts writes it: the text and one line feed.
void line(FILE* out, const char* text) {
  fputs(text, out);
  fputc('\n', out);
}

void rule(FILE* out) { line(out, kRule); }

void spacedRule(FILE* out) {
  fputc('\n', out);
  rule(out);
}

void missingAnswer(FILE* out, const char* what) {
  fprintf(out,
          "\n  !!!!! THE INPUT ENDED BEFORE THE %s WAS ENTERED!  PLEASE TRY AGAIN AND ANSWER ALL "
          "FOUR QUESTIONS!!!\n",
          what);
}

// How reading one answer word ended.
enum class Word { Read, Ended, TooLong, ControlCharacter };

// Reads the next whitespace-delimited word of in, as scanf's %s delimits it, keeping at most
// room - 1 bytes of it in word. A NUL byte or another control character is no white space and
// so stays part of the word; such a word would be cut or garbled as a file name or a symbol,
// so it is refused. The rest of a word longer than room - 1 bytes is read and dropped.
Word readWord(FILE* in, char* word, int room) {
  int c;
  while ((c = fgetc(in)) != EOF && isspace(c)) {
  }
  if (c == EOF) return Word::Ended;
  int length = 0;
  bool tooLong = false, control = false;
  for (; c != EOF && !isspace(c); c = fgetc(in)) {
    if (iscntrl(c)) control = true;
    if (length < room - 1)
      word[length++] = static_cast<char>(c);
    else
      tooLong = true;
  }
  if (c != EOF) ungetc(c, in);
  word[length] = '\0';
  if (control) return Word::ControlCharacter;
  return tooLong ? Word::TooLong : Word::Read;
}

void askTitle(FILE* out) {
  spacedRule(out);
  line(out, "                  WELCOME TO ORVANTIS MD!");
  rule(out);
  line(out, "\n  ENTER A TITLE FOR YOUR CALCULATION!");
}

void askGas(FILE* out) {
  spacedRule(out);
  line(out, "  WHICH NOBLE GAS WOULD YOU LIKE TO SIMULATE? (DEFAULT IS ARGON)");
  line(out, "\n  FOR HELIUM,  TYPE 'He' THEN PRESS 'return' TO CONTINUE");
  line(out, "  FOR NEON,    TYPE 'Ne' THEN PRESS 'return' TO CONTINUE");
  line(out, "  FOR ARGON,   TYPE 'Ar' THEN PRESS 'return' TO CONTINUE");
  line(out, "  FOR KRYPTON, TYPE 'Kr' THEN PRESS 'return' TO CONTINUE");
  line(out, "  FOR XENON,   TYPE 'Xe' THEN PRESS 'return' TO CONTINUE");
  rule(out);
}

void askTemperature(FILE* out) {
  spacedRule(out);
  fprintf(out, "\n                     YOU ARE SIMULATING %s GAS! \n", atype);
  spacedRule(out);
  spacedRule(out);
  line(out, "\n  YOU WILL NOW ENTER A FEW SIMULATION PARAMETERS");
  rule(out);
  line(out, "\n\n  ENTER THE INTIAL TEMPERATURE OF YOUR GAS IN KELVIN");
}

void askDensity(FILE* out) {
  line(out, "\n\n  ENTER THE NUMBER DENSITY IN moles/m^3");
  line(out, "  FOR REFERENCE, NUMBER DENSITY OF AN IDEAL GAS AT STP IS ABOUT 40 moles/m^3");
  line(out, "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3");
}

// The title has at most kMaxTitle characters, so each name with its suffix fits its room.
void nameFile(char (&name)[kTitleRoom], const char* prefix, const char* suffix) {
  strcpy(name, prefix);
  strcat(name, suffix);
}

void nameFiles(RunSetup& setup) {
  nameFile(setup.tfn, setup.prefix, kTrajectorySuffix);
  nameFile(setup.ofn, setup.prefix, kStepLogSuffix);
  nameFile(setup.afn, setup.prefix, kAveragesSuffix);
  nameFile(setup.ffn, setup.prefix, kFramesSuffix);
}

void chooseTimeStep(RunSetup& setup) {
  setup.NumTime = defaultSteps(atype);
  setup.dt = timeStepSeconds(atype) / setup.gas.timefac;
}

}  // namespace

namespace {

// The answers of one dialogue: each is read from the typed input or, when it was given, from a
// stream over the given text, so that typed and given answers are read and checked alike.
struct Answers {
  FILE* in;
  FILE* out;
  const GivenAnswers& given;
  bool lastGiven;  // whether the answer opened last was a given one
};

// The stream to read the next answer from. A given answer is written to out first, after its
// question, as it would stand on a terminal had it been typed.
FILE* openAnswer(Answers& answers, const char* given) {
  answers.lastGiven = given != nullptr;
  if (given == nullptr) return answers.in;
  line(answers.out, given);
  FILE* text = fmemopen(const_cast<char*>(given), strlen(given), "r");
  if (text == nullptr) {
    fprintf(stderr, "orvantis-md: cannot read the answer '%s': %s\n", given, strerror(errno));
    exit(1);
  }
  return text;
}

// Closes the stream of a given answer. Returns false when the answer holds more than what was
// read from it (a given temperature of 300K is no number).
bool closeAnswer(Answers& answers, FILE* source) {
  if (source == answers.in) return true;
  bool whole = fgetc(source) == EOF;
  fclose(source);
  return whole;
}

bool conductDialogue(Answers& answers, RunSetup& setup) {
  FILE* out = answers.out;
  askTitle(out);
  FILE* source = openAnswer(answers, answers.given.title);
  Word title = readWord(source, setup.prefix, kMaxTitle + 1);
  bool unreadable = ferror(source) != 0;
  closeAnswer(answers, source);
  switch (title) {
    case Word::Ended:
      if (!unreadable) missingAnswer(out, "TITLE");
      return false;
    case Word::TooLong:
      line(out,
           "\n  !!!!! THE TITLE IS LONGER THAN 987 CHARACTERS!  PLEASE TRY AGAIN WITH A SHORTER "
           "TITLE!!!");
      return false;
    case Word::ControlCharacter:
      line(out,
           "\n  !!!!! THE TITLE HOLDS A CONTROL CHARACTER!  PLEASE TRY AGAIN WITH A TITLE OF "
           "PRINTABLE CHARACTERS!!!");
      return false;
    case Word::Read:
      break;
  }
  spacedRule(out);
  fprintf(out, "                  TITLE ENTERED AS '%s'\n", setup.prefix);
  rule(out);
  nameFiles(setup);

  askGas(out);
  source = openAnswer(answers, answers.given.gas);
  Word gas = readWord(source, atype, sizeof atype);
  unreadable = ferror(source) != 0;
  closeAnswer(answers, source);
  switch (gas) {
    case Word::Ended:
      if (!unreadable) missingAnswer(out, "GAS SYMBOL");
      return false;
    case Word::ControlCharacter:
      line(out,
           "\n  !!!!! THE GAS SYMBOL HOLDS A CONTROL CHARACTER!  PLEASE TRY AGAIN WITH He, Ne, Ar, "
           "Kr OR Xe!!!");
      return false;
    case Word::TooLong:  // matches no symbol, so it selects argon
    case Word::Read:
      break;
  }
  setup.gas = gasFor(atype);
  strcpy(atype, setup.gas.symbol);

  askTemperature(out);
  source = openAnswer(answers, answers.given.temperature);
  Tinit = 0;
  int temperature = fscanf(source, "%lf", &Tinit);
  unreadable = ferror(source) != 0;
  if (!closeAnswer(answers, source)) Tinit = 0;
  if (temperature == EOF) {
    if (!unreadable) missingAnswer(out, "TEMPERATURE");
    return false;
  }
  // An unreadable answer leaves Tinit at 0; infinity and NaN are no temperature either.
  if (!(Tinit > 0) || std::isinf(Tinit)) {
    line(out,
         "\n  !!!!! ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A "
         "POSITIVE TEMPERATURE!!!");
    return false;
  }
  Tinit = Tinit / setup.gas.TempFac;

  askDensity(out);
  source = openAnswer(answers, answers.given.density);
  setup.rho = 0;
  int density = fscanf(source, "%lf", &setup.rho);
  unreadable = ferror(source) != 0;
  if (!closeAnswer(answers, source)) setup.rho = 0;
  if (density == EOF) {
    if (!unreadable) missingAnswer(out, "NUMBER DENSITY");
    return false;
  }
  // Tested before the volume: zero would give an infinite box, and a negative density a
  // negative volume that the high-density test would misreport.
  if (!(setup.rho > 0) || std::isinf(setup.rho)) {
    line(out,
         "\n  !!!!! NUMBER DENSITY MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE "
         "DENSITY!!!");
    return false;
  }
  N = kParticles;
  setup.Vol = boxVolume(setup.gas, setup.rho);
  // Below about 1e-300 mol/m^3 the box volume overflows: every position and every result of the
  // run would be infinite or not a number.
  if (std::isinf(setup.Vol)) {
    line(out,
         "\n  !!!!! THE NUMBER DENSITY IS TOO LOW: THE BOX WOULD BE INFINITELY LARGE!  PLEASE TRY "
         "AGAIN WITH A HIGHER DENSITY!!!");
    return false;
  }
  if (setup.Vol < N) {
    line(out, "\n\n\n  YOUR DENSITY IS VERY HIGH!\n");
    fprintf(out,
            "  THE NUMBER OF PARTICLES IS %i AND THE AVAILABLE VOLUME IS %f NATURAL UNITS\n", N,
            setup.Vol);
    line(out,
         "  SIMULATIONS WITH DENSITY GREATER THAN 1 PARTCICLE/(1 Natural Unit of Volume) MAY "
         "DIVERGE");
    line(out, "  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n");
    return false;
  }
  L = pow(setup.Vol, 1.0 / 3.0);
  chooseTimeStep(setup);
  return true;
}

}  // namespace

bool runDialogue(FILE* in, FILE* out, RunSetup& setup, GivenAnswers* given) {
  GivenAnswers none;
  Answers answers = {in, out, given != nullptr ? *given : none, false};
  bool accepted = conductDialogue(answers, setup);
  if (given != nullptr) given->refused = !accepted && answers.lastGiven;
  return accepted;
}

namespace {

// One of the output files: its name, its stream, the reason of its first failed write,
// and what the run may do with it when it fails. Only a regular file that this run created or
// emptied, reached by its own name, is ever removed; a FIFO, a device or other special file is
// left alone, and a regular file reached through a symbolic link is emptied, not removed, so
// that neither the link nor its target disappears.
struct OutputFile {
  const char* name;
  FILE* fp;
  int err;
  int fd;
  bool created;   // did not exist before this run
  bool regular;   // a regular file (directly or through a link)
  bool linked;    // the name is a symbolic link
  dev_t dev;      // identity of the file opened, to check that the name still names it
  ino_t ino;
};

OutputFile outputFile(const char* name) {
  return {name, nullptr, 0, -1, false, false, false, 0, 0};
}

// The output files in the order they are opened; the frames file only when it is asked for.
enum { kTrajectory, kStepLog, kAverages, kFrames, kMaxOutputs };

void noteWrite(OutputFile& file, int result) {
  if (result < 0 && file.err == 0) file.err = errno != 0 ? errno : EIO;
}

// The process holding a flock on the file, from /proc/locks where the system has it; 0 when
// it does not say.
int lockHolder(const OutputFile& file) {
  FILE* locks = fopen("/proc/locks", "r");
  if (locks == nullptr) return 0;
  char entry[256];
  int holder = 0;
  while (holder == 0 && fgets(entry, sizeof entry, locks) != nullptr) {
    char kind[16];
    int pid;
    unsigned devMajor, devMinor;
    unsigned long ino;
    if (sscanf(entry, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &pid, &devMajor, &devMinor,
               &ino) == 5 &&
        strcmp(kind, "FLOCK") == 0 && ino == file.ino && devMajor == major(file.dev) &&
        devMinor == minor(file.dev) && pid > 0)
      holder = pid;
  }
  fclose(locks);
  return holder;
}

// Opens one output file for writing without changing it: it is created if it does not exist,
// and a regular file is locked, so that no two runs write the files of one title at once. The
// lock goes with the open file, so it ends when this process ends, however it ends.
bool claimOutput(OutputFile& file, const char* prefix) {
  struct stat st;
  file.linked = lstat(file.name, &st) == 0 && S_ISLNK(st.st_mode);
  file.fd = open(file.name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  file.created = file.fd >= 0;
  if (file.fd < 0 && errno == EEXIST)
    file.fd = open(file.name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (file.fd < 0 || fstat(file.fd, &st) != 0) {
    fprintf(stderr, "orvantis-md: cannot open '%s' for writing: %s\n", file.name,
            strerror(errno));
    return false;
  }
  file.regular = S_ISREG(st.st_mode);
  file.dev = st.st_dev;
  file.ino = st.st_ino;
  if (file.regular && flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
    int holder = errno == EWOULDBLOCK ? lockHolder(file) : 0;
    fprintf(stderr, "orvantis-md: another run is writing the files of the title '%s'", prefix);
    if (holder > 0) fprintf(stderr, " (process %d)", holder);
    fprintf(stderr, "; try again when it has ended, or choose another title\n");
    return false;
  }
  file.fp = fdopen(file.fd, "w");
  if (file.fp == nullptr) {
    fprintf(stderr, "orvantis-md: cannot open '%s' for writing: %s\n", file.name,
            strerror(errno));
    return false;
  }
  return true;
}

// Removes the file if it is still the regular file this run opened under that name.
void removeOwnFile(const OutputFile& file) {
  struct stat st;
  if (lstat(file.name, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.dev &&
      st.st_ino == file.ino)
    unlink(file.name);
}

// Gives up the first count files before any of them was written or emptied: the ones this run
// created are removed, the others stay exactly as they were.
void releaseOutputs(OutputFile* files, int count) {
  for (int f = 0; f < count; f++) {
    if (files[f].created && !files[f].linked) removeOwnFile(files[f]);
    if (files[f].fp != nullptr)
      fclose(files[f].fp);
    else
      close(files[f].fd);
  }
}

// Opens the first count files in order (the trajectory file, the step log, the averages file
// and the frames file), and empties them only once all are open and locked: a run that cannot
// start leaves the files of an earlier run as they were. Says on standard error why it cannot
// start.
bool openOutputs(OutputFile* files, int count, const char* prefix) {
  for (int f = 0; f < count; f++) {
    if (!claimOutput(files[f], prefix)) {
      releaseOutputs(files, files[f].fd >= 0 ? f + 1 : f);
      return false;
    }
  }
  for (int f = 0; f < count; f++)
    if (files[f].regular && ftruncate(files[f].fd, 0) != 0) files[f].err = errno;
  return true;
}

// Takes away what this run wrote into a file that must not stay: a regular file is removed,
// one reached through a link emptied, a special file left alone. Returns what was done, for
// the message that reports it, or nullptr when nothing could be done.
const char* discardOutput(OutputFile& file) {
  if (!file.regular) return nullptr;
  if (file.linked) {
    __fpurge(file.fp);  // what is still buffered must not be written after the emptying
    return ftruncate(file.fd, 0) == 0 ? "emptied" : nullptr;
  }
  removeOwnFile(file);
  return "removed";
}

// Closes one file. When its writing or closing failed, names it on standard error with the
// reason, and discards it, so that no incomplete file is left looking finished.
bool closeOutput(OutputFile& file) {
  if (fflush(file.fp) != 0 && file.err == 0) file.err = errno;
  if (ferror(file.fp) && file.err == 0) file.err = EIO;
  const char* done = file.err != 0 ? discardOutput(file) : nullptr;
  if (fclose(file.fp) != 0 && file.err == 0) {
    file.err = errno;
    if (file.regular && !file.linked) {
      removeOwnFile(file);
      done = "removed";
    }
  }
  file.fp = nullptr;
  if (file.err == 0) return true;
  fprintf(stderr, "orvantis-md: cannot write '%s': %s", file.name, strerror(file.err));
  if (done != nullptr) fprintf(stderr, "; the file has been %s", done);
  fputc('\n', stderr);
  return false;
}

// Closes the first count files in order, passing over any already closed.
bool closeOutputs(OutputFile* files, int count) {
  bool ok = true;
  for (int f = 0; f < count; f++)
    if (files[f].fp != nullptr) ok = closeOutput(files[f]) && ok;
  return ok;
}

double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + 1e-9 * now.tv_nsec;
}

// The step log goes out in whole rows: its buffer is large, and it is flushed only right after
// a row, about twice a second and whenever the next row might not fit the buffer any more.
// A reader following the file as it grows (tail -f) thus never sees a torn row.
constexpr size_t kStepLogBuffer = 1 << 16;
constexpr size_t kLongestRow = 2048;  // six numbers of at most 324 characters, and the spaces
constexpr double kFlushSeconds = 0.5;

struct RowFlush {
  size_t room;    // bytes the buffer holds; 0 where no buffer of that size could be set
  size_t held;    // bytes written since the last flush
  double last;    // time of the last flush (s)
};

RowFlush bufferInWholeRows(OutputFile& log) {
  static char buffer[kStepLogBuffer];
  bool set = setvbuf(log.fp, buffer, _IOFBF, sizeof buffer) == 0;
  return {set ? kStepLogBuffer : 0, 0, monotonicSeconds()};
}

// Called after each whole line of the step log, with what its write returned.
void lineWritten(OutputFile& log, RowFlush& flush, int written) {
  noteWrite(log, written);
  if (written > 0) flush.held += written;
  double now = monotonicSeconds();
  if (flush.held + kLongestRow <= flush.room && now - flush.last < kFlushSeconds) return;
  noteWrite(log, fflush(log.fp) == 0 ? 0 : -1);
  flush.held = 0;
  flush.last = now;
}

// Progress of the run on standard error, when that is a terminal: steps done, steps per second
// and the time left, redrawn a few times a second. It stands on the line of the progress bar,
// after its marks: the cursor is saved before it is drawn and restored after, and the text is
// erased before the next mark is written.
constexpr double kProgressSeconds = 0.25;

struct TerminalProgress {
  bool on;
  int steps;      // steps of the run
  int column;     // where the bar ends on the terminal (0 when standard output goes elsewhere)
  double start;   // time of the first step (s)
  double last;    // time of the last drawing (s)
  bool drawn;     // the text stands on the terminal
};

TerminalProgress startProgress(int steps) {
  const char* term = getenv("TERM");
  bool on = isatty(STDERR_FILENO) && !(term != nullptr && strcmp(term, "dumb") == 0);
  double now = monotonicSeconds();
  return {on, steps, isatty(STDOUT_FILENO) ? 3 : 0, now, now, false};
}

void clearProgress(TerminalProgress& progress) {
  if (!progress.drawn) return;
  fputs("\033[K", stderr);
  progress.drawn = false;
}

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

void drawProgress(TerminalProgress& progress, int done) {
  if (!progress.on) return;
  double now = monotonicSeconds();
  if (now - progress.last < kProgressSeconds || now <= progress.start) return;
  progress.last = now;
  double rate = done / (now - progress.start);
  char text[160];
  int length = snprintf(text, sizeof text, "   step %d of %d, %.0f steps/s, %s left", done,
                        progress.steps, rate, duration((progress.steps - done) / rate).c_str());
  winsize size;
  int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  // Text that would run past the edge of the terminal would wrap and scroll the bar away.
  int room = width - 1 - progress.column;
  if (room <= 0) return;
  if (length > room) text[room] = '\0';
  fprintf(stderr, "\0337\033[K%s\0338", text);
  progress.drawn = true;
}

// Mark k of the progress bar is due at iteration k tenp, tenp = NumTime / 10, at most one mark
// an iteration. Runs of fewer than 10 steps (tenp = 0) write mark k at iteration k NumTime / 10,
// several in one iteration where need be, so that their bar is complete as well. The progress
// text on the terminal is erased before a mark is written in its place.
void progressMarks(int i, int NumTime, TerminalProgress& progress) {
  const int tenp = NumTime / 10;
  for (int k = 1; k <= 10; k++) {
    if (i != (tenp > 0 ? k * tenp : k * NumTime / 10)) continue;
    clearProgress(progress);
    if (k < 10)
      printf(" %d |", 10 * k);
    else
      puts(" 100 ]");
    if (progress.column > 0) progress.column += 5;
    if (tenp > 0) return;
  }
}

// SIGINT and SIGTERM during the time loop ask the run to stop at the next step boundary; a
// second one ends the program at once. A signal that was ignored when the program started
// (as for a command started in the background by a shell without job control) stays ignored.
std::atomic<int> stopSignal{0};

void onStopSignal(int sig) {
  if (stopSignal.exchange(sig) == 0) return;
  signal(sig, SIG_DFL);
  raise(sig);
}

void catchStopSignals() {
  static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs it");
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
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

// How a run that stops before its last step ends: the step rows it keeps (those of the steps
// before the one that ended it), what ended it, for standard error, and the exit status. The
// trajectory and frames files are kept, the averages file is removed.
struct EarlyEnd {
  int rows;
  std::string why;
  int status;
};

EarlyEnd stoppedBySignal(int sig, int stepsDone, int steps) {
  const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
  char why[120];
  if (stepsDone == 0)
    snprintf(why, sizeof why, "stopped by %s before the first of %d steps", name, steps);
  else
    snprintf(why, sizeof why, "stopped by %s after step %d of %d", name, stepsDone, steps);
  return {stepsDone, why, 128 + sig};
}

// A run whose step `step` (counted from 0) has a quantity that is not a finite number: every
// later step and the averages would be infinite or not a number too.
EarlyEnd diverged(int step, const char* quantity, int steps) {
  char why[160];
  snprintf(why, sizeof why, "the run diverged at step %d of %d: its %s is not a finite number",
           step + 1, steps, quantity);
  return {step, why, 1};
}

// Sums of the per-step temperatures (K) and pressures (Pa) over all step rows.
struct RunSums {
  double Tavg;
  double Pavg;
};

// What the time loop hands on: the sums, and how it ended.
struct LoopEnd {
  RunSums sums;
  bool complete;
  EarlyEnd early;  // when not complete
  int frames;      // frames written
};

// A step row whose potential energy is still being summed.
struct StepRow {
  double time;   // s
  double Temp;   // K
  double Press;  // Pa
  double KE;     // natural energy
};

// The first quantity of a step, in the order of its row, that is not a finite number, or
// nullptr.
const char* firstNonFinite(const StepRow& row, const RunSums& sums) {
  if (!std::isfinite(row.Temp)) return "temperature";
  if (!std::isfinite(row.Press)) return "pressure";
  if (!std::isfinite(row.KE)) return "kinetic energy";
  if (!std::isfinite(sums.Tavg)) return "sum of the temperatures";
  if (!std::isfinite(sums.Pavg)) return "sum of the pressures";
  return nullptr;
}

void writeStepRow(OutputFile& log, RowFlush& flush, const StepRow& row, double PE) {
  lineWritten(log, flush,
              fprintf(log.fp, "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n", row.time,
                      row.Temp, row.Press, row.KE, PE, row.KE + PE));
}

// One frame of the frames file, in extended XYZ: the atom count; a comment line with the box
// (its edges along x, y and z), the columns, the time in picoseconds and the steps done, and no
// periodic boundaries (the walls reflect); then one line per atom, its symbol and position.
// Lengths are in angstrom: one natural length, sigma, is the cube root of the gas's VolFac.
void writeFrame(OutputFile& frames, const RunSetup& setup, int steps) {
  const double angstrom = cbrt(setup.gas.VolFac) * 1e10;
  const double edge = L * angstrom;
  noteWrite(frames, fprintf(frames.fp,
                            "%d\nLattice=\"%.6f 0 0 0 %.6f 0 0 0 %.6f\" "
                            "Properties=species:S:1:pos:R:3 Time=%.6f Step=%d pbc=\"F F F\"\n",
                            N, edge, edge, edge, steps * setup.dt * setup.gas.timefac * 1e12,
                            steps));
  for (int p = 0; p < N; p++)
    noteWrite(frames, fprintf(frames.fp, "%s %14.6f %14.6f %14.6f\n", atype, r[p][0] * angstrom,
                              r[p][1] * angstrom, r[p][2] * angstrom));
}

// Each step's potential energy is summed in the background while the next steps run; its row
// is written once the sum is known, so the rows still come out in step order. The loop ends
// early at the start of an iteration when a stop was asked for by signal, and at the first step
// with a quantity that is not finite; the rows of the steps before are written.
LoopEnd runTimeLoop(const RunSetup& setup, OutputFile* files) {
  const Gas& gas = setup.gas;
  OutputFile& log = files[kStepLog];
  initialize();
  computeAccelerations();
  noteWrite(files[kTrajectory], fprintf(files[kTrajectory].fp, "%i\n", N));
  LoopEnd end = {{0, 0}, true, {0, "", 0}, 0};
  if (setup.frameStride > 0) {
    writeFrame(files[kFrames], setup, 0);
    end.frames++;
  }
  RowFlush flush = bufferInWholeRows(log);
  // Written with fprintf, which returns the bytes written, where fputs returns only success.
  lineWritten(log, flush, fprintf(log.fp, "%s\n", kStepLogHeader));
  printf("  PERCENTAGE OF CALCULATION COMPLETE:\n  [");
  TerminalProgress progress = startProgress(setup.NumTime + 1);
  RunSums& sums = end.sums;
  std::deque<StepRow> waiting;  // rows whose potential energy is pending, in step order
  int written = 0;
  // The oldest waiting row, once its potential energy is known; none after an early end.
  auto writeOldest = [&] {
    double PE = collectPotential();
    if (end.complete || written < end.early.rows) {
      if (std::isfinite(PE)) {
        writeStepRow(log, flush, waiting.front(), PE);
      } else {
        end.complete = false;
        end.early = diverged(written, "potential energy", setup.NumTime + 1);
      }
    }
    waiting.pop_front();
    written++;
  };
  for (int i = 0; i <= setup.NumTime && end.complete; i++) {
    if (int sig = stopSignal.load()) {
      end.complete = false;
      end.early = stoppedBySignal(sig, i, setup.NumTime + 1);
      break;
    }
    progressMarks(i, setup.NumTime, progress);
    fflush(stdout);
    double Press = VelocityVerlet(setup.dt, i + 1, files[kTrajectory].fp) * gas.PressFac;
    double mvs = MeanSquaredVelocity();
    double KE = Kinetic();
    double Temp = ((m * mvs) / (3 * kB)) * gas.TempFac;
    sums.Tavg = sums.Tavg + Temp;
    sums.Pavg = sums.Pavg + Press;
    StepRow row = {i * setup.dt * gas.timefac, Temp, Press, KE};
    if (const char* quantity = firstNonFinite(row, sums)) {
      end.complete = false;
      end.early = diverged(i, quantity, setup.NumTime + 1);
      break;
    }
    requestPotential();
    waiting.push_back(row);
    if (potentialDue()) writeOldest();
    if (setup.frameStride > 0 && (i + 1) % setup.frameStride == 0) {
      writeFrame(files[kFrames], setup, i + 1);
      end.frames++;
    }
    drawProgress(progress, i + 1);
  }
  clearProgress(progress);
  while (!waiting.empty()) writeOldest();
  return end;
}

std::string plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Ends a run that stopped before its last step: the averages file, which would hold averages
// of an incomplete run, is removed; the others are closed and kept, and standard error says
// why the run ended and what was kept.
int endRunEarly(OutputFile* files, int count, const LoopEnd& loop) {
  const EarlyEnd& early = loop.early;
  puts("");  // ends the line of the unfinished progress bar
  OutputFile& averages = files[kAverages];
  const char* done = discardOutput(averages);
  fclose(averages.fp);
  averages.fp = nullptr;
  closeOutputs(files, count);
  std::vector<std::string> kept;
  if (files[kStepLog].err == 0)
    kept.push_back("'" + std::string(files[kStepLog].name) + "' with its header and " +
                   plural(early.rows, "whole step row", "whole step rows"));
  if (files[kTrajectory].err == 0) kept.push_back("'" + std::string(files[kTrajectory].name) + "'");
  if (count > kFrames && files[kFrames].err == 0)
    kept.push_back("'" + std::string(files[kFrames].name) + "' with " +
                   plural(loop.frames, "frame", "frames"));
  std::string list = kept.empty() ? "nothing" : kept[0];
  for (size_t k = 1; k < kept.size(); k++)
    list += (k + 1 < kept.size() ? ", " : " and ") + kept[k];
  fprintf(stderr, "orvantis-md: %s; kept %s; %s '%s', as the run is incomplete\n",
          early.why.c_str(), list.c_str(), done != nullptr ? done : "wrote no averages to",
          averages.name);
  fflush(stdout);
  return early.status;
}

void writeSummary(const RunSetup& setup, RunSums sums, OutputFile& averages) {
  const int steps = setup.NumTime + 1;
  double Pavg = sums.Pavg / steps;
  double Tavg = sums.Tavg / steps;
  double V = setup.Vol * setup.gas.VolFac;
  double Z = (Pavg * V) / (N * kBSI * Tavg);
  double gc = (NA * Pavg * V) / (N * Tavg);
  double totalTime = steps * setup.dt * setup.gas.timefac;

  FILE* afp = averages.fp;
  noteWrite(averages, fprintf(afp, "%s\n%s\n", kAveragesHeader, kAveragesRule));
  noteWrite(averages,
            fprintf(afp,
                    "  %8.4e  %15.5f       %15.5f     %10.5f       %10.5f        %10.5e         "
                    "%i\n",
                    totalTime, Tavg, Pavg, gc, Z, V, N));

  printf("\n  TO ANIMATE YOUR SIMULATION, OPEN THE FILE \n  '%s' WITH VMD AFTER THE SIMULATION "
         "COMPLETES\n",
         setup.tfn);
  printf("\n  TO ANALYZE INSTANTANEOUS DATA ABOUT YOUR MOLECULE, OPEN THE FILE \n  '%s' WITH "
         "YOUR FAVORITE TEXT EDITOR OR IMPORT THE DATA INTO EXCEL\n",
         setup.ofn);
  printf("\n  THE FOLLOWING THERMODYNAMIC AVERAGES WILL BE COMPUTED AND WRITTEN TO THE FILE  \n "
         " '%s':\n",
         setup.afn);
  printf("\n  AVERAGE TEMPERATURE (K):                 %15.5f\n", Tavg);
  printf("\n  AVERAGE PRESSURE  (Pa):                  %15.5f\n", Pavg);
  printf("\n  PV/nT (J * mol^-1 K^-1):                 %15.5f\n", gc);
  printf("\n  PERCENT ERROR of pV/nT AND GAS CONSTANT: %15.5f\n",
         (fabs(gc - 8.3144598) * 100) / 8.3144598);
  printf("\n  THE COMPRESSIBILITY (unitless):          %15.5f \n", Z);
  printf("\n  TOTAL VOLUME (m^3):                      %10.5e \n", V);
  printf("\n  NUMBER OF PARTICLES (unitless):          %i \n", N);
}

// Flushes standard output. When anything written to it so far has failed (closed, broken pipe,
// disk full), says why on standard error and returns false.
bool flushStandardOutput() {
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return true;
  fprintf(stderr, "orvantis-md: cannot write standard output: %s\n",
          strerror(errno != 0 ? errno : EIO));
  return false;
}

// Starts the threads of the pair loops, before any file is touched: a run that cannot have
// them stops with a message instead of ending half-way.
bool startThreads() {
  try {
    startKernelThreads();
    return true;
  } catch (const std::system_error& e) {
    fprintf(stderr, "orvantis-md: cannot start the threads of the run: %s\n",
            e.code().message().c_str());
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "orvantis-md: cannot start the run: %s\n", strerror(ENOMEM));
  }
  return false;
}

GivenAnswers givenAnswers(const RunOptions& options) {
  auto given = [](const std::string& answer) { return answer.empty() ? nullptr : answer.c_str(); };
  GivenAnswers answers;
  answers.title = given(options.title);
  answers.gas = given(options.gas);
  answers.temperature = given(options.temperature);
  answers.density = given(options.density);
  return answers;
}

}  // namespace

// Standard output is checked twice: after the dialogue, so that a run whose console is gone
// from the start stops before it creates any file; and at the end, when the files are complete
// and are kept. SIGPIPE is ignored so that a broken pipe shows as a failed write.
int runProgram(int argc, char** argv) {
  RunOptions options;
  int status = parseOptions(argc, argv, options);
  if (status >= 0) return status;
  // Past a file size limit a write then fails with EFBIG, which the run reports on standard
  // error with exit status 1, instead of the process being ended by SIGXFSZ without a word.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  static RunSetup setup;
  GivenAnswers given = givenAnswers(options);
  bool accepted = runDialogue(stdin, stdout, setup, &given);
  int readError = ferror(stdin) ? errno : 0;
  if (!flushStandardOutput()) return 1;
  if (readError != 0) {
    fprintf(stderr, "orvantis-md: cannot read standard input: %s\n", strerror(readError));
    return 1;
  }
  if (!accepted) return given.refused ? kUsageError : 0;
  if (options.steps > 0) setup.NumTime = options.steps;
  setup.frameStride = options.frames;
  limitKernelThreads(options.threads);
  if (!startThreads()) return 1;
  OutputFile files[kMaxOutputs] = {outputFile(setup.tfn), outputFile(setup.ofn),
                                   outputFile(setup.afn), outputFile(setup.ffn)};
  const int count = setup.frameStride > 0 ? kFrames + 1 : kFrames;
  if (!openOutputs(files, count, setup.prefix)) return 1;
  catchStopSignals();
  LoopEnd loop = runTimeLoop(setup, files);
  if (!loop.complete) return endRunEarly(files, count, loop);
  writeSummary(setup, loop.sums, files[kAverages]);
  bool filesWritten = closeOutputs(files, count);
  bool consoleWritten = flushStandardOutput();
  return filesWritten && consoleWritten ? 0 : 1;
}
