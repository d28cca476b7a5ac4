// Checks of one fast form of the pair loops against the reference loops on a tiny configuration
// built from the tables of rare-path arguments (rare_path_tables.h): the engine's accelerations
// and ordered-sum potential, the tile's force factors and row energies, and the units of a
// row's energies, each bit for bit. Shared by the tests with the C library's pow and those with
// a stand-in pow.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_forms.h"
#include "kernels.h"
#include "lennard_jones.h"
#include "ordered_sum.h"
#include "pair_engine.h"
#include "particles.h"
#include "rare_path_tables.h"

using orvantis::engine::countUnit;
using orvantis::engine::cpuSupports;
using orvantis::engine::exactEnergy;
using orvantis::engine::Kernels;
using orvantis::engine::kLanePad;
using orvantis::engine::kPortableTile;
using orvantis::engine::orderedSumReference;
using orvantis::engine::Positions;
using orvantis::engine::selectKernels;
using orvantis::engine::squaredDistance;
using orvantis::engine::StretchUnits;
using orvantis::engine::TileJob;
using orvantis::engine::TileKernels;
using orvantis::engine::TileOutput;
using orvantis::engine::unitScale;
#ifdef ORVANTIS_X86_VECTOR_UNITS
using orvantis::engine::kAvx2Kernels;
using orvantis::engine::kAvx512Kernels;
#endif

namespace rare {

using forms::formName;
using forms::hex;
using forms::sameBits;

inline const Kernels kFastForms[] = {Kernels::Portable, Kernels::Avx2, Kernels::Avx512};

inline std::string formParamName(const ::testing::TestParamInfo<Kernels>& info) {
  return formName(info.param);
}

class FormTest : public ::testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override {
    if (!cpuSupports(GetParam()))
      GTEST_SKIP() << "this CPU lacks the instruction set of " << formName(GetParam());
  }
  Kernels form() const { return GetParam(); }
};

inline const TileKernels& tileOf(Kernels form) {
#ifdef ORVANTIS_X86_VECTOR_UNITS
  if (form == Kernels::Avx2) return kAvx2Kernels.tile;
  if (form == Kernels::Avx512) return kAvx512Kernels.tile;
#endif
  return kPortableTile;
}

// Particle 0 at the origin and one particle at each offset; the k-th offset's components get
// the signs of bit pattern k (squared distances from particle 0 stay those of the offsets), so
// that the particles around particle 0 keep apart.
inline void placeAround(const PairOffset* offsets, int count) {
  N = count + 1;
  L = 10;
  for (int k = 0; k < 3; k++) r[0][k] = 0.0;
  for (int i = 0; i < count; i++) {
    const PairOffset& o = offsets[i];
    r[i + 1][0] = i & 1 ? -o.dx : o.dx;
    r[i + 1][1] = i & 2 ? -o.dy : o.dy;
    r[i + 1][2] = i & 4 ? -o.dz : o.dz;
  }
}

inline void placePair(const PairOffset& offset) { placeAround(&offset, 1); }

// The positions of the particle state as a tile job reads them.
struct PositionArrays {
  std::vector<double> x, y, z;
  PositionArrays() : x(N + kLanePad), y(N + kLanePad), z(N + kLanePad) {
    for (int i = 0; i < N; i++) {
      x[i] = r[i][0];
      y[i] = r[i][1];
      z[i] = r[i][2];
    }
  }
  Positions view() const { return {x.data(), y.data(), z.data(), N}; }
};

// The engine in this form gives the reference accelerations and potential of the particle state.
inline void expectEngineMatchesReference(Kernels form) {
  referenceComputeAccelerations();
  const std::vector<double> expected(&a[0][0], &a[N][0]);
  const double expectedPot = referencePotential();
  selectKernels(form);
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) a[i][k] = -1.0;
  computeAccelerations();
  int reported = 0;
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++)
      if (!sameBits(a[i][k], expected[3 * i + k]) && reported++ < 4)
        ADD_FAILURE() << "a[" << i << "][" << k << "] is " << hex(a[i][k]) << ", the reference "
                      << hex(expected[3 * i + k]);
  const double Pot = Potential();
  EXPECT_TRUE(sameBits(Pot, expectedPot)) << "potential " << hex(Pot) << ", the reference "
                                          << hex(expectedPot);
  selectKernels(Kernels::Reference);
}

