// One point run as its own orvantis-md process, and the outcome of that run.
#include "point_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "checkpoint_file.h"
#include "refusals.h"
#include "run_files.h"
#include "stop_signals.h"
#include "sweep_text.h"

using orvantis::files::kAveragesSuffix;
using orvantis::files::kCheckpointSuffix;
using orvantis::files::kContinuationRefused;
using orvantis::files::kEnergyDriftWarning;
using orvantis::files::kEquilibrationSuffix;
using orvantis::files::kExitFailure;
using orvantis::files::kExitOk;
using orvantis::files::kExitSignalBase;
using orvantis::files::kStepLogSuffix;
using orvantis::files::kSummarySuffix;
using orvantis::files::kTrajectorySuffix;
using orvantis::files::kUsageError;
using orvantis::files::refusalReason;
using orvantis::system::isStopSignal;

namespace orvantis::sweep {

namespace {

// Standard error of a failed run, its lines joined by "; ".
std::string failureReason(const std::string& err, int status) {
  std::string reason;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    std::string text = trimmed(line);
    if (!text.empty()) reason += (reason.empty() ? "" : "; ") + text;
  }
  if (reason.empty()) reason = "orvantis-md ended with status " + std::to_string(status);
  return reason;
}

const int kExitTerminated = kExitSignalBase + SIGTERM;
const int kCannotStart = 127;  // the shell's status for a program that cannot be started

}  // namespace

PointResult pointOutcome(int status, const std::string& out, const std::string& err,
                         const std::string& title, const StatePoint& point,
                         const SweepGrid& grid) {
  PointResult result;
  if (status == kExitOk) {
    const std::size_t drift = err.find(kEnergyDriftWarning);
    if (drift != std::string::npos) {
      result.status = PointStatus::Failed;
      result.reason = err.substr(drift, err.find('\n', drift) - drift);
    } else if (readCompleteGridPoint(title, point, grid, result.averages, result.summary)) {
      result.status = PointStatus::Complete;
    } else {
      result.status = PointStatus::Failed;
      result.reason = "orvantis-md ended with status 0, but the files of " + title +
                      " are not those of a complete run";
    }
  } else if (status == kUsageError && refusalReason(out) != "" && err.empty()) {
    result.status = PointStatus::Refused;
    result.reason = refusalReason(out);
  } else if (isStopSignal(status - kExitSignalBase) || isStopSignal(status - kEndedBySignal)) {
    result.status = PointStatus::Interrupted;
  } else if (status > kEndedBySignal) {
    result.status = PointStatus::Failed;
    result.reason =
        std::string("orvantis-md was ended by signal ") + strsignal(status - kEndedBySignal);
  } else {
    result.status = PointStatus::Failed;
    result.reason = failureReason(err, status);
  }
  return result;
}

