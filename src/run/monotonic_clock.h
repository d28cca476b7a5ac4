// Run driver: seconds on the monotonic clock, which pace the step log's flushes and the progress
// shown on a terminal.
#pragma once

#include <ctime>

namespace orvantis::run {

inline double monotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + 1e-9 * now.tv_nsec;
}

}  // namespace orvantis::run
