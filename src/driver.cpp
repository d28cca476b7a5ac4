// Run driver: the setup dialogue, the time loop with its progress bar and step log, and the
// averages with the console summary.
#include "driver.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "dynamics.h"
#include "initial.h"
#include "particles.h"

namespace {

const Gas kGases[] = {
    {"He", 1.7572698825166272e-12, 8152287.336171632, 10.864459551225972, 1.8399744000000005e-29},
    {"Ne", 2.1192341945685407e-12, 27223022.27659913, 40.560648991243625, 2.0570823999999997e-29},
    {"Ar", 2.09618e-12, 51695201.06691862, 142.095, 3.7949992920124995e-29},
    {"Kr", 8.051563913585078e-13, 59935428.40275003, 199.1817584391428, 4.5882712000000004e-29},
    {"Xe", 9.018957925790732e-13, 70527773.72794868, 280.30305642163006, 5.4872e-29},
};
const Gas& kArgon = kGases[2];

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
  nameFile(setup.tfn, setup.prefix, "_traj.xyz");
  nameFile(setup.ofn, setup.prefix, "_output.txt");
  nameFile(setup.afn, setup.prefix, "_average.txt");
}

void chooseTimeStep(RunSetup& setup) {
  if (strcmp(atype, "He") == 0) {
    setup.NumTime = 50000;
    setup.dt = 2e-15 / setup.gas.timefac;
  } else {
    setup.NumTime = 200;
    setup.dt = 5e-15 / setup.gas.timefac;
  }
}

}  // namespace

const Gas& gasFor(const char* symbol) {
  for (const Gas& gas : kGases)
    if (strcmp(symbol, gas.symbol) == 0) return gas;
  return kArgon;
}

