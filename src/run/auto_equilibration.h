// Run driver: when an equilibration has become stationary, for --equilibrate auto.
//
// After every kAutoEquilibrationBlock steps, from 2 kAutoEquilibrationBlock on, the second half
// of the steps taken so far is tested for drift (drift.h) in the temperature, the potential
// energy and the pressure of the rows (the wall pressure in the walled box, so that the arrival
// of the atoms at the walls counts). The equilibration ends when none of the three has a rise
// over that half of more than kStationarySignificance of its standard errors, and each has
// noise to judge it by (a walled box whose atoms have not yet met a wall has none). The bar is
// low on purpose: a stationary half passes it about 95 % of the time for each series, while a
// relaxation that is still under way fails it long before the drift check of the measured run
// (kDriftSignificance) would see it. The second half so judged is the one whose mean energy
// the measured run starts at, so it must also know that energy well enough: its error may move
// the measured mean temperature (energy_setting.h) by at most kEnergySettingPrecision of it. A
// noisy, slowly relaxing energy (bound pairs still forming in a cold gas) so takes a half long
// enough for its drift to show.
#pragma once

#include "energy_setting.h"

namespace orvantis::run {

constexpr double kStationarySignificance = 2;
constexpr double kEnergySettingPrecision = 0.001;

// True when the second half of the equilibration's rows so far is stationary and sets the energy
// precisely enough, as above.
bool secondHalfStationary(const EquilibrationSeries& series);

// The mean of U over the second half of the rows, 2 i >= n (natural energy, each pair once).
double secondHalfMeanEnergy(const EquilibrationSeries& series);

}  // namespace orvantis::run
