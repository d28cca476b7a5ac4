// The mean of a correlated series and its standard error by the blocking method of Flyvbjerg and
// Petersen (J. Chem. Phys. 91, 461, 1989), accumulated online one value at a time.
//
// Level k of the blocking holds the means of consecutive blocks of 2^k values (a last, partial
// block is left out). The estimate of the variance of the mean at level k, s_k^2 = (sample
// variance of the n_k block means) / n_k, rises with k while the blocks are shorter than the
// correlation and stays level (the plateau) once they are longer. The error is read at the first
// level whose block size B = 2^k satisfies the criterion of Lee, Conduit, Nemec, Lopez Rios and
// Drummond (Phys. Rev. E 83, 066706, 2011), B^3 > 2 n g_k^2, where g_k = n s_k^2 / variance is
// the statistical inefficiency seen at that level: it balances the bias of too short blocks
// against the noise of too few.
//
// Definitions, with n values of sample variance var (n - 1 in the denominator):
//   statistical inefficiency  g = n stderr^2 / var  (1 for uncorrelated values)
//   correlation time          tau = g / 2, in values (steps): the integrated autocorrelation
//                             time 1/2 + sum of the autocorrelations, 1/2 for uncorrelated values
//   independent samples       n / (2 tau) = var / stderr^2
// A series without variance (all values equal) has stderr 0, tau = 1/2 and n independent samples.
#pragma once

#include <array>
#include <string>
#include <vector>

// Fewest blocks an error may rest on: the estimate of s_k has a relative error of about
// 1 / sqrt(2 (n_k - 1)), 18 % with 16 blocks.
constexpr long long kMinBlocks = 16;

struct BlockingResult {
  long long samples;          // n, values in the series
  double mean;                // their arithmetic mean (NaN without values)
  double variance;            // sample variance of one value (NaN with fewer than two)
  double standardError;       // of the mean, at the chosen level (NaN with fewer than two)
  double correlationTime;     // tau, in values
  double independentSamples;  // n / (2 tau)
  long long blockSize;        // 2^k of the chosen level
  long long blocks;           // n_k, blocks at the chosen level
  // The error is not sound: no level meets the criterion (the error is then the one of the
  // deepest level with two blocks or more), or the chosen level has fewer than kMinBlocks.
  bool tooShort;
};

// The blocking levels of a series, fed one value at a time: memory for 63 levels, never
// allocated, and on average two level updates per value.
class BlockAverage {
 public:
  // After: x is the last value of the series.
  void push(double x);

  // The mean, its error and the correlation of the values pushed so far; cheap (one pass over
  // the levels), so it may be asked for as often as a run likes.
  BlockingResult result() const;

  // The accumulators as text (their doubles as bit patterns), for a checkpoint.
  std::string state() const;

  // Before: text came from state() of some accumulator. After: this accumulator is equal to that
  // one bit for bit, so that it goes on to the same results after the same pushes; returns true.
  // Returns false, leaving this accumulator as it was, when text is no such state.
  bool restoreState(const std::string& text);

 private:
  // The block means of one level so far (Welford's running mean and sum of squared deviations),
  // and the first of a pair of block means waiting for its partner.
  struct Level {
    long long count = 0;
    double mean = 0, M2 = 0;
    bool holding = false;
    double held = 0;
  };
  static constexpr int kLevels = 63;
  std::array<Level, kLevels> levels_{};
};

// The blocking result of a whole series.
BlockingResult blockAverage(const std::vector<double>& series);

// The largest estimate s_k^2 of the variance of the mean over the blocking levels of series with
// at least minBlocks (2 or more) blocks; 0 when no level has that many. Where the plateau's first
// level would take too short blocks for a series only some tens of correlation times long, this
// judges the series by the noise of its slowest fluctuations, and is never a chance low of a
// level with a few blocks.
double largestBlockingVariance(std::vector<double> series, long long minBlocks);