// The tile of the particle state (N <= kTile) in this form: the force factor of each pair
// (0, j) and the pair energies of row 0 are those of the reference loops.
inline void expectRowZeroMatchesReference(Kernels form) {
  const PositionArrays at;
  const Positions pos = at.view();
  std::vector<double> ax(N + kLanePad), ay(N + kLanePad), az(N + kLanePad);
  const TileJob job{pos, ax.data(), ay.data(), az.data(), nullptr, nullptr, nullptr, nullptr};
  static TileOutput out;
  tileOf(form).evaluate(job, 0, 0, out);
  std::vector<double> energies(N + kLanePad);
  tileOf(form).rowEnergies(pos, 0, energies.data());
  for (int j = 1; j < N; j++) {
    const double x = squaredDistance(pos, 0, j);
    const double f = forceFactor(pow(x, -7.), pow(x, -4.)), e = exactEnergy(x);
    EXPECT_TRUE(sameBits(out.F[0][j], f))
        << "pair (0, " << j << "), x = " << hex(x) << ": factor " << hex(out.F[0][j])
        << ", the reference " << hex(f);
    EXPECT_TRUE(sameBits(energies[j], e))
        << "pair (0, " << j << "), x = " << hex(x) << ": energy " << hex(energies[j])
        << ", the reference " << hex(e);
  }
}

// Every check of a configuration in this form.
inline void expectConfigurationMatchesReference(Kernels form) {
  expectRowZeroMatchesReference(form);
  expectEngineMatchesReference(form);
}

// The units of the energies of row 0 of a pair for one binade, counted by the tile and by the
// row alone in this form, are those of the reference energy.
inline void expectPairUnitsMatchReference(Kernels form, int binade) {
  const PositionArrays at;
  const Positions pos = at.view();
  const double scale = unitScale(binade);
  StretchUnits expected;
  countUnit(exactEnergy(squaredDistance(pos, 0, 1)), scale, expected);
  const auto same = [&](const StretchUnits& got) {
    return sameBits(got.sum, expected.sum) && sameBits(got.size, expected.size) &&
           (got.widest < 0.5) == (expected.widest < 0.5) && got.widest >= expected.widest;
  };
  const auto text = [](const StretchUnits& u) {
    return "units " + hex(u.sum) + ", size " + hex(u.size) + ", widest " + hex(u.widest);
  };
  StretchUnits alone;
  tileOf(form).rowUnits(pos, 0, scale, alone);
  EXPECT_TRUE(same(alone)) << "the row alone: " << text(alone) << "; the reference "
                           << text(expected);
  std::vector<double> ax(N + kLanePad), ay(N + kLanePad), az(N + kLanePad);
  std::vector<double> scales(N + kLanePad, scale), sum(N + kLanePad), size(N + kLanePad),
      widest(N + kLanePad);
  const TileJob job{pos,           ax.data(),  ay.data(),   az.data(),
                    scales.data(), sum.data(), size.data(), widest.data()};
  static TileOutput out;
  tileOf(form).evaluate(job, 0, 0, out);
  tileOf(form).fold(job, 0, 0, out);
  const StretchUnits tile{sum[0], size[0], widest[0]};
  EXPECT_TRUE(same(tile)) << "the tile: " << text(tile) << "; the reference " << text(expected);
}

// Four particles whose potential sums the energy of an offset's pair (particles 2 and 3) into
// rows that start in the given binade: particles 0 and 1, 40 away, are a close pair whose two
// energies, about 1.5 2^binade together, come first in the ordered sum.
inline void placePairAfterASumOfBinade(const PairOffset& offset, int binade) {
  // The squared distance of a pair energy of 0.75 2^binade: 4 (w^2 - w) with w = x^-3.
  const double target = 0.75 * std::ldexp(1.0, binade) / 4;
  const double w = (1 + std::sqrt(1 + 4 * target)) / 2;
  N = 4;
  L = 50;
  r[0][0] = 0.0, r[0][1] = 0.0, r[0][2] = 40.0;
  r[1][0] = std::sqrt(std::cbrt(1 / w)), r[1][1] = 0.0, r[1][2] = 40.0;
  r[2][0] = r[2][1] = r[2][2] = 0.0;
  r[3][0] = offset.dx, r[3][1] = offset.dy, r[3][2] = offset.dz;
}

// The ordered sum of the pair energies of rows 0 .. rows - 1 of the particle state, as the
// reference potential adds them: the running sum at the start of row `rows`.
inline double sumOfFirstRows(int rows) {
  const PositionArrays at;
  std::vector<double> terms;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < N; j++)
      if (j != i) terms.push_back(exactEnergy(squaredDistance(at.view(), i, j)));
  return orderedSumReference(terms.data(), static_cast<long>(terms.size()));
}

}  // namespace rare

inline void PrintTo(Kernels k, std::ostream* os) { *os << rare::formName(k); }
