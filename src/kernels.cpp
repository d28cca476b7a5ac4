// Fast forms of the pair loops: one thread pool, the accelerations and pair energies split over
// it by particle, and the potential-energy sums run in the background, each as the one ordered
// chain of additions that the reference loop makes.
//
// Why the split is exact: the reference loop adds to a[p] the terms -(r[q] - r[p]) f for q < p
// and (r[p] - r[q]) f for q > p, in ascending q. Negation is exact, a - x equals a + (-x), and
// f(p, q) equals f(q, p) because the squared distance is the same, so a[p] is the fold from 0.0,
// in ascending q, of (r[p] - r[q]) f(p, q): each particle's sum can be formed on its own. The
// pair energies are symmetric in the same way; only their sum must follow the reference order.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "dynamics.h"
#include "kernels.h"

namespace {

constexpr int kChunk = 16;  // particles per piece of parallel work, a multiple of 8
constexpr int kMaxThreads = 256;
constexpr int kSpinMicroseconds = 200;

int threadLimit = 0;  // 0: every thread of the pool

Positions pos;

void capturePositions() {
  pos.n = N;
  for (int i = 0; i < N; i++) {
    pos.x[i] = r[i][0];
    pos.y[i] = r[i][1];
    pos.z[i] = r[i][2];
  }
}

// Pair energies of one request, E[i N + j] for i != j, and the state of its sum.
enum class Sum { Free, Ready, Running, Done };
struct PotentialSlot {
  Sum state = Sum::Free;
  double value = 0;
  int n = 0;
  alignas(64) double E[static_cast<long>(MAXPART) * MAXPART];
};
PotentialSlot slots[kPotentialLag];
long requested = 0, collected = 0;

// The sum of the pair energies in the order of the reference loop: rows i ascending, and in
// each row every j != i ascending.
double sumPairEnergies(const double* E, int n) {
  double Pot = 0.;
  for (int i = 0; i < n; i++) {
    const double* row = E + static_cast<long>(i) * n;
    for (int j = 0; j < i; j++) Pot += row[j];
    for (int j = i + 1; j < n; j++) Pot += row[j];
  }
  return Pot;
}

// The pool: the calling thread and hardware_concurrency - 1 workers, created on first use.
// Workers take pieces of the current parallel job first and pending energy sums second.
struct Pool {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<unsigned> events{0};  // counts every change below, so that waiters can spin on it
  std::thread workers[kMaxThreads];
  int size = 0;  // threads including the caller
  bool stopping = false;
  void (*body)(int) = nullptr;
  int pieces = 0, next = 0, done = 0, participants = 1;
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
    while (pool.events.load(std::memory_order_acquire) == seen && Clock::now() < until) {
    }
    hold.lock();
    if (!done() && pool.events.load(std::memory_order_relaxed) == seen) pool.changed.wait(hold);
  }
}

// Oldest request whose sum is ready but not started, or -1.
int readySum() {
  for (long k = collected; k < requested; k++)
    if (slots[k % kPotentialLag].state == Sum::Ready) return static_cast<int>(k % kPotentialLag);
  return -1;
}

void runSum(std::unique_lock<std::mutex>& hold, int s) {
  slots[s].state = Sum::Running;
  hold.unlock();
  double value = sumPairEnergies(slots[s].E, slots[s].n);
  hold.lock();
  slots[s].value = value;
  slots[s].state = Sum::Done;
  announce();
}

// Runs pieces of the current job while any are left; false when there were none.
bool runPieces(std::unique_lock<std::mutex>& hold) {
  if (pool.next >= pool.pieces) return false;
  while (pool.next < pool.pieces) {
    int piece = pool.next++;
    void (*body)(int) = pool.body;
    hold.unlock();
    body(piece);
    hold.lock();
    if (++pool.done == pool.pieces) announce();
  }
  return true;
}

bool hasWork(int id) {
  return pool.stopping ||
         (id + 1 < pool.participants && (pool.next < pool.pieces || readySum() >= 0));
}

void workerLoop(int id) {
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    await(hold, [id] { return hasWork(id); });
    if (pool.stopping) return;
    if (runPieces(hold)) continue;
    int s = readySum();
    if (s >= 0) runSum(hold, s);
  }
}

