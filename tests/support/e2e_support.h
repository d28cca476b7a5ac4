// Helpers for end-to-end tests: run a program with given standard input in a given directory,
// fresh temporary directories, and reading what a run left behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// The numbers of a printed row, in order.
inline std::vector<double> numbers(const std::string& row) {
  std::vector<double> values;
  const char* p = row.c_str();
  for (char* end;; p = end) {
    double x = std::strtod(p, &end);
    if (end == p) break;
    values.push_back(x);
  }
  return values;
}

struct RunResult {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status;       // exit status, or 128 + signal number when a signal ended the process
};

// The arguments of argv as execv takes them, ending in a null pointer; made before fork, since
// a child of a process with other threads may call nothing that allocates.
inline std::vector<char*> execArguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// In a child process: becomes the program args[0] (a path; not searched for) with the arguments
// args[1..] (from execArguments) in the directory dir; ends with status 127 if it cannot. Makes
// only async-signal-safe calls.
[[noreturn]] inline void execIn(const std::vector<char*>& args, const std::string& dir) {
  if (chdir(dir.c_str()) == 0) execv(args[0], args.data());
  _exit(127);
}

// Runs argv[0] (a path; not searched for) with the arguments argv[1..] in the directory dir,
// feeding it input on standard input, and waits for it to end. A program that stops reading
// before the input is used up is no error: SIGPIPE is ignored in the calling process.
// inChild, when given, runs in the child once its standard streams are in place, just before
// the program starts: to change them, or to set limits and rights for the program.
inline RunResult run(const std::vector<std::string>& argv, const std::string& input,
                     const std::string& dir, const std::function<void()>& inChild = nullptr) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<char*> args = execArguments(argv);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (inChild) inChild();
    execIn(args, dir);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  // Feed standard input and drain both outputs together, so that no pipe fills up and blocks.
  RunResult result{"", "", -1};
  size_t fed = 0;
  if (input.empty()) close(in[1]);
  struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0},
                          {input.empty() ? -1 : in[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int s = 0; s < 2; s++) {
      if (fds[s].fd < 0 || fds[s].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[s].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[s]->append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        close(fds[s].fd);
        fds[s].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      ssize_t n = write(fds[2].fd, input.data() + fed, input.size() - fed);
      if (n > 0) fed += n;
      if (fed == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(fds[2].fd);  // the end of the answers, or the program stopped reading
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0) close(fds[2].fd);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// The text as one word of a shell command line, whatever characters it holds.
inline std::string shellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Runs the command line with /bin/sh in the directory dir, as run does: for a test that needs
// the shell's search of the PATH, its variables or its assignments before a command.
inline RunResult runShell(const std::string& command, const std::string& input,
                          const std::string& dir) {
  return run({"/bin/sh", "-c", command}, input, dir);
}

// True when the program is found on the PATH.
inline bool onPath(const std::string& program) {
  return runShell("command -v " + shellWord(program) + " >/dev/null", "", "/").status == 0;
}

// A program running in the background: started with the arguments argv[1..] in the directory
// dir, its standard input fed from input and then closed, its standard output read on demand.
// Killed, if it still runs, when the object goes.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::string& input,
             const std::string& dir) {
    const std::vector<char*> args = execArguments(argv);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      execIn(args, dir);
    }
    close(in[0]);
    close(out[1]);
    out_ = out[0];
    std::signal(SIGPIPE, SIG_IGN);
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("cannot feed the answers");
    close(in[1]);
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
    close(out_);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }

  // Reads standard output until it holds text; false if the output ends first.
  bool waitFor(const std::string& text) {
    char chunk[4096];
    while (out.find(text) == std::string::npos) {
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out.append(chunk, n);
    }
    return true;
  }

  // Waits for the program to end; its exit status, or 128 + the signal that ended it.
  int wait() {
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }

  std::string out;  // standard output read so far

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A fresh, empty directory under the system's temporary directory, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvantis-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The size of the file at path in bytes; -1 when there is none.
inline long sizeOf(const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<long>(size);
}

// Runs in the test's child just before the program starts: forks a watcher that waits until the
// file at path holds at least bytes bytes (or 120 s have passed, or the program has ended), then
// sends sig to the program, stopped meanwhile so that it takes the signal at once however busy
// the machine is. The watcher lets go of the program's standard streams.
inline std::function<void()> signalWhenGrown(const std::string& path, long bytes, int sig) {
  return [=] {
    for (int s : {SIGINT, SIGTERM}) signal(s, SIG_DFL);  // as a shell's foreground job
    pid_t program = getpid();
    if (fork() != 0) return;
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) dup2(null, fd);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sizeOf(path) < bytes && kill(program, 0) == 0 &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(program, SIGSTOP);
    kill(program, sig);
    kill(program, SIGCONT);
    _exit(0);
  };
}

