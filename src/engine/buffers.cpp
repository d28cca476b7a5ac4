// The buffers of the pair engine: aligned, huge-page backed doubles and copies of the positions.
#include "buffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "particles.h"

namespace orvantis::engine {

Doubles::~Doubles() { std::free(data_); }

void Doubles::reserve(long count) {
  if (count <= capacity_) return;
  // The old contents are dropped, not copied, so pointers taken from get() before a growing call
  // dangle afterwards.
  std::free(data_);
  const std::size_t huge = std::size_t{2} << 20;
  std::size_t bytes = sizeof(double) * static_cast<std::size_t>(count);
  std::size_t alignment = bytes >= huge ? huge : 64;
  // aligned_alloc wants a size that is a multiple of the alignment: 100 doubles are 800 bytes,
  // rounded up to 832.
  bytes = (bytes + alignment - 1) / alignment * alignment;
  data_ = static_cast<double*>(std::aligned_alloc(alignment, bytes));
  if (data_ == nullptr) {
    // Without this the old capacity would let a later reserve return early with a null buffer.
    capacity_ = 0;
    throw std::bad_alloc();
  }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advised before the memset, whose writes are the first to touch the pages.
  if (alignment == huge) madvise(data_, bytes, MADV_HUGEPAGE);
#endif
  std::memset(data_, 0, bytes);
  capacity_ = count;
}

void PositionCopy::copyState() {
  for (Doubles* c : {&x, &y, &z}) {
    c->reserve(N + kLanePad);
    // Refilled on each copy, since a smaller N leaves old coordinates in the reused buffer.
    std::fill(c->get() + std::max(N, 0), c->get() + std::max(N, 0) + kLanePad, 0.0);
  }
  n = std::max(N, 0);
  edge = L;
  for (int i = 0; i < n; i++) {
    x.get()[i] = r[i][0];
    y.get()[i] = r[i][1];
    z.get()[i] = r[i][2];
  }
}

bool PositionCopy::matchesState() const {
  // Bits are compared, not values: 0.0 and -0.0 differ, and a NaN matches itself.
  if (n != std::max(N, 0) || std::memcmp(&edge, &L, sizeof edge) != 0) return false;
  for (int i = 0; i < n; i++)
    if (std::memcmp(&r[i][0], &x.get()[i], sizeof(double)) != 0 ||
        std::memcmp(&r[i][1], &y.get()[i], sizeof(double)) != 0 ||
        std::memcmp(&r[i][2], &z.get()[i], sizeof(double)) != 0)
      return false;
  return true;
}

}  // namespace orvantis::engine
