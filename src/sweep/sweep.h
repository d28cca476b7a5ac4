// Sweeps of state points: the grid, the names of each point's files, the check that a point's
// files are complete, the results table, the running of one point as its own orvantis-md
// process, and the scheduler that keeps several points running at once.
#pragma once
#include <csignal>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "refusals.h"

// A wrong option, value or grid file: the message says what and where.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The lists of a grid, each value as the text the user gave (or, inside a logarithmic range,
// rounded to four significant digits), since the texts name the files.
struct SweepGrid {
  std::vector<std::string> gases;
  std::vector<std::string> temperatures;  // K
  std::vector<std::string> densities;     // mol/m^3
  int steps = 0;                          // time steps of every point; 0: the program's default
};

struct StatePoint {
  std::string gas;
  std::string temperature;
  std::string density;
};

// A list of values: items separated by commas, each a decimal number or a logarithmic range
// FROM:TO:COUNT of COUNT values from FROM to TO, both positive. Throws UsageError naming what.
std::vector<std::string> parseValueList(const std::string& text, const char* what);

// Gas symbols separated by commas; each must be one of the gas table's symbols.
std::vector<std::string> parseGasList(const std::string& text);

// The time step count: a whole number of at least 1.
int parseSteps(const std::string& text);

// Reads a grid file: lines "gas = LIST", "temperature = LIST", "density = LIST" and
// "steps = N"; blank lines and lines starting with '#' are skipped; a key given twice extends
// its list. Throws UsageError with the file name and line number.
SweepGrid readGridFile(const std::string& path);

// Throws UsageError when a list is empty or a point appears twice.
void checkGrid(const SweepGrid& grid);

// The points in grid order: gases outermost, then temperatures, then densities.
std::vector<StatePoint> gridPoints(const SweepGrid& grid);

// The title of a point's run, SWEEP/GAS_TK_DENSITY; its files add the program's suffixes.
std::string pointTitle(const std::string& sweep, const StatePoint& point);

// Time steps the point runs: the grid's count, or the program's default for the gas.
int pointSteps(const SweepGrid& grid, const StatePoint& point);

// The averages row of a complete run, each value as the averages file prints it.
struct Averages {
  std::string totalTime, T, P, gc, Z, V, N;
};

// True when the point's three files are those of a complete run with these steps: the
// trajectory file holds the particle count, the step log its header and one row per step, and
// the averages file its header, rule and one row whose total time and volume are those of
// this gas, density and step count. The averages are then stored in averages.
bool readCompletePoint(const std::string& title, const StatePoint& point, int steps,
                       Averages& averages);

enum class PointStatus { Pending, Running, Complete, Refused, Failed, Interrupted };

struct PointResult {
  PointStatus status = PointStatus::Pending;
  std::string reason;         // why the point was refused or failed
  Averages averages;          // when complete
  double wallSeconds = -1.0;  // time the run took; negative when not known
};

// The results table: a header and one row per point in grid order.
std::string resultsCsv(const SweepGrid& grid, const std::vector<StatePoint>& points,
                       const std::vector<PointResult>& results);

// Wall seconds of complete points in an earlier results table, found by gas, temperature,
// density and steps; points without one keep a negative value.
void recallWallSeconds(const std::string& csvText, const SweepGrid& grid,
                       const std::vector<StatePoint>& points, std::vector<PointResult>& results);

// Writes text to path through a new file beside it that is then renamed over path, so that a
// reader sees either the old or the new contents. Throws std::runtime_error with the reason.
void replaceFile(const std::string& path, const std::string& text);

// The outcome of one run of orvantis-md, from its exit status and standard streams, and of the
// files it left when it completed.
PointResult pointOutcome(int status, const std::string& out, const std::string& err,
                         const std::string& title, const StatePoint& point, int steps);

// Runs one point as its own orvantis-md process (the executable md) with the grid's step
// count, at most threads threads (0: the program's default) and standard input empty, and
// waits for it. A stop signal forwarded while it runs reaches it too (see forwardStopSignal).
PointResult runPoint(const std::string& md, const std::string& title, const StatePoint& point,
                     const SweepGrid& grid, int threads);

// Sends sig to every running point's process, and to every one started from now on.
void forwardStopSignal(int sig);

// Set by the SIGINT and SIGTERM handlers of the sweep to the signal's number.
extern volatile sig_atomic_t stopSignal;
void catchStopSignals();

// Runs the points at the indices todo, each on the first runner that is free; a runner runs
// one point at a time. Stops handing out points once stopSignal is set and forwards it to the
// running points. started and finished are called, one call at a time, as each point begins
// and ends.
using PointRunner = std::function<PointResult(std::size_t)>;
void schedulePoints(const std::vector<std::size_t>& todo, const std::vector<PointRunner>& runners,
                    const std::function<void(std::size_t)>& started,
                    const std::function<void(std::size_t, const PointResult&)>& finished);

// How many points run at once on a machine with cpus usable CPUs, and with how many threads
// each: jobs at once when given (more than 0), otherwise the split that measured best, or one
// run for each of fewer points than that split runs at once.
struct Concurrency {
  int jobs;
  int threads;
};
Concurrency chooseConcurrency(int cpus, int jobs, std::size_t points);

// CPUs this process may run on.
int usableCpus();

// What one invocation of orvantis-sweep asks for.
struct SweepOptions {
  std::string name;  // the sweep's directory
  SweepGrid grid;
  int jobs = 0;  // points at once on one machine; 0: chosen by chooseConcurrency
};

// A sweep in progress: its points, what became of each, and whether the results table could
// be written every time.
struct SweepSession {
  SweepOptions options;
  std::vector<StatePoint> points;
  std::vector<PointResult> results;
  bool tableFailed = false;
};

// Creates the sweep's directory, finds the points whose files are complete, writes the second
// virial coefficients (second_virial.csv) and the results table, and returns the indices of
// the points still to run, in grid order. Throws std::runtime_error when the directory cannot
// be made.
std::vector<std::size_t> startSession(SweepSession& session);

// Marks the point as running in the results table.
void recordStart(SweepSession& session, std::size_t index);

// Stores the point's result, rewrites the results table and prints one line about the point.
void recordResult(SweepSession& session, std::size_t index, const PointResult& result);

// Prints what became of the sweep and returns its exit status: 0 when every point is complete
// or refused, 128 + the signal when a stop signal ended it, 1 when a point failed or the
// results table could not be written.
int finishSession(const SweepSession& session);

// The result as one line of text, and back, for handing it between processes.
std::string encodeResult(const PointResult& result);
PointResult decodeResult(const std::string& text);
