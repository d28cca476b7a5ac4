// The pair engine: the one choice between the reference loops and the fast forms, the thread
// pool, the wavefront of tiles that evaluates every pair once per step (forces and pair
// energies together), and the pipeline of potential-energy sums.
#include "pair_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
// The energy tables (the units of a pass's pair energies, row by row): one per pending request,
// and one for the pass being computed.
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
// where the system has them, which saves thousands of page faults and TLB misses per pass over
// the tiles' outputs. Grows only when asked for more than it holds.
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

// The energy sum of one set of positions: the units of every row of pair energies, counted for
// the binades guessed for the rows' starts, and the state of the sum.
enum class Table { Free, Filling, Fresh, Pending, Summing, Done };
struct EnergyTable {
  Table state = Table::Free;
  PositionCopy at;  // the positions of the energies
  TileKernels kernels{};  // the form that counted the units, which makes the rows the join needs
  long pass = 0;          // the pass that counted them, in order of the passes
  std::unique_ptr<int[]> binade;       // per row: the binade its units were counted for
  // Per row: the binade the join found at its start; before the join, where the guesses from the
  // units are made.
  std::unique_ptr<int[]> startBinade;
  int rowsFor = 0;
  Doubles unitScale, unitSum, unitSize, unitWidest;  // per row, n + kLanePad
  Doubles rowTerms;  // the energies of one row, for the join
  double value = 0;
  // Room for n rows.
  void prepare(int n) {
    if (n > rowsFor) {
      binade.reset(new int[n]);
      startBinade.reset(new int[n]);
      rowsFor = n;
    }
    for (Doubles* d : {&unitScale, &unitSum, &unitSize, &unitWidest, &rowTerms})
      d->reserve(n + kLanePad);
  }
};
EnergyTable tables[kTables];

// The binades found at the rows' starts by the latest pass whose sum has been joined, the
// guesses for the next pass; and before any, none.
std::unique_ptr<int[]> guessedBinade;
int guessesFor = -1;  // the n they are for
long guessesOfPass = 0;
long passes = 0;

// Keeps the binades of n rows found after pass `pass` as the guesses; lock held.
void keepGuesses(const int* binade, int n, long pass) {
  if (guessesFor != n) guessedBinade.reset(new int[std::max(n, 1)]);
  std::copy(binade, binade + n, guessedBinade.get());
  guessesFor = n;
  guessesOfPass = pass;
}

// The rough running sums at the rows' starts that the units of the latest two passes gave
// (prefixAt[0] the latest, of pass prefixOfPass[0]; -1: none), for prefixFor rows.
Doubles prefixAt[2];
long prefixOfPass[2] = {-1, -1};
int prefixFor = -1;

// Guesses of the binade of the running energy sum at the start of each row for the next pass,
// from the units a pass has just counted, without waiting for its join: a row's units times the
// unit they were counted for (1 where no binade was guessed) give the row's sum to within a
// few of those units, and their prefix sums the running sum at each row's start closely enough
// for its binade, even where the pass's own guess was wrong. False, and binade unusable, when
// the prefix sums do not stay finite. The guess is that running sum carried one step ahead
// along its course over the two passes before, when they were the two just before this one:
// in a gas a close pair's energy moves the sums across binades steadily from step to step, and
// along their course the join of helium at 300 K and 40 mol/m^3 counts about one row in 190
// again, against one in 13 from the latest sums alone. Called with the lock held, after a pass.
bool guessesFromUnits(const EnergyTable& table, int n, int* binade) {
  if (prefixFor != n) {
    for (Doubles& sums : prefixAt) sums.reserve(n);
    prefixOfPass[0] = prefixOfPass[1] = -1;
    prefixFor = n;
  }
  const bool one = prefixOfPass[0] == table.pass - 1;
  const bool two = one && prefixOfPass[1] == table.pass - 2;
  double* latest = prefixAt[0].get();
  double* before = prefixAt[1].get();
  double prefix = 0.0;
  for (int p = 0; p < n; p++) {
    const double ahead = two   ? 3 * prefix - 3 * latest[p] + before[p]
                         : one ? 2 * prefix - latest[p]
                               : prefix;
    binade[p] = binadeOf(std::isfinite(ahead) ? ahead : prefix);
    before[p] = latest[p];
    latest[p] = prefix;
    prefix += table.unitSum.get()[p] / table.unitScale.get()[p];
  }
  prefixOfPass[1] = prefixOfPass[0];
  prefixOfPass[0] = table.pass;
  return std::isfinite(prefix);
}

