// Sweeps of state points: grid, file names, completeness of a point's files, the results table,
// one point run as its own orvantis-md process, the scheduler, and the second virial
// coefficient of the Lennard-Jones potential.
#include "sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "gas.h"
#include "particles.h"
#include "run_files.h"
#include "virial.h"

namespace {

const int kSignificantDigits = 4;  // of the values inside a logarithmic range

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> items;
  std::string::size_type start = 0;
  while (true) {
    std::string::size_type end = text.find(separator, start);
    items.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  std::string::size_type first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A decimal number in plain or exponent form, such as 40, -5, 0.5 or 3.5e4: texts that name a
// file safely and that orvantis-md reads as the same number.
bool isDecimalNumber(const std::string& text) {
  static const std::regex number(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  return std::regex_match(text, number);
}

std::string formatted(const char* format, double value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  return text;
}

// A value inside a logarithmic range, rounded to four significant digits, in plain form where
// that takes no more digits (35000 rather than 3.5e+04).
std::string rangeValue(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.*g", kSignificantDigits, value);
  if (strchr(text, 'e') != nullptr && value >= 1) return formatted("%.0f", strtod(text, nullptr));
  return text;
}

std::vector<std::string> logarithmicRange(const std::string& item, const char* what) {
  std::vector<std::string> parts = splitOn(item, ':');
  std::string bad = std::string("the ") + what + " range '" + item + "' ";
  if (parts.size() != 3) throw UsageError(bad + "is not FROM:TO:COUNT");
  if (!isDecimalNumber(parts[0]) || !isDecimalNumber(parts[1]))
    throw UsageError(bad + "needs numbers FROM and TO");
  double from = strtod(parts[0].c_str(), nullptr);
  double to = strtod(parts[1].c_str(), nullptr);
  if (!(from > 0) || !(to > 0) || std::isinf(from) || std::isinf(to))
    throw UsageError(bad + "needs FROM and TO greater than 0");
  static const std::regex count("[0-9]{1,6}");
  if (!std::regex_match(parts[2], count) || std::stoi(parts[2]) < 1)
    throw UsageError(bad + "needs a COUNT of at least 1");
  int n = std::stoi(parts[2]);
  if (n == 1) {
    if (from != to) throw UsageError(bad + "has one value but FROM and TO differ");
    return {parts[0]};
  }
  std::vector<std::string> values = {parts[0]};
  for (int k = 1; k + 1 < n; k++)
    values.push_back(rangeValue(from * std::pow(to / from, static_cast<double>(k) / (n - 1))));
  values.push_back(parts[1]);
  return values;
}

void checkUnique(const std::vector<std::string>& values, const char* what) {
  std::set<std::string> seen;
  for (const std::string& value : values)
    if (!seen.insert(value).second)
      throw UsageError(std::string("the ") + what + " " + value + " appears twice in the grid");
}

bool isGasSymbol(const std::string& symbol) { return symbol == gasFor(symbol.c_str()).symbol; }

}  // namespace

std::vector<std::string> parseValueList(const std::string& text, const char* what) {
  std::vector<std::string> values;
  for (const std::string& raw : splitOn(text, ',')) {
    std::string item = trimmed(raw);
    if (item.find(':') != std::string::npos) {
      for (const std::string& value : logarithmicRange(item, what)) values.push_back(value);
    } else if (isDecimalNumber(item)) {
      values.push_back(item);
    } else {
      throw UsageError(std::string("the ") + what + " '" + item +
                       "' is neither a number nor a range FROM:TO:COUNT");
    }
  }
  checkUnique(values, what);
  return values;
}

std::vector<std::string> parseGasList(const std::string& text) {
  std::vector<std::string> gases;
  for (const std::string& raw : splitOn(text, ',')) {
    std::string gas = trimmed(raw);
    if (!isGasSymbol(gas))
      throw UsageError("unknown gas '" + gas + "' (the gases are He, Ne, Ar, Kr and Xe)");
    gases.push_back(gas);
  }
  checkUnique(gases, "gas");
  return gases;
}

int parseSteps(const std::string& text) {
  static const std::regex count("[0-9]{1,9}");
  std::string item = trimmed(text);
  if (!std::regex_match(item, count) || std::stoi(item) < 1)
    throw UsageError("the step count '" + text + "' is not a whole number of at least 1");
  return std::stoi(item);
}

SweepGrid readGridFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError("cannot read the grid file '" + path + "': " + strerror(errno));
  SweepGrid grid;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    number++;
    std::string where = path + ":" + std::to_string(number) + ": ";
    std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    std::string::size_type equals = content.find('=');
    if (equals == std::string::npos) throw UsageError(where + "expected KEY = VALUES");
    std::string key = trimmed(content.substr(0, equals));
    std::string value = trimmed(content.substr(equals + 1));
    try {
      std::vector<std::string>* list = nullptr;
      std::vector<std::string> values;
      const char* what = key.c_str();
      if (key == "gas") {
        list = &grid.gases;
        values = parseGasList(value);
      } else if (key == "temperature") {
        list = &grid.temperatures;
        values = parseValueList(value, "temperature");
      } else if (key == "density") {
        list = &grid.densities;
        values = parseValueList(value, "density");
      } else if (key == "steps") {
        grid.steps = parseSteps(value);
        continue;
      } else {
        throw UsageError("unknown key '" + key + "' (gas, temperature, density or steps)");
      }
      list->insert(list->end(), values.begin(), values.end());
      checkUnique(*list, what);
    } catch (const UsageError& error) {
      throw UsageError(where + error.what());
    }
  }
  return grid;
}

