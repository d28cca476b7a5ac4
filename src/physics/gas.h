// The gas table: for each noble gas the factors that turn its natural units into SI units, the
// particle count of every run, and the time step and step count a run of the gas takes.
#pragma once

// Conversion factors from the natural units of one gas to SI units.
struct Gas {
  const char* symbol;
  double timefac;   // s in one natural unit of time
  double PressFac;  // Pa in one natural unit of pressure
  double TempFac;   // K in one natural unit of temperature
  double VolFac;    // m^3 in one natural unit of volume
};

constexpr int kGasCount = 5;
extern const Gas kGases[kGasCount];  // He, Ne, Ar, Kr, Xe

// The gas table row for a symbol; any word that is not one of the five symbols selects argon.
const Gas& gasFor(const char* symbol);

// The Lennard-Jones parameters and the atom mass that the factors of a gas stand for.
struct GasParameters {
  double sigma;    // m: cbrt(VolFac)
  double epsilon;  // J: kBSI TempFac
  double mass;     // kg: epsilon timefac^2 / sigma^2
};
GasParameters gasParameters(const Gas& gas);

// Atoms in every run.
constexpr int kParticles = 2160;

// The volume of the box that holds kParticles atoms of the gas at rho mol/m^3, in natural units.
double boxVolume(const Gas& gas, double rho);

// The time step of a run of the gas with this symbol (already "Ar" for any other word), in
// seconds: 2 fs for helium, 5 fs for every other gas.
double timeStepSeconds(const char* symbol);

// The time steps of a run of the gas when no other number is asked for: 50000 for helium, 200
// for every other gas.
int defaultSteps(const char* symbol);

// The total time of a run of the gas over timeSteps steps, in seconds, as its averages file
// gives it: one time step for each of its timeSteps + 1 samples, the start and every step.
double totalTimeSeconds(const Gas& gas, int timeSteps);
