// The energy tables of the pair engine: their room, the unit scales of their rows, their join,
// the join of the virial's rows, and the choice of a free or a fresh table.
#include "energy_tables.h"

#include "ordered_sum.h"

namespace orvantis::engine {

void UnitRows::prepare(int n) {
  if (n > rowsFor) {
    binade.reset(new int[n]);
    startBinade.reset(new int[n]);
    rowsFor = n;
  }
  for (Doubles* d : {&unitScale, &unitSum, &unitSize, &unitWidest, &rowTerms})
    d->reserve(n + kLanePad);
}

void setRowScales(UnitRows& rows, int n) {
  // A row's scale is written only where it changes, as it seldom does from one use of a table to
  // the next: a write takes the line from the caches of the threads that read it.
  double* scale = rows.unitScale.get();
  for (int p = n + kLanePad - 1; p >= 0; p--) {
    if (p < n - 1 && rows.binade[p] == kNoBinade) rows.binade[p] = rows.binade[p + 1];
    const bool known = p < n && rows.binade[p] != kNoBinade;
    const double wanted = known ? unitScale(rows.binade[p]) : 1.0;
    if (scale[p] != wanted) scale[p] = wanted;
  }
}

double joinTable(EnergyTable& table) {
  const int n = table.at.n;
  const Positions pos = table.at.view();
  const RowStretches rows{n, n, table.binade.get(), table.unitSum.get(), table.unitSize.get(),
                          table.unitWidest.get()};
  return joinRows(
      rows,
      [&table, &pos](int row, int binade, StretchUnits& units) {
        table.kernels.rowUnits(pos, row, unitScale(binade), units);
      },
      [&table, &pos](int row, double* terms) { table.kernels.rowEnergies(pos, row, terms); },
      table.rowTerms.get(), table.startBinade.get());
}

double joinVirial(UnitRows& rows, const Positions& pos, const TileKernels& kernels,
                  const int* slot, const double* kept, const RowPieces* pieces) {
  const int n = pos.n;
  const RowStretches stretches{n,
                               n,
                               rows.binade.get(),
                               rows.unitSum.get(),
                               rows.unitSize.get(),
                               rows.unitWidest.get(),
                               pieces};
  const auto termsOf = [&](int row, double* terms) {
    if (!slot || slot[row] < 0) return kernels.rowVirials(pos, row, terms);
    const double* keptRow = kept + static_cast<long>(slot[row]) * n;
    for (int q = 0; q < n; q++) terms[q] = q > row ? keptRow[q] : 0.0;
  };
  double* terms = rows.rowTerms.get();
  return joinRows(
      stretches,
      [&](int row, int binade, StretchUnits& units) {
        // The buffer is free here: the join makes a row's terms only after its units.
        termsOf(row, terms);
        units = StretchUnits{};
        for (int q = 0; q < n; q++) countUnit(terms[q], unitScale(binade), units);
      },
      termsOf, terms, rows.startBinade.get());
}

int EnergyTables::freeTable() {
  for (EnergyTable& t : table)
    if (t.state == TableState::Fresh) t.state = TableState::Free;
  for (int t = 0; t < kTables; t++)
    if (table[t].state == TableState::Free) return t;
  return -1;
}

int EnergyTables::freshTableOfState(const TileKernels& kernels) const {
  for (int t = 0; t < kTables; t++)
    if (table[t].state == TableState::Fresh && table[t].kernels.evaluate == kernels.evaluate &&
        table[t].at.matchesState())
      return t;
  return -1;
}

}  // namespace orvantis::engine
