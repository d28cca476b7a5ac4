// The pair engine's one dispatch: the choice between the reference loops and the fast forms,
// which run their passes and potential requests on the thread pool (pair_passes.h).
#include "pair_engine.h"

#include "kernels.h"
#include "pair_passes.h"
#include "particles.h"
#include "require.h"

using engine::require;

namespace {

Kernels chosen = bestKernels();
Boundary boundary = Boundary::Walls;
int threadLimit = 0;  // 0: every thread of the pool

// The tile kernels of a fast form in the box.
TileKernels tileOf(Kernels form, Boundary box) {
  const bool walls = box == Boundary::Walls;
  switch (form) {
#ifdef ORVANTIS_X86_VECTOR_UNITS
    case Kernels::Avx512: return walls ? kAvx512Kernels.tile : kAvx512Kernels.periodicTile;
    case Kernels::Avx2: return walls ? kAvx2Kernels.tile : kAvx2Kernels.periodicTile;
#endif
    default: return walls ? kPortableTile : kPortablePeriodicTile;
  }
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
  require(engine::pendingRequests() == 0, "selectKernels while potentials are pending");
  chosen = kernels;
}

Kernels selectedKernels() { return chosen; }

void limitKernelThreads(int threads) { threadLimit = threads; }

void startKernelThreads() {
  if (chosen == Kernels::Reference) return;
  engine::startPasses(threadLimit);
}

void selectBoundary(Boundary chosenBoundary) {
  require(engine::pendingRequests() == 0, "selectBoundary while potentials are pending");
  boundary = chosenBoundary;
}

Boundary selectedBoundary() { return boundary; }

double computePeriodicAccelerations() {
  if (chosen == Kernels::Reference) return referencePeriodicAccelerations();
  if (N <= 0) return 0.0;
  return engine::runPairPass(tileOf(chosen, Boundary::Periodic), threadLimit, true);
}

void computeAccelerations() {
  if (chosen == Kernels::Reference) return referenceComputeAccelerations();
  if (N <= 0) return;
  engine::runPairPass(tileOf(chosen, Boundary::Walls), threadLimit, true);
}

double Potential() {
  require(pendingPotentials() == 0, "Potential while potentials are pending");
  requestPotential();
  return collectPotential();
}

void requestPotential() {
  require(!potentialDue(), "requestPotential with kPotentialLag requests pending");
  if (chosen == Kernels::Reference) {
    return engine::requestKnownPotential(
        boundary == Boundary::Walls ? referencePotential() : referencePeriodicPotential());
  }
  // Without pairs the sum is the reference loops' 0.0 in every form.
  if (N <= 0) return engine::requestKnownPotential(0.0);
  engine::requestTablePotential(tileOf(chosen, boundary), threadLimit);
}

double collectPotential() { return engine::collectOldestPotential(); }

int pendingPotentials() { return engine::pendingRequests(); }

bool potentialDue() { return pendingPotentials() >= kPotentialLag; }
