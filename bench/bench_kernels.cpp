// Speed of the pair loops: the tiles of each form on one thread, with and without the pair
// energies (per pair), the exact power batches against pow (per value), the reference loops, and
// whole time steps on 1, 2, 4 and all threads of the pool (per step), on the particles of the
// default argon run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogue.h"
#include "dynamics.h"
#include "initial.h"
#include "kernels.h"
#include "options.h"
#include "ordered_sum.h"
#include "pair_engine.h"
#include "particles.h"
#include "pow_check.h"
#include "run_setup.h"

using orvantis::engine::bestKernels;
using orvantis::engine::binadeOf;
using orvantis::engine::collectPotential;
using orvantis::engine::cpuSupports;
using orvantis::engine::Kernels;
using orvantis::engine::kLanePad;
using orvantis::engine::kNoBinade;
using orvantis::engine::kPortableTile;
using orvantis::engine::kPotentialLag;
using orvantis::engine::kTile;
using orvantis::engine::limitKernelThreads;
using orvantis::engine::pendingPotentials;
using orvantis::engine::potentialDue;
using orvantis::engine::requestPotential;
using orvantis::engine::selectKernels;
using orvantis::engine::TileJob;
using orvantis::engine::TileKernels;
using orvantis::engine::TileOutput;
using orvantis::engine::unitScale;
using orvantis::run::Answers;
using orvantis::run::conductDialogue;
using orvantis::run::DialogueEnd;
using orvantis::run::RunSetup;
using orvantis::run::setupRun;

