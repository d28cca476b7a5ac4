// Real signals to real helium runs (50001 steps, far longer than any of these tests waits): the
// run stops at a step boundary with whole rows kept; a second signal ends it at once. While the
// run goes on, its step log grows by whole rows only. Signals to runs held, through their
// standard input or a FIFO, at a moment before their first step: the files of an earlier run
// are lost only where the run says it replaced them. And the progress shown on standard error
// when that is a terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

const std::string kProgram = ORVANTIS_MD;
const char* const kStepRowFormat = "  %8.4e  %20.12f  %20.12f %20.12f  %20.12f  %20.12f \n";

// What the watcher saw of the step log while the run went on.
struct Watch {
  int looks = 0;   // reads of a step log that held something
  int torn = 0;    // reads whose last line had no line feed
  int rows = 0;    // whole rows at the last read
};

// Runs in the test's child just before the program starts: forks a watcher that reads the step
// log as it grows, as tail -f would, until it holds `rows` whole rows (or 120 s have passed),
// then sends the signals to the program and writes what it saw to report. The watcher lets go
// of the program's standard streams, so that the test sees their end when the program ends.
std::function<void()> watchThenSignal(const std::string& log, int rows, std::vector<int> signals,
                                      const std::string& report) {
  return [=] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      signal(sig, SIG_DFL);  // as for a shell's foreground job
    pid_t program = getpid();
    if (fork() != 0) return;
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) dup2(null, fd);
    Watch watch;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (watch.rows < rows && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::string text;
      try {
        text = e2e::readFile(log);
      } catch (const std::exception&) {
        continue;
      }
      if (text.empty()) continue;
      watch.looks++;
      if (text.back() != '\n') watch.torn++;
      size_t lines = 0;
      for (char c : text) lines += c == '\n';
      watch.rows = lines > 0 ? int(lines) - 1 : 0;
    }
    // Stopped while they are sent, the program receives the signals together, however busy the
    // machine is.
    kill(program, SIGSTOP);
    for (int sig : signals) kill(program, sig);
    kill(program, SIGCONT);
    FILE* out = fopen(report.c_str(), "w");
    fprintf(out, "%d %d %d\n", watch.looks, watch.torn, watch.rows);
    fclose(out);
    _exit(0);
  };
}

