// The scheduler of a sweep: points handed out to free runners, and the split of the CPUs.
#include "scheduler.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "point_process.h"
#include "stop_signals.h"

using orvantis::system::stopSignal;

namespace orvantis::sweep {

void schedulePoints(const std::vector<std::size_t>& todo, const std::vector<PointRunner>& runners,
                    const std::function<void(std::size_t)>& started,
                    const std::function<void(std::size_t, const PointResult&)>& finished,
                    const std::function<void()>& waiting, const RunnerRetired& retired) {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0;
  int active = static_cast<int>(runners.size());
  auto work = [&](std::size_t runner) {
    std::unique_lock<std::mutex> hold(lock);
    while (next < todo.size() && stopSignal() == 0) {
      std::size_t index = todo[next++];
      started(index);
      hold.unlock();
      PointResult result = runners[runner](index);
      hold.lock();
      finished(index, result);
      if (retired && retired(runner)) break;
    }
    active--;
    changed.notify_all();
  };
  std::vector<std::thread> threads;
  for (std::size_t runner = 0; runner < runners.size(); runner++)
    threads.emplace_back(work, runner);
  {
    std::unique_lock<std::mutex> hold(lock);
    while (active > 0) {
      changed.wait_for(hold, std::chrono::milliseconds(50));
      if (stopSignal() != 0) forwardStopSignal(stopSignal());
      if (waiting) waiting();
    }
  }
  for (std::thread& thread : threads) thread.join();
}

// A run scales almost linearly up to about five threads and less well beyond, so that points
// run five threads wide give the most points per hour.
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

}  // namespace orvantis::sweep
