// Runs the real orvantis-md in a temporary directory with answers on standard input, under the
// conditions a user can put it in (closed or broken standard output, a file-size limit, a
// directory it may not write), and collects what it shows.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace e2e {

namespace fs = std::filesystem;

// What happens to the program's standard output.
enum class Console {
  Captured,          // a pipe read to the end
  Closed,            // descriptor 1 closed before the program starts
  BrokenPipe,        // a pipe whose reading end is closed before the program starts
  BrokenAfterStart,  // a pipe read until the progress bar has begun, then closed
};

struct Conditions {
  Console console = Console::Captured;
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes; SIGXFSZ is ignored when a limit is set
  bool asNobody = false;                 // when run as root, drop to the user nobody first
  rlim_t cpuSeconds = 30;                // a runaway run is killed instead of hanging the suite
};

struct Outcome {
  std::string out;  // standard output as far as it was read
  std::string err;  // standard error
  int status;       // exit status; minus the signal number when killed by a signal
};

inline const char kBeganProgress[] = "  PERCENTAGE OF CALCULATION COMPLETE:\n  [";
// Status of a child that could not start the program at all.
inline constexpr int kCouldNotStart = 127;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh directory for one run: the program works in run(), the harness keeps its own files
// beside it, so that run() holds only what the program left.
class Sandbox {
 public:
  Sandbox() {
    std::string name = (fs::temp_directory_path() / "orvantis-e2e-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr)
      throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    root_ = name;
    // Traversable by the user nobody, for the runs that drop to it.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(run());
  }
  ~Sandbox() {
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(root_, ignored))
      if (entry.is_directory(ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path run() const { return root_ / "run"; }
  fs::path harness(const char* name) const { return root_ / name; }

  // Names of the entries the program left in run(), sorted.
  std::set<std::string> left() const {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(run()))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  fs::path root_;
};

namespace detail {

// In the child: drops root's rights to those of nobody. Returns false when that is impossible.
inline bool becomeNobody() {
  if (geteuid() != 0) return true;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return false;
  return setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
}

[[noreturn]] inline void startProgram(const Sandbox& box, const Conditions& when, int inFd,
                                      int outFd, int errFd) {
  dup2(inFd, 0);
  if (when.console == Console::Closed)
    close(1);
  else
    dup2(outFd, 1);
  dup2(errFd, 2);
  if (when.fileSizeLimit != RLIM_INFINITY) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit size = {when.fileSizeLimit, when.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &size);
  }
  rlimit cpu = {when.cpuSeconds, when.cpuSeconds};
  setrlimit(RLIMIT_CPU, &cpu);
  if (chdir(box.run().c_str()) != 0) _exit(kCouldNotStart);
  if (when.asNobody && !becomeNobody()) _exit(kCouldNotStart);
  execl(ORVANTIS_MD, "orvantis-md", static_cast<char*>(nullptr));
  _exit(kCouldNotStart);
}

// Reads the pipe to its end, or, for BrokenAfterStart, until the progress bar has begun.
inline std::string readConsole(int fd, Console console) {
  std::string out;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) {
    out.append(chunk, static_cast<size_t>(got));
    if (console == Console::BrokenAfterStart && out.find(kBeganProgress) != std::string::npos)
      break;
  }
  return out;
}

}  // namespace detail

// Runs orvantis-md in box.run() with the bytes of answers on standard input.
inline Outcome runProgram(const Sandbox& box, const std::string& answers,
                          const Conditions& when = {}) {
  writeFile(box.harness("answers"), answers);
  int inFd = open(box.harness("answers").c_str(), O_RDONLY | O_CLOEXEC);
  int errFd = open(box.harness("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int pipeFds[2];
  if (inFd < 0 || errFd < 0 || pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot set up the run's standard streams");
  if (when.console == Console::BrokenPipe) {
    close(pipeFds[0]);  // no reader from the start: every write gets EPIPE
    pipeFds[0] = -1;
  }
  pid_t child = fork();
  if (child == 0) detail::startProgram(box, when, inFd, pipeFds[1], errFd);
  close(inFd);
  close(errFd);
  close(pipeFds[1]);
  Outcome outcome;
  if (pipeFds[0] >= 0) {
    outcome.out = detail::readConsole(pipeFds[0], when.console);
    close(pipeFds[0]);
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  outcome.err = readFile(box.harness("stderr"));
  return outcome;
}

inline bool endsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

inline int countLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace e2e