Watch readWatch(const std::string& report) {
  Watch watch;
  // The watcher writes its report right after the signals; wait for it briefly.
  for (int tries = 0; tries < 500; tries++) {
    FILE* in = fopen(report.c_str(), "r");
    if (in != nullptr) {
      int got = fscanf(in, "%d %d %d", &watch.looks, &watch.torn, &watch.rows);
      fclose(in);
      if (got == 3) return watch;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the watcher wrote no report";
  return watch;
}

// Every line after the header is a whole step row: six numbers, printed again with the row's
// format they give the row back.
void expectWholeRows(const std::vector<std::string>& rows) {
  for (size_t k = 1; k < rows.size(); k++) {
    double x[6];
    ASSERT_EQ(sscanf(rows[k].c_str(), "%lf %lf %lf %lf %lf %lf", &x[0], &x[1], &x[2], &x[3],
                     &x[4], &x[5]),
              6)
        << "row " << k << ": " << rows[k];
    char again[400];
    snprintf(again, sizeof again, kStepRowFormat, x[0], x[1], x[2], x[3], x[4], x[5]);
    EXPECT_EQ(again, rows[k] + "\n") << "row " << k;
  }
}

struct SignalCase {
  const char* name;
  int sig;
  int status;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignal, StopsAtAStepBoundaryKeepingWholeRows) {
  const SignalCase& c = GetParam();
  e2e::TempDir dir, side;
  const std::string report = side.file("watch");
  e2e::RunResult run =
      e2e::run({kProgram, "-t", "he", "-g", "He", "-T", "300", "-d", "40", "--frames", "10"}, "",
               dir.path(), watchThenSignal(dir.file("he_output.txt"), 30, {c.sig}, report));
  Watch watch = readWatch(report);
  EXPECT_EQ(run.status, c.status) << run.err;

  // Standard error names the signal, the step and what was kept, and the checkpoint of that
  // step to continue from.
  std::smatch said;
  ASSERT_TRUE(std::regex_match(
      run.err, said,
      std::regex(std::string("orvantis-md: stopped by ") + c.name +
                 " after step ([0-9]+) of 50001; kept 'he_output.txt' with its header and \\1 "
                 "whole step rows, 'he_traj.xyz' and 'he_frames.xyz' with ([0-9]+) frames; "
                 "removed 'he_average.txt', as the run is incomplete\n"
                 "orvantis-md: 'he_checkpoint' holds the run after step \\1 of 50001; "
                 "'orvantis-md --continue he' finishes it\n")))
      << run.err;
  const int steps = std::stoi(said[1]);
  const int frames = std::stoi(said[2]);
  EXPECT_GE(steps, watch.rows);
  EXPECT_LT(steps, 50001);
  EXPECT_EQ(frames, steps / 10 + 1);

  // The step log holds the header and exactly those rows, each whole; the averages file is gone.
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("he_output.txt")));
  ASSERT_EQ(rows.size(), size_t(steps) + 1);
  expectWholeRows(rows);
  EXPECT_EQ(rows.back().substr(2, 10), [&] {
    char time[20];
    snprintf(time, sizeof time, "%8.4e", (steps - 1) * 2e-15);
    return std::string(time);
  }());
  EXPECT_EQ(e2e::readFile(dir.file("he_traj.xyz")), "2160\n");
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("he_frames.xyz"))).size(), size_t(frames) * 2162);
  EXPECT_EQ(e2e::entries(dir.path()),
            (std::set<std::string>{"he_traj.xyz", "he_output.txt", "he_frames.xyz",
                                   "he_checkpoint"}));
  // The progress bar's line is ended; no summary follows.
  EXPECT_TRUE(e2e::endsWith(run.out, "  PERCENTAGE OF CALCULATION COMPLETE:\n  [\n")) << run.out;

  // While the run went on, the step log was seen to grow, and never with a torn last row.
  EXPECT_GE(watch.rows, 30);
  EXPECT_GT(watch.looks, 0);
  EXPECT_EQ(watch.torn, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                           SignalCase{"SIGTERM", SIGTERM, 143},
                                           SignalCase{"SIGHUP", SIGHUP, 129},
                                           SignalCase{"SIGQUIT", SIGQUIT, 131}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

// Stopped while it equilibrates, the run keeps the equilibration's whole rows and the step log's
// header, and the checkpoint of that equilibration step; it leaves no averages and no summary,
// not even one an earlier run of the title left.
TEST(StopSignalWhileEquilibrating, KeepsTheEquilibrationRowsAndLeavesNoSummary) {
  e2e::TempDir dir, side;
  const std::string report = side.file("watch");
  e2e::writeFile(dir.file("he_summary.json"), "{\"an earlier\": \"summary\"}\n");
  e2e::RunResult run = e2e::run(
      {kProgram, "-t", "he", "-g", "He", "-T", "300", "-d", "40", "--equilibrate", "50000"}, "",
      dir.path(), watchThenSignal(dir.file("he_equilibration.txt"), 30, {SIGINT}, report));
  Watch watch = readWatch(report);
  EXPECT_EQ(run.status, 130) << run.err;
  std::smatch said;
  ASSERT_TRUE(std::regex_match(
      run.err, said,
      std::regex("orvantis-md: stopped by SIGINT after equilibration step ([0-9]+) of 50001; kept "
                 "'he_output.txt' with its header and 0 whole step rows, 'he_traj.xyz' and "
                 "'he_equilibration.txt' with its header and \\1 whole rows; removed "
                 "'he_average.txt', as the run is incomplete\n"
                 "orvantis-md: 'he_checkpoint' holds the run after equilibration step \\1 of "
                 "50001; 'orvantis-md --continue he' finishes it\n")))
      << run.err;
  const int steps = std::stoi(said[1]);
  EXPECT_GE(steps, watch.rows);
  std::vector<std::string> rows = e2e::lines(e2e::readFile(dir.file("he_equilibration.txt")));
  ASSERT_EQ(rows.size(), size_t(steps) + 1);
  expectWholeRows(rows);
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("he_output.txt"))),
            std::vector<std::string>{rows[0]});
  EXPECT_EQ(e2e::entries(dir.path()),
            (std::set<std::string>{"he_traj.xyz", "he_output.txt", "he_equilibration.txt",
                                   "he_checkpoint"}));
  // No progress bar was begun: standard output ends with the dialogue.
  EXPECT_EQ(run.out.find("PERCENTAGE"), std::string::npos) << run.out;
  EXPECT_EQ(watch.torn, 0);
}

