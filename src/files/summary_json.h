// The machine-readable summary of a run, TITLE_summary.json: what was asked, how the run went and
// the measured statistics with their errors, for scripts and other tools to read.
//
// Layout (summary_format 1): one JSON object with these keys, in this order; the keys of the
// run's settings are those of the settings table (run_settings.h).
//   summary_format              1; raised whenever a key changes meaning or goes away
//   program, version            "orvantis-md" and the program's version
//   title                       the run's title, the prefix of its files
//   gas                         {symbol, sigma_m, epsilon_J, mass_kg}: the Lennard-Jones
//                               parameters and the atom mass the gas table's factors stand for
//   particles                   atoms in the box
//   boundary                    the box: "walls" (reflecting) or "periodic" (boundaryName);
//                               a summary without it (an earlier version) is read as walls
//   temperature_asked_K         the asked temperature
//   density_mol_per_m3          the asked density, N / V
//   interior_density_mol_per_m3 in the walled box, the mean number density over the measured
//                               steps of the atoms farther than interior_wall_distance_m from
//                               every wall, in the cube they fill; null in the periodic box
//   interior_wall_distance_m    that distance; null in the periodic box
//   seed                        seed of the initial velocities and of the thermostat
//   time_step_s                 the time step
//   equilibration_steps         thermostatted steps before the measured run, as --equilibrate
//                               counts them (its file has one row more; 0: none)
//   thermostat_coupling_time_s  the thermostat's coupling time, null without equilibration
//   measured_steps              steps of the measured run as --steps counts them: the statistics
//                               rest on its rows, one more
//   until_relative_error        the asked relative standard error of Z, null when not asked
//   box_volume_m3               volume of the box
//   first_wall_hit_step         first measured step with a wall hit, null when none had one
//                               and in the periodic box
//   temperature_K, pressure_Pa, PV_over_nT (J/(mol K)), Z
//                               (the pressure is the wall pressure in the walled box and the
//                               virial pressure in the periodic box)
//                               each {mean, stderr, independent_samples,
//                               correlation_time_steps, too_short}: the mean over the measured
//                               steps, its standard error, the statistically independent samples
//                               it rests on, the integrated correlation time in steps, and true
//                               when the error rests on too few blocks to be sound (blocking.h)
//   rdf                         only with --rdf, {file, samples, sample_every_steps,
//                               bin_width_m, range_m}: the file of g(r), the samples it
//                               averages, taken every so many measured steps, its bins
//   pressure_virial_route_Pa    only with --rdf: in the periodic box the pressure from g(r) by
//                               the virial route, g = 1 beyond range_m, as a statistic above (its
//                               correlation time in steps); null in the walled box, whose
//                               pressure has the walls' forces besides the pairs'
//   profile                     only with --profile, {file, samples, sample_every_steps,
//                               bin_width_m, bulk_from_wall_m, bulk_density_mol_per_m3,
//                               contact_density_mol_per_m3}: the file of the density profile,
//                               its samples and bins, and two statistics: the mean density from
//                               bulk_from_wall_m on and the density extrapolated to the wall
//   pressure_contact_Pa         only with --profile: kT times the contact density, the wall
//                               pressure by the contact theorem of a hard wall, as a statistic
// The keys of --rdf and --profile are added ones: summary_format stays 1, and a summary of a run
// without them is as it was.
//   warnings                    list of sentences, each one thing a reader must know to trust
//                               the numbers (empty when there is none)
// A number that is not finite (NaN, infinity) is written as null; a byte of the title or of a
// warning that is not valid UTF-8 is written as U+FFFD.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "box.h"

namespace orvantis::files {

struct SummaryStatistic {
  double mean = std::numeric_limits<double>::quiet_NaN();
  double standardError = std::numeric_limits<double>::quiet_NaN();
  double independentSamples = std::numeric_limits<double>::quiet_NaN();
  double correlationTime = std::numeric_limits<double>::quiet_NaN();  // steps
  bool tooShort = true;
};

// A file of the run's structure: where it is, what its samples and bins were and, for the
// density profile, its two densities.
struct StructureFileSummary {
  std::string file;
  long long samples = 0;
  long long sampleEvery = 0;      // measured steps between two samples
  double binWidth = 0;            // m
  std::optional<double> range;    // m; of g(r)
  std::optional<double> bulkFrom;  // m; of the profile
  std::optional<SummaryStatistic> bulkDensity, contactDensity;  // mol/m^3; of the profile
};

struct RunSummary {
  std::string version;
  std::string title;
  std::string gas;                  // symbol; sigma, epsilon and mass come from the gas table
  Boundary boundary = Boundary::Walls;
  double temperatureAsked = 0;      // K
  double density = 0;               // mol/m^3
  std::optional<double> interiorDensity;       // mol/m^3; none in the periodic box
  std::optional<double> interiorWallDistance;  // m; none in the periodic box
  unsigned seed = 1;
  double timeStep = 0;              // s
  long long equilibrationSteps = 0;
  std::optional<double> couplingTime;  // s
  long long measuredSteps = 0;
  std::optional<double> untilRelativeError;
  double boxVolume = 0;             // m^3
  std::optional<long long> firstWallHitStep;
  SummaryStatistic temperature, pressure, PVOverNT, Z;  // K, Pa, J/(mol K), 1
  std::optional<StructureFileSummary> rdf, profile;
  std::optional<SummaryStatistic> virialRoutePressure, contactPressure;  // Pa
  std::vector<std::string> warnings;
};

// Before: summary.gas is one of the gas table's symbols (any other word stands for argon).
// After: the file at path holds the summary, written through a temporary file in the same
// directory, flushed to disk and renamed into place; returns "". On failure returns a message
// naming the file and the reason, leaves whatever stood at path as it was and leaves no
// temporary file behind.
std::string writeSummaryJson(const std::string& path, const RunSummary& summary);

// Before: path names a summary written by writeSummaryJson, or any other file.
// After: the summary the file holds (gas as its symbol), with a null number read as NaN or as
// an empty optional; nothing when the file cannot be read, is not JSON, is not a summary of
// orvantis-md of this summary_format, or lacks a key or has one of another type.
std::optional<RunSummary> readSummaryJson(const std::string& path);

}  // namespace orvantis::files
