// Speed of the ordered sum of a potential-energy table, 2160 x 2160 pair energies of a dense and
// of a dilute argon-like configuration (and a smaller one the caches hold): the plain chain
// against the parallel stretches on 1, 2, 4 and all threads of a pool whose threads wait by
// yielding (so that waking them costs little), per call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ordered_sum.h"
#include "pair_energy_table.h"

namespace {

constexpr int kParticles = 2160;

// The tables of the default argon run (40 mol/m^3: 9.5e-4 particles per sigma^3) and of dense
// argon (35000 mol/m^3: 0.83), on lattices shaken by a tenth and a third of their spacing; and a
// dense one of 700 particles (3.9 MB), which the caches hold, so that it times the arithmetic
// rather than the memory.
std::vector<double> denseTable, diluteTable, cachedTable;

// The calling thread and threads - 1 workers that yield their CPU while they wait.
class YieldingPool {
 public:
  explicit YieldingPool(int threads) {
    for (int w = 1; w < threads; w++) workers.emplace_back([this] { work(); });
  }
  ~YieldingPool() {
    stopping.store(true);
    round.fetch_add(1);
    for (std::thread& t : workers) t.join();
  }
  void run(int count, const std::function<void(int)>& job) {
    task = &job;
    tasks = count;
    next.store(0);
    finished.store(0);
    round.fetch_add(1);
    takeTasks();
    while (finished.load() < static_cast<int>(workers.size())) std::this_thread::yield();
  }

 private:
  void takeTasks() {
    for (int i; (i = next.fetch_add(1)) < tasks;) (*task)(i);
  }
  void work() {
    long seen = 0;
    for (;;) {
      while (round.load() == seen) std::this_thread::yield();
      seen = round.load();
      if (stopping.load()) return;
      takeTasks();
      finished.fetch_add(1);
    }
  }
  std::vector<std::thread> workers;
  std::atomic<long> round{0};
  std::atomic<bool> stopping{false};
  std::atomic<int> next{0}, finished{0};
  const std::function<void(int)>* task = nullptr;
  int tasks = 0;
};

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

// state.range(0) threads; also reports how many terms the stretches added one by one.
void parallelStretches(benchmark::State& state, const std::vector<double>* E) {
  YieldingPool pool(static_cast<int>(state.range(0)));
  const ParallelFor parallelFor = [&pool](int count, const std::function<void(int)>& task) {
    pool.run(count, task);
  };
  const long count = static_cast<long>(E->size());
  long serial = 0;
  double sum = 0.0;
  for (auto _ : state) {
    sum = orderedSum(E->data(), count, parallelFor, &serial);
    benchmark::DoNotOptimize(sum);
  }
  const double expected = orderedSumReference(E->data(), count);
  if (std::memcmp(&sum, &expected, sizeof sum) != 0)
    state.SkipWithError("the parallel sum differs from the plain chain");
  countTerms(state, *E);
  state.counters["serial_terms"] = static_cast<double>(serial);
}

void registerBenchmarks() {
  const int all = static_cast<int>(std::thread::hardware_concurrency());
  for (auto [name, E] : {std::pair{"Dense", &denseTable}, std::pair{"Dilute", &diluteTable},
                         std::pair{"Cached", &cachedTable}}) {
    benchmark::RegisterBenchmark((std::string("PlainChain/") + name).c_str(), plainChain, E)
        ->Unit(benchmark::kMillisecond);
    auto* b = benchmark::RegisterBenchmark((std::string("Stretches/") + name).c_str(),
                                           parallelStretches, E);
    b->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int threads : {1, 2, 4})
      if (threads < all) b->Arg(threads);
    b->Arg(all);
  }
}

}  // namespace

int main(int argc, char** argv) {
  denseTable = pairEnergyTable(kParticles, 0.83, 0.1, 1);
  diluteTable = pairEnergyTable(kParticles, 9.5e-4, 0.3, 2);
  cachedTable = pairEnergyTable(700, 0.83, 0.1, 3);
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
