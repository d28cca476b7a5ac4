// The wavefront of one pass over the pairs: the layout of the tiles, the queue of tiles ready to
// fold, and the loop each thread of a pass runs.
#include "wavefront.h"

#include <algorithm>
#include <thread>

namespace orvantis::engine {

void Wavefront::prepare(int n, int threads) {
  const int wanted = (n + kTile - 1) / kTile;
  if (wanted != blocks_ || !tileP_) layOut(wanted);
  if (threads > 1) outputs_.reserve(static_cast<long>(tiles_) * kOutputDoubles);
}

void Wavefront::begin() {
  pass_++;
  nextEvaluation_.store(0, std::memory_order_relaxed);
  head_.store(0, std::memory_order_relaxed);
  tail_.store(0, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
}

// Lays out the tiles of count blocks in the order of evaluation, their counts started again.
void Wavefront::layOut(int count) {
  blocks_ = count;
  tiles_ = blocks_ * (blocks_ + 1) / 2;
  const int cells = std::max(blocks_ * blocks_, 1);
  tileP_.reset(new int[cells]);
  tileQ_.reset(new int[cells]);
  indexOf_.reset(new int[cells]);
  steps_.reset(new int[cells]);
  done_.reset(new std::atomic<long>[cells]);
  queue_.reset(new std::atomic<int>[cells]);
  int k = 0;
  for (int d = 0; d <= 2 * (blocks_ - 1); d++)
    for (int P = std::max(0, d - (blocks_ - 1)); P <= d / 2; P++) {
      tileP_[k] = P;
      tileQ_[k] = d - P;
      indexOf_[P * blocks_ + d - P] = k++;
    }
  for (k = 0; k < tiles_; k++) {
    steps_[k] = 1 + (tileQ_[k] > tileP_[k]) + (tileP_[k] > 0);
    done_[k].store(0, std::memory_order_relaxed);
    queue_[k].store(0, std::memory_order_relaxed);
  }
  pass_ = 0;
}

TileOutput& Wavefront::outputOf(int k) {
  return *reinterpret_cast<TileOutput*>(outputs_.get() + k * kOutputDoubles);
}

void Wavefront::push(int k) {
  int at = tail_.fetch_add(1, std::memory_order_relaxed);
  queue_[at].store(k + 1, std::memory_order_release);
}

// A tile ready to fold, or -1 when none is ready just now.
int Wavefront::pop() {
  int at = head_.load(std::memory_order_relaxed);
  while (at < tail_.load(std::memory_order_relaxed)) {
    int k = queue_[at].load(std::memory_order_acquire);
    if (k == 0) return -1;  // its pusher has not yet published it, or it was just taken
    if (head_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
      queue_[at].store(0, std::memory_order_relaxed);
      return k - 1;
    }
  }
  return -1;
}

// One of the steps that tile (P, Q) waits for is done; returns its index if that was the last.
int Wavefront::release(int P, int Q) {
  if (P >= blocks_ || Q >= blocks_ || P > Q) return -1;
  const int k = indexOf_[P * blocks_ + Q];
  return arrive(k) ? k : -1;
}

// One step that tile k waits for is done; true if that was the last of this pass.
bool Wavefront::arrive(int k) {
  return done_[k].fetch_add(1, std::memory_order_acq_rel) + 1 == pass_ * steps_[k];
}

bool Wavefront::complete() const { return finished_.load(std::memory_order_acquire) == tiles_; }

// Folds tile k from its evaluation's output, then the tiles this makes ready: the one to the
// right first (block P's sums are in this thread's cache), leaving the other to the others.
void Wavefront::foldFrom(int k, const TileOutput* out) {
  while (k >= 0) {
    const int P = tileP_[k], Q = tileQ_[k];
    kernels.fold(job, P, Q, *out);
    int right = release(P, Q + 1), below = release(P + 1, Q);
    finished_.fetch_add(1, std::memory_order_release);
    if (right >= 0 && below >= 0) push(below);
    k = right >= 0 ? right : below;
    if (k >= 0) out = &outputOf(k);
  }
}

// Evaluates tile k. When its predecessors are folded already, nobody else can fold it: this
// thread folds it at once from its own output, which stays in its cache. Otherwise the output
// goes to the tile's place, for whichever thread completes its predecessors.
void Wavefront::evaluate(int k, TileOutput& own) {
  const bool foldsAtOnce = done_[k].load(std::memory_order_acquire) + 1 == pass_ * steps_[k];
  TileOutput& out = foldsAtOnce ? own : outputOf(k);
  kernels.evaluate(job, tileP_[k], tileQ_[k], out);
  if (arrive(k)) foldFrom(k, &out);
}

void Wavefront::run() {
  TileOutput own;
  for (int idle = 0;;) {
    int k = pop();
    if (k >= 0) {
      foldFrom(k, &outputOf(k));
      idle = 0;
      continue;
    }
    k = nextEvaluation_.load(std::memory_order_relaxed) < tiles_
            ? nextEvaluation_.fetch_add(1, std::memory_order_relaxed)
            : tiles_;
    if (k < tiles_) {
      evaluate(k, own);
      idle = 0;
      continue;
    }
    if (complete()) return;
    if (++idle < 256) {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace orvantis::engine