// Guesses of the binade of the running energy sum at the start of each row, for positions whose
// sum was never joined: the prefix sums of the rows' energies taken roughly, in plain arithmetic
// without pow, each pair once: its energy is added to the rough sum of both its rows (into
// rowSums, n), the energies of row p past p written into energies (n) and added in four chains.
// A wrong guess costs the join time, never a different result.
void roughGuesses(const Positions& pos, int* binade, double* energies, double* rowSums) {
  std::fill(rowSums, rowSums + pos.n, 0.0);
  for (int p = 0; p < pos.n; p++) {
    for (int q = p + 1; q < pos.n; q++) {
      double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
      double s2 = sigma * sigma / (dx * dx + dy * dy + dz * dz), s6 = s2 * s2 * s2;
      energies[q] = 4 * epsilon * (s6 * s6 - s6);
      rowSums[q] += energies[q];
    }
    double chain[4] = {};
    for (int q = p + 1; q < pos.n; q++) chain[q % 4] += energies[q];
    rowSums[p] += (chain[0] + chain[1]) + (chain[2] + chain[3]);
  }
  double prefix = 0.0;
  for (int p = 0; p < pos.n; p++) {
    binade[p] = binadeOf(prefix);
    prefix += rowSums[p];
  }
}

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
  // Per tile: the steps it waits for in each pass (its evaluation, and the folds to its left and
  // above it), and those done over all passes since the tiles were laid out. The counts only
  // grow, so that a pass starts without touching them: tile k is ready to fold in pass `pass`
  // once done[k] reaches pass * steps[k].
  std::unique_ptr<int[]> steps;
  std::unique_ptr<std::atomic<long>[]> done;
  long pass = 0;
  // Tiles ready to fold, in turn, as index + 1; 0 in a slot not yet published. A slot is used once
  // a pass and cleared by the thread that takes its tile, so that the queue is empty again at the
  // end of every pass.
  std::unique_ptr<std::atomic<int>[]> queue;
  Doubles outputs;  // per tile, what the evaluation hands to a fold that waits for others
  std::atomic<int> nextEvaluation{0}, head{0}, tail{0}, finished{0};

  // Sizes the wavefront for n particles; room for the output of every tile, which only a pass on
  // more than one thread uses. The tiles are laid out again only when their number changes.
  void prepare(int n, int threads) {
    const int wanted = (n + kTile - 1) / kTile;
    if (wanted != blocks || !tileP) layOut(wanted);
    if (threads > 1) outputs.reserve(static_cast<long>(tiles) * kOutputDoubles);
  }
  // Opens the next pass, which must then run to its end.
  void begin() {
    pass++;
    nextEvaluation.store(0, std::memory_order_relaxed);
    head.store(0, std::memory_order_relaxed);
    tail.store(0, std::memory_order_relaxed);
    finished.store(0, std::memory_order_relaxed);
  }
  void layOut(int count) {
    blocks = count;
    tiles = blocks * (blocks + 1) / 2;
    const int cells = std::max(blocks * blocks, 1);
    tileP.reset(new int[cells]);
    tileQ.reset(new int[cells]);
    indexOf.reset(new int[cells]);
    steps.reset(new int[cells]);
    done.reset(new std::atomic<long>[cells]);
    queue.reset(new std::atomic<int>[cells]);
    int k = 0;
    for (int d = 0; d <= 2 * (blocks - 1); d++)
      for (int P = std::max(0, d - (blocks - 1)); P <= d / 2; P++) {
        tileP[k] = P;
        tileQ[k] = d - P;
        indexOf[P * blocks + d - P] = k++;
      }
    for (k = 0; k < tiles; k++) {
      steps[k] = 1 + (tileQ[k] > tileP[k]) + (tileP[k] > 0);
      done[k].store(0, std::memory_order_relaxed);
      queue[k].store(0, std::memory_order_relaxed);
    }
    pass = 0;
  }
  static constexpr long kOutputDoubles = sizeof(TileOutput) / sizeof(double);
  TileOutput& outputOf(int k) {
    return *reinterpret_cast<TileOutput*>(outputs.get() + k * kOutputDoubles);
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
      if (k == 0) return -1;  // its pusher has not yet published it, or it was just taken
      if (head.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
        queue[at].store(0, std::memory_order_relaxed);
        return k - 1;
      }
    }
    return -1;
  }
  // One of the steps that tile (P, Q) waits for is done; returns its index if that was the last.
  int release(int P, int Q) {
    if (P >= blocks || Q >= blocks || P > Q) return -1;
    const int k = indexOf[P * blocks + Q];
    return arrive(k) ? k : -1;
  }
  // One step that tile k waits for is done; true if that was the last of this pass.
  bool arrive(int k) {
    return done[k].fetch_add(1, std::memory_order_acq_rel) + 1 == pass * steps[k];
  }
  bool complete() const { return finished.load(std::memory_order_acquire) == tiles; }

  // Folds tile k from its evaluation's output, then the tiles this makes ready: the one to the
  // right first (block P's sums are in this thread's cache), leaving the other to the others.
  void foldFrom(int k, const TileOutput* out) {
    while (k >= 0) {
      const int P = tileP[k], Q = tileQ[k];
      kernels.fold(job, P, Q, *out);
      int right = release(P, Q + 1), below = release(P + 1, Q);
      finished.fetch_add(1, std::memory_order_release);
      if (right >= 0 && below >= 0) push(below);
      k = right >= 0 ? right : below;
      if (k >= 0) out = &outputOf(k);
    }
  }
  // Evaluates tile k. When its predecessors are folded already, nobody else can fold it: this
  // thread folds it at once from its own output, which stays in its cache. Otherwise the output
  // goes to the tile's place, for whichever thread completes its predecessors.
  void evaluate(int k, TileOutput& own) {
    const bool foldsAtOnce = done[k].load(std::memory_order_acquire) + 1 == pass * steps[k];
    TileOutput& out = foldsAtOnce ? own : outputOf(k);
    kernels.evaluate(job, tileP[k], tileQ[k], out);
    if (arrive(k)) foldFrom(k, &out);
  }

  // Folds ready tiles and evaluates the others until every tile is done.
  void run() {
    TileOutput own;
    for (int idle = 0;;) {
      int k = pop();
      if (k >= 0) {
        foldFrom(k, &outputOf(k));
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
// created on first use. A worker takes, in this order: the sum of the oldest pending table;
// tiles of the current pass over the pairs, which the caller waits for. Everything but the
// tiles themselves, the count of workers inside a pass and the offer that mirrors the state is
// read and changed under the lock (a worker withdraws the offer of a sum without it, to take the
// sum under it); the caller sets up the wavefront while no worker is in it.
struct Pool {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<unsigned> events{0};  // counts every change below, so that waiters can spin on it
  std::thread workers[kMaxThreads];
  int size = 0;  // threads including the caller
  bool stopping = false;
  bool passOpen = false;  // a pass over the pairs takes helpers
  long passSerial = 0;    // the number of the latest pass opened
  // Workers inside the current pass. One joins without the lock while the pass is offered
  // (joinOffered), or under it, and leaves without it, so that the workers of a pass do not
  // queue for the lock one after the other when it begins or ends.
  std::atomic<int> inPass{0};
  int participants = 1;
  // What the state above offers the workers, readable without the lock: the participants (more
  // than any thread when stopping), whether a sum is pending (or the pool stops), and the number
  // of the open pass (0 when none). A worker spins on these, not on every change, so that a
  // change meant for the caller does not send every worker to the lock just when the caller
  // needs it.
  std::atomic<int> offeredThreads{0};
  std::atomic<bool> offeredSum{false};
  std::atomic<long> offeredPass{0};
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
      offeredThreads.store(kMaxThreads + 1, std::memory_order_release);
      offeredSum.store(true, std::memory_order_release);
      events.fetch_add(1);
    }
    changed.notify_all();
    for (int w = 0; w + 1 < size; w++) workers[w].join();
  }
} pool;

Wavefront wave;
Doubles sumX, sumY, sumZ;

// The oldest pending table whose sum nobody has started, or -1.
int pendingTable() {
  for (const Request& request : requests)
    if (request.table >= 0 && tables[request.table].state == Table::Pending) return request.table;
  return -1;
}

// Brings the offer to the workers up to date; called with the lock held after a change to the
// pass or to a table's state.
void refreshOffer() {
  pool.offeredThreads.store(pool.stopping ? kMaxThreads + 1 : pool.participants,
                            std::memory_order_release);
  pool.offeredSum.store(pool.stopping || pendingTable() >= 0, std::memory_order_release);
  pool.offeredPass.store(pool.passOpen ? pool.passSerial : 0, std::memory_order_seq_cst);
}

// Whether the offer has work for worker id, which last took part in pass `joined`.
bool offersWork(int id, long joined) {
  if (id + 1 >= pool.offeredThreads.load(std::memory_order_acquire)) return false;
  if (pool.offeredSum.load(std::memory_order_acquire)) return true;
  const long open = pool.offeredPass.load(std::memory_order_acquire);
  return open != 0 && open != joined;
}

// Tells every waiting thread that something changed; called with the lock held.
void announce() {
  refreshOffer();
  pool.events.fetch_add(1, std::memory_order_release);
  pool.changed.notify_all();
}

// Spins until woken() holds, for kSpinMicroseconds at most: new work or the end of a job
// usually follows within microseconds, and waking a sleeping thread costs more than that.
template <class Woken>
void spinUntil(Woken woken) {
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
    unsigned seen = pool.events.load(std::memory_order_acquire);
    hold.unlock();
    spinUntil([&woken, seen] { return woken(seen); });
    hold.lock();
    if (!done() && pool.events.load(std::memory_order_relaxed) == seen) pool.changed.wait(hold);
  }
}

