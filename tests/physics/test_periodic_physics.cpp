// The periodic box against the physics of the Lennard-Jones fluid: the compressibility factor of
// the dilute gas against its virial series, and a dense state point and the tail-corrected
// energy against a Metropolis Monte Carlo of its own. Long: about a minute per case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "blocking.h"
#include "box.h"
#include "dynamics.h"
#include "initial.h"
#include "pair_engine.h"
#include "particles.h"
#include "periodic.h"
#include "thermostat.h"
#include "virial.h"

namespace {

const double pi = 3.14159265358979323846;
const double kT = 2;  // every state point here: kT / epsilon = 2

struct Measured {
  double mean, error;
  bool sound;  // the blocking found its plateau with enough blocks
};

Measured measured(const BlockAverage& series) {
  BlockingResult result = series.result();
  return {result.mean, result.standardError, !result.tooShort};
}

void print(const char* what, Measured x) {
  std::printf("  %-40s %9.5f +- %.5f%s\n", what, x.mean, x.error, x.sound ? "" : " (unsound)");
}

// --- Molecular dynamics in the periodic box ------------------------------------------------------

// The periodic step with the stochastic velocity rescaling thermostat at kT = 2 (coupling time
// 0.1), canonical: N atoms at the density rho, started from the lattice, equilibrated, then
// measured every step. The compressibility factor of a step is that of its virial pressure with
// the kinetic part rho kT_step replaced by its canonical mean rho kT, which leaves the mean as it
// is and takes the fluctuation of the kinetic energy out of the error:
// Z = P / (rho kT) - (T_step - T) / T.
struct MdResult {
  Measured Z, energyPerAtom, temperature;
};

// energyEvery: steps between two measurements of the energy, 0 for none.
MdResult runPeriodicMd(int atoms, double rho, double dt, int equilibration, int steps,
                       int energyEvery) {
  boundary = Boundary::Periodic;
  N = atoms;
  L = std::cbrt(N / rho);
  Tinit = kT;
  initialize();
  referencePeriodicAccelerations();
  VelocityRescaling thermostat(kT, 0.1, dt, 12345);
  for (int step = 0; step < equilibration; step++) {
    VelocityVerlet(dt, step + 1, nullptr);
    thermostat.rescaleVelocities();
  }
  BlockAverage Z, energy, temperature;
  for (int step = 0; step < steps; step++) {
    double P = VelocityVerlet(dt, step + 1, nullptr);
    double T = m * MeanSquaredVelocity() / (3 * kB);
    Z.push(P / (rho * kT) - (T - kT) / kT);
    temperature.push(T);
    if (energyEvery > 0 && step % energyEvery == 0) energy.push(potentialEnergy(Potential()) / N);
    thermostat.rescaleVelocities();
  }
  return {measured(Z), measured(energy), measured(temperature)};
}

// --- The dilute gas against its virial series ----------------------------------------------------

class DiluteGas : public testing::TestWithParam<double> {};

// 256 atoms (at rho = 0.05, L = 17.2 and rc = 8.6), dt = 0.005, 2000 steps of equilibration and
// 20000 measured: Z within three of its standard errors of 1 + B2 rho + B3 rho^2, with an error
// small enough to see the second virial coefficient.
TEST_P(DiluteGas, CompressibilityFactorMeetsTheVirialSeries) {
  const double rho = GetParam();
  MdResult md = runPeriodicMd(256, rho, 0.005, 2000, 20000, 0);
  double B2 = reducedSecondVirial(kT) * (2 * pi / 3);
  double B3 = reducedThirdVirial(kT) * std::pow(2 * pi / 3, 2);
  double series = 1 + B2 * rho + B3 * rho * rho;
  std::printf("  rho %.3f: 1 + B2 rho + B3 rho^2 = %.5f\n", rho, series);
  print("Z, periodic MD", md.Z);
  print("kT, periodic MD", md.temperature);
  EXPECT_TRUE(md.Z.sound);
  EXPECT_NEAR(md.Z.mean, series, 3 * md.Z.error);
  EXPECT_LT(md.Z.error, std::fabs(B2 * rho) / 8);
  EXPECT_NEAR(md.temperature.mean, kT, 3 * md.temperature.error);
}

INSTANTIATE_TEST_SUITE_P(Densities, DiluteGas, testing::Values(0.01, 0.02, 0.05));

// --- A Metropolis Monte Carlo of the same model --------------------------------------------------

// The canonical ensemble of the periodic box at kT = 2 by single-atom Metropolis moves, written
// apart from the program: its own coordinates, the nearest image by rounding, the same cut
// potential (r <= L / 2 counts, no shift) and the same long-range corrections.
class MonteCarlo {
 public:
  MonteCarlo(int atoms, double rho, std::uint64_t seed)
      : n_(atoms),
        L_(std::cbrt(atoms / rho)),
        inverseL_(1 / L_),
        rho_(rho),
        rcSqd_(L_ * L_ / 4),
        rng_(seed) {
    int side = static_cast<int>(std::ceil(std::cbrt(atoms)));
    for (int p = 0; p < atoms; p++) {
      int i = p / (side * side), j = (p / side) % side, k = p % side;
      x_.push_back(Point{{(i + 0.5) * L_ / side, (j + 0.5) * L_ / side, (k + 0.5) * L_ / side}});
    }
  }

