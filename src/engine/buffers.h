// The buffers of the pair engine: doubles aligned for the vector kernels, and copies of the
// positions in structure-of-arrays form.
#pragma once

#include "kernels.h"

namespace orvantis::engine {

// Doubles aligned to 64 bytes, zero when first allocated; large ones are backed by huge pages
// where the system has them, which spares page faults and TLB misses in every pass over the
// tiles' outputs.
class Doubles {
 public:
  Doubles() = default;
  Doubles(const Doubles&) = delete;
  Doubles& operator=(const Doubles&) = delete;
  ~Doubles();
  double* get() const { return data_; }
  // After: get() holds at least count doubles. When it held fewer, they are new and all zero;
  // otherwise they are unchanged. Throws std::bad_alloc when they do not fit in memory.
  void reserve(long count);

 private:
  double* data_ = nullptr;
  long capacity_ = 0;
};

// Positions of N particles in structure-of-arrays form, zero past N, and the box edge L.
struct PositionCopy {
  Doubles x, y, z;
  int n = 0;
  double edge = 0.0;
  // After: x, y, z hold rows 0 .. N-1 of r, and kLanePad zeros past them; n = N (0 for N < 0);
  // edge = L.
  void copyState();
  // True when rows 0 .. N-1 of r hold exactly these positions, in a box of edge L.
  bool matchesState() const;
  Positions view() const { return {x.get(), y.get(), z.get(), n, edge}; }
};

}  // namespace orvantis::engine
