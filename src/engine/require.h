// How the pair engine meets a broken precondition of its interface, a fault of its caller: it
// says which, and stops.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace orvantis::engine {

// Stops the program with an internal error naming `what`, unless `holds`.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "orvantis-md: internal error: %s\n", what);
  std::abort();
}

}  // namespace orvantis::engine
