// Entry point of orvantis-md: the interactive noble-gas simulation.
#include <csignal>

#include "driver.h"

int main() {
  // Past a file size limit a write then fails with EFBIG, which the run reports on standard
  // error with exit status 1, instead of the process being ended by SIGXFSZ without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  return runProgram();
}