// Runs in the test's child just before the program starts: puts a watcher between the program
// and its standard output that passes everything on and, once text has come through (a mark of
// the progress bar, written at a known step), sends sig to the program, stopped meanwhile so
// that it takes the signal at once: it has gone on only for as long as the watcher took to see
// the text.
inline std::function<void()> signalOnOutput(const std::string& text, int sig) {
  return [=] {
    for (int s : {SIGINT, SIGTERM}) signal(s, SIG_DFL);  // as a shell's foreground job
    pid_t program = getpid();
    int through[2];
    if (pipe(through) != 0) _exit(125);
    if (fork() != 0) {
      dup2(through[1], 1);
      close(through[0]);
      close(through[1]);
      return;
    }
    close(through[1]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    std::string seen;
    bool sent = false;
    char chunk[4096];
    for (ssize_t n; (n = read(through[0], chunk, sizeof chunk)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (!sent) {
        seen.append(chunk, n);
        if (seen.find(text) != std::string::npos) {
          kill(program, SIGSTOP);
          kill(program, sig);
          kill(program, SIGCONT);
          sent = true;
        }
      }
      for (ssize_t done = 0, w; done < n; done += w)
        if ((w = write(1, chunk + done, n - done)) < 0) _exit(1);
    }
    _exit(0);
  };
}

// The names of the entries in dir.
inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline bool endsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The lines of text, each without its line feed; a last line without one is kept as well.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The report a complete run ends with on standard error: its warnings, lines that start with
// kWarningStart, and, in a run with a summary, its means with their errors, a line that starts
// with kMeansStart and the lines under it that start with kMeanStart.
inline const std::string kWarningStart = "orvantis-md: warning: ";
inline const std::string kMeansStart = "orvantis-md: means of the ";
inline const std::string kMeanStart = "orvantis-md:   ";

// The lines of standard error that start with one of starts, each with its line feed, in order.
inline std::string linesStartingWith(const std::string& err,
                                     const std::vector<std::string>& starts) {
  std::string kept;
  for (const std::string& line : lines(err))
    for (const std::string& start : starts)
      if (line.rfind(start, 0) == 0) {
        kept += line + "\n";
        break;
      }
  return kept;
}

// The warnings of standard error, each line with its line feed.
inline std::string warningLines(const std::string& err) {
  return linesStartingWith(err, {kWarningStart});
}

// Standard error without the report a complete run ends with, for the tests of other messages.
inline std::string withoutRunReport(const std::string& err) {
  std::string kept;
  for (const std::string& line : lines(err))
    if (line.rfind(kWarningStart, 0) != 0 && line.rfind(kMeansStart, 0) != 0 &&
        line.rfind(kMeanStart, 0) != 0)
      kept += line + "\n";
  return kept;
}

}  // namespace e2e

// Skips the test where the program is not installed; the Debian package of each is in .ci/run.
#define E2E_SKIP_WITHOUT(program) \
  if (!e2e::onPath(program))       \
  GTEST_SKIP() << program << " is not installed here (its Debian package: see .ci/run)"