namespace {

std::mutex childrenLock;
std::set<pid_t> runningChildren;
int forwardedSignal = 0;

// Reads both pipes until the child closes them.
void drainPipes(int outFd, int errFd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int s = 0; s < 2; s++) {
      if (fds[s].fd < 0 || fds[s].revents == 0) continue;
      char buffer[16384];
      ssize_t n = read(fds[s].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[s]->append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        close(fds[s].fd);
        fds[s].fd = -1;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
}

// Starts md with args in a process group of its own, so that only the sweep's forwarded signal
// reaches it, standard input from /dev/null and both outputs into pipes, and registers it so
// that a stop signal reaches it. The point is sent SIGTERM, and stops at a step boundary, when
// the thread that started it dies with its process. Returns -1 with errno set when it cannot
// be started. Between fork and exec the child makes only async-signal-safe calls.
pid_t spawnPoint(const std::string& md, const std::vector<std::string>& args, int outPipe[2],
                 int errPipe[2]) {
  std::vector<char*> argv = {const_cast<char*>(md.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t parent = getpid();
  std::lock_guard<std::mutex> hold(childrenLock);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(kExitTerminated);
    setpgid(0, 0);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0)
      _exit(kCannotStart);
    struct sigaction fallback;
    memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaction(sig, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(md.c_str(), argv.data());
    for (const char* text : {"orvantis-sweep: cannot start ", md.c_str(), "\n"})
      if (write(2, text, strlen(text)) < 0) break;
    _exit(kCannotStart);
  }
  runningChildren.insert(pid);
  if (forwardedSignal != 0) kill(pid, forwardedSignal);
  return pid;
}

// Waits for the child; its exit status, or kEndedBySignal plus the signal that ended it.
int awaitChild(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> hold(childrenLock);
  runningChildren.erase(pid);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : kEndedBySignal + WTERMSIG(wstatus);
}

}  // namespace

void forwardStopSignal(int sig) {
  std::lock_guard<std::mutex> hold(childrenLock);
  if (forwardedSignal != 0) return;
  forwardedSignal = sig;
  for (pid_t pid : runningChildren) kill(pid, sig);
}

std::vector<std::string> pointArguments(const std::string& title, const StatePoint& point,
                                        const SweepGrid& grid, int threads) {
  orvantis::settings::RunSettings run = pointSettings(title, point, grid);
  run.json = writesSummaries(grid);
  run.threads = threads;
  return orvantis::settings::settingArguments(run);
}

namespace {

// Runs md with args as spawnPoint starts it and waits for it, gathering both outputs. Returns its
// status as awaitChild gives it, or -1 with failure set when it cannot be started.
int runMd(const std::string& md, const std::vector<std::string>& args, std::string& out,
          std::string& err, std::string& failure) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    failure = strerror(errno);
    return -1;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    failure = strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return -1;
  }
  pid_t pid = spawnPoint(md, args, outPipe, errPipe);
  int spawnError = errno;
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    failure = "cannot start " + md + ": " + strerror(spawnError);
    return -1;
  }
  drainPipes(outPipe[0], errPipe[0], out, err);
  return awaitChild(pid);
}

// Whether a run of md refused to continue from its checkpoint, touching none of its files.
bool continuationRefused(int status, const std::string& err) {
  return status == kExitFailure && err.find(kContinuationRefused) != std::string::npos;
}

bool hasCheckpoint(const std::string& title) {
  struct stat info;
  return stat((title + kCheckpointSuffix).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The first file of the point, of those a run of it writes or the sweep reads back, that is
// there as a special file (a FIFO, a device, a socket), or "". A run would wait for a FIFO's
// reader, and the sweep could not read back what it wrote; a directory in the way fails the run
// at once, with its own message.
std::string specialPointFile(const std::string& title) {
  for (const char* suffix : {kTrajectorySuffix, kStepLogSuffix, kAveragesSuffix,
                             kEquilibrationSuffix, kSummarySuffix, kCheckpointSuffix}) {
    struct stat info;
    const std::string path = title + suffix;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
      return path;
  }
  return "";
}

}  // namespace

std::vector<std::string> continuationArguments(const std::string& title, int threads) {
  std::vector<std::string> args = {"--continue", title};
  if (threads > 0) args.insert(args.end(), {"--threads", std::to_string(threads)});
  return args;
}

PointResult runPoint(const std::string& md, const std::string& title, const StatePoint& point,
                     const SweepGrid& grid, int threads, bool mayContinue) {
  const std::string special = specialPointFile(title);
  if (!special.empty())
    return {PointStatus::Failed, "'" + special + "' is not a regular file", {}, -1};
  auto start = std::chrono::steady_clock::now();
  std::string out, err, failure;
  bool continued = mayContinue && hasCheckpoint(title);
  int status = -1;
  if (continued) {
    status = runMd(md, continuationArguments(title, threads), out, err, failure);
    continued = status >= 0 && !continuationRefused(status, err);
  }
  if (!continued) {
    out.clear();
    err.clear();
    failure.clear();
    status = runMd(md, pointArguments(title, point, grid, threads), out, err, failure);
  }
  PointResult result = status < 0 ? PointResult{PointStatus::Failed, failure, {}, -1}
                                  : pointOutcome(status, out, err, title, point, grid);
  result.continued = continued;
  if (status >= 0)
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace orvantis::sweep