// The same, woken by any change.
template <class Done>
void await(std::unique_lock<std::mutex>& hold, Done done) {
  await(hold, done,
        [](unsigned seen) { return pool.events.load(std::memory_order_acquire) != seen; });
}

// Sums table t, which is pending; called and returning with the lock held. The rows whose
// guess fails are counted again, or made again, from the table's positions; the binades found
// become the guesses of the next pass, unless a later pass has given them already.
void sumTable(std::unique_lock<std::mutex>& hold, int t) {
  EnergyTable& table = tables[t];
  table.state = Table::Summing;
  refreshOffer();
  hold.unlock();
  const int n = table.at.n;
  const Positions pos = table.at.view();
  const RowStretches rows{n, n, table.binade.get(), table.unitSum.get(), table.unitSize.get(),
                          table.unitWidest.get()};
  const double value = joinRows(
      rows,
      [&table, &pos](int row, int binade, StretchUnits& units) {
        table.kernels.rowUnits(pos, row, unitScale(binade), units);
      },
      [&table, &pos](int row, double* terms) { table.kernels.rowEnergies(pos, row, terms); },
      table.rowTerms.get(), table.startBinade.get());
  hold.lock();
  table.value = value;
  table.state = Table::Done;
  if (table.pass > guessesOfPass) keepGuesses(table.startBinade.get(), n, table.pass);
  announce();
}