// A SIGINT and right after it a SIGTERM: the second to be handled ends the program at once, by
// its signal, without the message of a stop at a step boundary. The run's threads may take the
// two at the same moment, so either may be the second.
TEST(SecondSignal, EndsTheProgramAtOnce) {
  e2e::TempDir dir, side;
  const std::string report = side.file("watch");
  e2e::RunResult run =
      e2e::run({kProgram, "-t", "he", "-g", "He", "-T", "300", "-d", "40"}, "", dir.path(),
               watchThenSignal(dir.file("he_output.txt"), 5, {SIGINT, SIGTERM}, report));
  readWatch(report);
  EXPECT_TRUE(run.status == 128 + SIGTERM || run.status == 128 + SIGINT) << run.status;
  EXPECT_EQ(run.err, "");
}

// --- A stop before the first step -------------------------------------------------------------

// Where the program is held, by a fixture the test controls, when the signal is sent.
enum class Moment {
  Dialogue,         // waiting for the typed density: no file has been touched
  Claiming,         // opening the frames file, a FIFO without a reader: the other three files
                    // are open and locked but not yet emptied
  BeforeFirstStep,  // writing the first frame into that FIFO, which nobody reads yet: the files
                    // are emptied, the first step not yet taken
};

struct HeldStop {
  std::string name;
  Moment moment;
  int sig;
  std::string signalName;
};

void PrintTo(const HeldStop& c, std::ostream* os) { *os << c.name; }

// The system call that the main thread of process pid is blocked in, and its first argument;
// a call of -1 while it runs.
struct BlockedCall {
  long call = -1;
  unsigned long first = 0;
};

BlockedCall blockedCall(pid_t pid) {
  BlockedCall blocked;
  FILE* in = fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
  if (in == nullptr) return blocked;
  if (fscanf(in, "%ld %lx", &blocked.call, &blocked.first) != 2) blocked.call = -1;
  fclose(in);
  return blocked;
}

// Whether sig is still waiting to be handled by process pid.
bool signalPending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) != 0 && line.rfind("SigPnd:", 0) != 0) continue;
    if ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) return true;
  }
  return false;
}

// Whether the main thread of pid is blocked writing to the file that ends with ending.
bool blockedWriting(pid_t pid, const std::string& ending) {
  BlockedCall blocked = blockedCall(pid);
  if (blocked.call != SYS_write) return false;
  std::string fd = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(blocked.first);
  std::error_code failed;
  return e2e::endsWith(std::filesystem::read_symlink(fd, failed).string(), ending);
}

// Whether the main thread of pid waits for a reader of a FIFO it is to write: it tries to open
// the FIFO again after each short sleep, so it is seen in the open or in the sleep.
bool waitingForReader(pid_t pid) {
  const long call = blockedCall(pid).call;
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll || call == SYS_openat;
}

// Polls until reached() holds, for at most a minute.
template <class Reached>
bool await(Reached reached) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!reached()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs in the test's child just before the program starts: holds the program at the moment,
// through its standard input or the FIFO fifo, sends it sig once it is held there and has
// handled it, lets it go on, and writes to report the number of lines that came through the
// FIFO. The helper that does so lets go of the program's standard streams.
std::function<void()> holdThenSignal(Moment moment, int sig, const std::string& fifo,
                                     const std::string& report) {
  return [=] {
    for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(stop, SIG_DFL);
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    int typed[2];  // standard input, which stays open and empty while the helper lives
    if (pipe(typed) != 0) _exit(125);
    dup2(typed[0], 0);
    close(typed[0]);
    pid_t program = getpid();
    if (fork() != 0) {
      close(typed[1]);
      return;
    }
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) dup2(null, fd);
    // Opened without waiting for a writer, so that a program that never writes to it holds up
    // nothing; reads wait for the writer once it is there, and end when it has closed it.
    auto openFrames = [&] {
      int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      fcntl(fd, F_SETFL, 0);
      return fd;
    };
    int frames = -1;
    bool held = false;
    switch (moment) {
      case Moment::Dialogue:
        held = await([&] {
          BlockedCall blocked = blockedCall(program);
          return blocked.call == SYS_read && blocked.first == 0;
        });
        break;
      case Moment::Claiming:
        held = await([&] { return waitingForReader(program); });
        break;
      case Moment::BeforeFirstStep:
        frames = openFrames();
        held = await([&] { return blockedWriting(program, "_frames.xyz"); });
        break;
    }
    if (held) {
      kill(program, sig);
      held = await([&] { return !signalPending(program, sig); });
    }
    if (moment == Moment::Claiming) frames = openFrames();
    int lines = 0;
    char chunk[65536];
    for (ssize_t n; frames >= 0 && (n = read(frames, chunk, sizeof chunk)) != 0;)
      for (ssize_t k = 0; k < n; k++) lines += chunk[k] == '\n';
    await([&] { return getppid() != program; });
    FILE* out = fopen(report.c_str(), "w");
    fprintf(out, "%d %d\n", held ? 1 : 0, lines);
    fclose(out);
    _exit(0);
  };
}

