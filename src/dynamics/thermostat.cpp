// The stochastic velocity rescaling thermostat: one common factor for all velocities per step.
#include "thermostat.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "dynamics.h"
#include "particles.h"

VelocityRescaling::VelocityRescaling(double T, double tau, double dt, std::uint64_t seed)
    : T_(T), c_(std::exp(-dt / tau)), rng_(seed) {}

// With Kbar = Nf kB T / 2 and ratio = Kbar / (Nf K), Bussi et al. give
//   alpha^2 = c + (1 - c) (S + R1^2) ratio + 2 R1 sqrt(c (1 - c) ratio),
// with R1 standard normal, S the sum of Nf - 1 squared standard normals (a chi-square variate,
// 2 Gamma((Nf - 1) / 2)), and alpha of the sign of R1 + sqrt(c / ((1 - c) ratio)). Written as
// alpha^2 = A^2 + (1 - c) ratio S with A = sqrt(c) + R1 sqrt((1 - c) ratio), and alpha of the
// sign of A: the same factor and sign, and alpha^2 cannot come out negative by rounding.
void VelocityRescaling::rescaleVelocities() {
  double K = Kinetic();
  if (N <= 0 || K == 0) return;
  const double Nf = 3.0 * N;
  double Kbar = 0.5 * Nf * kB * T_;
  double ratio = Kbar / (Nf * K);
  double R1 = normal_(rng_);
  double S = 2 * gamma_(rng_, std::gamma_distribution<double>::param_type((Nf - 1) / 2, 1.0));
  double A = std::sqrt(c_) + R1 * std::sqrt((1 - c_) * ratio);
  double alpha2 = A * A + (1 - c_) * ratio * S;
  double alpha = std::copysign(std::sqrt(alpha2), A);
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) v[i][k] *= alpha;
  energyAdded_ += (alpha2 - 1) * K;
}

// The standard library writes an engine and a distribution as text that reads back to an equal
// one; the doubles it writes in full precision. energyAdded follows as the 16 hexadecimal digits
// of its bits.
std::string VelocityRescaling::state() const {
  std::uint64_t bits;
  std::memcpy(&bits, &energyAdded_, sizeof bits);
  std::ostringstream out;
  char energy[20];
  snprintf(energy, sizeof energy, "%016" PRIx64, bits);
  out << rng_ << ' ' << normal_ << ' ' << gamma_ << ' ' << energy;
  return out.str();
}

namespace {

// The parts of a thermostat's state as state() writes them.
struct ThermostatState {
  std::mt19937_64 rng;
  std::normal_distribution<double> normal;
  std::gamma_distribution<double> gamma;
  double energyAdded = 0;
};

// Reads text into out; false when it is no state that state() writes.
bool readState(const std::string& text, ThermostatState& out) {
  std::istringstream in(text);
  std::string energy;
  in >> out.rng >> out.normal >> out.gamma >> energy;
  if (!in || energy.size() != 16 || !(in >> std::ws).eof()) return false;
  char* end = nullptr;
  std::uint64_t bits = strtoull(energy.c_str(), &end, 16);
  if (*end != '\0') return false;
  std::memcpy(&out.energyAdded, &bits, sizeof bits);
  return true;
}

}  // namespace

bool VelocityRescaling::restoreState(const std::string& text) {
  ThermostatState read;
  if (!readState(text, read)) return false;
  rng_ = read.rng;
  normal_ = read.normal;
  gamma_ = read.gamma;
  energyAdded_ = read.energyAdded;
  return true;
}

bool VelocityRescaling::isState(const std::string& text) {
  ThermostatState read;
  return readState(text, read);
}
