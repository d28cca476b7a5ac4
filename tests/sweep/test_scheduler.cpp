// Unit tests of the sweep: the scheduler: every point once, no more at once than runners, nothing
// after a stop, a retired runner, and the concurrency chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "scheduler.h"
#include "stop_signals.h"
#include "sweep_test_support.h"

using orvantis::sweep::chooseConcurrency;
using orvantis::sweep::Concurrency;
using orvantis::sweep::PointResult;
using orvantis::sweep::PointRunner;
using orvantis::sweep::PointStatus;
using orvantis::sweep::schedulePoints;
using orvantis::system::catchStopSignals;
using orvantis::system::SecondStop;

namespace {

using namespace sweep_tests;

TEST(Sweep, SchedulerRunsEveryPointOnceAndNoMoreAtOnceThanRunners) {
  std::vector<std::size_t> todo = {0, 2, 3, 5, 6, 7, 9};
  std::atomic<int> running{0}, mostAtOnce{0};
  PointRunner runner = [&](std::size_t k) {
    int now = ++running;
    int seen = mostAtOnce;
    // A failed compare_exchange_weak loads the current maximum into seen, so the loop ends once
    // this thread has stored its count or another has stored one at least as large. A plain store
    // could put a smaller count over a larger one.
    while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
    }
    // The sleep keeps the runners inside together. Without it one could finish before the next
    // begins, and the expected maximum of 3 might not be reached.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running--;
    PointResult r;
    r.status = PointStatus::Complete;
    r.wallSeconds = static_cast<double>(k);
    return r;
  };
  std::vector<std::size_t> started;
  // A multiset, so that a point finished twice would show; the order in which points finish is
  // left open.
  std::multiset<std::size_t> finished;
  schedulePoints(
      todo, std::vector<PointRunner>(3, runner), [&](std::size_t k) { started.push_back(k); },
      [&](std::size_t k, const PointResult& r) {
        EXPECT_EQ(r.wallSeconds, static_cast<double>(k));
        finished.insert(k);
      });
  EXPECT_EQ(started, todo) << "points are handed out in grid order";
  EXPECT_EQ(finished, std::multiset<std::size_t>(todo.begin(), todo.end()));
  EXPECT_EQ(mostAtOnce.load(), 3);
}

TEST(Sweep, SchedulerHandsOutNothingOnceStopped) {
  // The handler must be in place before the runner raises SIGINT, whose default action would end
  // the test program.
  catchStopSignals(SecondStop::Recorded);
  std::vector<std::size_t> todo = {0, 1, 2, 3};
  std::vector<std::size_t> started;
  PointRunner runner = [&](std::size_t) {
    raise(SIGINT);  // as if SIGINT came while the first point ran
    return PointResult{PointStatus::Interrupted, "", {}, 0};
  };
  schedulePoints(
      todo, {runner}, [&](std::size_t k) { started.push_back(k); },
      [](std::size_t, const PointResult&) {});
  EXPECT_EQ(started, (std::vector<std::size_t>{0}));
}

// A runner that retires after its first point is handed no more; the others run the rest, and
// the caller hears of the waits while points run.
TEST(Sweep, SchedulerHandsARetiredRunnerNoMorePoints) {
  std::vector<std::size_t> todo = {0, 1, 2, 3, 4, 5};
  std::vector<int> ranOn(todo.size(), -1);
  std::vector<PointRunner> runners;
  for (int r = 0; r < 2; r++)
    runners.push_back([&ranOn, r](std::size_t k) {
      ranOn[k] = r;
      // Runner 1 is free again after 5 ms while runner 0 is busy for 60, so it would be next in
      // line for a point if it were not retired.
      std::this_thread::sleep_for(std::chrono::milliseconds(r == 0 ? 60 : 5));
      return PointResult{PointStatus::Complete, "", {}, 0};
    });
  int waits = 0;
  std::multiset<std::size_t> finished;
  schedulePoints(
      todo, runners, [](std::size_t) {},
      [&](std::size_t k, const PointResult&) { finished.insert(k); }, [&] { waits++; },
      [](std::size_t runner) { return runner == 1; });
  EXPECT_EQ(finished, std::multiset<std::size_t>(todo.begin(), todo.end()));
  EXPECT_EQ(std::count(ranOn.begin(), ranOn.end(), 1), 1) << "runner 1 retired after one point";
  EXPECT_GT(waits, 0);
}

struct SplitCase {
  int cpus, jobs;
  std::size_t points;
  Concurrency expected;
};

TEST(Sweep, ConcurrencyRunsPointsFiveThreadsWideUnlessJobsAreGiven) {
  // Each row holds the CPUs, the jobs asked (0 for none), the points, and the expected jobs and
  // threads. 15 CPUs make 15/5 = 3 jobs of 5 threads; 2 points need only 2 jobs, of 15/2 = 7
  // threads. Asked jobs are kept even for a single point: 4 jobs of 15/4 = 3 threads. 8 jobs on 4
  // CPUs still get 1 thread each.
  const SplitCase cases[] = {
      {15, 0, 100, {3, 5}}, {16, 0, 100, {3, 5}}, {4, 0, 100, {1, 4}},   {1, 0, 100, {1, 1}},
      {0, 0, 100, {1, 1}},  {10, 0, 100, {2, 5}}, {15, 1, 100, {1, 15}}, {15, 2, 100, {2, 7}},
      {4, 8, 100, {8, 1}},  {15, 0, 2, {2, 7}},   {15, 0, 1, {1, 15}},   {15, 0, 0, {3, 5}},
      {15, 4, 1, {4, 3}},
  };
  for (const SplitCase& c : cases) {
    Concurrency got = chooseConcurrency(c.cpus, c.jobs, c.points);
    std::string what = std::to_string(c.cpus) + " CPUs, --jobs " + std::to_string(c.jobs) + ", " +
                       std::to_string(c.points) + " points";
    EXPECT_EQ(got.jobs, c.expected.jobs) << what;
    EXPECT_EQ(got.threads, c.expected.threads) << what;
  }
}

}  // namespace