void startPool() {
  if (pool.size > 0) return;
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  if (threads < 1) threads = 1;
  if (threads > kMaxThreads) threads = kMaxThreads;
  pool.size = threads;
  for (int w = 0; w + 1 < threads; w++) pool.workers[w] = std::thread(workerLoop, w);
}

// Runs body(0) .. body(pieces - 1) on the pool and returns when all have finished.
void parallelFor(void (*body)(int), int pieces) {
  startPool();
  std::unique_lock<std::mutex> hold(pool.lock);
  pool.body = body;
  pool.pieces = pieces;
  pool.next = 0;
  pool.done = 0;
  pool.participants = threadLimit > 0 && threadLimit < pool.size ? threadLimit : pool.size;
  announce();
  runPieces(hold);
  await(hold, [] { return pool.done == pool.pieces; });
}

int piecesOf(int n) { return (n + kChunk - 1) / kChunk; }
int pieceEnd(int piece) { return (piece + 1) * kChunk < pos.n ? (piece + 1) * kChunk : pos.n; }

void accelerationPiece(int piece) {
  int p0 = piece * kChunk, p1 = pieceEnd(piece);
  switch (selectedKernels()) {
    case Kernels::Avx512: accelerationRowsAvx512(pos, p0, p1, a); break;
    case Kernels::Avx2: accelerationRowsAvx2(pos, p0, p1, a); break;
    default: accelerationRowsPortable(pos, p0, p1, a);
  }
}

double* fillingE = nullptr;

void pairEnergyPiece(int piece) {
  int p0 = piece * kChunk, p1 = pieceEnd(piece);
  switch (selectedKernels()) {
    case Kernels::Avx512: pairEnergyRowsAvx512(pos, p0, p1, fillingE); break;
    case Kernels::Avx2: pairEnergyRowsAvx2(pos, p0, p1, fillingE); break;
    default: pairEnergyRowsPortable(pos, p0, p1, fillingE);
  }
}

}  // namespace

void accelerationRowsPortable(const Positions& pos, int p0, int p1, double (*acc)[3]) {
  for (int p = p0; p < p1; p++) {
    double ax = 0, ay = 0, az = 0;
    for (int q = 0; q < pos.n; q++) {
      if (q == p) continue;
      double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
      double rSqd = dx * dx + dy * dy + dz * dz;
      double f = forceFactor(pow(rSqd, -7), pow(rSqd, -4));
      ax = ax + dx * f;
      ay = ay + dy * f;
      az = az + dz * f;
    }
    acc[p][0] = ax;
    acc[p][1] = ay;
    acc[p][2] = az;
  }
}

void pairEnergyRowsPortable(const Positions& pos, int p0, int p1, double* E) {
  const int n = pos.n;
  for (int p = p0; p < p1; p++)
    for (int q = p + 1; q < n; q++) {
      double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
      double quot = sigma / sqrt(dx * dx + dy * dy + dz * dz);
      double e = pairEnergy(pow(quot, 12.), pow(quot, 6.));
      E[static_cast<long>(p) * n + q] = e;
      E[static_cast<long>(q) * n + p] = e;
    }
}

bool cpuSupports(Kernels kernels) {
#if defined(__x86_64__) && defined(__GLIBC__) && \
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

void limitKernelThreads(int threads) { threadLimit = threads; }

void fastComputeAccelerations() {
  if (N <= 0) return;
  capturePositions();
  parallelFor(accelerationPiece, piecesOf(N));
}

void requestPotential() {
  PotentialSlot& slot = slots[requested % kPotentialLag];
  if (selectedKernels() == Kernels::Reference) {
    slot.value = referencePotential();
    slot.state = Sum::Done;
    requested++;
    return;
  }
  capturePositions();
  slot.n = N;
  fillingE = slot.E;
  parallelFor(pairEnergyPiece, piecesOf(N));
  std::lock_guard<std::mutex> hold(pool.lock);
  slot.state = Sum::Ready;
  requested++;
  announce();
}

double collectPotential() {
  PotentialSlot& slot = slots[collected % kPotentialLag];
  std::unique_lock<std::mutex> hold(pool.lock);
  if (slot.state == Sum::Ready) runSum(hold, static_cast<int>(collected % kPotentialLag));
  await(hold, [&slot] { return slot.state == Sum::Done; });
  slot.state = Sum::Free;
  collected++;
  return slot.value;
}

int pendingPotentials() { return static_cast<int>(requested - collected); }

double fastPotential() {
  requestPotential();
  return collectPotential();
}
