// Fast forms of the pair loops: one thread pool; the accelerations split over it by particle;
// the pair energies of each potential request computed in the background, by particle, and then
// summed as the one ordered chain of additions that the reference loop makes.
//
// Why the split is exact: the reference loop adds to a[p] the terms -(r[q] - r[p]) f for q < p
// and (r[p] - r[q]) f for q > p, in ascending q. Negation is exact, a - x equals a + (-x), and
// f(p, q) equals f(q, p) because the squared distance is the same, so a[p] is the fold from 0.0,
// in ascending q, of (r[p] - r[q]) f(p, q): each particle's sum can be formed on its own. The
// pair energies are symmetric in the same way; only their sum must follow the reference order.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sched.h>
#include <sys/mman.h>
#endif

#include "dynamics.h"
#include "kernels.h"

namespace {

constexpr int kChunk = 8;  // particles per piece of parallel work, a multiple of 8
constexpr int kMaxThreads = 256;
constexpr int kSpinMicroseconds = 200;
// Pieces of pair energies taken at once: few, so that a thread soon comes back for the next
// acceleration job, which the run waits for.
constexpr int kMaxBackgroundPieces = 2;

int threadLimit = 0;  // 0: every thread of the pool

void capturePositions(Positions& pos) {
  pos.n = N;
  for (int i = 0; i < N; i++) {
    pos.x[i] = r[i][0];
    pos.y[i] = r[i][1];
    pos.z[i] = r[i][2];
  }
}

int piecesOf(int n) { return (n + kChunk - 1) / kChunk; }
int pieceEnd(const Positions& pos, int piece) {
  return (piece + 1) * kChunk < pos.n ? (piece + 1) * kChunk : pos.n;
}

// One potential-energy request: the positions it was taken at, its pair energies
// E[i n + j] for i != j, computed piece by piece, and then their sum.
enum class Sum { Free, Filling, Ready, Running, Done };
struct PotentialSlot {
  Sum state = Sum::Free;
  int pieces = 0, next = 0, done = 0;
  double value = 0;
  Positions pos;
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

// The vector forms selected, or nullptr for the portable form.
const VectorKernels* vectorForms() {
  switch (selectedKernels()) {
#ifdef ORVANTIS_X86_VECTOR_UNITS
    case Kernels::Avx512: return &kAvx512Kernels;
    case Kernels::Avx2: return &kAvx2Kernels;
#endif
    default: return nullptr;
  }
}

void pairEnergyPiece(PotentialSlot& slot, int piece) {
  int p0 = piece * kChunk, p1 = pieceEnd(slot.pos, piece);
  if (const VectorKernels* forms = vectorForms())
    forms->pairEnergyRows(slot.pos, p0, p1, slot.E);
  else
    pairEnergyRowsPortable(slot.pos, p0, p1, slot.E);
}

// The pool: the calling thread and one worker less than the CPUs this process may run on,
// created on first use. A worker takes, in this order: a piece of the current acceleration
// job, which the caller waits for; a piece of the oldest request's pair energies; the sum of
// the oldest request whose energies are complete.
struct Pool {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<unsigned> events{0};  // counts every change below, so that waiters can spin on it
  std::thread workers[kMaxThreads];
  int size = 0;  // threads including the caller
  bool stopping = false;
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

Positions forcePos;  // positions of the current acceleration job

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

ForceSweep sweep;

// Threads up to which the accelerations are swept by block rows, each factor computed once.
// The block rows wait on one another, so with more threads, which the system is likelier to
// preempt, the rows standing alone are faster although they compute every factor twice.
constexpr int kMaxSweepThreads = 4;

bool sweepsByBlockRows() {
  return vectorForms() != nullptr && pool.participants <= kMaxSweepThreads;
}

// Particles per piece of the acceleration job.
int forceBlock() { return sweepsByBlockRows() ? vectorForms()->width : kChunk; }

void accelerationPiece(int piece) {
  const VectorKernels* forms = vectorForms();
  if (sweepsByBlockRows()) {
    forms->accelerationBlockRow(forcePos, piece, a, sweep);
    return;
  }
  int p0 = piece * kChunk, p1 = pieceEnd(forcePos, piece);
  if (forms)
    forms->accelerationRows(forcePos, p0, p1, a);
  else
    accelerationRowsPortable(forcePos, p0, p1, a);
}

// How many of the pieces left to take at once: a share of them that shrinks as they run out,
// so that the lock is taken rarely while the last pieces still spread over all threads.
int share(int left) {
  int count = left / (2 * pool.participants);
  return count > 1 ? count : 1;
}

// Runs pieces of the acceleration job, if any are left. Block rows are taken one at a time:
// a thread working through several in turn would hold up the rows after them.
bool runForcePieces(std::unique_lock<std::mutex>& hold) {
  if (pool.next >= pool.pieces) return false;
  int first = pool.next;
  int count = sweepsByBlockRows() ? 1 : share(pool.pieces - first);
  pool.next += count;
  hold.unlock();
  for (int piece = first; piece < first + count; piece++) accelerationPiece(piece);
  hold.lock();
  pool.done += count;
  if (pool.done == pool.pieces) announce();
  return true;
}

// Runs pieces of a request's pair energies or its sum, if either is due.
bool runPotentialWork(std::unique_lock<std::mutex>& hold, PotentialSlot& slot) {
  if (slot.state == Sum::Filling && slot.next < slot.pieces) {
    int first = slot.next, count = std::min(share(slot.pieces - first), kMaxBackgroundPieces);
    slot.next += count;
    hold.unlock();
    for (int piece = first; piece < first + count; piece++) pairEnergyPiece(slot, piece);
    hold.lock();
    slot.done += count;
    if (slot.done == slot.pieces) {
      slot.state = Sum::Ready;
      announce();
    }
    return true;
  }
  if (slot.state == Sum::Ready) {
    slot.state = Sum::Running;
    hold.unlock();
    double value = sumPairEnergies(slot.E, slot.pos.n);
    hold.lock();
    slot.value = value;
    slot.state = Sum::Done;
    announce();
    return true;
  }
  return false;
}

bool runBackgroundWork(std::unique_lock<std::mutex>& hold) {
  for (long k = collected; k < requested; k++)
    if (runPotentialWork(hold, slots[k % kPotentialLag])) return true;
  return false;
}

bool hasBackgroundWork() {
  for (long k = collected; k < requested; k++) {
    const PotentialSlot& slot = slots[k % kPotentialLag];
    if ((slot.state == Sum::Filling && slot.next < slot.pieces) || slot.state == Sum::Ready)
      return true;
  }
  return false;
}

void workerLoop(int id) {
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    await(hold, [id] {
      return pool.stopping || (id + 1 < pool.participants &&
                               (pool.next < pool.pieces || hasBackgroundWork()));
    });
    if (pool.stopping) return;
    if (!runForcePieces(hold)) runBackgroundWork(hold);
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

// Asks for the pair-energy tables to be backed by huge pages where the system has them: a
// run touches about 220 MB there, which would otherwise cost tens of thousands of page faults
// and as many TLB misses in every sum.
void preferHugePages() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t huge = 2 << 20;
  std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(slots);
  std::uintptr_t end = begin + sizeof slots;
  begin = (begin + huge - 1) / huge * huge;
  end = end / huge * huge;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void startPool() {
  if (pool.size > 0) return;
  preferHugePages();
  pool.size = usableThreads();
  for (int w = 0; w + 1 < pool.size; w++) pool.workers[w] = std::thread(workerLoop, w);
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

void limitKernelThreads(int threads) { threadLimit = threads; }

void fastComputeAccelerations() {
  if (N <= 0) return;
  startPool();
  capturePositions(forcePos);
  std::unique_lock<std::mutex> hold(pool.lock);
  pool.participants = threadLimit > 0 && threadLimit < pool.size ? threadLimit : pool.size;
  const int block = forceBlock();
  pool.pieces = (N + block - 1) / block;
  if (sweepsByBlockRows()) {
    for (int i = 0; i < N + kLanePad; i++) sweep.ax[i] = sweep.ay[i] = sweep.az[i] = 0.0;
    for (int P = 0; P < pool.pieces; P++) sweep.done[P].blocks.store(0, std::memory_order_relaxed);
  }
  pool.next = 0;
  pool.done = 0;
  announce();
  while (runForcePieces(hold)) {
  }
  await(hold, [] { return pool.done == pool.pieces; });
}

void requestPotential() {
  PotentialSlot& slot = slots[requested % kPotentialLag];
  if (selectedKernels() == Kernels::Reference) {
    // Pool threads started by an earlier fast form read requested and the slots under the lock.
    double value = referencePotential();
    std::lock_guard<std::mutex> hold(pool.lock);
    slot.value = value;
    slot.state = Sum::Done;
    requested++;
    return;
  }
  startPool();
  capturePositions(slot.pos);
  std::lock_guard<std::mutex> hold(pool.lock);
  slot.pieces = piecesOf(N);
  slot.next = 0;
  slot.done = 0;
  slot.state = slot.pieces > 0 ? Sum::Filling : Sum::Ready;
  requested++;
  announce();
}

double collectPotential() {
  PotentialSlot& slot = slots[collected % kPotentialLag];
  std::unique_lock<std::mutex> hold(pool.lock);
  while (runPotentialWork(hold, slot)) {
  }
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