void checkGrid(const SweepGrid& grid) {
  if (grid.gases.empty()) throw UsageError("no gas given (--gas or gas = in the grid file)");
  if (grid.temperatures.empty())
    throw UsageError("no temperature given (--temperature or temperature = in the grid file)");
  if (grid.densities.empty())
    throw UsageError("no density given (--density or density = in the grid file)");
  checkUnique(grid.gases, "gas");
  checkUnique(grid.temperatures, "temperature");
  checkUnique(grid.densities, "density");
}

std::vector<StatePoint> gridPoints(const SweepGrid& grid) {
  std::vector<StatePoint> points;
  for (const std::string& gas : grid.gases)
    for (const std::string& T : grid.temperatures)
      for (const std::string& rho : grid.densities) points.push_back({gas, T, rho});
  return points;
}

std::string pointTitle(const std::string& sweep, const StatePoint& point) {
  return sweep + "/" + point.gas + "_" + point.temperature + "K_" + point.density;
}

// The program's own step counts, unless the sweep asks for another.
int pointSteps(const SweepGrid& grid, const StatePoint& point) {
  if (grid.steps > 0) return grid.steps;
  return defaultSteps(gasFor(point.gas.c_str()).symbol);
}

namespace {

bool readWholeFile(const std::string& path, std::string& text) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream contents;
  contents << in.rdbuf();
  text = contents.str();
  return true;
}

// The whitespace-separated words of a line.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

bool isNumber(const std::string& word) {
  char* end = nullptr;
  strtod(word.c_str(), &end);
  return !word.empty() && *end == '\0';
}

// Lines of a text that ends with a line feed; false when it does not.
bool completeLines(const std::string& text, std::vector<std::string>& lines) {
  if (text.empty() || text.back() != '\n') return false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return true;
}

bool stepLogComplete(const std::string& path, int steps) {
  std::string text;
  std::vector<std::string> lines;
  if (!readWholeFile(path, text) || !completeLines(text, lines)) return false;
  if (lines.size() != static_cast<std::size_t>(steps) + 2 || lines[0] != kStepLogHeader)
    return false;
  for (std::size_t k = 1; k < lines.size(); k++) {
    std::vector<std::string> row = words(lines[k]);
    if (row.size() != 6 || !std::all_of(row.begin(), row.end(), isNumber)) return false;
  }
  return true;
}

