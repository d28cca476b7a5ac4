// Run driver: the setup dialogue, the time loop with its progress bar and step log, and the
// averages with the console summary.
#include "driver.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>

#include "dynamics.h"
#include "initial.h"
#include "options.h"
#include "pair_engine.h"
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

// Reads the next word of at most kMaxTitle characters into prefix. Returns EOF when the input
// ends first, 0 when the word is longer than that, 1 when it fits.
int readTitle(FILE* in, char* prefix) {
  if (fscanf(in, "%987s", prefix) != 1) return EOF;
  int next = fgetc(in);
  if (next != EOF && !isspace(next)) return 0;
  if (next != EOF) ungetc(next, in);
  return 1;
}

// Reads the next word into atype, keeping at most its 9 characters; the rest of a longer word
// is read and dropped, so such a word matches no symbol. Returns false when the input ends.
bool readGasSymbol(FILE* in) {
  if (fscanf(in, "%9s", atype) != 1) return false;
  int next;
  while ((next = fgetc(in)) != EOF && !isspace(next)) {
  }
  if (next != EOF) ungetc(next, in);
  return true;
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
  int title = readTitle(source, setup.prefix);
  closeAnswer(answers, source);
  if (title == EOF) {
    missingAnswer(out, "TITLE");
    return false;
  }
  if (title == 0) {
    line(out,
         "\n  !!!!! THE TITLE IS LONGER THAN 987 CHARACTERS!  PLEASE TRY AGAIN WITH A SHORTER "
         "TITLE!!!");
    return false;
  }
  spacedRule(out);
  fprintf(out, "                  TITLE ENTERED AS '%s'\n", setup.prefix);
  rule(out);
  nameFiles(setup);

  askGas(out);
  source = openAnswer(answers, answers.given.gas);
  bool gas = readGasSymbol(source);
  closeAnswer(answers, source);
  if (!gas) {
    missingAnswer(out, "GAS SYMBOL");
    return false;
  }
  setup.gas = gasFor(atype);
  strcpy(atype, setup.gas.symbol);

  askTemperature(out);
  source = openAnswer(answers, answers.given.temperature);
  Tinit = 0;
  int temperature = fscanf(source, "%lf", &Tinit);
  if (!closeAnswer(answers, source)) Tinit = 0;
  if (temperature == EOF) {
    missingAnswer(out, "TEMPERATURE");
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
  if (!closeAnswer(answers, source)) setup.rho = 0;
  if (density == EOF) {
    missingAnswer(out, "NUMBER DENSITY");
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

}  // namespace

bool runDialogue(FILE* in, FILE* out, RunSetup& setup, GivenAnswers* given) {
  GivenAnswers none;
  Answers answers = {in, out, given != nullptr ? *given : none, false};
  bool accepted = conductDialogue(answers, setup);
  if (given != nullptr) given->refused = !accepted && answers.lastGiven;
  return accepted;
}

namespace {

// One of the three output files, with the reason of its first failed write.
struct OutputFile {
  const char* name;
  FILE* fp;
  int err;
};

void noteWrite(OutputFile& file, int result) {
  if (result < 0 && file.err == 0) file.err = errno != 0 ? errno : EIO;
}

// Opens the trajectory file, the step log and the averages file, in this order. When one
// cannot be opened, says why on standard error and removes the ones already created.
bool openOutputs(OutputFile (&files)[3]) {
  for (int f = 0; f < 3; f++) {
    files[f].fp = fopen(files[f].name, "w");
    if (files[f].fp == nullptr) {
      fprintf(stderr, "orvantis-md: cannot open '%s' for writing: %s\n", files[f].name,
              strerror(errno));
      for (int g = 0; g < f; g++) {
        fclose(files[g].fp);
        remove(files[g].name);
      }
      return false;
    }
  }
  return true;
}

// Closes the three files in order. A file whose writing or closing failed is named on standard
// error with the reason and removed, so that no incomplete file is left looking finished.
bool closeOutputs(OutputFile (&files)[3]) {
  bool ok = true;
  for (OutputFile& file : files) {
    if (ferror(file.fp) && file.err == 0) file.err = EIO;
    if (fclose(file.fp) != 0 && file.err == 0) file.err = errno;
    if (file.err != 0) {
      fprintf(stderr, "orvantis-md: cannot write '%s': %s; the file has been removed\n",
              file.name, strerror(file.err));
      remove(file.name);
      ok = false;
    }
  }
  return ok;
}

// Mark k of the progress bar is due at iteration k tenp, tenp = NumTime / 10, at most one mark
// an iteration. Runs of fewer than 10 steps (tenp = 0) write mark k at iteration k NumTime / 10,
// several in one iteration where need be, so that their bar is complete as well.
void progressMarks(int i, int NumTime) {
  const int tenp = NumTime / 10;
  for (int k = 1; k <= 10; k++) {
    if (i != (tenp > 0 ? k * tenp : k * NumTime / 10)) continue;
    if (k < 10)
      printf(" %d |", 10 * k);
    else
      puts(" 100 ]");
    if (tenp > 0) return;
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

void writeStepRow(OutputFile& log, const StepRow& row, double PE) {
  noteWrite(log, fprintf(log.fp, "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n",
                         row.time, row.Temp, row.Press, row.KE, PE, row.KE + PE));
}

// Each step's potential energy is summed in the background while the next steps run; its row
// is written once the sum is known, so the rows still come out in step order.
RunSums runTimeLoop(const RunSetup& setup, OutputFile& traj, OutputFile& log) {
  const Gas& gas = setup.gas;
  initialize();
  computeAccelerations();
  noteWrite(traj, fprintf(traj.fp, "%i\n", N));
  noteWrite(log, fputs("  time (s)              T(t) (K)              P(t) (Pa)           "
                       "Kinetic En. (n.u.)     Potential En. (n.u.) Total En. (n.u.)\n",
                       log.fp));
  printf("  PERCENTAGE OF CALCULATION COMPLETE:\n  [");
  RunSums sums = {0, 0};
  std::deque<StepRow> waiting;  // rows whose potential energy is pending, in step order
  auto writeOldestRow = [&] {
    writeStepRow(log, waiting.front(), collectPotential());
    waiting.pop_front();
  };
  for (int i = 0; i <= setup.NumTime; i++) {
    progressMarks(i, setup.NumTime);
    fflush(stdout);
    double Press = VelocityVerlet(setup.dt) * gas.PressFac;
    double mvs = MeanSquaredVelocity();
    double KE = Kinetic();
    requestPotential();
    double Temp = ((m * mvs) / (3 * kB)) * gas.TempFac;
    sums.Tavg = sums.Tavg + Temp;
    sums.Pavg = sums.Pavg + Press;
    waiting.push_back({i * setup.dt * gas.timefac, Temp, Press, KE});
    if (potentialDue()) writeOldestRow();
  }
  while (!waiting.empty()) writeOldestRow();
  return sums;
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
  if (!flushStandardOutput()) return 1;
  if (!accepted) return given.refused ? kUsageError : 0;
  if (options.steps > 0) setup.NumTime = options.steps;
  limitKernelThreads(options.threads);
  OutputFile files[3] = {{setup.tfn, nullptr, 0}, {setup.ofn, nullptr, 0}, {setup.afn, nullptr, 0}};
  if (!openOutputs(files)) return 1;
  RunSums sums = runTimeLoop(setup, files[0], files[1]);
  writeSummary(setup, sums, files[2]);
  bool filesWritten = closeOutputs(files);
  bool consoleWritten = flushStandardOutput();
  return filesWritten && consoleWritten ? 0 : 1;
}
