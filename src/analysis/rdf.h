// The pair distribution function g(r) of a configuration of atoms, accumulated over samples,
// with a standard error per bin from the blocking of blocking.h.
//
// g(r) is the number of pairs at distance r against the number an ideal gas of as many atoms in
// the same box would have there, so that uniform random positions give g = 1 at every r:
// - periodic box [0, L)^3: distances by the nearest image (nearestImage of box.h); the
//   ideal count of a shell [a, b) with b <= L / 2 is N (N - 1) / 2 times its volume over L^3;
// - cube with walls: the direct distances; the ideal count of [a, b) with b <= L is
//   N (N - 1) / 2 (F(b) - F(a)), with F the distribution function of the distance of two
//   independent uniform points in the cube (cubePairDistances).
// Each sample's g of every bin is one value of that bin's series, so the mean over the samples
// is the g of the summed counts, and its error allows for the correlation between samples.
#pragma once

#include <string>
#include <vector>

#include "blocking.h"

// The probability that two independent uniform points in a cube of edge L lie at most r apart,
// for 0 <= r <= L. The difference of the two points has independent components of density
// (1 - |x| / L) / L on [-L, L], so the density of the distance is, for r <= L,
//   p(r) = (4 pi r^2 - 6 pi r^3 / L + 8 r^4 / L^2 - r^5 / L^3) / L^3,
// the four terms from the product (1 - |x|/L)(1 - |y|/L)(1 - |z|/L) integrated over the sphere
// of radius r; F is its integral from 0.
double cubePairDistances(double r, double L);

// The bins of g(r): bins bins of width binWidth from 0.
struct RdfBins {
  double binWidth;  // natural length
  int bins;
};

class PairDistribution {
 public:
  // Before: N >= 2, L > 0, the bins reach at most L / 2 in the periodic box and L in the cube;
  // weights empty, or k per bin for a whole k >= 1: one for each of k equal parts of every bin,
  // in the order of the distance. The weights define one more series, sum_f weights[f] g_f of
  // each sample over those parts f that hold pairs, g_f the g of part f (a pressure by the virial
  // route, for one, which needs g finer than a picture does; a part without pairs adds nothing,
  // also when its weight is not finite), blocked as the bins are.
  PairDistribution(bool periodic, double L, int N, RdfBins bins,
                   std::vector<double> weights = {});

  // Adds the configuration rows 0 .. N-1 of r as one sample. In the periodic box the
  // coordinates lie in [0, L); in the cube they may lie a little beyond the walls.
  void sample(const double (*r)[3]);

  long long samples() const { return samples_; }
  const RdfBins& bins() const { return bins_; }
  // The inner edge of bin b (natural length).
  double binStart(int b) const { return b * bins_.binWidth; }
  // The pairs an ideal gas has in bin b of one sample: the denominator of g.
  double idealPairs(int b) const { return ideal_[b]; }
  // The mean of g in bin b over the samples, with its error.
  BlockingResult g(int b) const { return g_[b].result(); }
  // The series of the weights: sum_f weights[f] g_f, its mean over the samples and its error.
  BlockingResult weighted() const { return weighted_.result(); }

  // The accumulators as text, for a checkpoint; restoreState takes it back into an accumulator
  // of the same box, atoms, bins and weights, bit for bit, and returns false, leaving this one
  // as it was, for any other text.
  std::string state() const;
  bool restoreState(const std::string& text);

 private:
  // What the state's head line says the accumulator was made for.
  std::string stateWords() const;
  // Adds the pairs of r within the range to counts_, in the periodic box or the cube.
  template <bool periodic>
  void countPairs(const double (*r)[3]);

  bool periodic_;
  double L_;
  int N_;
  RdfBins bins_;
  std::vector<double> weights_;
  int parts_;                      // parts of a bin: the weights per bin, at least 1
  std::vector<double> ideal_;      // ideal pairs per bin
  std::vector<double> idealPart_;  // ideal pairs per part of a bin
  std::vector<long long> counts_;  // the pairs of the sample under way, per part of a bin
  std::vector<BlockAverage> g_;
  BlockAverage weighted_;
  long long samples_ = 0;
};
