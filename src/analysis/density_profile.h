// The number density across a cube with walls as a function of the distance from the nearest
// wall, averaged over the three axes and both halves of each, accumulated over samples with a
// standard error per bin from the blocking of blocking.h; and the density at contact with the
// walls.
//
// Along axis k an atom at coordinate x lies the distance d = min(x, L - x) from the nearer of
// the two walls across that axis. The bins split [0, L / 2] evenly; a bin [d, d + w) of each
// axis holds the atoms of two slabs of volume L^2 w, one at each wall, so that bin's density in
// one sample is its count over 3 axes times 2 L^2 w: uniform random positions give N / L^3 in
// every bin. Each density is averaged over the whole face of the wall, edges and corners
// included, as the pressure on the walls is. Only the atoms inside the box [0, L)^3 count: an
// atom that a step has carried beyond a wall, whose velocity the wall reverses at the end of
// the step, stands where a hard wall would not have let it be; counted at the wall, such atoms
// would add the density of a layer v dt thick (the atoms' speeds times the time step) to the
// first bin, the more the narrower the bin.
#pragma once

#include <string>
#include <vector>

#include "blocking.h"

class DensityProfile {
 public:
  // Before: N >= 1, L > 0, binWidth > 0, bulkFrom >= 0. The bins are as wide as binWidth allows
  // while they split L / 2 evenly: round((L / 2) / binWidth) of them, at least 2. The bulk
  // density is taken over the bins from the distance bulkFrom on.
  DensityProfile(double L, int N, double binWidth, double bulkFrom);

  // Adds the positions rows 0 .. N-1 of r as one sample.
  void sample(const double (*r)[3]);

  long long samples() const { return samples_; }
  int bins() const { return static_cast<int>(density_.size()); }
  double binWidth() const { return binWidth_; }  // natural length
  // The density of bin b (atoms per natural volume) and its error.
  BlockingResult density(int b) const { return density_[b].result(); }
  // The density at contact, the profile extrapolated to d = 0 by the straight line through the
  // centres of the first two bins: (3 rho_0 - rho_1) / 2 of each sample.
  BlockingResult contactDensity() const { return contact_.result(); }
  // The mean density of the bins from bulkFrom() on (the middle of the box), taken in each
  // sample over those bins' slabs.
  BlockingResult bulkDensity() const { return bulk_.result(); }

  // The accumulators as text, for a checkpoint; restoreState takes it back into a profile of the
  // same box, atoms and bins, bit for bit, and returns false, leaving this one as it was, for
  // any other text.
  std::string state() const;
  bool restoreState(const std::string& text);

  // The inner edge of the first bin of the bulk: the asked distance rounded up to a bin edge,
  // at most the last bin's (natural length).
  double bulkFrom() const { return firstBulkBin_ * binWidth_; }

 private:
  // What the state's head line says the profile was made for.
  std::string stateWords() const;

  double L_;
  int N_;
  double binWidth_;
  int firstBulkBin_;
  std::vector<long long> counts_;  // the atoms of the sample under way, per bin
  std::vector<BlockAverage> density_;
  BlockAverage contact_, bulk_;
  long long samples_ = 0;
};
