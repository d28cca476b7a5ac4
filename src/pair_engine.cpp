// The pair engine: the one choice between the reference loops and the fast forms, the thread
// pool, the wavefront of tiles that evaluates every pair once per step (forces and pair
// energies together), and the pipeline of potential-energy sums.
#include "pair_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#ifdef __linux__
#include <sched.h>
#include <sys/mman.h>
#endif

#include "kernels.h"
#include "ordered_sum.h"
#include "particles.h"

namespace {

constexpr int kMaxThreads = 256;
constexpr int kSpinMicroseconds = 200;
// The tables of pair energies: one per pending request, and one for the accelerations being
// computed.
constexpr int kTables = kPotentialLag + 1;

Kernels chosen = bestKernels();
int threadLimit = 0;  // 0: every thread of the pool

// A broken precondition of the engine's interface is a fault of the caller: say which, and stop.
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "orvantis-md: internal error: %s\n", what);
  std::abort();
}

// Doubles aligned to 64 bytes, zero when first allocated; large ones are backed by huge pages
// where the system has them, which saves tens of thousands of page faults and TLB misses per
// table. Grows only when asked for more than it holds.
class Doubles {
 public:
  Doubles() = default;
  Doubles(const Doubles&) = delete;
  Doubles& operator=(const Doubles&) = delete;
  ~Doubles() { std::free(data_); }
  double* get() const { return data_; }
  void reserve(long count) {
    if (count <= capacity_) return;
    std::free(data_);
    const std::size_t huge = std::size_t{2} << 20;
    std::size_t bytes = sizeof(double) * static_cast<std::size_t>(count);
    std::size_t alignment = bytes >= huge ? huge : 64;
    bytes = (bytes + alignment - 1) / alignment * alignment;
    data_ = static_cast<double*>(std::aligned_alloc(alignment, bytes));
    if (data_ == nullptr) {
      capacity_ = 0;
      throw std::bad_alloc();
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (alignment == huge) madvise(data_, bytes, MADV_HUGEPAGE);
#endif
    std::memset(data_, 0, bytes);
    capacity_ = count;
  }

 private:
  double* data_ = nullptr;
  long capacity_ = 0;
};

// Positions of N particles in structure-of-arrays form, zero past N.
struct PositionCopy {
  Doubles x, y, z;
  int n = 0;
  void take() {
    for (Doubles* c : {&x, &y, &z}) {
      c->reserve(N + kLanePad);
      std::fill(c->get() + std::max(N, 0), c->get() + std::max(N, 0) + kLanePad, 0.0);
    }
    n = std::max(N, 0);
    for (int i = 0; i < n; i++) {
      x.get()[i] = r[i][0];
      y.get()[i] = r[i][1];
      z.get()[i] = r[i][2];
    }
  }
  // True when rows 0 .. N-1 of r hold exactly these positions.
  bool matchesState() const {
    if (n != std::max(N, 0)) return false;
    for (int i = 0; i < n; i++)
      if (std::memcmp(&r[i][0], &x.get()[i], sizeof(double)) != 0 ||
          std::memcmp(&r[i][1], &y.get()[i], sizeof(double)) != 0 ||
          std::memcmp(&r[i][2], &z.get()[i], sizeof(double)) != 0)
        return false;
    return true;
  }
  Positions view() const { return {x.get(), y.get(), z.get(), n}; }
};

// The pair energies of one set of positions, E[i n + j] for i != j and +0.0 on the diagonal, and
// the state of their sum.
enum class Table { Free, Filling, Fresh, Pending, Summing, Done };
struct EnergyTable {
  Table state = Table::Free;
  PositionCopy at;  // the positions of the energies
  Doubles E;
  int diagonalFor = -1;  // the n whose diagonal is known to hold +0.0
  double value = 0;
  // Room for n x n energies with a zero diagonal.
  void prepare(int n) {
    E.reserve(std::max(1L, static_cast<long>(n) * n));
    if (diagonalFor == n) return;
    for (long i = 0; i < n; i++) E.get()[i * n + i] = 0.0;
    diagonalFor = n;
  }
};
EnergyTable tables[kTables];

// A potential request: its table, or, for the reference form, its value.
struct Request {
  int table;  // -1: value holds the result
  double value;
};
std::deque<Request> requests;

// The wavefront of one pass over the pairs. Tiles are evaluated in any order by whichever thread
// is free, in order of their anti-diagonal P + Q so that the evaluations stay just ahead of the
// folds. The fold of tile (P, Q) becomes ready once its evaluation and the folds of the tile to
// its left and of the tile above it are done (kernels.h says why); only the folds, a small part of
// the work, wait for one another, and a thread that the system preempts holds up one tile.
struct Wavefront {
  TileKernels kernels{};
  TileJob job{};
  int blocks = 0, tiles = 0;
  std::unique_ptr<int[]> tileP, tileQ;          // the tiles in the order of evaluation
  std::unique_ptr<int[]> indexOf;               // that order's index of tile P blocks + Q
  std::unique_ptr<std::atomic<int>[]> waiting;  // per tile: its evaluation and folds not done
  std::unique_ptr<std::atomic<int>[]> queue;    // tiles ready to fold, in turn, as index + 1
  int capacity = 0;
  Doubles factors;  // per tile, the factors of a fold that waits for its predecessors
  std::atomic<int> nextEvaluation{0}, head{0}, tail{0}, finished{0};