  // One move tried for every atom in turn, displacements uniform in [-0.11, 0.11]^3.
  void sweep() {
    for (int i = 0; i < n_; i++) {
      Point trial = x_[i];
      for (double& c : trial.c) {
        c += 0.22 * (uniform_(rng_) - 0.5);
        c -= L_ * std::floor(c / L_);
      }
      double dE = energyChange(i, trial);
      tried_++;
      if (dE <= 0 || uniform_(rng_) < std::exp(-dE / kT)) {
        x_[i] = trial;
        accepted_++;
      }
    }
  }

  double acceptance() const { return double(accepted_) / tried_; }

  // The energy per atom of the cut potential, without the long-range correction, and the
  // compressibility factor P / (rho kT), P = rho kT + W / (3V) + P_tail, of the current state.
  struct State {
    double cutEnergyPerAtom, Z;
  };
  State measure() const {
    double U = 0, W = 0;
    for (int i = 0; i < n_; i++)
      for (int j = i + 1; j < n_; j++) {
        double rSqd = imageSquared(x_[i], x_[j]);
        if (rSqd > rcSqd_) continue;
        U += u(rSqd);
        W += rTimesForce(rSqd);
      }
    double V = L_ * L_ * L_;
    double P = rho_ * kT + W / (3 * V) + tailPressure(rho_, L_ / 2);
    return {U / n_, P / (rho_ * kT)};
  }

  double tailPerAtom() const { return tailEnergyPerAtom(rho_, L_ / 2); }

 private:
  struct Point {
    double c[3];
  };

  static double inverseSixth(double rSqd) {
    double s = 1 / rSqd;
    return s * s * s;
  }
  static double u(double rSqd) {
    double s6 = inverseSixth(rSqd);
    return 4 * (s6 * s6 - s6);
  }
  // r . f(r) = -r u'(r) = 48 r^-12 - 24 r^-6.
  static double rTimesForce(double rSqd) {
    double s6 = inverseSixth(rSqd);
    return 48 * s6 * s6 - 24 * s6;
  }

  // The squared distance of the nearest images, by rounding d / L to the nearest whole number.
  double imageSquared(const Point& p, const Point& q) const {
    double sum = 0;
    for (int k = 0; k < 3; k++) {
      double d = p.c[k] - q.c[k];
      double t = d * inverseL_;
      d -= L_ * static_cast<long long>(t < 0 ? t - 0.5 : t + 0.5);
      sum += d * d;
    }
    return sum;
  }

  // The change of the energy when atom i moves to the point p.
  double energyChange(int i, const Point& p) const {
    double sum = 0;
    for (int j = 0; j < n_; j++) {
      if (j == i) continue;
      double after = imageSquared(p, x_[j]), before = imageSquared(x_[i], x_[j]);
      if (after <= rcSqd_) sum += u(after);
      if (before <= rcSqd_) sum -= u(before);
    }
    return sum;
  }