// What the helper of holdThenSignal saw.
struct HoldReport {
  bool held = false;    // the program was held at the moment, and took the signal
  int frameLines = -1;  // lines that came through the FIFO
};

HoldReport readHoldReport(const std::string& report) {
  HoldReport seen;
  int held = 0;
  bool got = await([&] {
    FILE* in = fopen(report.c_str(), "r");
    if (in == nullptr) return false;
    bool read = fscanf(in, "%d %d", &held, &seen.frameLines) == 2;
    fclose(in);
    return read;
  });
  if (!got) ADD_FAILURE() << "the helper wrote no report";
  seen.held = held == 1;
  return seen;
}

// The entries of dir by name: a regular file by its contents, a FIFO as "(FIFO)".
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] =
        entry.is_fifo() ? "(FIFO)" : e2e::readFile(entry.path().string());
  return files;
}

class StopBeforeTheFirstStep : public ::testing::TestWithParam<HeldStop> {};

// An earlier complete run of the title, whose frames file is then made a FIFO. A stop signal
// before the files are emptied leaves them exactly as they were; one after it ends the run
// before its first step, keeping what it says it kept: the header, the particle count and
// the first frame, whole.
TEST_P(StopBeforeTheFirstStep, LosesNothingItDoesNotSayItReplaced) {
  const HeldStop& c = GetParam();
  e2e::TempDir dir, side;
  const std::vector<std::string> earlier = {kProgram, "-t", "e", "-g", "Ar", "-T", "300",
                                            "-d", "40", "--frames", "50", "-n", "1"};
  ASSERT_EQ(e2e::run(earlier, "", dir.path()).status, 0);
  const std::string fifo = dir.file("e_frames.xyz");
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::map<std::string, std::string> before = contents(dir.path());
  const std::string header = e2e::lines(before.at("e_output.txt")).at(0);

  std::vector<std::string> argv = earlier;
  if (c.moment == Moment::Dialogue) argv.erase(argv.begin() + 7, argv.begin() + 9);  // -d 40
  e2e::RunResult run =
      e2e::run(argv, "", dir.path(), holdThenSignal(c.moment, c.sig, fifo, side.file("report")));
  const HoldReport seen = readHoldReport(side.file("report"));
  ASSERT_TRUE(seen.held) << "the program was not seen at the moment, or did not take the signal";
  EXPECT_EQ(run.status, 128 + c.sig) << run.err;
  switch (c.moment) {
    case Moment::Dialogue:  // ended by the signal itself
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(contents(dir.path()), before);
      break;
    case Moment::Claiming:
      EXPECT_EQ(run.err, "orvantis-md: stopped by " + c.signalName +
                             " before the run started; the files of the title 'e' are as they "
                             "were\n");
      EXPECT_EQ(contents(dir.path()), before);
      EXPECT_EQ(seen.frameLines, 0);
      break;
    case Moment::BeforeFirstStep:
      EXPECT_EQ(run.err, "orvantis-md: stopped by " + c.signalName +
                             " before the first of 2 steps; kept 'e_output.txt' with its "
                             "header and 0 whole step rows, 'e_traj.xyz' and 'e_frames.xyz' "
                             "with 1 frame; removed 'e_average.txt', as the run is incomplete\n"
                             "orvantis-md: no checkpoint to continue the run from: "
                             "'e_frames.xyz' is not a regular file\n");
      EXPECT_EQ(contents(dir.path()),
                (std::map<std::string, std::string>{{"e_traj.xyz", "2160\n"},
                                                    {"e_output.txt", header + "\n"},
                                                    {"e_frames.xyz", "(FIFO)"}}));
      EXPECT_EQ(seen.frameLines, 2162);
      break;
  }
}