  // Sizes the wavefront for n particles; room for the factors of every tile, which only a pass
  // on more than one thread uses.
  void prepare(int n, int threads) {
    blocks = (n + kTile - 1) / kTile;
    tiles = blocks * (blocks + 1) / 2;
    if (blocks * blocks > capacity) {
      capacity = blocks * blocks;
      tileP.reset(new int[capacity]);
      tileQ.reset(new int[capacity]);
      indexOf.reset(new int[capacity]);
      waiting.reset(new std::atomic<int>[capacity]);
      queue.reset(new std::atomic<int>[capacity]);
    }
    if (threads > 1) factors.reserve(static_cast<long>(tiles) * kTile * kTile);
    int k = 0;
    for (int d = 0; d <= 2 * (blocks - 1); d++)
      for (int P = std::max(0, d - (blocks - 1)); P <= d / 2; P++) {
        tileP[k] = P;
        tileQ[k] = d - P;
        indexOf[P * blocks + d - P] = k++;
      }
    for (k = 0; k < tiles; k++) {
      waiting[k].store(1 + (tileQ[k] > tileP[k]) + (tileP[k] > 0), std::memory_order_relaxed);
      queue[k].store(0, std::memory_order_relaxed);
    }
    nextEvaluation.store(0, std::memory_order_relaxed);
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
    finished.store(0, std::memory_order_relaxed);
  }
  TileFactors& factorsOf(int k) {
    return *reinterpret_cast<TileFactors*>(factors.get() + static_cast<long>(k) * kTile * kTile);
  }
  void push(int k) {
    int at = tail.fetch_add(1, std::memory_order_relaxed);
    queue[at].store(k + 1, std::memory_order_release);
  }
  // A tile ready to fold, or -1 when none is ready just now.
  int pop() {
    int at = head.load(std::memory_order_relaxed);
    while (at < tail.load(std::memory_order_relaxed)) {
      int k = queue[at].load(std::memory_order_acquire);
      if (k == 0) return -1;  // its pusher has not yet published it
      if (head.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) return k - 1;
    }
    return -1;
  }
  // One of the steps that tile (P, Q) waits for is done; returns its index if that was the last.
  int release(int P, int Q) {
    if (P >= blocks || Q >= blocks || P > Q) return -1;
    int k = indexOf[P * blocks + Q];
    return waiting[k].fetch_sub(1, std::memory_order_acq_rel) == 1 ? k : -1;
  }
  bool complete() const { return finished.load(std::memory_order_acquire) == tiles; }

  // Folds tile k with the factors F, then the tiles this makes ready: the one to the right
  // first (block P's sums are in this thread's cache), leaving the other to the others.
  void foldFrom(int k, const TileFactors* F) {
    while (k >= 0) {
      const int P = tileP[k], Q = tileQ[k];
      kernels.fold(job, P, Q, *F);
      int right = release(P, Q + 1), below = release(P + 1, Q);
      finished.fetch_add(1, std::memory_order_release);
      if (right >= 0 && below >= 0) push(below);
      k = right >= 0 ? right : below;
      if (k >= 0) F = &factorsOf(k);
    }
  }
  // Evaluates tile k. When its predecessors are folded already, nobody else can fold it: this
  // thread folds it at once from its own factors, which stay in its cache. Otherwise the factors
  // go to the tile's place, for whichever thread completes its predecessors.
  void evaluate(int k, TileFactors& own) {
    const bool foldsAtOnce = waiting[k].load(std::memory_order_acquire) == 1;
    TileFactors& F = foldsAtOnce ? own : factorsOf(k);
    kernels.evaluate(job, tileP[k], tileQ[k], F);
    if (waiting[k].fetch_sub(1, std::memory_order_acq_rel) == 1) foldFrom(k, &F);
  }

