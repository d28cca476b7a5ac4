// Run driver: g(r) and the density profile of the measured run, from their settings to their
// files, their checkpoint blobs and their summary keys.
#include "structure.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "bits_text.h"
#include "atomic_file.h"
#include "gas.h"
#include "lennard_jones.h"
#include "particles.h"
#include "box.h"
#include "run_files.h"
#include "run_settings.h"

using orvantis::files::kProfileColumns;
using orvantis::files::kRdfColumns;
using orvantis::files::removeRegularFile;
using orvantis::files::replaceFile;
using orvantis::files::RunSummary;
using orvantis::files::StructureFileSummary;
using orvantis::files::SummaryStatistic;
using orvantis::settings::profileBinOf;
using orvantis::settings::RunSettings;
using orvantis::settings::sampleEveryOf;

namespace orvantis::run {

namespace {

const double pi = 3.14159265358979323846;

// The first word and version of the settings blob.
constexpr const char* kSettingsName = "structure 1";

std::string formatted(const char* format, double x) {
  char text[64];
  snprintf(text, sizeof text, format, x);
  return text;
}

// The range of g(r) the box allows (natural length): half the edge of the periodic box, whose
// nearest images reach no farther in every direction; the edge of the cube, below which the
// ideal gas's pair distances have the closed form of cubePairDistances.
double largestRange() {
  return hasWalls() ? L : 0.5 * L;
}

// Points of the midpoint rule across a bin of g(r) in virialWeights.
constexpr int kPointsPerBin = 64;

// Int_a^b r^3 u'(r) g(r) dr / Int_a^b r^2 g(r) dr for g(r) = exp(-u(r) / kT) by the midpoint
// rule; NaN where that g vanishes across the bin.
double boltzmannWeightedVirial(double a, double b, double kT) {
  double virial = 0, shell = 0;
  for (int k = 0; k < kPointsPerBin; k++) {
    const double x = a + (k + 0.5) * (b - a) / kPointsPerBin, xSqd = x * x;
    const double g = std::exp(-pairEnergy(std::pow(x, -12), std::pow(x, -6)) / kT);
    virial += -(xSqd * xSqd) * forceFactor(std::pow(xSqd, -7), std::pow(xSqd, -4)) * g;
    shell += xSqd * g;
  }
  return shell > 0 ? virial / shell : NAN;
}

// The virial route takes g(r) in this many parts of each bin of the file's g(r).
constexpr int kVirialParts = 8;

// The weights of the virial route for the parts of the bins of g(r): the pressure of the pairs
// of one sample is -(2 pi / 3) (N (N - 1) / V^2) Int r^3 u'(r) g(r) dr, the mean of the pair
// virial W / (3 V) of the same pairs. A bin gives the mean of g over its shell, while g rises
// steeply at the core, where r^3 u' is largest: g taken as constant across bins of 0.02 sigma
// overstates the pressure of a liquid by 6 %. So the route takes g in kVirialParts parts of
// each bin, and each part takes g as exp(-u / kT) at the asked temperature times a constant,
// the cavity function, which varies slowly across the core; where that factor vanishes across a
// part (deep in the core, which holds no pair), g as constant.
std::vector<double> virialWeights(const RdfBins& bins, double V, double kT) {
  const double pairDensity = N * (N - 1.0) / (V * V), part = bins.binWidth / kVirialParts;
  std::vector<double> weights(bins.bins * kVirialParts);
  for (int f = 0; f < bins.bins * kVirialParts; f++) {
    const double a = f * part, c = (f + 1) * part;
    const double meanVirial = boltzmannWeightedVirial(a, c, kT);
    const double integral = std::isnan(meanVirial)
                                ? virialWeightIntegral(c) - virialWeightIntegral(a)
                                : meanVirial * (c * c * c - a * a * a) / 3;
    weights[f] = -2 * pi / 3 * pairDensity * integral;
  }
  return weights;
}

// The summary's statistic of a blocked series of samples: mean * scale + offset, its error
// combined with a further independent error, the correlation time in measured steps.
SummaryStatistic sampled(const BlockingResult& b, int every, double scale, double offset = 0,
                         double furtherError = 0) {
  return {b.mean * scale + offset, std::hypot(b.standardError * scale, furtherError),
          b.independentSamples, b.correlationTime * every, b.tooShort};
}

// A number density in mol/m^3 from natural units, and a natural pressure in Pa.
double molar(const RunSetup& setup) { return 1 / (NA * setup.answers.gas.VolFac); }
double pascal(const RunSetup& setup) { return setup.answers.gas.PressFac; }
double metres(const RunSetup& setup) { return gasParameters(setup.answers.gas).sigma; }

// The summary's statistic of a blocked series of number densities, in mol/m^3.
SummaryStatistic molarDensity(const RunSetup& setup, const BlockingResult& b) {
  return sampled(b, sampleEveryOf(setup.settings), molar(setup));
}

// What the summary says of every structure file: its name, its samples and their spacing, and
// its bin width (natural length) in m.
StructureFileSummary fileSummary(const RunSetup& setup, const std::string& name,
                                 long long samples, double binWidth) {
  StructureFileSummary file;
  file.file = name;
  file.samples = samples;
  file.sampleEvery = sampleEveryOf(setup.settings);
  file.binWidth = binWidth * metres(setup);
  return file;
}

// The mean temperature of the run and its error, in natural units.
double meankT(const RunSetup& setup, const RunStatistics& s) {
  return kB * s.temperature.mean / setup.answers.gas.TempFac;
}
double kTError(const RunSetup& setup, const RunStatistics& s) {
  return kB * s.temperature.standardError / setup.answers.gas.TempFac;
}

// The pressure from g(r) by the virial route (Pa): rho kT of the mean temperature, the pairs'
// part of each sample from g within the range, and the long-range correction beyond it with
// g = 1; the error of the pairs' part and that of rho kT combined.
SummaryStatistic virialRoutePressure(const RunSetup& setup, const PairDistribution& rdf,
                                     const RunStatistics& s) {
  const double rho = N / setup.Vol, range = rdf.binStart(rdf.bins().bins);
  const double kinetic = rho * meankT(setup, s) + tailPressure(rho, range);
  return sampled(rdf.weighted(), sampleEveryOf(setup.settings), pascal(setup), kinetic * pascal(setup),
                 rho * kTError(setup, s) * pascal(setup));
}

// The pressure on the walls by the contact theorem, kT rho(0) (Pa).
SummaryStatistic contactPressure(const RunSetup& setup, const DensityProfile& profile,
                                 const RunStatistics& s) {
  const BlockingResult contact = profile.contactDensity();
  return sampled(contact, sampleEveryOf(setup.settings), meankT(setup, s) * pascal(setup), 0,
                 contact.mean * kTError(setup, s) * pascal(setup));
}

// "mean +- error unit", or a word that says there is no number.
std::string withError(const SummaryStatistic& s, const char* unit) {
  if (!std::isfinite(s.mean)) return "not known";
  std::string text = formatted("%.6g", s.mean) + " +- " + formatted("%.2g", s.standardError) +
                     " " + unit;
  return s.tooShort ? text + " (too few samples for a sound error)" : text;
}

// A key line of a file's comments, as scripts read it: "# key mean stderr".
std::string keyLine(const char* key, const SummaryStatistic& s) {
  return "# " + std::string(key) + " " + formatted("%.10g", s.mean) + " " +
         formatted("%.3g", s.standardError) + "\n";
}

// One row of numbers: the bin's centre in sigma and in m, the value and its error, too short.
std::string row(double x, double xMetres, double value, double error, bool tooShort) {
  char text[160];
  snprintf(text, sizeof text, "  %-13.6f %-15.6e %-13.6f %-13.6f %d\n", x, xMetres, value, error,
           tooShort ? 1 : 0);
  return text;
}

// The first comment line of either file: what it is of.
std::string runLine(const RunSetup& setup, const char* what) {
  return "# " + std::string(what) + " of the measured run '" + setup.answers.prefix + "': " +
         setup.answers.gas.symbol + ", " + std::to_string(N) + " atoms, " +
         (hasWalls() ? "the box with walls" : "the periodic box") +
         " of edge " + formatted("%.6g", L) + " sigma\n";
}

std::string samplesLine(long long samples, int every, double width, const RunSetup& setup) {
  return "# " + std::to_string(samples) + " samples, one every " + std::to_string(every) +
         " measured steps; bins of " + formatted("%.6g", width) + " sigma (" +
         formatted("%.4e", width * metres(setup)) + " m)\n";
}

std::string rdfText(const RunSetup& setup, const PairDistribution& rdf, const RunStatistics& s) {
  const RdfBins& bins = rdf.bins();
  const bool periodic = !hasWalls();
  std::string text = runLine(setup, "g(r), the pair distribution function,");
  text += "# normalised against an ideal gas of as many atoms in the same box, so that uniformly "
          "spread atoms give g = 1 at every r: ";
  text += periodic ? "nearest-image distances against spherical shells\n"
                   : "direct distances against the pair distances of uniform points in the cube\n";
  text += samplesLine(rdf.samples(), sampleEveryOf(setup.settings), bins.binWidth, setup);
  text += "# stderr: the standard error of g from blocks of samples; too_short 1: it rests on "
          "too few blocks to be sound\n";
  if (periodic) {
    const SummaryStatistic route = virialRoutePressure(setup, rdf, s);
    text += "# pressure by the virial route, g to " + formatted("%.6g", rdf.binStart(bins.bins)) +
            " sigma and 1 beyond: " + withError(route, "Pa") + "; measured: " +
            withError(s.pressure, "Pa") + "\n";
    text += keyLine("pressure_virial_route_Pa", route);
    text += keyLine("pressure_Pa", s.pressure);
  }
  text += std::string(kRdfColumns) + "\n";
  for (int b = 0; b < bins.bins; b++) {
    const double centre = rdf.binStart(b) + 0.5 * bins.binWidth;
    const BlockingResult g = rdf.g(b);
    text += row(centre, centre * metres(setup), g.mean, g.standardError, g.tooShort);
  }
  return text;
}

std::string profileText(const RunSetup& setup, const DensityProfile& profile,
                        const RunStatistics& s) {
  const double toMolar = molar(setup);
  const SummaryStatistic bulk = molarDensity(setup, profile.bulkDensity());
  const SummaryStatistic contact = molarDensity(setup, profile.contactDensity());
  const SummaryStatistic pressure = contactPressure(setup, profile, s);
  std::string text = runLine(setup, "The density profile next to the walls");
  text += "# rho(x): the density at the distance x from the nearer wall, averaged over the three "
          "axes, both walls of each and the whole face of a wall\n";
  text += samplesLine(profile.samples(), sampleEveryOf(setup.settings), profile.binWidth(), setup);
  text += "# stderr: the standard error of rho from blocks of samples; too_short 1: it rests on "
          "too few blocks to be sound\n";
  text += "# N/V: " + formatted("%.6g", setup.answers.rho) + " mol/m^3; bulk (x from " +
          formatted("%.6g", profile.bulkFrom()) + " sigma): " + withError(bulk, "mol/m^3") +
          "; at contact (x = 0): " + withError(contact, "mol/m^3") + "\n";
  text += "# wall pressure by the contact theorem, kT rho(0): " + withError(pressure, "Pa") +
          "; measured: " + withError(s.pressure, "Pa") + "\n";
  text += "# mean_density_mol_per_m3 " + formatted("%.10g", setup.answers.rho) + "\n";
  text += keyLine("bulk_density_mol_per_m3", bulk);
  text += keyLine("contact_density_mol_per_m3", contact);
  text += keyLine("pressure_contact_Pa", pressure);
  text += keyLine("pressure_Pa", s.pressure);
  text += std::string(kProfileColumns) + "\n";
  for (int b = 0; b < profile.bins(); b++) {
    const double centre = (b + 0.5) * profile.binWidth();
    const BlockingResult rho = profile.density(b);
    text += row(centre, centre * metres(setup), rho.mean * toMolar, rho.standardError * toMolar,
                rho.tooShort);
  }
  return text;
}

// Writes text to path whole; false, with a message on standard error, when it cannot.
bool writeWhole(const std::string& path, const std::string& text) {
  const std::string failure = replaceFile(path, text);
  if (failure.empty()) return true;
  fprintf(stderr, "orvantis-md: %s\n", failure.c_str());
  return false;
}

}  // namespace

std::string structureRefusal(const RunSetup& setup) {
  if (setup.settings.rdf) {
    const double largest = largestRange();
    if (setup.rdfRange > largest)
      return "the range of g(r), " + formatted("%g", setup.rdfRange) + " sigma, is beyond " +
             (hasWalls() ? "the edge" : "half the edge") +
             " of this run's box, " + formatted("%g", largest) + " sigma (--rdf-range)";
    if (setup.rdfBins.bins < 1)
      return "the bin of g(r), " + formatted("%g", setup.rdfBins.binWidth) +
             " sigma, is wider than its range, " + formatted("%g", setup.rdfRange) +
             " sigma (--rdf-bin)";
    if (setup.rdfBins.bins > kMaxStructureBins)
      return "g(r) would have " + std::to_string(setup.rdfBins.bins) + " bins, more than " +
             std::to_string(kMaxStructureBins) + " (--rdf-bin)";
  }
  if (setup.settings.profile && 0.5 * L / profileBinOf(setup.settings) > kMaxStructureBins)
    return "the profile would have more than " + std::to_string(kMaxStructureBins) +
           " bins (--profile-bin)";
  return "";
}

StructureSamples startStructureSamples(const RunSetup& setup) {
  StructureSamples samples;
  if (setup.settings.rdf) {
    const bool periodic = !hasWalls();
    samples.rdf.emplace(periodic, L, N, setup.rdfBins,
                        periodic ? virialWeights(setup.rdfBins, setup.Vol, kB * Tinit)
                                 : std::vector<double>());
  }
  if (setup.settings.profile) samples.profile.emplace(L, N, profileBinOf(setup.settings), kProfileBulkFrom);
  if (setup.settings.rdf || setup.settings.profile) samples.every = sampleEveryOf(setup.settings);
  return samples;
}

void sampleStructure(StructureSamples& samples, int steps) {
  if (samples.every == 0 || steps % samples.every != 0) return;
  if (samples.rdf) samples.rdf->sample(r);
  if (samples.profile) samples.profile->sample(r);
}

void captureStructure(const RunSetup& setup, const StructureSamples& samples, bool measured,
                      std::map<std::string, std::string>& blobs) {
  if (samples.every == 0) return;
  blobs[kStructureBlob] = std::string(kSettingsName) + " " + (setup.settings.rdf ? "1" : "0") + " " +
                          hexBitsOf(setup.rdfBins.binWidth) + " " + hexBitsOf(setup.rdfRange) +
                          " " + (setup.settings.profile ? "1" : "0") + " " + hexBitsOf(profileBinOf(setup.settings)) +
                          " " + std::to_string(sampleEveryOf(setup.settings)) + "\n";
  if (!measured) return;
  if (samples.rdf) blobs[kRdfBlob] = samples.rdf->state();
  if (samples.profile) blobs[kProfileBlob] = samples.profile->state();
}

std::string structureSettingsFrom(const std::map<std::string, std::string>& blobs,
                                  RunSettings& settings) {
  auto blob = blobs.find(kStructureBlob);
  if (blob == blobs.end()) return "";
  std::istringstream in(blob->second);
  std::string name, version, rdf, rdfBin, rdfRange, profile, profileBin;
  long long every = 0;
  in >> name >> version >> rdf >> rdfBin >> rdfRange >> profile >> profileBin >> every;
  auto flag = [](const std::string& word) { return word == "0" || word == "1"; };
  auto real = [](const std::string& word, std::optional<double>& value) {
    double x;
    if (!readHexBits(word, x)) return false;
    value = x;
    return std::isfinite(x) && x > 0;
  };
  if (name + " " + version != kSettingsName || !in || !(in >> std::ws).eof() || !flag(rdf) ||
      !flag(profile) || !real(rdfBin, settings.rdfBin) || !real(rdfRange, settings.rdfRange) ||
      !real(profileBin, settings.profileBin) || every < 1 || every > INT_MAX - 1)
    return "its settings of g(r) and the profile cannot be read";
  settings.rdf = rdf == "1";
  settings.profile = profile == "1";
  settings.sampleEvery = static_cast<int>(every);
  return "";
}

bool keepsStructureBlob(const RunSetup& setup, bool measured, const std::string& name) {
  if (name == kStructureBlob) return setup.settings.rdf || setup.settings.profile;
  if (name == kRdfBlob) return measured && setup.settings.rdf;
  if (name == kProfileBlob) return measured && setup.settings.profile;
  return false;
}

std::string restoreStructure(StructureSamples& samples,
                             const std::map<std::string, std::string>& blobs) {
  auto restore = [&blobs](const char* name, auto& accumulator) {
    auto blob = blobs.find(name);
    return blob != blobs.end() && accumulator.restoreState(blob->second);
  };
  if (samples.rdf && !restore(kRdfBlob, *samples.rdf))
    return "holds no g(r) of this run that can be read";
  if (samples.profile && !restore(kProfileBlob, *samples.profile))
    return "holds no density profile of this run that can be read";
  return "";
}

void summariseStructure(const RunSetup& setup, const StructureSamples& samples,
                        const RunStatistics& statistics, RunSummary& summary) {
  const double toMetres = metres(setup);
  if (samples.rdf) {
    const PairDistribution& rdf = *samples.rdf;
    StructureFileSummary file =
        fileSummary(setup, setup.rdfName, rdf.samples(), rdf.bins().binWidth);
    file.range = rdf.binStart(rdf.bins().bins) * toMetres;
    summary.rdf = file;
    if (!hasWalls())
      summary.virialRoutePressure = virialRoutePressure(setup, rdf, statistics);
  }
  if (samples.profile) {
    const DensityProfile& profile = *samples.profile;
    StructureFileSummary file =
        fileSummary(setup, setup.profileName, profile.samples(), profile.binWidth());
    file.bulkFrom = profile.bulkFrom() * toMetres;
    file.bulkDensity = molarDensity(setup, profile.bulkDensity());
    file.contactDensity = molarDensity(setup, profile.contactDensity());
    summary.profile = file;
    summary.contactPressure = contactPressure(setup, profile, statistics);
  }
}

bool writeStructureFiles(const RunSetup& setup, const StructureSamples& samples,
                         const RunStatistics& statistics) {
  bool written = true;
  if (samples.rdf)
    written = writeWhole(setup.rdfName, rdfText(setup, *samples.rdf, statistics)) && written;
  if (samples.profile)
    written =
        writeWhole(setup.profileName, profileText(setup, *samples.profile, statistics)) && written;
  return written;
}

void removeEarlierStructureFiles(const RunSetup& setup) {
  if (setup.settings.rdf) removeRegularFile(setup.rdfName);
  if (setup.settings.profile) removeRegularFile(setup.profileName);
}

}  // namespace orvantis::run