// The total time and the volume as the run driver computes and prints them.
std::string expectedTotalTime(const Gas& gas, int steps) {
  double dt = timeStepSeconds(gas.symbol) / gas.timefac;
  return formatted("%8.4e", (steps + 1) * dt * gas.timefac);
}

std::string expectedVolume(const Gas& gas, const std::string& density) {
  double rho = strtod(density.c_str(), nullptr);
  double Vol = boxVolume(gas, rho);
  return formatted("%10.5e", Vol * gas.VolFac);
}

bool averagesComplete(const std::string& path, const StatePoint& point, int steps,
                      Averages& averages) {
  std::string text;
  std::vector<std::string> lines;
  if (!readWholeFile(path, text) || !completeLines(text, lines)) return false;
  if (lines.size() != 3 || lines[0] != kAveragesHeader || lines[1] != kAveragesRule) return false;
  std::vector<std::string> row = words(lines[2]);
  if (row.size() != 7 || !std::all_of(row.begin(), row.end(), isNumber)) return false;
  const Gas& gas = gasFor(point.gas.c_str());
  if (row[0] != trimmed(expectedTotalTime(gas, steps)) ||
      row[5] != trimmed(expectedVolume(gas, point.density)) || row[6] != std::to_string(kParticles))
    return false;
  averages = {row[0], row[1], row[2], row[3], row[4], row[5], row[6]};
  return true;
}

}  // namespace

bool readCompletePoint(const std::string& title, const StatePoint& point, int steps,
                       Averages& averages) {
  std::string trajectory;
  return readWholeFile(title + kTrajectorySuffix, trajectory) &&
         trajectory == std::to_string(kParticles) + "\n" &&
         stepLogComplete(title + kStepLogSuffix, steps) &&
         averagesComplete(title + kAveragesSuffix, point, steps, averages);
}

namespace {

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string statusText(const PointResult& result) {
  switch (result.status) {
    case PointStatus::Pending:
      return "pending";
    case PointStatus::Running:
      return "running";
    case PointStatus::Complete:
      return "complete";
    case PointStatus::Refused:
      return "refused: " + result.reason;
    case PointStatus::Failed:
      return "failed: " + result.reason;
    case PointStatus::Interrupted:
      return "interrupted";
  }
  return "";
}

// The fields of one CSV record (RFC 4180), from text[at], which is moved past the record.
std::vector<std::string> csvRecord(const std::string& text, std::size_t& at) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (; at < text.size(); at++) {
    char c = text[at];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (at + 1 < text.size() && text[at + 1] == '"') {
        fields.back() += '"';
        at++;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      at++;
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

using PointKey = std::tuple<std::string, std::string, std::string, std::string>;

}  // namespace

std::string resultsCsv(const SweepGrid& grid, const std::vector<StatePoint>& points,
                       const std::vector<PointResult>& results) {
  std::string csv = "gas,T,density,steps,average T,average P,PV/nT,Z,volume,status,wall seconds\n";
  for (std::size_t k = 0; k < points.size(); k++) {
    const StatePoint& point = points[k];
    const PointResult& result = results[k];
    const Averages& avg = result.averages;
    std::vector<std::string> fields = {point.gas, point.temperature, point.density,
                                       std::to_string(pointSteps(grid, point))};
    for (const std::string* value : {&avg.T, &avg.P, &avg.gc, &avg.Z, &avg.V})
      fields.push_back(result.status == PointStatus::Complete ? *value : "");
    fields.push_back(statusText(result));
    fields.push_back(result.wallSeconds >= 0 ? formatted("%.3f", result.wallSeconds) : "");
    for (std::size_t f = 0; f < fields.size(); f++) csv += (f > 0 ? "," : "") + csvField(fields[f]);
    csv += "\n";
  }
  return csv;
}

void recallWallSeconds(const std::string& csvText, const SweepGrid& grid,
                       const std::vector<StatePoint>& points, std::vector<PointResult>& results) {
  std::map<PointKey, double> seconds;
  std::size_t at = 0;
  csvRecord(csvText, at);  // the header
  while (at < csvText.size()) {
    std::vector<std::string> row = csvRecord(csvText, at);
    if (row.size() == 11 && row[9] == "complete" && isNumber(row[10]))
      seconds[{row[0], row[1], row[2], row[3]}] = strtod(row[10].c_str(), nullptr);
  }
  for (std::size_t k = 0; k < points.size(); k++) {
    const StatePoint& p = points[k];
    auto found =
        seconds.find({p.gas, p.temperature, p.density, std::to_string(pointSteps(grid, p))});
    if (results[k].status == PointStatus::Complete && found != seconds.end())
      results[k].wallSeconds = found->second;
  }
}

void replaceFile(const std::string& path, const std::string& text) {
  std::string partial = path + ".partial";
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create '" + partial + "': " + strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      unlink(partial.c_str());
      throw std::runtime_error("cannot write '" + partial + "': " + strerror(err));
    }
    done += n;
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(partial.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(partial.c_str());
    throw std::runtime_error("cannot replace '" + path + "': " + strerror(err));
  }
}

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

const int kExitInterrupted = kExitSignalBase + SIGINT;
const int kExitTerminated = kExitSignalBase + SIGTERM;
const int kSignalBase = 1000;  // status of a process ended by signal s: kSignalBase + s

}  // namespace