  // Folds ready tiles and evaluates the others until every tile is done.
  void run() {
    alignas(64) TileFactors own;
    for (int idle = 0;;) {
      int k = pop();
      if (k >= 0) {
        foldFrom(k, &factorsOf(k));
        idle = 0;
        continue;
      }
      k = nextEvaluation.load(std::memory_order_relaxed) < tiles
              ? nextEvaluation.fetch_add(1, std::memory_order_relaxed)
              : tiles;
      if (k < tiles) {
        evaluate(k, own);
        idle = 0;
        continue;
      }
      if (complete()) return;
      if (++idle < 256) {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
      } else {
        std::this_thread::yield();
      }
    }
  }
};

// The pool: the calling thread and one worker less than the CPUs this process may run on,
// created on first use. A worker takes, in this order: tiles of the current pass over the
// pairs, which the caller waits for; tasks of a parallel sum; the sum of the oldest pending
// table. Everything but the
// tiles themselves is read and changed under the lock.
struct Pool {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<unsigned> events{0};  // counts every change below, so that waiters can spin on it
  std::thread workers[kMaxThreads];
  int size = 0;  // threads including the caller
  bool stopping = false;
  bool passOpen = false;  // a pass over the pairs takes helpers
  int inPass = 0;         // workers inside the current pass
  int participants = 1;
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
      events.fetch_add(1);
    }
    changed.notify_all();
    for (int w = 0; w + 1 < size; w++) workers[w].join();
  }
} pool;

Wavefront wave;
Doubles sumX, sumY, sumZ;

// Tells every waiting thread that something changed; called with the lock held.
void announce() {
  pool.events.fetch_add(1, std::memory_order_release);
  pool.changed.notify_all();
}

// Waits, with the lock held, until done() holds. It first spins for a short while outside the
// lock, since new work or the end of a job usually follows within microseconds and waking a
// sleeping thread costs more than that.
template <class Done>
void await(std::unique_lock<std::mutex>& hold, Done done) {
  using Clock = std::chrono::steady_clock;
  while (!done()) {
    unsigned seen = pool.events.load(std::memory_order_acquire);
    hold.unlock();
    Clock::time_point until = Clock::now() + std::chrono::microseconds(kSpinMicroseconds);
    for (int spin = 1; pool.events.load(std::memory_order_acquire) == seen; spin++)
      if (spin % 64 == 0 && Clock::now() > until) break;
    hold.lock();
    if (!done() && pool.events.load(std::memory_order_relaxed) == seen) pool.changed.wait(hold);
  }
}

// The tasks of one parallelForOnPool: taken one at a time, under the lock, by the thread that
// posted them and by idle threads of the pool.
struct TaskSet {
  const std::function<void(int)>* task;
  int count, next, done;
};
std::deque<TaskSet*> taskSets;

TaskSet* openTaskSet() {
  for (TaskSet* set : taskSets)
    if (set->next < set->count) return set;
  return nullptr;
}

// Runs the next task of the set, if one is left; called and returning with the lock held.
bool runTask(std::unique_lock<std::mutex>& hold, TaskSet& set) {
  if (set.next >= set.count) return false;
  const int k = set.next++;
  hold.unlock();
  (*set.task)(k);
  hold.lock();
  if (++set.done == set.count) announce();
  return true;
}

// The pool's ParallelFor, for the ordered sum: callable from any thread, also from a worker.
void parallelForOnPool(int count, const std::function<void(int)>& task) {
  TaskSet set{&task, count, 0, 0};
  std::unique_lock<std::mutex> hold(pool.lock);
  taskSets.push_back(&set);
  announce();
  while (runTask(hold, set)) {
  }
  await(hold, [&set] { return set.done == set.count; });
  taskSets.erase(std::find(taskSets.begin(), taskSets.end(), &set));
}