namespace {

RunSetup setup;
// The positions and running sums of a tile job, with the padding the tiles read past n.
std::vector<double> px, py, pz, sx, sy, sz;

// The start of an argon run, by default the default run (title, Ar, 300 K, 40 mol/m^3) with
// walls, advanced a few steps so that the lattice has begun to melt.
const char* temperature = "300";
const char* density = "40";
Boundary box = Boundary::Walls;

void startArgonRun() {
  char answers[256];
  std::snprintf(answers, sizeof answers, "bench\nAr\n%s\n%s\n", temperature, density);
  FILE* in = fmemopen(answers, std::strlen(answers), "r");
  FILE* out = std::fopen("/dev/null", "w");
  static Answers accepted;
  if (conductDialogue(in, out, accepted) != DialogueEnd::Accepted) std::abort();
  std::fclose(in);
  std::fclose(out);
  orvantis::settings::RunSettings settings;
  settings.boundary = box;
  setup = setupRun(accepted, settings);
  initialize();
  computeAccelerations();
  for (int i = 0; i < 10; i++) VelocityVerlet(setup.dt, i + 1, nullptr);
  // Touch every pair-energy table once, so that no step below pays for first use of memory.
  for (int k = 0; k < kPotentialLag; k++) requestPotential();
  while (pendingPotentials() > 0) collectPotential();
}

// The positions and running sums of a tile job, and the units of the rows, counted for the
// binades of the energy sum at the rows' starts, as a run counts them.
std::vector<double> scales, unitSum, unitSize, unitWidest;

TileJob tileJob(bool energies) {
  for (auto* c : {&px, &py, &pz, &sx, &sy, &sz, &unitSum, &unitSize, &unitWidest})
    c->assign(N + kLanePad, 0.0);
  scales.assign(N + kLanePad, 1.0);
  for (int i = 0; i < N; i++) {
    px[i] = r[i][0];
    py[i] = r[i][1];
    pz[i] = r[i][2];
  }
  double prefix = 0.0;
  for (int i = 0; i < N; i++) {
    if (binadeOf(prefix) != kNoBinade) scales[i] = unitScale(binadeOf(prefix));
    for (int j = 0; j < N; j++) {
      if (j == i) continue;
      double dx = px[i] - px[j], dy = py[i] - py[j], dz = pz[i] - pz[j];
      double s6 = std::pow(dx * dx + dy * dy + dz * dz, -3.);
      prefix += 4 * (s6 * s6 - s6);
    }
  }
  return {{px.data(), py.data(), pz.data(), N}, sx.data(), sy.data(), sz.data(),
          energies ? scales.data() : nullptr, unitSum.data(), unitSize.data(),
          unitWidest.data()};
}

void countPairs(benchmark::State& state, double pairs) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs));
  state.counters["per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}

struct TileForm {
  const char* name;
  Kernels form;
  TileKernels tile;
};

const TileForm kTileForms[] = {
    {"Portable", Kernels::Portable, kPortableTile},
    {"Avx2", Kernels::Avx2, kAvx2Kernels.tile},
    {"Avx512", Kernels::Avx512, kAvx512Kernels.tile},
};

// Every tile on the calling thread, row by row (an order the wavefront allows): N (N - 1) / 2
// pairs, with the units of their pair energies or without.
void tilesOnOneThread(benchmark::State& state, TileKernels tile, bool energies) {
  TileJob job = tileJob(energies);
  const int blocks = (N + kTile - 1) / kTile;
  TileOutput out;
  for (auto _ : state) {
    for (int P = 0; P < blocks; P++)
      for (int Q = P; Q < blocks; Q++) {
        tile.evaluate(job, P, Q, out);
        tile.fold(job, P, Q, out);
      }
    benchmark::ClobberMemory();
  }
  countPairs(state, static_cast<double>(N) * (N - 1) / 2);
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

// The limit anchors: plain loops of the pair arithmetic that the compiler vectorises, inexact
// (powers by multiplication, sums in an order of their own), over each pair i < j once, with the
// accelerations, the pair energies and the virial W = sum of f rSqd. The pairs of particle i go
// eight at a time, one lane each, every lane with sums of its own, so that the compiler may
// vectorise them without reassociating. In the periodic box every pair takes its nearest image
// and is tested against the cut-off at L / 2.
struct PlainSums {
  double energy, virial;
};

// The terms of one pair: d f, its pair energy u and its virial term f rSqd.
struct PlainTerms {
  double fx, fy, fz, u, w;
};

template <Boundary plainBox>
[[gnu::always_inline]] inline PlainTerms plainPair(double dx, double dy, double dz, double edge) {
  const double half = 0.5 * edge;
  if (plainBox == Boundary::Periodic) {
    dx = dx > half ? dx - edge : (dx < -half ? dx + edge : dx);
    dy = dy > half ? dy - edge : (dy < -half ? dy + edge : dy);
    dz = dz > half ? dz - edge : (dz < -half ? dz + edge : dz);
  }
  const double rSqd = dx * dx + dy * dy + dz * dz, s = 1.0 / rSqd, s3 = s * s * s;
  double f = 24.0 * s * s3 * (2.0 * s3 - 1.0), u = 4.0 * s3 * (s3 - 1.0);
  if (plainBox == Boundary::Periodic && rSqd > half * half) f = u = 0.0;
  return {dx * f, dy * f, dz * f, u, f * rSqd};
}

// The sums of particle i's pairs in lanes: acceleration, energy and virial.
struct PlainLanes {
  static constexpr int kLanes = 8;
  double x[kLanes], y[kLanes], z[kLanes], energy[kLanes], virial[kLanes];
};

// The pairs (i, j0 + l), l < count, into lanes l, and their terms into the accelerations of j.
template <Boundary plainBox, int count>
[[gnu::always_inline]] inline void addPlainPairs(int i, int j0, const double* __restrict x,
                                                 const double* __restrict y,
                                                 const double* __restrict z,
                                                 double* __restrict ax, double* __restrict ay,
                                                 double* __restrict az, double edge,
                                                 PlainLanes& __restrict lanes) {
  for (int l = 0; l < count; l++) {
    const int j = j0 + l;
    const PlainTerms t = plainPair<plainBox>(x[i] - x[j], y[i] - y[j], z[i] - z[j], edge);
    lanes.x[l] += t.fx;
    lanes.y[l] += t.fy;
    lanes.z[l] += t.fz;
    lanes.energy[l] += t.u;
    lanes.virial[l] += t.w;
    ax[j] -= t.fx;
    ay[j] -= t.fy;
    az[j] -= t.fz;
  }
}

template <Boundary plainBox>
[[gnu::always_inline]] inline PlainSums plainLoop(const double* __restrict x,
                                                  const double* __restrict y,
                                                  const double* __restrict z,
                                                  double* __restrict ax, double* __restrict ay,
                                                  double* __restrict az, int n, double edge) {
  constexpr int kLanes = PlainLanes::kLanes;
  for (int i = 0; i < n; i++) ax[i] = ay[i] = az[i] = 0.0;
  PlainSums sums{0.0, 0.0};
  for (int i = 0; i < n; i++) {
    PlainLanes lanes{};
    int j = i + 1;
    for (; j + kLanes <= n; j += kLanes)
      addPlainPairs<plainBox, kLanes>(i, j, x, y, z, ax, ay, az, edge, lanes);
    for (; j < n; j++) addPlainPairs<plainBox, 1>(i, j, x, y, z, ax, ay, az, edge, lanes);
    for (int l = 0; l < kLanes; l++) {
      ax[i] += lanes.x[l];
      ay[i] += lanes.y[l];
      az[i] += lanes.z[l];
      sums.energy += lanes.energy[l];
      sums.virial += lanes.virial[l];
    }
  }
  return sums;
}

// The plain loops built for the widest vectors this CPU has, chosen at start.
#define ORVANTIS_PLAIN_TARGETS __attribute__((target_clones("avx512f", "avx2", "default")))
ORVANTIS_PLAIN_TARGETS PlainSums plainWalls(const double* x, const double* y, const double* z,
                                            double* ax, double* ay, double* az, int n,
                                            double edge) {
  return plainLoop<Boundary::Walls>(x, y, z, ax, ay, az, n, edge);
}
ORVANTIS_PLAIN_TARGETS PlainSums plainPeriodic(const double* x, const double* y, const double* z,
                                               double* ax, double* ay, double* az, int n,
                                               double edge) {
  return plainLoop<Boundary::Periodic>(x, y, z, ax, ay, az, n, edge);
}

// A plain loop over the positions of the run, per step: every pair once.
void plainLoopOnOneThread(benchmark::State& state, Boundary plainBox) {
  TileJob job = tileJob(false);
  const auto loop = plainBox == Boundary::Periodic ? plainPeriodic : plainWalls;
  for (auto _ : state)
    benchmark::DoNotOptimize(loop(job.pos.x, job.pos.y, job.pos.z, job.ax, job.ay, job.az, N, L));
  countPairs(state, static_cast<double>(N) * (N - 1) / 2);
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

// One step of the time loop without its file writes, on state.range(0) threads (0: all): the
// Verlet step with its accelerations, the observables, and a potential request, collected when
// it is due.
void wholeStep(benchmark::State& state) {
  limitKernelThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VelocityVerlet(setup.dt, 1, nullptr);
    benchmark::DoNotOptimize(MeanSquaredVelocity());
    benchmark::DoNotOptimize(Kinetic());
    requestPotential();
    if (potentialDue()) benchmark::DoNotOptimize(collectPotential());
  }
  while (pendingPotentials() > 0) collectPotential();
  limitKernelThreads(0);
  state.counters["per_step"] = benchmark::Counter(
      1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerBenchmarks() {
  for (const TileForm& f : kTileForms) {
    if (!cpuSupports(f.form)) continue;
    benchmark::RegisterBenchmark((std::string("Tiles/") + f.name).c_str(), tilesOnOneThread,
                                 f.tile, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("TilesWithEnergies/") + f.name).c_str(),
                                 tilesOnOneThread, f.tile, true)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("PlainLoop/walls", plainLoopOnOneThread, Boundary::Walls)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PlainLoop/periodic", plainLoopOnOneThread, Boundary::Periodic)
      ->Unit(benchmark::kMillisecond);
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
      ->Arg(4)
      ->Arg(0)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

// bench-kernels [--temperature=K] [--density=mol/m3] [--kernels=Portable|Avx2|Avx512]
// [--boundary=walls|periodic] [Google Benchmark options]; the dense run of the speed table is
// --temperature=87 --density=35000. --kernels selects the form of the whole steps (the tiles run
// every form), so that a CPU with AVX-512 times its AVX2 form too; --boundary the box of the
// whole steps. The plain loops (PlainLoop/walls, PlainLoop/periodic) are the limit anchors of
// one core, timed in the same run as the whole steps: WholeStep/threads:1 against them.
int main(int argc, char** argv) {
  int kept = 1;
  const char* kernels = nullptr;
  for (int k = 1; k < argc; k++) {
    if (std::strncmp(argv[k], "--temperature=", 14) == 0)
      temperature = argv[k] + 14;
    else if (std::strncmp(argv[k], "--density=", 10) == 0)
      density = argv[k] + 10;
    else if (std::strncmp(argv[k], "--kernels=", 10) == 0)
      kernels = argv[k] + 10;
    else if (std::strncmp(argv[k], "--boundary=", 11) == 0) {
      const std::optional<Boundary> named = orvantis::settings::boundaryNamed(argv[k] + 11);
      if (!named) {
        std::fprintf(stderr, "bench-kernels: %s: the box is walls or periodic\n", argv[k]);
        return 2;
      }
      box = *named;
    } else
      argv[kept++] = argv[k];
  }
  argc = kept;
  Kernels form = bestKernels();
  if (kernels) {
    const TileForm* named = nullptr;
    for (const TileForm& f : kTileForms)
      if (std::strcmp(kernels, f.name) == 0) named = &f;
    if (!named || !cpuSupports(named->form)) {
      std::fprintf(stderr, "bench-kernels: --kernels=%s: not a form this CPU runs\n", kernels);
      return 2;
    }
    form = named->form;
  }
  selectKernels(form);
  std::printf("argon, %s K, %s mol/m^3, whole steps in the form %s, %s\n", temperature,
              density, kernels ? kernels : "the program chooses",
              orvantis::settings::boundaryName(box));
  startArgonRun();
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
