// Drift in a correlated series: the straight line fitted by least squares, and whether its rise
// over the series stands out of the noise.
//
// For values x_t, t = 0 .. n-1, the fitted slope is b = sum (t - tbar) (x_t - xbar) / Stt with
// Stt = sum (t - tbar)^2. For noise of variance var and statistical inefficiency g (blocking.h),
// short against n, its variance is g var / Stt: the slope is a weighted mean, and correlated
// values count as n / g independent ones. g var is taken from the blocking of the residuals about
// the line, so that a real drift does not pass for noise, at the level of the largest estimate
// with at least kDriftBlocks blocks. The rise b (n - 1) over the series is significant when it
// exceeds kDriftSignificance of its standard errors: for a stationary series some hundred
// correlation times long, about one test in a thousand (one in 16000 would be Gaussian noise's
// share, the rest the noise of the error itself). A series only some ten correlation times long
// cannot tell a drift from its slowest noise, and is then often called drifting.
#pragma once

#include <vector>

constexpr double kDriftSignificance = 4;

struct DriftResult {
  double rise;           // b (n - 1): the change of the fitted line over the series
  double riseError;      // its standard error; NaN with fewer than kMinDriftValues values
  bool drifts;           // |rise| > kDriftSignificance riseError
};

// Fewest values a drift is judged on: the blocking of the residuals needs some levels.
constexpr long long kMinDriftValues = 64;
constexpr long long kDriftBlocks = 8;

// The drift of series; never drifts with fewer than kMinDriftValues values, or without noise.
DriftResult driftOf(const std::vector<double>& series);
