// Speed of the ordered sum of a potential-energy table, 2160 x 2160 pair energies of a dense and
// of a dilute argon-like configuration: the plain chain against the join of the table's rows from
// their units, which the pair tiles count on the way (here counted beforehand, for the binades
// the join found the time before), per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ordered_sum.h"
#include "pair_energy_table.h"

using orvantis::engine::countUnit;
using orvantis::engine::joinRows;
using orvantis::engine::kNoBinade;
using orvantis::engine::orderedSumReference;
using orvantis::engine::RowStretches;
using orvantis::engine::StretchUnits;
using orvantis::engine::unitScale;

namespace {

constexpr int kParticles = 2160;

// The tables of the default argon run (40 mol/m^3: 9.5e-4 particles per sigma^3) and of dense
// argon (35000 mol/m^3: 0.83), on lattices shaken by a tenth and a third of their spacing.
std::vector<double> denseTable, diluteTable;

void countTerms(benchmark::State& state, const std::vector<double>& E) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * E.size()));
  state.counters["per_term"] = benchmark::Counter(
      static_cast<double>(E.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void plainChain(benchmark::State& state, const std::vector<double>* E) {
  for (auto _ : state)
    benchmark::DoNotOptimize(orderedSumReference(E->data(), static_cast<long>(E->size())));
  countTerms(state, *E);
}

// The rows' units for the binades found by a first join; reports how many terms the join added
// one by one.
void joinedRows(benchmark::State& state, const std::vector<double>* E) {
  const long n = kParticles;
  std::vector<int> binade(n, kNoBinade), start(n);
  std::vector<double> sum(n), size(n), widest(n), buffer(n);
  auto count = [&] {
    for (long i = 0; i < n; i++) {
      StretchUnits units;
      const double scale = binade[i] == kNoBinade ? 1.0 : unitScale(binade[i]);
      for (long j = 0; j < n; j++) countUnit((*E)[i * n + j], scale, units);
      sum[i] = units.sum;
      size[i] = units.size;
      widest[i] = units.widest;
    }
  };
  const RowStretches rows{kParticles, n, binade.data(), sum.data(), size.data(), widest.data()};
  auto termsOf = [E, n](int i, double* terms) {
    std::copy(E->data() + i * n, E->data() + (i + 1) * n, terms);
  };
  auto unitsOf = [E, n](int i, int e, StretchUnits& units) {
    units = StretchUnits{};
    for (long j = 0; j < n; j++) countUnit((*E)[i * n + j], unitScale(e), units);
  };
  count();
  joinRows(rows, unitsOf, termsOf, buffer.data(), start.data());
  binade = start;
  count();
  long serial = 0;
  double total = 0.0;
  for (auto _ : state) {
    total = joinRows(rows, unitsOf, termsOf, buffer.data(), start.data(), &serial);
    benchmark::DoNotOptimize(total);
  }
  const double expected = orderedSumReference(E->data(), static_cast<long>(E->size()));
  if (std::memcmp(&total, &expected, sizeof total) != 0)
    state.SkipWithError("the joined sum differs from the plain chain");
  countTerms(state, *E);
  state.counters["serial_terms"] = static_cast<double>(serial);
}

}  // namespace

int main(int argc, char** argv) {
  denseTable = pairEnergyTable(kParticles, 0.83, 0.1, 1);
  diluteTable = pairEnergyTable(kParticles, 9.5e-4, 0.3, 2);
  for (auto [name, E] : {std::pair{"Dense", &denseTable}, std::pair{"Dilute", &diluteTable}}) {
    benchmark::RegisterBenchmark((std::string("PlainChain/") + name).c_str(), plainChain, E)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("JoinedRows/") + name).c_str(), joinedRows, E)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
