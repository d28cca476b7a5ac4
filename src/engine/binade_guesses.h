// The guesses of the binade of the running energy sum at the start of each row, for which the
// next pass counts the units of its rows: from the join of a sum, from the units a pass has just
// counted, or made roughly from the positions when there is neither. The same serve the rows of
// the periodic box's virial.
#pragma once

#include <memory>

#include "buffers.h"
#include "kernels.h"

namespace orvantis::engine {

// The binades kept as the guesses for the next pass, of the latest pass that gave any (before
// any, none), and the rough running sums at the rows' starts that the units of the latest two
// passes gave, along whose course the guesses from units are carried. A wrong guess costs the
// join time, never a different result. Every call is made with the engine's lock held.
class BinadeGuesses {
 public:
  // True, with the guesses in binade (n), when there are guesses for n rows.
  bool copyTo(int* binade, int n) const;
  // Keeps the roughly made binades of n rows (roughGuesses) while there are no guesses for n
  // rows: they serve the passes until the first sum is joined.
  void keepRough(const int* binade, int n);
  // After pass `pass` has counted the units of n rows (unitSum and unitScale, n each), unless
  // guesses of that pass or a later one are kept: guesses from those units into binade (n),
  // kept when they are usable.
  void keepFromUnits(const double* unitSum, const double* unitScale, int n, long pass,
                     int* binade);
  // After the join of pass `pass` has found the binades at the starts of n rows: those, kept
  // unless guesses of that pass or a later one are.
  void keepFromJoin(const int* binade, int n, long pass);

 private:
  void keep(const int* binade, int n, long pass);
  bool fromUnits(const double* unitSum, const double* unitScale, int n, long pass, int* binade);

  std::unique_ptr<int[]> guessed_;  // per row: the binade guessed at its start
  int guessesFor_ = -1;             // the rows they are for; -1: none
  long guessesOfPass_ = 0;          // the pass that gave them; 0: made roughly
  // The rough running sums at the rows' starts of the latest two passes' units (prefixAt_[0] the
  // latest, of pass prefixOfPass_[0]; -1: none), for prefixFor_ rows.
  Doubles prefixAt_[2];
  long prefixOfPass_[2] = {-1, -1};
  int prefixFor_ = -1;
};

// Guesses of the binade of the running energy sum at the start of each row, for positions whose
// sum was never joined: the prefix sums of the rows' energies taken roughly, in plain arithmetic
// without pow, each pair once: its energy is added to the rough sum of both its rows (into
// rowSums, n), the energies of row p past p written into energies (n) and added in four chains.
void roughGuesses(const Positions& pos, int* binade, double* energies, double* rowSums);

// The same for the periodic box's two sums of each pair p < q within the cut-off once, in row p:
// the binades of the rough running sums of the pair energies (into energyBinade, n) and of the
// virial terms f rSqd = 24 (2 s^6 - s^3), s = 1 / rSqd (into virialBinade, n).
void roughPeriodicGuesses(const Positions& pos, int* energyBinade, int* virialBinade);

}  // namespace orvantis::engine