bool runDialogue(FILE* in, FILE* out, RunSetup& setup) {
  askTitle(out);
  switch (readWord(in, setup.prefix, kMaxTitle + 1)) {
    case Word::Ended:
      if (!ferror(in)) missingAnswer(out, "TITLE");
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
  switch (readWord(in, atype, sizeof atype)) {
    case Word::Ended:
      if (!ferror(in)) missingAnswer(out, "GAS SYMBOL");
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
  Tinit = 0;
  if (fscanf(in, "%lf", &Tinit) == EOF) {
    if (!ferror(in)) missingAnswer(out, "TEMPERATURE");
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
  setup.rho = 0;
  if (fscanf(in, "%lf", &setup.rho) == EOF) {
    if (!ferror(in)) missingAnswer(out, "NUMBER DENSITY");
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
  N = 2160;
  setup.Vol = (N / (setup.rho * NA)) / setup.gas.VolFac;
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

namespace {

// One of the three output files: its name, its stream, the reason of its first failed write,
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

// Opens the trajectory file, the step log and the averages file, in this order, and empties
// them only once all three are open and locked: a run that cannot start leaves the files of an
// earlier run as they were. Says on standard error why it cannot start.
bool openOutputs(OutputFile (&files)[3], const char* prefix) {
  for (int f = 0; f < 3; f++) {
    if (!claimOutput(files[f], prefix)) {
      releaseOutputs(files, files[f].fd >= 0 ? f + 1 : f);
      return false;
    }
  }
  for (OutputFile& file : files)
    if (file.regular && ftruncate(file.fd, 0) != 0) file.err = errno;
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
    if (file.regular && !file.linked) done = "removed", removeOwnFile(file);
  }
  if (file.err == 0) return true;
  fprintf(stderr, "orvantis-md: cannot write '%s': %s", file.name, strerror(file.err));
  if (done != nullptr) fprintf(stderr, "; the file has been %s", done);
  fputc('\n', stderr);
  return false;
}

bool closeOutputs(OutputFile (&files)[3]) {
  bool ok = true;
  for (OutputFile& file : files) ok = closeOutput(file) && ok;
  return ok;
}

void progressMark(int i, int tenp) {
  for (int k = 1; k <= 10; k++) {
    if (i != k * tenp) continue;
    if (k < 10)
      printf(" %d |", 10 * k);
    else
      puts(" 100 ]");
    return;
  }
}

// Sums of the per-step temperatures (K) and pressures (Pa) over all step rows.
struct RunSums {
  double Tavg;
  double Pavg;
};

// A step row whose potential energy is still being summed.
struct StepRow {
  double time;   // s
  double Temp;   // K
  double Press;  // Pa
  double KE;     // natural energy
};

// Where the time loop ended: after all NumTime + 1 rows, or before the row `row`, the first
// whose `quantity` is not a finite number; the rows before it are written.
struct LoopEnd {
  int row;
  const char* quantity;  // nullptr when the run is complete
};

void writeStepRow(OutputFile& log, const StepRow& row, double PE) {
  noteWrite(log, fprintf(log.fp, "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n",
                         row.time, row.Temp, row.Press, row.KE, PE, row.KE + PE));
}

// The first quantity of a step, in the order of its row, that is not a finite number, or
// nullptr. Once one is infinite or not a number, every later step and the averages would be
// too, so the run cannot go on.
const char* firstNonFinite(const StepRow& row, const RunSums& sums) {
  if (!std::isfinite(row.Temp)) return "temperature";
  if (!std::isfinite(row.Press)) return "pressure";
  if (!std::isfinite(row.KE)) return "kinetic energy";
  if (!std::isfinite(sums.Tavg)) return "sum of the temperatures";
  if (!std::isfinite(sums.Pavg)) return "sum of the pressures";
  return nullptr;
}

// Each step's potential energy is summed in the background while the next steps run; its row
// is written once the sum is known, so the rows still come out in step order. The loop stops
// at the first step with a quantity that is not finite; the rows before it are kept.
LoopEnd runTimeLoop(const RunSetup& setup, OutputFile& traj, OutputFile& log, RunSums& sums) {
  const Gas& gas = setup.gas;
  initialize();
  computeAccelerations();
  noteWrite(traj, fprintf(traj.fp, "%i\n", N));
  int tenp = setup.NumTime / 10;
  noteWrite(log, fputs("  time (s)              T(t) (K)              P(t) (Pa)           "
                       "Kinetic En. (n.u.)     Potential En. (n.u.) Total En. (n.u.)\n",
                       log.fp));
  printf("  PERCENTAGE OF CALCULATION COMPLETE:\n  [");
  sums = {0, 0};
  StepRow waiting[kPotentialLag];
  int written = 0;
  LoopEnd end = {setup.NumTime + 1, nullptr};
  // The oldest waiting row, now that its potential energy is known; none after the end.
  auto writeOldest = [&](double PE) {
    if (written < end.row) {
      if (std::isfinite(PE))
        writeStepRow(log, waiting[written % kPotentialLag], PE);
      else
        end = {written, "potential energy"};
    }
    written++;
  };
  for (int i = 0; i < end.row; i++) {
    progressMark(i, tenp);
    fflush(stdout);
    double Press = VelocityVerlet(setup.dt, i + 1, traj.fp) * gas.PressFac;
    double mvs = MeanSquaredVelocity();
    double KE = Kinetic();
    double Temp = ((m * mvs) / (3 * kB)) * gas.TempFac;
    sums.Tavg = sums.Tavg + Temp;
    sums.Pavg = sums.Pavg + Press;
    StepRow row = {i * setup.dt * gas.timefac, Temp, Press, KE};
    if (const char* quantity = firstNonFinite(row, sums)) {
      end = {i, quantity};
      break;
    }
    requestPotential();
    waiting[i % kPotentialLag] = row;
    if (pendingPotentials() == kPotentialLag) writeOldest(collectPotential());
  }
  while (pendingPotentials() > 0) writeOldest(collectPotential());
  return end;
}

// Says on standard error where a diverging run stopped and what it kept.
void reportDivergence(const RunSetup& setup, const LoopEnd& end) {
  fprintf(stderr,
          "orvantis-md: the run diverged at step %d of %d: its %s is not a finite number; "
          "the step log '%s' keeps the %d whole row%s before that step, and no averages were "
          "written\n",
          end.row + 1, setup.NumTime + 1, end.quantity, setup.ofn, end.row,
          end.row == 1 ? "" : "s");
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
  noteWrite(averages,
            fputs("  Total Time (s)      T (K)               P (Pa)      PV/nT (J/(mol K))       "
                  "  Z           V (m^3)              N\n",
                  afp));
  noteWrite(averages,
            fputs(" --------------   -----------        ---------------   --------------   "
                  "---------------   ------------   -----------\n",
                  afp));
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

}  // namespace

// Standard output is checked twice: after the dialogue, so that a run whose console is gone
// from the start stops before it creates any file; and at the end, when the files are complete
// and are kept. SIGPIPE is ignored so that a broken pipe shows as a failed write.
int runProgram() {
  // Past a file size limit a write then fails with EFBIG, which the run reports on standard
  // error with exit status 1, instead of the process being ended by SIGXFSZ without a word.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  static RunSetup setup;
  bool accepted = runDialogue(stdin, stdout, setup);
  int readError = ferror(stdin) ? errno : 0;
  if (!flushStandardOutput()) return 1;
  if (readError != 0) {
    fprintf(stderr, "orvantis-md: cannot read standard input: %s\n", strerror(readError));
    return 1;
  }
  if (!accepted) return 0;
  if (!startThreads()) return 1;
  OutputFile files[3] = {outputFile(setup.tfn), outputFile(setup.ofn), outputFile(setup.afn)};
  if (!openOutputs(files, setup.prefix)) return 1;
  RunSums sums;
  LoopEnd end = runTimeLoop(setup, files[0], files[1], sums);
  if (end.quantity == nullptr) {
    writeSummary(setup, sums, files[2]);
  } else {
    putchar('\n');  // ends the progress bar's line
    discardOutput(files[2]);
    reportDivergence(setup, end);
  }
  bool filesWritten = closeOutputs(files);
  bool consoleWritten = flushStandardOutput();
  return filesWritten && consoleWritten && end.quantity == nullptr ? 0 : 1;
}
