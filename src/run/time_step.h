// Run driver: the time step that velocity Verlet holds for a gas at a temperature.
#pragma once

#include "gas.h"

namespace orvantis::run {

// How hard a time step of dt (natural time) is at the temperature kT (natural energy): dt
// measured against the time a collision takes, which shortens as the atoms, faster, come closer
// into the steep repulsion: at energy E they turn at r ~ (E / eps)^(-1/12) sigma with speed
// ~ sqrt(E / m), so a collision lasts ~ E^(-7/12); below kT = eps the well, not the
// temperature, sets the speed. The measure is dt (max(kT, 1))^(7/12).
double stepMeasure(double dt, double kT);

// The largest stepMeasure the integrator holds. Measured in the walled box, argon at
// 20000 mol/m^3, 1001 steps: the energy KE + PE/2 stays within 0.001 N kT of its start at a
// measure of 0.019 (kT/eps 35, dt 0.0024) and below, where it grows as dt^2; at 0.030 (kT/eps
// 7, dt 0.0095) it wandered by 0.07 N kT, and at 0.038 (kT/eps 35, dt 0.0048) the run diverged.
constexpr double kHeldStepMeasure = 0.02;

// The largest time step (s) of the gas that the integrator holds at the temperature T (K).
double heldTimeStep(const Gas& gas, double T);

}  // namespace orvantis::run
