// The guesses of the binades at the rows' starts of the energy sum: kept, carried ahead from the
// units of the latest passes, or made roughly.
#include "binade_guesses.h"

#include <algorithm>
#include <cmath>

#include "ordered_sum.h"
#include "particles.h"
#include "periodic.h"

namespace orvantis::engine {

bool BinadeGuesses::copyTo(int* binade, int n) const {
  if (guessesFor_ != n) return false;
  std::copy(guessed_.get(), guessed_.get() + n, binade);
  return true;
}

void BinadeGuesses::keepRough(const int* binade, int n) {
  if (guessesFor_ != n) keep(binade, n, 0);
}

void BinadeGuesses::keepFromUnits(const double* unitSum, const double* unitScale, int n,
                                  long pass, int* binade) {
  if (pass > guessesOfPass_ && fromUnits(unitSum, unitScale, n, pass, binade))
    keep(binade, n, pass);
}

void BinadeGuesses::keepFromJoin(const int* binade, int n, long pass) {
  if (pass > guessesOfPass_) keep(binade, n, pass);
}

// Keeps the binades of n rows found after pass `pass` as the guesses.
void BinadeGuesses::keep(const int* binade, int n, long pass) {
  if (guessesFor_ != n) guessed_.reset(new int[std::max(n, 1)]);
  std::copy(binade, binade + n, guessed_.get());
  guessesFor_ = n;
  guessesOfPass_ = pass;
}

// Guesses of the binade of the running energy sum at the start of each row for the next pass,
// from the units pass `pass` has just counted, without waiting for its join: a row's units
// divided by the unit scale they were counted for (1 where no binade was guessed) give the
// row's sum to within a few of those units, and their prefix sums the running sum at each row's
// start closely enough for its binade, even where the pass's own guess was wrong. False, and
// binade unusable, when the prefix sums do not stay finite. The guess is that running sum
// carried one step ahead along its course over the two passes before, when they were the two
// just before this one: in a gas a close pair's energy moves the sums across binades steadily
// from step to step, which the course follows where the latest sums alone fall behind.
bool BinadeGuesses::fromUnits(const double* unitSum, const double* unitScale, int n, long pass,
                              int* binade) {
  if (prefixFor_ != n) {
    for (Doubles& sums : prefixAt_) sums.reserve(n);
    prefixOfPass_[0] = prefixOfPass_[1] = -1;
    prefixFor_ = n;
  }
  const bool one = prefixOfPass_[0] == pass - 1;
  const bool two = one && prefixOfPass_[1] == pass - 2;
  double* latest = prefixAt_[0].get();
  double* before = prefixAt_[1].get();
  double prefix = 0.0;
  for (int p = 0; p < n; p++) {
    const double ahead = two   ? 3 * prefix - 3 * latest[p] + before[p]
                         : one ? 2 * prefix - latest[p]
                               : prefix;
    binade[p] = binadeOf(std::isfinite(ahead) ? ahead : prefix);
    before[p] = latest[p];
    latest[p] = prefix;
    prefix += unitSum[p] / unitScale[p];
  }
  prefixOfPass_[1] = prefixOfPass_[0];
  prefixOfPass_[0] = pass;
  return std::isfinite(prefix);
}

void roughGuesses(const Positions& pos, int* binade, double* energies, double* rowSums) {
  std::fill(rowSums, rowSums + pos.n, 0.0);
  for (int p = 0; p < pos.n; p++) {
    for (int q = p + 1; q < pos.n; q++) {
      double dx = pos.x[p] - pos.x[q], dy = pos.y[p] - pos.y[q], dz = pos.z[p] - pos.z[q];
      double s2 = sigma * sigma / (dx * dx + dy * dy + dz * dz), s6 = s2 * s2 * s2;
      energies[q] = 4 * epsilon * (s6 * s6 - s6);
      rowSums[q] += energies[q];
    }
    double chain[4] = {};
    for (int q = p + 1; q < pos.n; q++) chain[q % 4] += energies[q];
    rowSums[p] += (chain[0] + chain[1]) + (chain[2] + chain[3]);
  }
  double prefix = 0.0;
  for (int p = 0; p < pos.n; p++) {
    binade[p] = binadeOf(prefix);
    prefix += rowSums[p];
  }
}

void roughPeriodicGuesses(const Positions& pos, int* energyBinade, int* virialBinade) {
  const double halfL = 0.5 * pos.edge, rcSqd = cutoffSquared(pos.edge);
  double energy = 0.0, virial = 0.0;
  for (int p = 0; p < pos.n; p++) {
    energyBinade[p] = binadeOf(energy);
    virialBinade[p] = binadeOf(virial);
    for (int q = p + 1; q < pos.n; q++) {
      const double dx = nearestImage(pos.x[p] - pos.x[q], pos.edge, halfL),
                   dy = nearestImage(pos.y[p] - pos.y[q], pos.edge, halfL),
                   dz = nearestImage(pos.z[p] - pos.z[q], pos.edge, halfL);
      const double rSqd = dx * dx + dy * dy + dz * dz;
      if (rSqd > rcSqd) continue;
      const double s = 1 / rSqd, s3 = s * s * s;
      energy += 4 * (s3 * s3 - s3);
      virial += 24 * (2 * s3 * s3 - s3);
    }
  }
}

}  // namespace orvantis::engine
