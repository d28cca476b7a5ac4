// The left-to-right sum of many doubles, bit for bit, from stretches of terms pre-summed in any
// order: the potential energy is the ordered sum of the pair energies, row by row. Part of the
// pair engine.
#pragma once

#include <climits>
#include <functional>

namespace orvantis::engine {

// 0.0 + terms[0] + terms[1] + ... + terms[count - 1], added strictly from left to right in double.
double orderedSumReference(const double* terms, long count);

// The binade e of a running sum s, 2^e <= |s| < 2^(e+1), for s normal and e within the range
// whose last places and their inverses are normal doubles; kNoBinade for any other s.
constexpr int kNoBinade = INT_MIN;
int binadeOf(double s);
// 2^(52 - e): a term times this is the term in last places of binade e (a binade that binadeOf
// gives, or one beside it).
double unitScale(int e);

// The units of a stretch of terms for a binade e: over its terms x, with y = x unitScale(e) and
// k = (y + kRoundingShift) - kRoundingShift (y rounded to an integer), the sum of the k, the sum
// of the |k| and the largest |y - k|. They may be counted in any order and in any pieces, and
// the pieces added up (the largest taken) in any order: every form of the count that does these
// operations on each term gives what the join needs. The largest may also be taken over upper
// bounds of the |y - k|.
constexpr double kRoundingShift = 0x1.8p52;  // 1.5 * 2^52
struct StretchUnits {
  double sum = 0.0, size = 0.0, widest = 0.0;
};
// Counts one term x, with scale = unitScale(e).
inline void countUnit(double x, double scale, StretchUnits& units) {
  const double y = x * scale, k = (y + kRoundingShift) - kRoundingShift;
  units.sum += k;
  units.size += k < 0 ? -k : k;
  const double off = y - k < 0 ? k - y : y - k;
  units.widest = off > units.widest ? off : units.widest;
}

// A row that leaves its binade is joined in pieces of this many terms, from its first.
constexpr long kJoinPiece = 64;

// Rows made beforehand and their pieces counted, each row's for one binade: row i with
// slot[i] >= 0 has its terms from terms + slot[i] * length on, and its pieces' units from
// units + slot[i] * perRow on, counted for binade[slot[i]] (kNoBinade: not counted).
struct RowPieces {
  const int* slot;
  const int* binade;
  const StretchUnits* units;
  long perRow;  // pieces of a row: length / kJoinPiece, rounded up
  const double* terms;
};
// The units of each piece of kJoinPiece terms of the length terms, the last piece the rest, for
// binade e (into pieces, length / kJoinPiece rounded up), as the join counts them.
void countPieces(const double* terms, long length, int e, StretchUnits* pieces);

// A table of rows of terms, each counted beforehand for a guessed binade of the running sum at
// the row's start; the pieces of some rows, when given, counted too.
struct RowStretches {
  int count;            // rows
  long length;          // terms per row
  const int* binade;    // per row: the binade its units were counted for, or kNoBinade
  const double* sum;    // per row: its units
  const double* size;
  const double* widest;
  const RowPieces* pieces = nullptr;
};

// 0.0 + the terms of row 0 + those of row 1 + ..., each row's in order, bit for bit as
// orderedSumReference over the rows laid end to end (NaN payload and sign, infinities and
// signed zero included). unitsOf(i, e, units) counts the units of row i for binade e; it is
// called for the rows whose guess is wrong. termsOf(i, buffer) writes the length terms of row i
// into buffer; it is called for the rows whose running sum leaves its binade or meets a tie,
// unless the rows' pieces hold them.
// startBinade[i] receives the binade of the running sum at the start of row i, the guess for
// the next time; serialTerms, when given, how many terms were added one by one.
using RowUnitsOf = std::function<void(int row, int binade, StretchUnits& units)>;
using RowTermsOf = std::function<void(int row, double* terms)>;
double joinRows(const RowStretches& rows, const RowUnitsOf& unitsOf, const RowTermsOf& termsOf,
                double* buffer, int* startBinade, long* serialTerms = nullptr);

}  // namespace orvantis::engine