PointResult pointOutcome(int status, const std::string& out, const std::string& err,
                         const std::string& title, const StatePoint& point, int steps) {
  PointResult result;
  if (status == 0) {
    if (readCompletePoint(title, point, steps, result.averages)) {
      result.status = PointStatus::Complete;
    } else {
      result.status = PointStatus::Failed;
      result.reason = "orvantis-md ended with status 0, but the files of " + title +
                      " are not those of a complete run";
    }
  } else if (status == kUsageError && refusalReason(out) != "" && err.empty()) {
    result.status = PointStatus::Refused;
    result.reason = refusalReason(out);
  } else if (status == kExitInterrupted || status == kExitTerminated ||
             status == kSignalBase + SIGINT || status == kSignalBase + SIGTERM) {
    result.status = PointStatus::Interrupted;
  } else if (status > kSignalBase) {
    result.status = PointStatus::Failed;
    result.reason =
        std::string("orvantis-md was ended by signal ") + strsignal(status - kSignalBase);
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
      _exit(127);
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
    _exit(127);
  }
  runningChildren.insert(pid);
  if (forwardedSignal != 0) kill(pid, forwardedSignal);
  return pid;
}

// Waits for the child; its exit status, or kSignalBase plus the signal that ended it.
int awaitChild(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> hold(childrenLock);
  runningChildren.erase(pid);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : kSignalBase + WTERMSIG(wstatus);
}

void onStopSignal(int sig) { stopSignal = sig; }

}  // namespace

volatile sig_atomic_t stopSignal = 0;

void catchStopSignals() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void forwardStopSignal(int sig) {
  std::lock_guard<std::mutex> hold(childrenLock);
  if (forwardedSignal != 0) return;
  forwardedSignal = sig;
  for (pid_t pid : runningChildren) kill(pid, sig);
}

