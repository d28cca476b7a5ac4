// The energy tables of the pair engine: the units of one pass's pair energies, row by row, with
// the positions they are of, the binades they were counted for and, once joined, their sum; the
// set of tables with the binade guesses that the passes fill them with; and the rows of units of
// the periodic box's virial.
#pragma once

#include <memory>

#include "binade_guesses.h"
#include "buffers.h"
#include "kernels.h"
#include "pair_engine.h"

namespace orvantis::engine {

// Where a table is: Free; Filling, while a pass counts its units; Fresh, holding the units of
// the latest pass, for a request; Pending, requested, its sum not yet started; Summing; Done,
// its sum joined and not yet collected.
enum class TableState { Free, Filling, Fresh, Pending, Summing, Done };

// The rows of an ordered sum of a pass: the units of every row, counted for the binades guessed
// for the rows' starts.
struct UnitRows {
  std::unique_ptr<int[]> binade;  // per row: the binade its units were counted for
  // Per row: the binade the join found at its start; before the join, where the guesses from the
  // units are made.
  std::unique_ptr<int[]> startBinade;
  int rowsFor = 0;
  Doubles unitScale, unitSum, unitSize, unitWidest;  // per row, n + kLanePad
  Doubles rowTerms;  // the terms of one row, for the join
  // After: room for n rows.
  void prepare(int n);
};

// The energy sum of one set of positions: its rows of pair energies, and the state of the sum.
struct EnergyTable : UnitRows {
  TableState state = TableState::Free;
  PositionCopy at;        // the positions of the energies
  TileKernels kernels{};  // the form that counted the units, which makes the rows the join needs
  long pass = 0;          // the pass that counted them, in order of the passes
  double value = 0;
};

// Before: binade holds the guesses for the n rows. After: each row's unit scale is that
// of its guessed binade. A row whose start has no binade (the running sum is still 0 there, as
// at row 0) is joined from its energies; its units are counted for the binade of the next row's
// start, which becomes its own, so that they still tell its sum; rows without any, and the
// kLanePad past n, have the scale 1.
void setRowScales(UnitRows& rows, int n);

// The ordered sum of the table's pair energies, joined from its units (ordered_sum.h): the rows
// whose guess fails are counted again, or made again, from the table's positions with its
// kernels. After: startBinade holds the binades the join found at the rows' starts.
double joinTable(EnergyTable& table);

// The ordered sum of the periodic box's virial terms whose units `rows` holds, for the positions
// pos, joined as joinTable joins, with the rows it needs taken from the terms the pass kept
// (slot and kept as in TileJob: virialSlot, virialTerms; nullptr for none) or made again by
// `kernels` (their rowVirials), and the pieces of those rows counted beforehand where given.
// After: rows.startBinade holds the binades the join found at the rows' starts.
double joinVirial(UnitRows& rows, const Positions& pos, const TileKernels& kernels,
                  const int* slot, const double* kept, const RowPieces* pieces);

// The tables: one per pending request, and one for the pass being computed.
constexpr int kTables = kPotentialLag + 1;

// The energy tables, the binade guesses for the passes that fill them, and the count of those
// passes; every use is made with the engine's lock held.
struct EnergyTables {
  EnergyTable table[kTables];
  BinadeGuesses guesses;
  long passes = 0;  // the passes that have filled a table so far
  // A free table for the energies of the next pass; a fresh one that nobody requested is free
  // again. With kTables tables and at most kPotentialLag pending there is always one; -1 if not.
  int freeTable();
  // The fresh table if it holds the energies of the current positions, counted by these
  // kernels (of this form and box), or -1.
  int freshTableOfState(const TileKernels& kernels) const;
};

}  // namespace orvantis::engine
