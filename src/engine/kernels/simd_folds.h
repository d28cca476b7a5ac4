// The folds of a vector tile over a lane type S: the running sums of the accelerations of both
// blocks from the tile's force factors, each sum receiving its terms in the reference order
// (kernels.h), with the separations of the box (Image). Included by simd_kernels.h only.
#pragma once

#include "simd_lanes.h"

namespace simd {

// Three vectors of W lanes: the x, y and z of W particles' positions or running sums.
template <class S>
struct Lanes3 {
  typename S::V x, y, z;
};

template <class S>
SIMD_INLINE Lanes3<S> positionsAt(const Positions& pos, int at) {
  return {S::loadu(pos.x + at), S::loadu(pos.y + at), S::loadu(pos.z + at)};
}

// The running sums of the particles at .. at + count - 1 (count <= W).
template <class S>
SIMD_INLINE Lanes3<S> loadSums(const TileJob& job, int at, int count) {
  return {loadLanes<S>(job.ax + at, count), loadLanes<S>(job.ay + at, count),
          loadLanes<S>(job.az + at, count)};
}

template <class S>
SIMD_INLINE void storeSums(const TileJob& job, int at, int count, const Lanes3<S>& a) {
  storeLanes<S>(job.ax + at, a.x, count);
  storeLanes<S>(job.ay + at, a.y, count);
  storeLanes<S>(job.az + at, a.z, count);
}

// a + d(r, r[other]) f, component by component, with d the separation of the box: the term of
// the pair of each lane's particle, at r, with particle `other`.
template <class S, Boundary box>
SIMD_INLINE Lanes3<S> addTerm(const Lanes3<S>& a, const Lanes3<S>& r, const Positions& pos,
                              const Image<S, box>& image, int other, typename S::V f) {
  return {S::add(a.x, S::mul(image.of(S::sub(r.x, S::set1(pos.x[other]))), f)),
          S::add(a.y, S::mul(image.of(S::sub(r.y, S::set1(pos.y[other]))), f)),
          S::add(a.z, S::mul(image.of(S::sub(r.z, S::set1(pos.z[other]))), f))};
}

// The sums of block P (lanes over p) over the q of an off-diagonal tile, in ascending q.
// F[i][j] = f(p0 + i, q0 + j); rows from pCount on hold zeros.
template <class S, Boundary box>
inline void addToRowSums(const TileJob& job, int p0, int pCount, int q0, int qCount,
                         const double (&F)[kTile][kTile]) {
  using V = typename S::V;
  constexpr int W = S::W;
  const Image<S, box> image(job.pos);
  for (int ib = 0; ib < pCount; ib += W) {
    const int lanes = pCount - ib < W ? pCount - ib : W, p = p0 + ib;
    const Lanes3<S> r = positionsAt<S>(job.pos, p);
    Lanes3<S> a = loadSums<S>(job, p, lanes);
    for (int jb = 0; jb < qCount; jb += W) {
      V f[W];
      for (int k = 0; k < W; k++) f[k] = S::load(&F[ib + k][jb]);
      S::transpose(f);  // lane l of f[k] is now f(p + l, q0 + jb + k)
      const int count = qCount - jb < W ? qCount - jb : W;
      for (int k = 0; k < count; k++) a = addTerm<S>(a, r, job.pos, image, q0 + jb + k, f[k]);
    }
    storeSums<S>(job, p, lanes, a);
  }
}

// The sums of block Q (lanes over q) over the p of an off-diagonal tile, in ascending p:
// d(r[q], r[p]) f is exactly -(d(r[p], r[q]) f), the term the reference loop subtracts.
template <class S, Boundary box>
inline void addToColumnSums(const TileJob& job, int p0, int pCount, int q0, int qCount,
                            const double (&F)[kTile][kTile]) {
  constexpr int W = S::W;
  const Image<S, box> image(job.pos);
  for (int jb = 0; jb < qCount; jb += W) {
    const int lanes = qCount - jb < W ? qCount - jb : W, q = q0 + jb;
    const Lanes3<S> r = positionsAt<S>(job.pos, q);
    Lanes3<S> a = loadSums<S>(job, q, lanes);
    for (int i = 0; i < pCount; i++)
      a = addTerm<S>(a, r, job.pos, image, p0 + i, S::load(&F[i][jb]));
    storeSums<S>(job, q, lanes, a);
  }
}

// The sums of block P over a diagonal tile whose F is symmetric: for each p the partners
// ascending, p itself left out.
template <class S, Boundary box>
inline void addToDiagonalSums(const TileJob& job, int p0, int pCount,
                              const double (&F)[kTile][kTile]) {
  using V = typename S::V;
  constexpr int W = S::W;
  const Image<S, box> image(job.pos);
  for (int ib = 0; ib < pCount; ib += W) {
    const int lanes = pCount - ib < W ? pCount - ib : W, p = p0 + ib;
    const Lanes3<S> r = positionsAt<S>(job.pos, p);
    const V index = S::add(S::set1(ib), S::iota());
    Lanes3<S> a = loadSums<S>(job, p, lanes);
    for (int j = 0; j < pCount; j++) {
      const typename S::M other = S::ne(index, S::set1(j));
      const Lanes3<S> b = addTerm<S>(a, r, job.pos, image, p0 + j, S::load(&F[j][ib]));
      a = {S::select(other, b.x, a.x), S::select(other, b.y, a.y), S::select(other, b.z, a.z)};
    }
    storeSums<S>(job, p, lanes, a);
  }
}

}  // namespace simd