PointResult runPoint(const std::string& md, const std::string& title, const StatePoint& point,
                     const SweepGrid& grid, int threads) {
  std::vector<std::string> args = {"--title",   title,           "--gas",
                                   point.gas,   "--temperature", point.temperature,
                                   "--density", point.density};
  if (grid.steps > 0) {
    args.push_back("--steps");
    args.push_back(std::to_string(grid.steps));
  }
  if (threads > 0) {
    args.push_back("--threads");
    args.push_back(std::to_string(threads));
  }
  auto start = std::chrono::steady_clock::now();
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return {PointStatus::Failed, strerror(errno), {}, -1};
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    int err = errno;
    close(outPipe[0]);
    close(outPipe[1]);
    return {PointStatus::Failed, strerror(err), {}, -1};
  }
  pid_t pid = spawnPoint(md, args, outPipe, errPipe);
  int spawnError = errno;
  close(outPipe[1]);
  close(errPipe[1]);
  std::string out, err;
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return {PointStatus::Failed, "cannot start " + md + ": " + strerror(spawnError), {}, -1};
  }
  drainPipes(outPipe[0], errPipe[0], out, err);
  int status = awaitChild(pid);
  PointResult result = pointOutcome(status, out, err, title, point, pointSteps(grid, point));
  result.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

void schedulePoints(const std::vector<std::size_t>& todo, const std::vector<PointRunner>& runners,
                    const std::function<void(std::size_t)>& started,
                    const std::function<void(std::size_t, const PointResult&)>& finished) {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0;
  int active = static_cast<int>(runners.size());
  auto work = [&](const PointRunner& run) {
    std::unique_lock<std::mutex> hold(lock);
    while (next < todo.size() && stopSignal == 0) {
      std::size_t index = todo[next++];
      started(index);
      hold.unlock();
      PointResult result = run(index);
      hold.lock();
      finished(index, result);
    }
    active--;
    changed.notify_all();
  };
  std::vector<std::thread> threads;
  for (const PointRunner& runner : runners) threads.emplace_back(work, std::cref(runner));
  {
    std::unique_lock<std::mutex> hold(lock);
    while (active > 0) {
      changed.wait_for(hold, std::chrono::milliseconds(50));
      if (stopSignal != 0) forwardStopSignal(stopSignal);
    }
  }
  for (std::thread& thread : threads) thread.join();
}

// Whole argon runs of 201 steps on 15 CPUs, 15 runs per split, pinned to disjoint CPU sets:
// 1 run of 15 threads at a time gave 4370 points per hour, 3 of 5 threads 4880, 5 of 3 threads
// 4190, 7 of 2 threads 3780 and 15 of 1 thread 3910. A run scales almost linearly up to about
// five threads; so points run five threads wide, as many at once as that allows.
Concurrency chooseConcurrency(int cpus, int jobs, std::size_t points) {
  const int kThreadsPerPoint = 5;
  if (cpus < 1) cpus = 1;
  if (jobs <= 0) {
    jobs = std::max(1, cpus / kThreadsPerPoint);
    if (points > 0 && points < static_cast<std::size_t>(jobs)) jobs = static_cast<int>(points);
  }
  return {jobs, std::max(1, cpus / jobs)};
}

int usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

namespace {

std::string tablePath(const SweepSession& session) { return session.options.name + "/results.csv"; }

void writeTable(SweepSession& session) {
  try {
    replaceFile(tablePath(session),
                resultsCsv(session.options.grid, session.points, session.results));
  } catch (const std::runtime_error& error) {
    fprintf(stderr, "orvantis-sweep: %s\n", error.what());
    session.tableFailed = true;
  }
}

// B2 at every gas and temperature of the grid, for the sweep's picture.
std::string secondVirialCsv(const SweepGrid& grid) {
  std::string csv = "gas,T,B2\n";
  for (const std::string& gas : grid.gases)
    for (const std::string& T : grid.temperatures) {
      double kelvin = strtod(T.c_str(), nullptr);
      if (kelvin > 0 && !std::isinf(kelvin))
        csv += gas + "," + T + "," + formatted("%.6e", secondVirial(gas.c_str(), kelvin)) + "\n";
    }
  return csv;
}

std::string earlierTable(const std::string& path) {
  std::string text;
  return readWholeFile(path, text) ? text : "";
}

}  // namespace

