// The wavefront of one pass over the pairs: which tile a free thread evaluates or folds next, so
// that every pair is evaluated once and every sum receives its terms in the reference order.
#pragma once

#include <atomic>
#include <memory>

#include "buffers.h"
#include "kernels.h"

namespace orvantis::engine {

// Tiles are evaluated in any order by whichever thread is free, in order of their anti-diagonal
// P + Q so that the evaluations stay just ahead of the folds. The fold of tile (P, Q) becomes
// ready once its evaluation and the folds of the tile to its left and of the tile above it are
// done (kernels.h says why); only the folds, a small part of the work, wait for one another, and
// a thread that the system preempts holds up one tile.
class Wavefront {
 public:
  // The pass's kernels and job, set while no thread is inside a pass.
  TileKernels kernels{};
  TileJob job{};

  // Sizes the wavefront for n particles; room for the output of every tile, which only a pass on
  // more than one thread uses. The tiles are laid out again only when their number changes.
  void prepare(int n, int threads);
  // Opens the next pass, which must then run to its end; no thread is inside the wavefront.
  void begin();
  // Takes part in the open pass: folds ready tiles and evaluates the others until every tile is
  // done. Any number of threads may run it at once.
  void run();

 private:
  void layOut(int count);
  TileOutput& outputOf(int k);
  void push(int k);
  int pop();
  int release(int P, int Q);
  bool arrive(int k);
  bool complete() const;
  void foldFrom(int k, const TileOutput* out);
  void evaluate(int k, TileOutput& own);

  static constexpr long kOutputDoubles = sizeof(TileOutput) / sizeof(double);
  int blocks_ = 0, tiles_ = 0;
  std::unique_ptr<int[]> tileP_, tileQ_;  // the tiles in the order of evaluation
  std::unique_ptr<int[]> indexOf_;        // that order's index of tile P blocks + Q
  // Per tile: the steps it waits for in each pass (its evaluation, and the folds to its left and
  // above it), and those done over all passes since the tiles were laid out. The counts only
  // grow, so that a pass starts without touching them: tile k is ready to fold in pass `pass`
  // once done[k] reaches pass * steps[k].
  std::unique_ptr<int[]> steps_;
  std::unique_ptr<std::atomic<long>[]> done_;
  long pass_ = 0;
  // Tiles ready to fold, in turn, as index + 1; 0 in a slot not yet published. A slot is used once
  // a pass and cleared by the thread that takes its tile, so that the queue is empty again at the
  // end of every pass.
  std::unique_ptr<std::atomic<int>[]> queue_;
  Doubles outputs_;  // per tile, what the evaluation hands to a fold that waits for others
  std::atomic<int> nextEvaluation_{0}, head_{0}, tail_{0}, finished_{0};
};

}  // namespace orvantis::engine
