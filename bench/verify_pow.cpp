// verify-pow: the exact vector powers against pow, bit for bit, on many log-uniform arguments
// per function and range (default one billion) over the range a dense run meets and over the
// whole range the vector forms answer, on several threads.
//
//   verify-pow [arguments-per-function [threads]]
//
// Prints, per function and range, the arguments tested, the results that differ from pow, the share of
// results that the function handed to pow (its fallbacks) and the elapsed time. Exit status 1
// when any result differs.
#include <dlfcn.h>
#include <gnu/libc-version.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "pow_check.h"

using orvantis::engine::cpuSupports;

namespace {

thread_local long powCalls = 0;

}  // namespace

// Every call to pow in this program, the fallbacks of the batch functions included, comes here
// and is counted before it goes on to the C library's pow.
extern "C" double pow(double x, double y) noexcept {
  using Pow = double (*)(double, double);
  static const Pow libraryPow = reinterpret_cast<Pow>(dlsym(RTLD_NEXT, "pow"));
  powCalls++;
  return libraryPow(x, y);
}

namespace {

constexpr int kBatch = 1 << 16;

struct Tally {
  long mismatches = 0;
  long fallbacks = 0;  // results the batch function took from pow
};

struct Range {
  double lo, hi;
};

// Arguments [begin, end) of the function's log-uniform sequence over the range.
Tally verifySlice(const ExactPow& f, Range range, long begin, long end, std::mutex& printing) {
  std::vector<double> x(kBatch), p1(kBatch), p2(kBatch);
  Tally tally;
  for (long i = begin; i < end; i += kBatch) {
    int n = static_cast<int>(std::min<long>(kBatch, end - i));
    for (int k = 0; k < n; k++) x[k] = logUniform(i + k, range.lo, range.hi);
    long callsBefore = powCalls;
    long mismatches = comparePowBatch(f, x.data(), n, p1.data(), p2.data(), [&](PowMismatch m) {
      std::lock_guard<std::mutex> hold(printing);
      std::printf("  MISMATCH %s: pow(%a, %g) = %a, batch gives %a\n", f.name, m.x, m.y,
                  m.expected, m.got);
    });
    tally.mismatches += mismatches;
    tally.fallbacks += powCalls - callsBefore - 2L * n;  // less the comparison's own calls
  }
  return tally;
}

Tally verifyInParallel(const ExactPow& f, Range range, long count, int threads) {
  std::mutex printing;
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    long begin = count * t / threads, end = count * (t + 1) / threads;
    workers.emplace_back([&, t, begin, end] { tallies[t] = verifySlice(f, range, begin, end, printing); });
  }
  Tally total;
  for (int t = 0; t < threads; t++) {
    workers[t].join();
    total.mismatches += tallies[t].mismatches;
    total.fallbacks += tallies[t].fallbacks;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 1'000'000'000L;
  int threads = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  if (count < 1 || threads < 1) {
    std::fprintf(stderr, "usage: verify-pow [arguments-per-function [threads]]\n");
    return 2;
  }
  std::printf("verify-pow: %ld log-uniform arguments per function, %d threads, glibc %s\n", count,
              threads, gnu_get_libc_version());
  long mismatches = 0;
  for (const ExactPow& f : kExactPows) {
    if (!cpuSupports(f.form)) {
      std::printf("%-26s skipped: this CPU lacks the instruction set\n", f.name);
      continue;
    }
    for (Range range : {Range{f.runMin, f.runMax}, Range{f.wideMin, f.wideMax}}) {
      auto start = std::chrono::steady_clock::now();
      Tally tally = verifyInParallel(f, range, count, threads);
      std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      std::printf("%-26s x in [%g, %g]  arguments %ld  results %ld  mismatches %ld  fallbacks "
                  "%.3f %%  %.1f s\n",
                  f.name, range.lo, range.hi, count, 2 * count, tally.mismatches,
                  100.0 * tally.fallbacks / (2.0 * count), elapsed.count());
      std::fflush(stdout);
      mismatches += tally.mismatches;
    }
  }
  return mismatches == 0 ? 0 : 1;
}
