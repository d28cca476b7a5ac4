// The scheduler of a sweep: points handed to free runners, and the split of a machine's CPUs.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "point_result.h"

namespace orvantis::sweep {

// Runs the point with this index and returns what became of it.
using PointRunner = std::function<PointResult(std::size_t)>;

// Whether the runner with this index, once its point has ended, is to be handed no more.
using RunnerRetired = std::function<bool(std::size_t runner)>;

// Runs the points at the indices todo, each on the first runner that is free; a runner runs
// one point at a time, and one that retired (when retired is given) runs no more. Stops
// handing out points once a stop signal has come and forwards it to the running points.
// started and finished are called as each point begins and ends, and waiting (when given)
// about every 50 ms while points run, one call at a time.
void schedulePoints(const std::vector<std::size_t>& todo, const std::vector<PointRunner>& runners,
                    const std::function<void(std::size_t)>& started,
                    const std::function<void(std::size_t, const PointResult&)>& finished,
                    const std::function<void()>& waiting = nullptr,
                    const RunnerRetired& retired = nullptr);

// How many points run at once, and with how many threads each.
struct Concurrency {
  int jobs;
  int threads;
};

// The split of cpus usable CPUs among the points to run: jobs at once when given (more than
// 0), otherwise as many five threads wide as the CPUs allow, or one run for each of fewer
// points than that; the CPUs are shared out evenly among the runs.
Concurrency chooseConcurrency(int cpus, int jobs, std::size_t points);

// CPUs this process may run on.
int usableCpus();

}  // namespace orvantis::sweep
