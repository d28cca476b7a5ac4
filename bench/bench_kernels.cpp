// Speed of the pair loops: the force and pair-energy rows of each form on one thread (per
// pair), the exact power batches against pow (per value), the reference loops, and whole time
// steps on 1, 2 and all threads of the pool (per step), on the particles of the default argon
// run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "dynamics.h"
#include "initial.h"
#include "kernels.h"
#include "particles.h"
#include "pow_check.h"

namespace {

RunSetup setup;
Positions pos;
double acc[MAXPART][3];

// The start of the default argon run (title, Ar, 300 K, 40 mol/m^3), advanced a few steps so
// that the lattice has begun to melt.
void startArgonRun() {
  char answers[] = "bench\nAr\n300\n40\n";
  FILE* in = fmemopen(answers, std::strlen(answers), "r");
  FILE* out = std::fopen("/dev/null", "w");
  if (!runDialogue(in, out, setup)) std::abort();
  std::fclose(in);
  std::fclose(out);
  initialize();
  computeAccelerations();
  for (int i = 0; i < 10; i++) VelocityVerlet(setup.dt, i + 1, nullptr);
  // Touch every pair-energy table once, so that no step below pays for first use of memory.
  for (int k = 0; k < kPotentialLag; k++) requestPotential();
  while (pendingPotentials() > 0) collectPotential();
}

void capturePositions() {
  pos.n = N;
  for (int i = 0; i < N; i++) {
    pos.x[i] = r[i][0];
    pos.y[i] = r[i][1];
    pos.z[i] = r[i][2];
  }
}

void countPairs(benchmark::State& state, double pairs) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs));
  state.counters["per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}

using AccelerationRows = void (*)(const Positions&, int, int, double (*)[3]);
using PairEnergyRows = void (*)(const Positions&, int, int, double*);

struct RowForm {
  const char* name;
  Kernels form;
  AccelerationRows accelerations;
  PairEnergyRows pairEnergies;
};

const RowForm kRowForms[] = {
    {"Portable", Kernels::Portable, accelerationRowsPortable, pairEnergyRowsPortable},
    {"Avx2", Kernels::Avx2, kAvx2Kernels.accelerationRows, kAvx2Kernels.pairEnergyRows},
    {"Avx512", Kernels::Avx512, kAvx512Kernels.accelerationRows, kAvx512Kernels.pairEnergyRows},
};

// Every row on the calling thread: N (N - 1) pair forces.
void accelerationRowsOnOneThread(benchmark::State& state, AccelerationRows rows) {
  for (auto _ : state) {
    rows(pos, 0, pos.n, acc);
    benchmark::ClobberMemory();
  }
  countPairs(state, static_cast<double>(pos.n) * (pos.n - 1));
}

// Every row on the calling thread: N (N - 1) / 2 pair energies, into a table aligned to cache
// lines as the kernels' own is (the AVX-512 rows stream whole lines into it).
void pairEnergyRowsOnOneThread(benchmark::State& state, PairEnergyRows rows) {
  size_t bytes = (sizeof(double) * pos.n * pos.n + 63) / 64 * 64;
  std::unique_ptr<double, void (*)(void*)> E(static_cast<double*>(std::aligned_alloc(64, bytes)),
                                             std::free);
  for (auto _ : state) {
    rows(pos, 0, pos.n, E.get());
    benchmark::ClobberMemory();
  }
  countPairs(state, static_cast<double>(pos.n) * (pos.n - 1) / 2);
}

// The reference loops visit each pair once for the forces and twice for the energy.
void referenceAccelerations(benchmark::State& state) {
  for (auto _ : state) referenceComputeAccelerations();
  countPairs(state, static_cast<double>(N) * (N - 1) / 2);
}

void referenceEnergy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(referencePotential());
  countPairs(state, static_cast<double>(N) * (N - 1));
}

// pow itself, as the reference loops call it, for comparison with the exact batches.
void libmPowBatch(const ExactPow& f, const double* x, double* p1, double* p2, int n) {
  for (int i = 0; i < n; i++) {
    p1[i] = pow(x[i], f.first);
    p2[i] = pow(x[i], f.second);
  }
}

// Both powers of 2^16 log-uniform arguments over the range a run meets.
void powBatch(benchmark::State& state, const ExactPow& f, bool libm) {
  constexpr int kValues = 1 << 16;
  std::vector<double> x(kValues), p1(kValues), p2(kValues);
  for (int i = 0; i < kValues; i++) x[i] = logUniform(i, f.runMin, f.runMax);
  for (auto _ : state) {
    if (libm)
      libmPowBatch(f, x.data(), p1.data(), p2.data(), kValues);
    else
      f.batch(x.data(), p1.data(), p2.data(), kValues);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
  state.counters["per_value"] = benchmark::Counter(
      kValues, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One step of the time loop without its file writes, on state.range(0) threads (0: all): the Verlet step with its accelerations,
// the observables, and a potential request, collected kPotentialLag steps later.
void wholeStep(benchmark::State& state) {
  limitKernelThreads(static_cast<int>(state.range(0)));
  int step = 0;
  for (auto _ : state) {
    VelocityVerlet(setup.dt, ++step, nullptr);
    benchmark::DoNotOptimize(MeanSquaredVelocity());
    benchmark::DoNotOptimize(Kinetic());
    requestPotential();
    if (pendingPotentials() == kPotentialLag) benchmark::DoNotOptimize(collectPotential());
  }
  while (pendingPotentials() > 0) collectPotential();
  limitKernelThreads(0);
  state.counters["per_step"] = benchmark::Counter(
      1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerBenchmarks() {
  for (const RowForm& f : kRowForms) {
    if (!cpuSupports(f.form)) continue;
    benchmark::RegisterBenchmark((std::string("AccelerationRows/") + f.name).c_str(),
                                 accelerationRowsOnOneThread, f.accelerations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("PairEnergyRows/") + f.name).c_str(),
                                 pairEnergyRowsOnOneThread, f.pairEnergies)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Reference/computeAccelerations", referenceAccelerations)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Reference/Potential", referenceEnergy)
      ->Unit(benchmark::kMillisecond);
  for (const ExactPow& f : kExactPows) {
    if (!cpuSupports(f.form)) continue;
    benchmark::RegisterBenchmark((std::string("PowBatch/") + f.name).c_str(), powBatch, f,
                                 false)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("PowBatch/libm/squaredDistance", powBatch, kExactPows[0], true)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("PowBatch/libm/quotient", powBatch, kExactPows[2], true)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("WholeStep", wholeStep)
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(2)
      ->Arg(0)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  startArgonRun();
  capturePositions();
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