std::vector<std::size_t> startSession(SweepSession& session) {
  const SweepOptions& options = session.options;
  std::error_code error;
  std::filesystem::create_directories(options.name, error);
  if (!std::filesystem::is_directory(options.name))
    throw std::runtime_error("cannot create the sweep directory '" + options.name +
                             "': " + (error ? error.message() : "it is not a directory"));
  session.points = gridPoints(options.grid);
  session.results.assign(session.points.size(), PointResult());
  std::vector<std::size_t> todo;
  for (std::size_t k = 0; k < session.points.size(); k++) {
    const StatePoint& point = session.points[k];
    PointResult& result = session.results[k];
    if (readCompletePoint(pointTitle(options.name, point), point, pointSteps(options.grid, point),
                          result.averages))
      result.status = PointStatus::Complete;
    else
      todo.push_back(k);
  }
  recallWallSeconds(earlierTable(tablePath(session)), options.grid, session.points,
                    session.results);
  try {
    replaceFile(options.name + "/second_virial.csv", secondVirialCsv(options.grid));
  } catch (const std::runtime_error& failure) {
    fprintf(stderr, "orvantis-sweep: %s\n", failure.what());
    session.tableFailed = true;
  }
  writeTable(session);
  std::size_t done = session.points.size() - todo.size();
  if (done > 0)
    printf("orvantis-sweep: %zu of %zu points already complete in %s; running the other %zu\n",
           done, session.points.size(), options.name.c_str(), todo.size());
  fflush(stdout);
  return todo;
}

void recordStart(SweepSession& session, std::size_t index) {
  session.results[index].status = PointStatus::Running;
  writeTable(session);
}

void recordResult(SweepSession& session, std::size_t index, const PointResult& result) {
  session.results[index] = result;
  writeTable(session);
  std::size_t finished = 0;
  for (const PointResult& r : session.results)
    if (r.status != PointStatus::Pending && r.status != PointStatus::Running) finished++;
  printf("[%zu/%zu] %s: %s (%.1f s)\n", finished, session.results.size(),
         pointTitle(session.options.name, session.points[index]).c_str(),
         statusText(result).c_str(), result.wallSeconds);
  fflush(stdout);
}

int finishSession(const SweepSession& session) {
  std::map<PointStatus, int> count;
  for (const PointResult& r : session.results) count[r.status]++;
  int notRun =
      count[PointStatus::Pending] + count[PointStatus::Running] + count[PointStatus::Interrupted];
  printf("orvantis-sweep: %d complete, %d refused, %d failed, %d not run; results in %s\n",
         count[PointStatus::Complete], count[PointStatus::Refused], count[PointStatus::Failed],
         notRun, tablePath(session).c_str());
  fflush(stdout);
  if (stopSignal != 0) return 128 + stopSignal;
  if (count[PointStatus::Failed] > 0 || session.tableFailed) return 1;
  return 0;
}

namespace {
const char kFieldSeparator = '\x1f';
}

std::string encodeResult(const PointResult& result) {
  const Averages& a = result.averages;
  std::string text = std::to_string(static_cast<int>(result.status));
  for (const std::string& field : {formatted("%.17g", result.wallSeconds), result.reason,
                                   a.totalTime, a.T, a.P, a.gc, a.Z, a.V, a.N})
    text += kFieldSeparator + field;
  return text;
}

PointResult decodeResult(const std::string& text) {
  std::vector<std::string> f = splitOn(text, kFieldSeparator);
  if (f.size() != 10) return {PointStatus::Failed, "a garbled result came back", {}, -1};
  PointResult result;
  result.status = static_cast<PointStatus>(std::stoi(f[0]));
  result.wallSeconds = strtod(f[1].c_str(), nullptr);
  result.reason = f[2];
  result.averages = {f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
  return result;
}