std::vector<HeldStop> heldStops() {
  const std::pair<Moment, const char*> moments[] = {{Moment::Dialogue, "InTheDialogue"},
                                                    {Moment::Claiming, "WhileClaiming"},
                                                    {Moment::BeforeFirstStep, "AfterEmptying"}};
  const std::pair<int, const char*> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  std::vector<HeldStop> cases;
  for (const auto& [moment, when] : moments)
    for (const auto& [sig, name] : signals)
      cases.push_back({std::string(name) + when, moment, sig, name});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, StopBeforeTheFirstStep, ::testing::ValuesIn(heldStops()),
                         [](const ::testing::TestParamInfo<HeldStop>& info) {
                           return info.param.name;
                         });

// Under nohup SIGHUP is ignored from the start, and it stays ignored: sent while the run is
// held writing its first frame, it does not stop the run.
TEST(IgnoredSignal, StaysIgnored) {
  e2e::TempDir dir, side;
  const std::string fifo = dir.file("a_frames.xyz"), report = side.file("report");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  auto hold = holdThenSignal(Moment::BeforeFirstStep, SIGHUP, fifo, report);
  e2e::RunResult run = e2e::run(
      {kProgram, "-t", "a", "-g", "Ar", "-T", "300", "-d", "40", "-n", "10", "--frames", "100"},
      "", dir.path(), [hold] {
        hold();
        signal(SIGHUP, SIG_IGN);
      });
  const HoldReport seen = readHoldReport(report);
  EXPECT_TRUE(seen.held);
  EXPECT_EQ(seen.frameLines, 2162);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(e2e::withoutRunReport(run.err), "");
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("a_output.txt"))).size(), 1u + 11u);
  EXPECT_EQ(e2e::lines(e2e::readFile(dir.file("a_average.txt"))).size(), 3u);
}

// Runs in the test's child: makes a pseudo-terminal the program's standard error, and forks a
// reader that copies all the program writes there into capture, then creates done.
std::function<void()> standardErrorOnATerminal(const std::string& capture,
                                               const std::string& done) {
  return [=] {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(125);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) _exit(125);
    if (fork() == 0) {
      close(slave);
      int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; fd++) dup2(null, fd);
      std::string text;
      char buffer[4096];
      for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) text.append(buffer, n);
      e2e::writeFile(capture, text);
      e2e::writeFile(done, "");
      _exit(0);
    }
    dup2(slave, STDERR_FILENO);
    close(slave);
    close(master);
    setenv("TERM", "xterm", 1);
  };
}

// On a terminal, standard error shows the steps done, the rate and the time left, drawn after
// the bar with the cursor saved and restored, and erased at the end; standard output is the
// same as without a terminal. 1000 dense steps last over a second even on 15 CPUs, several
// times the interval at which the line is drawn.
TEST(Progress, ShownOnlyWhenStandardErrorIsATerminal) {
  e2e::TempDir dir, plainDir, side;
  const std::string answers = "p\nAr\n300\n35000\n";
  const std::vector<std::string> argv = {kProgram, "--steps", "1000"};
  e2e::RunResult onTerminal = e2e::run(argv, answers, dir.path(),
                                       standardErrorOnATerminal(side.file("tty"),
                                                                side.file("done")));
  e2e::RunResult plain = e2e::run(argv, answers, plainDir.path());
  EXPECT_EQ(onTerminal.status, 0);
  EXPECT_EQ(onTerminal.out, plain.out);
  EXPECT_EQ(e2e::withoutRunReport(plain.err), "");
  for (int tries = 0; tries < 500 && !std::filesystem::exists(side.file("done")); tries++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string tty = e2e::readFile(side.file("tty"));
  std::smatch drawn;
  EXPECT_TRUE(std::regex_search(
      tty, drawn,
      std::regex("\0337\033\\[K   step [0-9]+ of 1001, [0-9]+ steps/s, "
                 "[0-9]+ (h [0-9]+ min|min [0-9]+ s|s) left\0338")))
      << tty;
  // The line is erased before the warnings the run ends with.
  EXPECT_TRUE(e2e::endsWith(tty.substr(0, tty.find(e2e::kWarningStart)), "\0338\033[K")) << tty;
}

}  // namespace