  int n_;
  double L_, inverseL_, rho_, rcSqd_;
  std::vector<Point> x_;
  std::mt19937_64 rng_;
  std::uniform_real_distribution<double> uniform_{0.0, 1.0};
  long long tried_ = 0, accepted_ = 0;
};

struct McResult {
  Measured Z, energyPerAtom, cutEnergyPerAtom;
};

McResult runMonteCarlo(int atoms, double rho, int equilibration, int sweeps) {
  MonteCarlo mc(atoms, rho, 99);
  for (int s = 0; s < equilibration; s++) mc.sweep();
  BlockAverage Z, energy, cutEnergy;
  for (int s = 0; s < sweeps; s++) {
    mc.sweep();
    MonteCarlo::State state = mc.measure();
    Z.push(state.Z);
    cutEnergy.push(state.cutEnergyPerAtom);
    energy.push(state.cutEnergyPerAtom + mc.tailPerAtom());
  }
  EXPECT_GT(mc.acceptance(), 0.2);
  EXPECT_LT(mc.acceptance(), 0.7);
  return {measured(Z), measured(energy), measured(cutEnergy)};
}

// Two measurements of one quantity agree: both errors are sound and the means lie within three
// of their joint standard errors.
bool agree(Measured a, Measured b) {
  return a.sound && b.sound && std::fabs(a.mean - b.mean) < 3 * std::hypot(a.error, b.error);
}

// --- The dense fluid -----------------------------------------------------------------------------

// kT = 2, rho = 0.8: 256 atoms (L = 6.84, rc = 3.42), the periodic step at dt = 0.002 (2000
// steps of equilibration, 20000 measured) against the Monte Carlo of the same model (1000 sweeps
// of equilibration, 10000 measured). Z and the tail-corrected energy per atom agree within three
// of their joint standard errors.
TEST(DenseFluid, MolecularDynamicsMeetsMonteCarlo) {
  MdResult md = runPeriodicMd(256, 0.8, 0.002, 2000, 20000, 2);
  McResult mc = runMonteCarlo(256, 0.8, 1000, 10000);
  print("Z, periodic MD", md.Z);
  print("Z, Monte Carlo", mc.Z);
  print("U/N with tail, periodic MD", md.energyPerAtom);
  print("U/N with tail, Monte Carlo", mc.energyPerAtom);
  print("kT, periodic MD", md.temperature);
  EXPECT_TRUE(agree(md.Z, mc.Z));
  EXPECT_TRUE(agree(md.energyPerAtom, mc.energyPerAtom));
  EXPECT_NEAR(md.temperature.mean, kT, 3 * md.temperature.error);
}

// The long-range correction makes the energy that of the whole potential: the Monte Carlo of 256
// atoms (rc = 3.42) and of 500 atoms (rc = 4.27) at kT = 2, rho = 0.8 give energies per atom of
// the cut potential that differ by many of their errors, and with their corrections the same.
TEST(DenseFluid, TailCorrectedEnergyDoesNotDependOnTheCutOff) {
  McResult small = runMonteCarlo(256, 0.8, 1000, 10000);
  McResult large = runMonteCarlo(500, 0.8, 1000, 5000);
  print("U/N cut at 3.42, Monte Carlo of 256", small.cutEnergyPerAtom);
  print("U/N cut at 4.27, Monte Carlo of 500", large.cutEnergyPerAtom);
  print("U/N with tail, Monte Carlo of 256", small.energyPerAtom);
  print("U/N with tail, Monte Carlo of 500", large.energyPerAtom);
  print("Z, Monte Carlo of 256", small.Z);
  print("Z, Monte Carlo of 500", large.Z);
  double joint = std::hypot(small.cutEnergyPerAtom.error, large.cutEnergyPerAtom.error);
  EXPECT_GT(small.cutEnergyPerAtom.mean - large.cutEnergyPerAtom.mean, 10 * joint);
  EXPECT_TRUE(agree(small.energyPerAtom, large.energyPerAtom));
  EXPECT_TRUE(agree(small.Z, large.Z));
}

}  // namespace