// The sum of the pair energies in the order of the reference loop: rows i ascending, and in
// each row every j != i ascending. The diagonal holds +0.0, and adding +0.0 to a running sum
// that starts at +0.0 changes nothing (NaN and infinities included), so it is the ordered sum
// of the whole table in row-major order. On one thread the plain chain is the faster of the two
// (about 1.0 against 1.5 ns per term here); with more, idle threads share the stretches.
double sumPairEnergies(const double* E, int n, int threads) {
  const long count = static_cast<long>(n) * n;
  return threads > 1 ? orderedSum(E, count, parallelForOnPool) : orderedSumReference(E, count);
}

// The oldest pending table whose sum nobody has started, or -1.
int pendingTable() {
  for (const Request& request : requests)
    if (request.table >= 0 && tables[request.table].state == Table::Pending) return request.table;
  return -1;
}

// Sums table t, which is pending; called and returning with the lock held.
void sumTable(std::unique_lock<std::mutex>& hold, int t) {
  EnergyTable& table = tables[t];
  table.state = Table::Summing;
  const int threads = pool.participants;
  hold.unlock();
  double value = sumPairEnergies(table.E.get(), table.at.n, threads);
  hold.lock();
  table.value = value;
  table.state = Table::Done;
  announce();
}

void joinPass(std::unique_lock<std::mutex>& hold) {
  pool.inPass++;
  hold.unlock();
  wave.run();
  hold.lock();
  if (--pool.inPass == 0) announce();
}

void workerLoop(int id) {
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    await(hold, [id] {
      return pool.stopping ||
             (id + 1 < pool.participants &&
              (pool.passOpen || openTaskSet() != nullptr || pendingTable() >= 0));
    });
    if (pool.stopping) return;
    if (pool.passOpen)
      joinPass(hold);
    else if (TaskSet* set = openTaskSet())
      runTask(hold, *set);
    else
      sumTable(hold, pendingTable());
  }
}

// Threads the process may run on: the CPUs of its affinity mask where the system tells them.
int usableThreads() {
  int threads = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) threads = CPU_COUNT(&set);
#endif
  if (threads < 1) threads = 1;
  return threads < kMaxThreads ? threads : kMaxThreads;
}

// Starts the pool with `threads` threads, the caller included, unless it runs already. The pool
// counts only the workers that have started, so that a failure to start one (which std::thread
// reports by throwing) leaves a pool that can be stopped and joined.
void startPool(int threads = usableThreads()) {
  if (pool.size > 0) return;
  pool.size = 1;
  for (int w = 0; w + 1 < threads; w++) {
    pool.workers[w] = std::thread(workerLoop, w);
    pool.size++;
  }
}

TileKernels tileOf(Kernels form) {
  switch (form) {
#ifdef ORVANTIS_X86_VECTOR_UNITS
    case Kernels::Avx512: return kAvx512Kernels.tile;
    case Kernels::Avx2: return kAvx2Kernels.tile;
#endif
    default: return kPortableTile;
  }
}

// A free table for the energies of the next pass; a fresh one that nobody requested is free
// again. With kTables tables and at most kPotentialLag pending there is always one.
int freeTable() {
  for (EnergyTable& table : tables)
    if (table.state == Table::Fresh) table.state = Table::Free;
  for (int t = 0; t < kTables; t++)
    if (tables[t].state == Table::Free) return t;
  return -1;
}

// One pass over the pairs of the current positions in the selected fast form: the accelerations
// into a (when writeAccelerations), the pair energies into a table that becomes the fresh one.
// N > 0.
void runPairPass(bool writeAccelerations) {
  startPool();
  std::unique_lock<std::mutex> hold(pool.lock);
  const int t = freeTable();
  require(t >= 0, "no free table for the pair energies");
  EnergyTable& table = tables[t];
  table.state = Table::Filling;
  hold.unlock();
  table.at.take();
  const int n = table.at.n;
  table.prepare(n);
  for (Doubles* sums : {&sumX, &sumY, &sumZ}) {
    sums->reserve(n + kLanePad);
    std::fill(sums->get(), sums->get() + n + kLanePad, 0.0);
  }
  hold.lock();
  pool.participants = threadLimit > 0 && threadLimit < pool.size ? threadLimit : pool.size;
  wave.kernels = tileOf(chosen);
  wave.job = {table.at.view(), sumX.get(), sumY.get(), sumZ.get(), table.E.get()};
  wave.prepare(n, pool.participants);
  pool.passOpen = true;
  announce();
  hold.unlock();
  wave.run();
  hold.lock();
  pool.passOpen = false;
  await(hold, [] { return pool.inPass == 0; });
  table.state = Table::Fresh;
  hold.unlock();
  if (!writeAccelerations) return;
  for (int i = 0; i < n; i++) {
    a[i][0] = sumX.get()[i];
    a[i][1] = sumY.get()[i];
    a[i][2] = sumZ.get()[i];
  }
}

