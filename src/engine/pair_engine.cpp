// The pair engine's one dispatch: the choice between the reference loops and the fast forms,
// which run their passes and potential requests on the thread pool (pair_passes.h).
#include "pair_engine.h"

#include "kernels.h"
#include "pair_passes.h"
#include "particles.h"
#include "require.h"

namespace engine = orvantis::engine;
using engine::bestKernels;
using engine::collectPotential;
using engine::Kernels;
using engine::kPortablePeriodicTile;
using engine::kPortableTile;
using engine::pendingPotentials;
using engine::requestPotential;
using engine::require;
using engine::TileKernels;
#ifdef ORVANTIS_X86_VECTOR_UNITS
using engine::kAvx2Kernels;
using engine::kAvx512Kernels;
#endif

namespace {

Kernels chosen = bestKernels();
int threadLimit = 0;  // 0: every thread of the pool
double virial = 0;    // of the last accelerations (pairVirial)

// The pair loops of the box (box.h) in one form: the reference loops, or the tiles of a fast
// form.
struct BoxPairs {
  double (*referenceAccelerations)();  // returns the virial; 0 with walls, which make none
  double (*referencePotential)();
  const TileKernels& tile;
};

double walledAccelerations() {
  referenceComputeAccelerations();
  return 0;
}

// The tiles of a fast form, with walls or in the periodic box.
const TileKernels& tilesOf(Kernels form, bool walls) {
  switch (form) {
#ifdef ORVANTIS_X86_VECTOR_UNITS
    case Kernels::Avx512: return walls ? kAvx512Kernels.tile : kAvx512Kernels.periodicTile;
    case Kernels::Avx2: return walls ? kAvx2Kernels.tile : kAvx2Kernels.periodicTile;
#endif
    default: return walls ? kPortableTile : kPortablePeriodicTile;
  }
}

// The pairs of the box for the form: the one place where the engine asks which box it is in.
BoxPairs pairsOfBox(Kernels form) {
  if (hasWalls()) return {walledAccelerations, referencePotential, tilesOf(form, true)};
  return {referencePeriodicAccelerations, referencePeriodicPotential, tilesOf(form, false)};
}

}  // namespace

namespace orvantis::engine {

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
  require(engine::pendingRequests() == 0, "selectKernels while potentials are pending");
  chosen = kernels;
}

Kernels selectedKernels() { return chosen; }

void limitKernelThreads(int threads) { threadLimit = threads; }

void startKernelThreads() {
  if (chosen == Kernels::Reference) return;
  engine::startPasses(threadLimit);
}

}  // namespace orvantis::engine

void computeAccelerations() {
  const BoxPairs pairs = pairsOfBox(chosen);
  if (chosen == Kernels::Reference) {
    virial = pairs.referenceAccelerations();
    return;
  }
  virial = 0;
  if (N <= 0) return;
  virial = engine::runPairPass(pairs.tile, threadLimit, true);
}

double engine::pairVirial() { return virial; }

double Potential() {
  require(pendingPotentials() == 0, "Potential while potentials are pending");
  requestPotential();
  return collectPotential();
}

namespace orvantis::engine {

void requestPotential() {
  require(!potentialDue(), "requestPotential with kPotentialLag requests pending");
  const BoxPairs pairs = pairsOfBox(chosen);
  if (chosen == Kernels::Reference)
    return engine::requestKnownPotential(pairs.referencePotential());
  // Without pairs the sum is the reference loops' 0.0 in every form.
  if (N <= 0) return engine::requestKnownPotential(0.0);
  engine::requestTablePotential(pairs.tile, threadLimit);
}

double collectPotential() { return engine::collectOldestPotential(); }

int pendingPotentials() { return engine::pendingRequests(); }

bool potentialDue() { return pendingPotentials() >= kPotentialLag; }

}  // namespace orvantis::engine
