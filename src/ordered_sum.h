// The left-to-right sum of many doubles, bit for bit, in parallel: the potential energy is the
// ordered sum of the pair-energy table. Part of the particle dynamics.
#pragma once

#include <functional>

// Runs task(0), ..., task(count - 1), in any order and on any threads; returns when all are done.
using ParallelFor = std::function<void(int count, const std::function<void(int)>& task)>;

// 0.0 + terms[0] + terms[1] + ... + terms[count - 1], added strictly from left to right in double.
double orderedSumReference(const double* terms, long count);

// The same value bit for bit (NaN payload and sign, infinities and signed zero included), computed
// in parallel stretches. Calls parallelFor at most twice, from the calling thread; may be called
// from several threads at once. A task may wait up to 50 microseconds for the one before it, so
// tasks are best started in ascending order (on one thread: in that order).
double orderedSum(const double* terms, long count, const ParallelFor& parallelFor);

// As orderedSum; also stores in *serialTerms how many terms were added one by one, in the
// pieces of stretches whose running sum starts at zero, changes its binade or meets a tie.
double orderedSum(const double* terms, long count, const ParallelFor& parallelFor,
                  long* serialTerms);

// Terms per stretch: terms[k * kSumStretch] up to the next multiple are pre-summed together.
constexpr long kSumStretch = 1024;
