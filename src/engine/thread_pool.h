// The thread pool of the pair engine: the calling thread and workers that take part in the
// passes the caller opens, and take the serial jobs the pool is handed, one worker each.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvantis::engine {

constexpr int kMaxThreads = 256;

// Threads the process may run on: the CPUs of its affinity mask where the system tells them.
int usableThreads();

// The serial jobs a pool is handed when it is made: work that one worker does whole, under the
// pool's lock or with it given up meanwhile, and that comes before the tiles of an open pass.
struct SerialJobs {
  bool (*waiting)();  // whether a job waits; called with the lock held
  // Runs a job that waits; called and returning with the lock held, which it may give up while
  // it works.
  void (*runOne)(std::unique_lock<std::mutex>& hold);
};

// The pool: the calling thread and up to kMaxThreads - 1 workers, started on first use. A worker
// takes, in this order: a serial job that waits; the open pass, a job that the caller and the
// pass's other participants run at once and that the caller waits for. Everything but the job
// of a pass, the count of workers inside it and the offer that mirrors the state is read and
// changed under the lock, which also guards what SerialJobs::waiting reads; a worker withdraws
// the offer of a serial job without it, to take the job under it.
class ThreadPool {
 public:
  explicit ThreadPool(SerialJobs serial) : serial_(serial) {}
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Stops the workers once each has finished what it is doing, and joins them.
  ~ThreadPool();

  std::mutex& mutex() { return lock_; }
  // Starts the pool with `threads` threads (0: the usable ones), the caller included, unless it
  // runs already. Throws std::system_error when the system cannot start a thread; the workers
  // started so far stay in the pool.
  void start(int threads);
  int size() const { return size_; }  // threads including the caller; 0 before the start
  // Runs job on `participants` threads of the pool, the caller included, and returns once every
  // one of them has finished it. Before: hold does not own the lock; no worker is in a pass.
  // After: hold owns the lock.
  void runPass(std::unique_lock<std::mutex>& hold, int participants, void (*job)());
  // Brings the offer to the workers up to date; called with the lock held after a change to
  // what SerialJobs::waiting reads.
  void refreshOffer();
  // The same, and tells every waiting thread that something changed; lock held.
  void announce();
  // Waits, with the lock held, until done() holds; woken by any change announced.
  template <class Done>
  void await(std::unique_lock<std::mutex>& hold, Done done) {
    await(hold, done,
          [this](unsigned seen) { return events_.load(std::memory_order_acquire) != seen; });
  }

 private:
  static constexpr int kSpinMicroseconds = 200;

  // Spins until woken() holds, for kSpinMicroseconds at most: new work or the end of a job
  // usually follows within microseconds, and waking a sleeping thread costs more than that.
  template <class Woken>
  static void spinUntil(Woken woken) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(kSpinMicroseconds);
    for (int spin = 1; !woken(); spin++)
      if (spin % 64 == 0 && Clock::now() > until) return;
  }
  // Waits, with the lock held, until done() holds. It first spins outside the lock until
  // woken(seen) holds, seen being the count of changes when it began.
  template <class Done, class Woken>
  void await(std::unique_lock<std::mutex>& hold, Done done, Woken woken) {
    while (!done()) {
      unsigned seen = events_.load(std::memory_order_acquire);
      hold.unlock();
      spinUntil([&woken, seen] { return woken(seen); });
      hold.lock();
      if (!done() && events_.load(std::memory_order_relaxed) == seen) changed_.wait(hold);
    }
  }

  bool offersWork(int id, long joined) const;
  void leavePass();
  void joinPass(std::unique_lock<std::mutex>& hold);
  bool joinOffered(long open);
  bool workUnderLock(int id, long& joined, bool wait);
  void workerLoop(int id);

  const SerialJobs serial_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<unsigned> events_{0};  // counts every change below, so that waiters can spin on it
  std::thread workers_[kMaxThreads];
  int size_ = 0;  // threads including the caller
  bool stopping_ = false;
  bool passOpen_ = false;      // a pass takes helpers
  long passSerial_ = 0;        // the number of the latest pass opened
  void (*passJob_)() = nullptr;  // the job of the latest pass opened
  // Workers inside the current pass. One joins without the lock while the pass is offered
  // (joinOffered), or under it, and leaves without it, so that the workers of a pass do not
  // queue for the lock one after the other when it begins or ends.
  std::atomic<int> inPass_{0};
  int participants_ = 1;
  // What the state above offers the workers, readable without the lock: the participants (more
  // than any thread when stopping), whether a serial job waits (or the pool stops), and the
  // number of the open pass (0 when none). A worker spins on these, not on every change, so that
  // a change meant for the caller does not send every worker to the lock just when the caller
  // needs it.
  std::atomic<int> offeredThreads_{0};
  std::atomic<bool> offeredSerial_{false};
  std::atomic<long> offeredPass_{0};
};

}  // namespace orvantis::engine
