// Run driver: when an equilibration has become stationary, for --equilibrate auto.
//
// After every kAutoEquilibrationBlock steps, from 2 kAutoEquilibrationBlock on, the steps taken
// so far are tested for drift (drift.h) in the temperature, the potential energy and the
// pressure of the rows (the wall pressure in the walled box, so that the arrival of the atoms at
// the walls counts), over all but their first quarter. The equilibration ends when none of the
// three has a rise over that stretch of more than kStationarySignificance of its standard
// errors, and each has noise to judge it by (a walled box whose atoms have not yet met a wall has
// none). The bar is low on purpose: a stationary stretch passes it about 95 % of the time for
// each series, while a relaxation that is still under way fails it long before the drift check
// of the measured run (kDriftSignificance) would see it. The stretch is three quarters, not the
// second half, because a relaxation may pause: bound pairs in a cold gas form in bursts, and the
// potential energy of a fast first fall can lie level for a thousand steps before it falls
// further. A relaxation seen in the rows must so have ended within their first quarter: the
// equilibration is at least four times as long as any transient it shows, and a slow one has the
// time to show beyond a pause.
//
// The measured run starts at the mean energy of the second half, so that half must also know its
// energy well enough: its error may move the measured mean temperature (energy_setting.h) by at
// most kEnergySettingPrecision of it. The error judged is the largest estimate of the blocking
// levels with kDriftBlocks blocks or more (blocking.h), the noise the drift test judges by: the
// plateau's error of a series only some correlation times long rests on a few blocks and may be
// near 0 by chance, where the energy of a state near the critical point wanders for thousands of
// steps. A noisy, slowly relaxing energy so takes a half long enough for its drift to show. No
// estimate from the half sees a wandering slower than the half is long, so the bar is set low
// enough that such states take long halves: the dense liquid below its triple point and the
// fluid near the critical point wander for several thousand steps, and a half of a few thousand
// steps misjudges their energy by more than its error says (docs/measuring.md).
#pragma once

#include "energy_setting.h"

namespace orvantis::run {

constexpr double kStationarySignificance = 2;
constexpr double kEnergySettingPrecision = 0.001;

// True when the equilibration's rows so far are stationary over all but their first quarter and
// their second half sets the energy precisely enough, as above.
bool equilibrationStationary(const EquilibrationSeries& series);

// The mean of U over the second half of the rows, 2 i >= n (natural energy, each pair once).
double secondHalfMeanEnergy(const EquilibrationSeries& series);

}  // namespace orvantis::run
