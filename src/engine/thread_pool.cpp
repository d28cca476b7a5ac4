// The thread pool of the pair engine: its start and stop, the passes it runs, and the loop of
// its workers.
#include "thread_pool.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace orvantis::engine {

int usableThreads() {
  int threads = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) threads = CPU_COUNT(&set);
#endif
  if (threads < 1) threads = 1;
  return threads < kMaxThreads ? threads : kMaxThreads;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    offeredThreads_.store(kMaxThreads + 1, std::memory_order_release);
    offeredSerial_.store(true, std::memory_order_release);
    events_.fetch_add(1);
  }
  changed_.notify_all();
  for (int w = 0; w + 1 < size_; w++) workers_[w].join();
}

// The pool counts only the workers that have started, so that a failure to start one (which
// std::thread reports by throwing) leaves a pool that can be stopped and joined. Every pass
// calls it, so the system is asked for the usable CPUs only when the pool starts.
void ThreadPool::start(int threads) {
  if (size_ > 0) return;
  if (threads == 0) threads = usableThreads();
  size_ = 1;
  for (int w = 0; w + 1 < threads; w++) {
    workers_[w] = std::thread(&ThreadPool::workerLoop, this, w);
    size_++;
  }
}

void ThreadPool::runPass(std::unique_lock<std::mutex>& hold, int participants, void (*job)()) {
  hold.lock();
  participants_ = participants;
  passJob_ = job;
  passOpen_ = true;
  passSerial_++;
  announce();
  hold.unlock();
  job();
  hold.lock();
  passOpen_ = false;
  refreshOffer();
  await(hold, [this] { return inPass_.load(std::memory_order_seq_cst) == 0; });
}

void ThreadPool::refreshOffer() {
  offeredThreads_.store(stopping_ ? kMaxThreads + 1 : participants_, std::memory_order_release);
  offeredSerial_.store(stopping_ || serial_.waiting(), std::memory_order_release);
  offeredPass_.store(passOpen_ ? passSerial_ : 0, std::memory_order_seq_cst);
}

void ThreadPool::announce() {
  refreshOffer();
  events_.fetch_add(1, std::memory_order_release);
  changed_.notify_all();
}

// Whether the offer has work for worker id, which last took part in pass `joined`.
bool ThreadPool::offersWork(int id, long joined) const {
  if (id + 1 >= offeredThreads_.load(std::memory_order_acquire)) return false;
  if (offeredSerial_.load(std::memory_order_acquire)) return true;
  const long open = offeredPass_.load(std::memory_order_acquire);
  return open != 0 && open != joined;
}

// Leaves the pass a worker took part in, without the lock; the last to leave tells the caller,
// which waits for it.
void ThreadPool::leavePass() {
  if (inPass_.fetch_sub(1, std::memory_order_seq_cst) == 1) {
    std::lock_guard<std::mutex> hold(lock_);
    announce();
  }
}

// Takes part in the open pass; called with the lock held, returning without it.
void ThreadPool::joinPass(std::unique_lock<std::mutex>& hold) {
  inPass_.fetch_add(1, std::memory_order_seq_cst);
  hold.unlock();
  passJob_();
  leavePass();
}

// Takes part in pass `open` without the lock, if it is still open once this worker counts as
// inside: the caller closes a pass by withdrawing its offer and then waits until no worker is
// inside, so either it sees this worker inside, or this worker sees the offer withdrawn (both
// orders are sequentially consistent) and leaves at once. The pass's job, set before the pass
// was offered, stays until the caller has seen every worker leave it.
bool ThreadPool::joinOffered(long open) {
  inPass_.fetch_add(1, std::memory_order_seq_cst);
  const bool stillOpen = offeredPass_.load(std::memory_order_seq_cst) == open;
  if (stillOpen) passJob_();
  leavePass();
  return stillOpen;
}

// What a worker takes under the lock: the stop, a serial job, or the open pass; when `wait`, it
// first waits (spinning, then asleep) until one of them is there. False when stopping.
bool ThreadPool::workUnderLock(int id, long& joined, bool wait) {
  std::unique_lock<std::mutex> hold(lock_);
  const auto hasWork = [this, id, &joined] {
    return stopping_ ||
           (id + 1 < participants_ && (serial_.waiting() || (passOpen_ && passSerial_ != joined)));
  };
  if (wait)
    await(hold, hasWork, [this, id, &joined](unsigned) { return offersWork(id, joined); });
  else if (!hasWork())
    return true;
  if (stopping_) return false;
  if (serial_.waiting()) {
    serial_.runOne(hold);
    return true;
  }
  joined = passSerial_;
  joinPass(hold);
  return true;
}

// A worker spins on the offer. A serial job goes to the first worker to see it, which takes it
// under the lock: it is work that the caller would otherwise wait for, so it comes first, even
// while a pass is open. A pass it has not yet joined it joins without the lock, so that the
// workers do not queue for the lock one after the other just when the pass begins. Once the
// offer has stayed empty for a while, it waits under the lock.
void ThreadPool::workerLoop(int id) {
  long joined = 0;  // the latest pass this worker took part in
  for (;;) {
    spinUntil([this, id, joined] { return offersWork(id, joined); });
    const bool takesPart = id + 1 < offeredThreads_.load(std::memory_order_acquire);
    const long open = offeredPass_.load(std::memory_order_acquire);
    bool going = true;
    if (takesPart && offeredSerial_.load(std::memory_order_acquire) &&
        offeredSerial_.exchange(false, std::memory_order_acq_rel))
      going = workUnderLock(id, joined, false);
    else if (takesPart && open != 0 && open != joined)
      joined = joinOffered(open) ? open : joined;
    else if (!offersWork(id, joined))
      going = workUnderLock(id, joined, true);
    if (!going) return;
  }
}

}  // namespace orvantis::engine
