// The pair distribution function: pair distances binned per sample, normalised against the ideal
// gas of the same box, and blocked over the samples.
#include "rdf.h"

#include <cmath>

#include "accumulator_states.h"
#include "bits_text.h"

namespace {

const double pi = 3.14159265358979323846;

// The first line of a state: its name and its layout's version, then what the accumulator was
// made for, which a restore must match.
constexpr const char* kStateName = "rdf";
constexpr int kStateVersion = 1;

// The probability that the distance of two uniform points lies below r: in the periodic box,
// by the nearest image, the volume of the sphere over that of the box (r <= L / 2).
double pairDistances(bool periodic, double r, double L) {
  if (!periodic) return cubePairDistances(r, L);
  const double x = r / L;
  return 4 * pi / 3 * x * x * x;
}

}  // namespace

double cubePairDistances(double r, double L) {
  const double x = r / L, x3 = x * x * x;
  return x3 * (4 * pi / 3 - 3 * pi / 2 * x + 8.0 / 5 * x * x - x3 / 6);
}

PairDistribution::PairDistribution(bool periodic, double L, int N, RdfBins bins,
                                   std::vector<double> weights)
    : periodic_(periodic),
      L_(L),
      N_(N),
      bins_(bins),
      weights_(std::move(weights)),
      parts_(weights_.empty() ? 1 : static_cast<int>(weights_.size() / bins.bins)),
      ideal_(bins.bins),
      idealPart_(bins.bins * parts_),
      counts_(bins.bins * parts_),
      g_(bins.bins) {
  const double pairs = 0.5 * N * (N - 1.0), part = bins_.binWidth / parts_;
  for (int b = 0; b < bins_.bins; b++)
    ideal_[b] = pairs * (pairDistances(periodic_, binStart(b + 1), L_) -
                         pairDistances(periodic_, binStart(b), L_));
  for (int f = 0; f < bins_.bins * parts_; f++)
    idealPart_[f] = pairs * (pairDistances(periodic_, (f + 1) * part, L_) -
                             pairDistances(periodic_, f * part, L_));
}

void PairDistribution::sample(const double (*r)[3]) {
  for (long long& count : counts_) count = 0;
  if (periodic_)
    countPairs<true>(r);
  else
    countPairs<false>(r);
  double weighted = 0;
  for (int b = 0; b < bins_.bins; b++) {
    long long pairs = 0;
    for (int f = b * parts_; f < (b + 1) * parts_; f++) {
      pairs += counts_[f];
      if (counts_[f] > 0 && !weights_.empty())
        weighted += weights_[f] * (counts_[f] / idealPart_[f]);
    }
    g_[b].push(pairs / ideal_[b]);
  }
  weighted_.push(weighted);
  samples_++;
}

// The pair loop. The image shift is that of nearestImage made by arithmetic (the same distance),
// which spares the branches that the random signs of the separations would mispredict.
template <bool periodic>
void PairDistribution::countPairs(const double (*r)[3]) {
  const double halfL = 0.5 * L_, range = binStart(bins_.bins), rangeSqd = range * range;
  const double perPart = parts_ / bins_.binWidth;
  const int parts = bins_.bins * parts_;
  for (int i = 0; i < N_ - 1; i++) {
    for (int j = i + 1; j < N_; j++) {
      double rSqd = 0;
      for (int k = 0; k < 3; k++) {
        double dx = r[i][k] - r[j][k];
        if (periodic) dx -= L_ * ((dx > halfL) - (dx < -halfL));
        rSqd += dx * dx;
      }
      if (rSqd >= rangeSqd) continue;
      const int f = static_cast<int>(std::sqrt(rSqd) * perPart);
      if (f < parts) counts_[f]++;
    }
  }
}

std::string PairDistribution::state() const {
  std::vector<std::string> states;
  for (const BlockAverage& bin : g_) states.push_back(bin.state());
  states.push_back(weighted_.state());
  return joinedState(stateWords(), samples_, states);
}

bool PairDistribution::restoreState(const std::string& text) {
  long long samples = 0;
  std::vector<std::string> states;
  if (!splitState(text, stateWords(), g_.size() + 1, samples, states)) return false;
  std::vector<BlockAverage> g(g_.size());
  BlockAverage weighted;
  for (size_t b = 0; b < g.size(); b++)
    if (!g[b].restoreState(states[b])) return false;
  if (!weighted.restoreState(states.back())) return false;
  g_ = std::move(g);
  weighted_ = weighted;
  samples_ = samples;
  return true;
}

std::string PairDistribution::stateWords() const {
  std::string weights;
  for (double w : weights_) weights += " " + hexBitsOf(w);
  return std::string(kStateName) + " " + std::to_string(kStateVersion) + " " +
         (periodic_ ? "periodic" : "cube") + " " + std::to_string(N_) + " " +
         std::to_string(bins_.bins) + " " + hexBitsOf(L_) + " " + hexBitsOf(bins_.binWidth) +
         " " + std::to_string(weights_.size()) + weights;
}