// Leaves the pass a worker took part in, without the lock; the last to leave tells the caller,
// which waits for it.
void leavePass() {
  if (pool.inPass.fetch_sub(1, std::memory_order_seq_cst) == 1) {
    std::lock_guard<std::mutex> hold(pool.lock);
    announce();
  }
}

// Takes part in the open pass; called with the lock held, returning without it.
void joinPass(std::unique_lock<std::mutex>& hold) {
  pool.inPass.fetch_add(1, std::memory_order_seq_cst);
  hold.unlock();
  wave.run();
  leavePass();
}

// Takes part in pass `open` without the lock, if it is still open once this worker counts as
// inside: the caller closes a pass by withdrawing its offer and then waits until no worker is
// inside, so either it sees this worker inside, or this worker sees the offer withdrawn (both
// orders are sequentially consistent) and leaves at once.
bool joinOffered(long open) {
  pool.inPass.fetch_add(1, std::memory_order_seq_cst);
  const bool stillOpen = pool.offeredPass.load(std::memory_order_seq_cst) == open;
  if (stillOpen) wave.run();
  leavePass();
  return stillOpen;
}

// What a worker takes under the lock: the stop, a pending sum, or the open pass; when `wait`,
// it first waits (spinning, then asleep) until one of them is there. False when stopping.
bool workUnderLock(int id, long& joined, bool wait) {
  std::unique_lock<std::mutex> hold(pool.lock);
  const auto hasWork = [id, &joined] {
    return pool.stopping ||
           (id + 1 < pool.participants &&
            (pendingTable() >= 0 || (pool.passOpen && pool.passSerial != joined)));
  };
  if (wait)
    await(hold, hasWork, [id, &joined](unsigned) { return offersWork(id, joined); });
  else if (!hasWork())
    return true;
  if (pool.stopping) return false;
  if (int t = pendingTable(); t >= 0) {
    sumTable(hold, t);
    return true;
  }
  joined = pool.passSerial;
  joinPass(hold);
  return true;
}

