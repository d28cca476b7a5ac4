// Run driver: the structure of the measured run, g(r) and the density profile next to the walls,
// sampled from the positions alone every few steps, kept in the checkpoint, and written to their
// files and to the summary with the second route to the pressure of each box: the virial route
// from g(r) in the periodic box, the contact density in the walled box.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "density_profile.h"
#include "rdf.h"
#include "run_setup.h"
#include "statistics.h"
#include "summary_json.h"

namespace orvantis::run {

// Most bins a g(r) or a profile may have: each holds a blocking accumulator of a few kilobytes.
constexpr int kMaxStructureBins = 20000;

// The names of the checkpoint's blobs: the structure's settings (in every checkpoint of a run
// that samples, so that a continued run takes them), and the accumulators of g(r) and of the
// profile (in the checkpoints of the measured run).
constexpr const char* kStructureBlob = "structure";
constexpr const char* kRdfBlob = "rdf";
constexpr const char* kProfileBlob = "profile";

// The profile's bulk density is the mean beyond this distance from the walls (natural length),
// where the interior of the walled box starts.
constexpr double kProfileBulkFrom = kInteriorDistance;

// Before: setup came from setupRun. Returns "" when the structure the run asks for fits its box,
// otherwise the message that refuses it: a range of g(r) beyond half the edge of the periodic
// box or beyond the edge of the walled one, less than one bin, or more than kMaxStructureBins.
std::string structureRefusal(const RunSetup& setup);

// The accumulators of a run: none when it asks for no structure.
struct StructureSamples {
  std::optional<PairDistribution> rdf;
  std::optional<DensityProfile> profile;
  int every = 0;  // a sample after every this many measured steps; 0: no samples
};

// Before: setup came from setupRun and structureRefusal accepted it. After: empty accumulators of
// what setup asks for; in the periodic box g(r) carries the weights of the virial route.
StructureSamples startStructureSamples(const RunSetup& setup);

// After the measured run's steps-th step (from 1): a sample of the positions r when one is due.
void sampleStructure(StructureSamples& samples, int steps);

// Before: the run of setup samples, or blobs gets nothing. After: blobs holds the settings of the
// structure and, in a checkpoint of the measured run, the accumulators.
void captureStructure(const RunSetup& setup, const StructureSamples& samples, bool measured,
                      std::map<std::string, std::string>& blobs);

// Into settings, the structure settings a checkpoint's blobs hold (none: no structure). Returns
// "", or what is damaged.
std::string structureSettingsFrom(const std::map<std::string, std::string>& blobs,
                                  orvantis::settings::RunSettings& settings);

// True when a checkpoint of the run of setup, in the measured run or not, keeps a blob of this
// name for its structure.
bool keepsStructureBlob(const RunSetup& setup, bool measured, const std::string& name);

// The accumulators of a checkpoint of the measured run, restored into samples (started for the
// same setup). Returns "", or what is missing or damaged.
std::string restoreStructure(StructureSamples& samples,
                             const std::map<std::string, std::string>& blobs);

// The structure's keys of the summary, from the accumulators of a complete run and its
// statistics: where the files are, and the second routes to the pressure.
void summariseStructure(const RunSetup& setup, const StructureSamples& samples,
                        const RunStatistics& statistics, files::RunSummary& summary);

// Before: the time loop of the run is complete. After: the g(r) file and the profile file the
// run asks for are written, each whole through a temporary file. Returns false, with a message on
// standard error, when one could not be written.
bool writeStructureFiles(const RunSetup& setup, const StructureSamples& samples,
                         const RunStatistics& statistics);

// Before: the run's files are open and emptied. After: the g(r) and profile files an earlier run
// of the title left (regular files) are removed, since they no longer describe its files.
void removeEarlierStructureFiles(const RunSetup& setup);

}  // namespace orvantis::run