// The fresh table if it holds the energies of the current positions, or -1. Lock held.
int freshTableOfState() {
  for (int t = 0; t < kTables; t++)
    if (tables[t].state == Table::Fresh && tables[t].at.matchesState()) return t;
  return -1;
}

}  // namespace

bool cpuSupports(Kernels kernels) {
#if defined(ORVANTIS_X86_VECTOR_UNITS) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  // The margin of the exact powers rests on glibc's pow of 2.28 and later, whose FMA build is
  // the one chosen on every CPU with FMA and AVX2.
  __builtin_cpu_init();
  bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (kernels == Kernels::Avx2) return avx2;
  if (kernels == Kernels::Avx512) return avx2 && __builtin_cpu_supports("avx512f");
#else
  if (kernels == Kernels::Avx2 || kernels == Kernels::Avx512) return false;
#endif
  return true;
}

Kernels bestKernels() {
  if (cpuSupports(Kernels::Avx512)) return Kernels::Avx512;
  if (cpuSupports(Kernels::Avx2)) return Kernels::Avx2;
  return Kernels::Portable;
}

void selectKernels(Kernels kernels) {
  require(cpuSupports(kernels), "selectKernels: this CPU lacks the instruction set");
  std::lock_guard<std::mutex> hold(pool.lock);
  require(requests.empty(), "selectKernels while potentials are pending");
  chosen = kernels;
}

Kernels selectedKernels() { return chosen; }

void limitKernelThreads(int threads) { threadLimit = threads; }

void startKernelThreads() {
  if (chosen == Kernels::Reference) return;
  // With a limit set, the threads beyond it are not started at all.
  startPool(threadLimit > 0 ? std::min(threadLimit, usableThreads()) : usableThreads());
  for (EnergyTable& table : tables) table.prepare(N);
  wave.prepare(std::max(N, 0), threadLimit > 0 ? std::min(threadLimit, pool.size) : pool.size);
  for (Doubles* sums : {&sumX, &sumY, &sumZ}) sums->reserve(N + kLanePad);
}

void computeAccelerations() {
  if (chosen == Kernels::Reference) return referenceComputeAccelerations();
  if (N <= 0) return;
  runPairPass(true);
}

double Potential() {
  require(pendingPotentials() == 0, "Potential while potentials are pending");
  requestPotential();
  return collectPotential();
}

void requestPotential() {
  require(!potentialDue(), "requestPotential with kPotentialLag requests pending");
  if (chosen == Kernels::Reference || N <= 0) {
    // Without pairs the sum is the reference loop's 0.0 in every form.
    double value = chosen == Kernels::Reference ? referencePotential() : 0.0;
    std::lock_guard<std::mutex> hold(pool.lock);
    requests.push_back({-1, value});
    return;
  }
  std::unique_lock<std::mutex> hold(pool.lock);
  int t = freshTableOfState();
  if (t < 0) {
    // The positions have moved since the last pass: one more pass, for the energies only.
    hold.unlock();
    runPairPass(false);
    hold.lock();
    t = freshTableOfState();
  }
  tables[t].state = Table::Pending;
  requests.push_back({t, 0.0});
  announce();
}

double collectPotential() {
  std::unique_lock<std::mutex> hold(pool.lock);
  require(!requests.empty(), "collectPotential without a pending request");
  Request request = requests.front();
  requests.pop_front();
  if (request.table < 0) return request.value;
  EnergyTable& table = tables[request.table];
  if (table.state == Table::Pending) sumTable(hold, request.table);
  await(hold, [&table] { return table.state == Table::Done; });
  table.state = Table::Free;
  return table.value;
}

int pendingPotentials() {
  std::lock_guard<std::mutex> hold(pool.lock);
  return static_cast<int>(requests.size());
}

bool potentialDue() { return pendingPotentials() >= kPotentialLag; }