// A worker spins on the offer. A pending sum goes to the first worker to see it, which takes it
// under the lock: it is serial work that the caller would otherwise wait for when it collects
// the sum, so it comes first, even while a pass is open. A pass it has not yet joined it joins
// without the lock, so that the workers do not queue for the lock one after the other just when
// the pass begins. Once the offer has stayed empty for a while, it waits under the lock.
void workerLoop(int id) {
  long joined = 0;  // the latest pass this worker took part in
  for (;;) {
    spinUntil([id, joined] { return offersWork(id, joined); });
    const bool takesPart = id + 1 < pool.offeredThreads.load(std::memory_order_acquire);
    const long open = pool.offeredPass.load(std::memory_order_acquire);
    bool going = true;
    if (takesPart && pool.offeredSum.load(std::memory_order_acquire) &&
        pool.offeredSum.exchange(false, std::memory_order_acq_rel))
      going = workUnderLock(id, joined, false);
    else if (takesPart && open != 0 && open != joined)
      joined = joinOffered(open) ? open : joined;
    else if (!offersWork(id, joined))
      going = workUnderLock(id, joined, true);
    if (!going) return;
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

// Starts the pool with `threads` threads (0: the usable ones), the caller included, unless it
// runs already; every pass calls it, so the system is asked for the usable CPUs only then. The
// pool counts only the workers that have started, so that a failure to start one (which
// std::thread reports by throwing) leaves a pool that can be stopped and joined.
void startPool(int threads = 0) {
  if (pool.size > 0) return;
  if (threads == 0) threads = usableThreads();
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
// into a (when writeAccelerations), the units of the pair energies into a table that becomes the
// fresh one. N > 0.
void runPairPass(bool writeAccelerations) {
  startPool();
  std::unique_lock<std::mutex> hold(pool.lock);
  const int t = freeTable();
  require(t >= 0, "no free table for the pair energies");
  EnergyTable& table = tables[t];
  table.state = Table::Filling;
  table.pass = ++passes;
  table.kernels = tileOf(chosen);
  const int n = N;
  table.prepare(n);
  const bool guessed = guessesFor == n;
  if (guessed) std::copy(guessedBinade.get(), guessedBinade.get() + n, table.binade.get());
  hold.unlock();
  table.at.take();
  if (!guessed) {
    std::unique_ptr<double[]> rowSums(new double[std::max(n, 1)]);
    roughGuesses(table.at.view(), table.binade.get(), table.rowTerms.get(), rowSums.get());
    hold.lock();
    // Rough guesses serve the passes until the first sum is joined.
    if (guessesFor != n) keepGuesses(table.binade.get(), n, 0);
    hold.unlock();
  }
  // A row whose start has no binade (the running sum is still 0 there, as at row 0) is joined
  // from its energies; its units are counted for the binade of the next row's start, so that they
  // still tell its sum. A row's scale is written only where it changes, as it seldom does from
  // one use of a table to the next: a write takes the line from the caches of the threads that
  // read it.
  double* scale = table.unitScale.get();
  for (int p = n + kLanePad - 1; p >= 0; p--) {
    if (p < n - 1 && table.binade[p] == kNoBinade) table.binade[p] = table.binade[p + 1];
    const bool known = p < n && table.binade[p] != kNoBinade;
    const double wanted = known ? unitScale(table.binade[p]) : 1.0;
    if (scale[p] != wanted) scale[p] = wanted;
  }
  // The folds start the sums (kernels.h): no zeroing here.
  for (Doubles* sums : {&sumX, &sumY, &sumZ}) sums->reserve(n + kLanePad);
  // No worker is inside the wavefront until the pass opens: the previous pass closed only once
  // every worker had left it. The lock that opens the pass publishes the wavefront to them.
  const int participants =
      threadLimit > 0 && threadLimit < pool.size ? threadLimit : pool.size;
  wave.kernels = table.kernels;
  wave.job = {table.at.view(),       sumX.get(),           sumY.get(),
              sumZ.get(),            table.unitScale.get(), table.unitSum.get(),
              table.unitSize.get(),  table.unitWidest.get()};
  wave.prepare(n, participants);
  wave.begin();
  hold.lock();
  pool.participants = participants;
  pool.passOpen = true;
  pool.passSerial++;
  announce();
  hold.unlock();
  wave.run();
  hold.lock();
  pool.passOpen = false;
  refreshOffer();
  await(hold, [] { return pool.inPass.load(std::memory_order_seq_cst) == 0; });
  table.state = Table::Fresh;
  if (table.pass > guessesOfPass && guessesFromUnits(table, n, table.startBinade.get()))
    keepGuesses(table.startBinade.get(), n, table.pass);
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
