// The passes over the pairs and the requests of the potential energy: the state they share and
// own, a pass from its table to its accelerations (and, in the periodic box, its virial), and the
// pipeline of the requested sums, which the pool's workers join as its serial jobs.
#include "pair_passes.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "buffers.h"
#include "energy_tables.h"
#include "particles.h"
#include "require.h"
#include "thread_pool.h"
#include "wavefront.h"

namespace orvantis::engine {
namespace {

// A potential request: its table, or, for a value known when requested, that value.
struct Request {
  int table;  // -1: value holds the result
  double value;
};

bool sumWaits();
void sumOldestPending(std::unique_lock<std::mutex>& hold);

// Everything the passes and the requests work on, guarded by the pool's lock where threads
// share it. The members are torn down in reverse order: the sums and the wavefront, idle once no
// pass runs; the pool, whose workers finish the sum they may be joining before they stop; then
// the requests and the tables that such a sum reads.
struct EngineState {
  EnergyTables energy;
  std::deque<Request> requests;
  ThreadPool pool{SerialJobs{sumWaits, sumOldestPending}};
  Wavefront wave;
  Doubles sumX, sumY, sumZ;  // the running sums of the accelerations, N + kLanePad each
  // The rows of the periodic box's virial and their binade guesses, which only the thread that
  // runs the passes uses: each pass with accelerations joins its virial before it returns.
  UnitRows virial;
  BinadeGuesses virialGuesses;
  // The rows whose terms the tiles keep for the next join (TileJob: virialSlot, virialTerms),
  // and the rows of the last join (-1: none).
  std::unique_ptr<int[]> keptSlot;
  int slotsFor = 0;
  Doubles keptTerms;
  int keptRows = 0;  // the rows with a slot
  int joinedRows = -1;
  // The rows with a slot, which the pool readies for the join after a pass (makeLikelyRows),
  // for the positions and kernels of that pass: their terms made into their slots, or completed
  // where the tiles kept them, and the pieces of the likely ones counted for the binade the rough
  // running sum has at their start.
  std::unique_ptr<char[]> likelyRow;  // per row: whether its join will likely make it again
  std::unique_ptr<int[]> rowsToMake;  // per entry: the row, negated minus 1 when kept
  int rowsToMakeCount = 0;
  std::unique_ptr<int[]> pieceBinade;  // per slot: the binade its pieces are counted for
  std::unique_ptr<StretchUnits[]> pieceUnits;  // per slot: its row's pieces
  long piecesPerRow = 0;
  std::atomic<int> nextRowToMake{0};
  Positions makeAt{};
  TileKernels makeWith{};
} state;

// At most this many rows of virial terms are kept by the tiles for a join, and as many more made
// again after the pass.
constexpr int kMaxKeptRows = 256;
constexpr int kMaxSlots = 2 * kMaxKeptRows;

// Slots for the rows of n that the next virial join will likely make again from their terms:
// row 0, whose running sum starts at 0.0, the rows within two of one whose running sum left
// its binade in the last join (the binades it found at its start and at the next row's start
// differ) or started without one, and those within one of a row that the last pass found likely
// to be made again (makeLikelyRows): the positions move little from one pass to the next.
// Returns how many have a slot.
int keepRowsToJoin(int n) {
  if (state.slotsFor < n) {
    state.keptSlot.reset(new int[n]);
    state.likelyRow.reset(new char[n]);
    state.slotsFor = n;
  }
  if (!state.rowsToMake) {
    state.rowsToMake.reset(new int[kMaxSlots]);
    state.pieceBinade.reset(new int[kMaxSlots]);
  }
  const long pieces = (n + kJoinPiece - 1) / kJoinPiece;
  if (state.piecesPerRow < pieces) {
    state.pieceUnits.reset(new StretchUnits[kMaxSlots * pieces]);
    state.piecesPerRow = pieces;
  }
  const int* start = state.virial.startBinade.get();
  const char* likely = state.likelyRow.get();
  const bool joined = state.joinedRows == n;
  int slots = 0;
  for (int p = 0; p < n; p++) {
    bool left = p == 0 || (joined && start[p] == kNoBinade);
    for (int k = p - 2; joined && k <= p + 2; k++)
      if (k >= 0 && k + 1 < n && start[k] != start[k + 1]) left = true;
    for (int k = p - 1; joined && k <= p + 1; k++)
      if (k >= 0 && k < n && likely[k]) left = true;
    state.keptSlot[p] = left && slots < kMaxKeptRows ? slots++ : -1;
  }
  state.keptTerms.reserve(static_cast<long>(kMaxSlots) * n + kLanePad);
  state.keptRows = slots;
  return slots;
}

// Whether the join of rows will likely make row i again from its terms, by the rough running
// sum s at its start: where the sum has no binade there, where its binade is not the one the
// row's units were counted for, where the row meets a tie, or where the sum with all the row's
// rises or all its falls (as the join bounds it) has another sign or binade.
bool likelyMadeAgain(const UnitRows& rows, int i, double s) {
  const int e = binadeOf(s);
  const double sum = rows.unitSum.get()[i], size = rows.unitSize.get()[i];
  const double unit = 1.0 / rows.unitScale.get()[i];
  const double high = s + (size + sum) / 2 * unit, low = s + (sum - size) / 2 * unit;
  const auto elsewhere = [s, e](double t) { return binadeOf(t) != e || (t < 0) != (s < 0); };
  return e == kNoBinade || e != rows.binade[i] || !(rows.unitWidest.get()[i] < 0.5) ||
         elsewhere(high) || elsewhere(low);
}

// The pool's part in makeLikelyRows: each thread readies the next row not yet taken.
void makeRowsToMake() {
  const long n = state.makeAt.n;
  for (int k; (k = state.nextRowToMake.fetch_add(1, std::memory_order_relaxed)) <
              state.rowsToMakeCount;) {
    const int entry = state.rowsToMake[k], p = entry >= 0 ? entry : -entry - 1;
    const int slot = state.keptSlot[p];
    double* terms = state.keptTerms.get() + slot * n;
    // The join takes a row's terms of q > p alone, +0.0 before them: the tiles write a kept row
    // from block P on.
    if (entry >= 0)
      state.makeWith.rowVirials(state.makeAt, p, terms);
    else
      std::fill(terms, terms + p + 1, 0.0);
    const int binade = state.pieceBinade[slot];
    if (binade != kNoBinade)
      countPieces(terms, n, binade, state.pieceUnits.get() + slot * state.piecesPerRow);
  }
}

// Before the join of the virial's n rows, whose units the pass just counted, on the pass's
// threads: the rows that the join will likely make again from their terms, by the rough running
// sum of the rows' units in plain arithmetic, made into free slots (as many as there are) unless
// the tiles kept them, and their pieces counted; the rows the tiles kept completed with the
// zeros before their terms, so that the join takes every row with a slot as it lies. A row
// missed is made by the join itself: the guess decides only where the work is done. Before and
// after: hold does not own the lock.
void makeLikelyRows(const UnitRows& rows, const Positions& pos, const TileKernels& kernels,
                    int participants, std::unique_lock<std::mutex>& hold) {
  const int n = pos.n;
  char* likely = state.likelyRow.get();
  std::fill(state.pieceBinade.get(), state.pieceBinade.get() + kMaxSlots, kNoBinade);
  int count = 0, slots = state.keptRows;
  double s = 0.0;
  for (int i = 0; i < n; i++) {
    likely[i] = likelyMadeAgain(rows, i, s);
    const bool kept = state.keptSlot[i] >= 0;
    if (kept || (likely[i] && slots < kMaxSlots)) {
      if (!kept) state.keptSlot[i] = slots++;
      if (likely[i]) state.pieceBinade[state.keptSlot[i]] = binadeOf(s);
      state.rowsToMake[count++] = kept ? -i - 1 : i;
    }
    s += rows.unitSum.get()[i] / rows.unitScale.get()[i];
  }
  if (count == 0) return;
  state.rowsToMakeCount = count;
  state.nextRowToMake.store(0, std::memory_order_relaxed);
  state.makeAt = pos;
  state.makeWith = kernels;
  state.pool.runPass(hold, participants, makeRowsToMake);
  hold.unlock();
}

// The oldest pending table whose sum nobody has started, or -1. Lock held.
int pendingTable() {
  for (const Request& request : state.requests)
    if (request.table >= 0 && state.energy.table[request.table].state == TableState::Pending)
      return request.table;
  return -1;
}

bool sumWaits() { return pendingTable() >= 0; }

// Sums table t, which is pending; called and returning with the lock held, which it gives up
// while it joins. The binades the join finds become the guesses of the next pass, unless a
// later pass has given them already.
void sumTable(std::unique_lock<std::mutex>& hold, int t) {
  EnergyTable& table = state.energy.table[t];
  table.state = TableState::Summing;
  state.pool.refreshOffer();
  hold.unlock();
  const double value = joinTable(table);
  hold.lock();
  table.value = value;
  table.state = TableState::Done;
  state.energy.guesses.keepFromJoin(table.startBinade.get(), table.at.n, table.pass);
  state.pool.announce();
}

// The serial job of the pool: the sum of the oldest pending table. Lock held.
void sumOldestPending(std::unique_lock<std::mutex>& hold) { sumTable(hold, pendingTable()); }

// The threads a pass runs on: the pool's, at most threadLimit of them (0: all).
int participantsWithin(int threadLimit) {
  const int size = state.pool.size();
  return threadLimit > 0 && threadLimit < size ? threadLimit : size;
}

void reserveSums(int n) {
  for (Doubles* sums : {&state.sumX, &state.sumY, &state.sumZ}) sums->reserve(n + kLanePad);
}

// Guesses made roughly from the table's positions for its n rows, unless energyGuessed, and in
// the periodic box (whose kernels alone make rows of virials) for the virial's rows, when
// given; each kept for the passes to come.
void guessRoughly(EnergyTable& table, int n, bool energyGuessed, UnitRows* virial,
                  std::unique_lock<std::mutex>& hold) {
  const Positions pos = table.at.view();
  if (!table.kernels.rowVirials) {
    std::unique_ptr<double[]> rowSums(new double[std::max(n, 1)]);
    roughGuesses(pos, table.binade.get(), table.rowTerms.get(), rowSums.get());
  } else {
    std::unique_ptr<int[]> energy(new int[std::max(n, 1)]), virialRough(new int[std::max(n, 1)]);
    roughPeriodicGuesses(pos, energy.get(), virialRough.get());
    if (!energyGuessed) std::copy(energy.get(), energy.get() + n, table.binade.get());
    if (virial) {
      std::copy(virialRough.get(), virialRough.get() + n, virial->binade.get());
      state.virialGuesses.keepRough(virial->binade.get(), n);
    }
  }
  if (energyGuessed) return;
  hold.lock();
  state.energy.guesses.keepRough(table.binade.get(), n);
  hold.unlock();
}

}  // namespace

void startPasses(int threadLimit) {
  // With a limit set, the threads beyond it are not started at all.
  const int usable = usableThreads();
  state.pool.start(threadLimit > 0 ? std::min(threadLimit, usable) : usable);
  for (EnergyTable& table : state.energy.table) table.prepare(N);
  state.virial.prepare(N);
  state.wave.prepare(std::max(N, 0), participantsWithin(threadLimit));
  reserveSums(N);
}

double runPairPass(const TileKernels& kernels, int threadLimit, bool writeAccelerations) {
  ThreadPool& pool = state.pool;
  pool.start(0);
  // The periodic box's kernels, which make rows of virials, join its virial in a pass with
  // accelerations.
  UnitRows* virial = kernels.rowVirials && writeAccelerations ? &state.virial : nullptr;
  BinadeGuesses& guesses = state.energy.guesses;
  std::unique_lock<std::mutex> hold(pool.mutex());
  const int t = state.energy.freeTable();
  require(t >= 0, "no free table for the pair energies");
  EnergyTable& table = state.energy.table[t];
  table.state = TableState::Filling;
  table.pass = ++state.energy.passes;
  table.kernels = kernels;
  const int n = N;
  table.prepare(n);
  const bool guessed = guesses.copyTo(table.binade.get(), n);
  hold.unlock();
  table.at.copyState();
  if (virial) virial->prepare(n);
  const bool virialGuessed = !virial || state.virialGuesses.copyTo(virial->binade.get(), n);
  if (!guessed || !virialGuessed)
    guessRoughly(table, n, guessed, virialGuessed ? nullptr : virial, hold);
  setRowScales(table, n);
  if (virial) setRowScales(*virial, n);
  // The folds start the sums (kernels.h): no zeroing here.
  reserveSums(n);
  // No worker is inside the wavefront until the pass opens: the previous pass closed only once
  // every worker had left it. The lock that opens the pass publishes the wavefront to them.
  const int participants = participantsWithin(threadLimit);
  Wavefront& wave = state.wave;
  wave.kernels = table.kernels;
  wave.job = {table.at.view(),       state.sumX.get(),      state.sumY.get(),
              state.sumZ.get(),      table.unitScale.get(), table.unitSum.get(),
              table.unitSize.get(),  table.unitWidest.get()};
  if (virial) {
    wave.job.virialScale = virial->unitScale.get();
    wave.job.virialSum = virial->unitSum.get();
    wave.job.virialSize = virial->unitSize.get();
    wave.job.virialWidest = virial->unitWidest.get();
    if (keepRowsToJoin(n) > 0) {
      wave.job.virialSlot = state.keptSlot.get();
      wave.job.virialTerms = state.keptTerms.get();
    }
  }
  wave.prepare(n, participants);
  wave.begin();
  pool.runPass(hold, participants, [] { state.wave.run(); });
  table.state = TableState::Fresh;
  guesses.keepFromUnits(table.unitSum.get(), table.unitScale.get(), n, table.pass,
                        table.startBinade.get());
  hold.unlock();
  if (!writeAccelerations) return 0.0;
  for (int i = 0; i < n; i++) {
    a[i][0] = state.sumX.get()[i];
    a[i][1] = state.sumY.get()[i];
    a[i][2] = state.sumZ.get()[i];
  }
  if (!virial) return 0.0;
  // The table stays as it is until the next pass of the forces frees it: its positions are the
  // virial's, for the rows made on the pool here and for the join.
  makeLikelyRows(*virial, table.at.view(), kernels, participants, hold);
  state.virialGuesses.keepFromUnits(virial->unitSum.get(), virial->unitScale.get(), n,
                                    table.pass, virial->startBinade.get());
  const RowPieces pieces{state.keptSlot.get(), state.pieceBinade.get(), state.pieceUnits.get(),
                         state.piecesPerRow, state.keptTerms.get()};
  const double W = joinVirial(*virial, table.at.view(), kernels, state.keptSlot.get(),
                              state.keptTerms.get(), &pieces);
  state.joinedRows = n;
  state.virialGuesses.keepFromJoin(virial->startBinade.get(), n, table.pass);
  return W;
}

void requestKnownPotential(double value) {
  std::lock_guard<std::mutex> hold(state.pool.mutex());
  state.requests.push_back({-1, value});
}

void requestTablePotential(const TileKernels& kernels, int threadLimit) {
  std::unique_lock<std::mutex> hold(state.pool.mutex());
  int t = state.energy.freshTableOfState(kernels);
  if (t < 0) {
    // The positions have moved since the last pass: one more pass, for the energies only.
    hold.unlock();
    runPairPass(kernels, threadLimit, false);
    hold.lock();
    t = state.energy.freshTableOfState(kernels);
  }
  state.energy.table[t].state = TableState::Pending;
  state.requests.push_back({t, 0.0});
  state.pool.announce();
}

double collectOldestPotential() {
  std::unique_lock<std::mutex> hold(state.pool.mutex());
  require(!state.requests.empty(), "collectPotential without a pending request");
  const Request request = state.requests.front();
  state.requests.pop_front();
  if (request.table < 0) return request.value;
  EnergyTable& table = state.energy.table[request.table];
  if (table.state == TableState::Pending) sumTable(hold, request.table);
  state.pool.await(hold, [&table] { return table.state == TableState::Done; });
  table.state = TableState::Free;
  return table.value;
}

int pendingRequests() {
  std::lock_guard<std::mutex> hold(state.pool.mutex());
  return static_cast<int>(state.requests.size());
}

}  // namespace orvantis::engine
