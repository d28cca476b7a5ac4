// Fast forms of the pair loops: one thread pool, the accelerations and pair energies split over
// it by particle, and the potential-energy sums run in the background, each as the one ordered
// chain of additions that the reference loop makes.
//
// Why the split is exact: the reference loop adds to a[p] the terms -(r[q] - r[p]) f for q < p
// and (r[p] - r[q]) f for q > p, in ascending q. Negation is exact, a - x equals a + (-x), and
// f(p, q) equals f(q, p) because the squared distance is the same, so a[p] is the fold from 0.0,
// in ascending q, of (r[p] - r[q]) f(p, q): each particle's sum can be formed on its own. The
// pair energies are symmetric in the same way; only their sum must follow the reference order.
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "dynamics.h"
#include "kernels.h"

namespace {

constexpr int kChunk = 16;          // particles per piece of parallel work
constexpr int kMaxThreads = 256;

int threadLimit = 0;  // 0: every thread of the pool

bool cpuHasAvx2() {
#if defined(__x86_64__) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
  // The margin of the exact powers rests on glibc's pow of 2.28 and later, whose FMA build is
  // the one chosen on CPUs with FMA and AVX2.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool vectorKernels() {
  static const bool avx2 = cpuHasAvx2();
  return selectedKernels() == Kernels::Vector && avx2;
}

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
  double E[static_cast<long>(MAXPART) * MAXPART];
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
  std::condition_variable work, finished;
  std::thread workers[kMaxThreads];
  int size = 0;  // threads including the caller
  bool stopping = false;
  void (*body)(int) = nullptr;
  int pieces = 0, next = 0, done = 0, participants = 1;
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    work.notify_all();
    for (int w = 0; w + 1 < size; w++) workers[w].join();
  }
} pool;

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
  pool.finished.notify_all();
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
    if (++pool.done == pool.pieces) pool.finished.notify_all();
  }
  return true;
}

void workerLoop(int id) {
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    bool joins = id + 1 < pool.participants;
    if (joins && runPieces(hold)) continue;
    int s = joins ? readySum() : -1;
    if (s >= 0) {
      runSum(hold, s);
      continue;
    }
    if (pool.stopping) return;
    pool.work.wait(hold);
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
  pool.work.notify_all();
  runPieces(hold);
  pool.finished.wait(hold, [] { return pool.done == pool.pieces; });
}

int piecesOf(int n) { return (n + kChunk - 1) / kChunk; }
int pieceEnd(int piece) { return (piece + 1) * kChunk < pos.n ? (piece + 1) * kChunk : pos.n; }

void accelerationPiece(int piece) {
  if (vectorKernels())
    accelerationRowsAvx2(pos, piece * kChunk, pieceEnd(piece), a);
  else
    accelerationRowsPortable(pos, piece * kChunk, pieceEnd(piece), a);
}

double* fillingE = nullptr;

void pairEnergyPiece(int piece) {
  if (vectorKernels())
    pairEnergyRowsAvx2(pos, piece * kChunk, pieceEnd(piece), fillingE);
  else
    pairEnergyRowsPortable(pos, piece * kChunk, pieceEnd(piece), fillingE);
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
  pool.work.notify_all();
}

double collectPotential() {
  PotentialSlot& slot = slots[collected % kPotentialLag];
  std::unique_lock<std::mutex> hold(pool.lock);
  if (slot.state == Sum::Ready) runSum(hold, static_cast<int>(collected % kPotentialLag));
  pool.finished.wait(hold, [&slot] { return slot.state == Sum::Done; });
  slot.state = Sum::Free;
  collected++;
  return slot.value;
}

int pendingPotentials() { return static_cast<int>(requested - collected); }

double fastPotential() {
  requestPotential();
  return collectPotential();
}
