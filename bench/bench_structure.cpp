// Speed of one sample of the structure of 2160 atoms at the liquid density of argon at 87 K
// (rho sigma^3 = 0.8): g(r) in the periodic box (to 8 sigma or half the edge, bins of 0.02
// sigma) and in the cube with walls, and the density profile next to the walls; to set beside
// the time of a step (bench-kernels) when choosing how often to sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "density_profile.h"
#include "rdf.h"

namespace {

constexpr int kAtoms = 2160;
const double kEdge = std::cbrt(kAtoms / 0.8);

// Uniform random positions in the box: the pair count within each distance is that of any
// fluid of the density beyond the first shell, and the loop does the same work for every pair.
std::vector<double> positions() {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> coordinate(0, kEdge);
  std::vector<double> r(3 * kAtoms);
  for (double& x : r) x = coordinate(rng);
  return r;
}

const double (*rows(const std::vector<double>& r))[3] {
  return reinterpret_cast<const double(*)[3]>(r.data());
}

void rdfSample(benchmark::State& state, bool periodic) {
  const std::vector<double> r = positions();
  const double range = std::min(8.0, 0.5 * kEdge);
  PairDistribution rdf(periodic, kEdge, kAtoms, {0.02, static_cast<int>(range / 0.02)},
                       std::vector<double>(static_cast<int>(range / 0.02), 1.0));
  for (auto _ : state) rdf.sample(rows(r));
  state.counters["pairs_per_s"] = benchmark::Counter(
      0.5 * kAtoms * (kAtoms - 1.0), benchmark::Counter::kIsIterationInvariantRate);
}

void profileSample(benchmark::State& state) {
  const std::vector<double> r = positions();
  DensityProfile profile(kEdge, kAtoms, 0.05, 3);
  for (auto _ : state) profile.sample(rows(r));
}

BENCHMARK_CAPTURE(rdfSample, periodic, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rdfSample, walls, false)->Unit(benchmark::kMillisecond);
BENCHMARK(profileSample)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
