// Run driver: the run's parameters in natural units, from the answers and the options.
#include "run_setup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "box.h"
#include "particles.h"

using orvantis::files::kAveragesSuffix;
using orvantis::files::kEquilibrationSuffix;
using orvantis::files::kFramesSuffix;
using orvantis::files::kProfileSuffix;
using orvantis::files::kRdfSuffix;
using orvantis::files::kStepLogSuffix;
using orvantis::files::kSummarySuffix;
using orvantis::files::kTitleRoom;
using orvantis::files::kTrajectorySuffix;

namespace orvantis::run {

namespace {

// The title has at most kMaxTitle characters, so each name with its suffix fits its room.
void nameFile(char (&name)[kTitleRoom], const char* prefix, const char* suffix) {
  strcpy(name, prefix);
  strcat(name, suffix);
}

void nameFiles(RunSetup& setup) {
  nameFile(setup.tfn, setup.answers.prefix, kTrajectorySuffix);
  nameFile(setup.ofn, setup.answers.prefix, kStepLogSuffix);
  nameFile(setup.afn, setup.answers.prefix, kAveragesSuffix);
  nameFile(setup.ffn, setup.answers.prefix, kFramesSuffix);
}

}  // namespace

// Fills the returned setup and, alongside it, the shared simulation variables atype, Tinit, N, L
// and boundary, so a call replaces the values of an earlier run.
RunSetup setupRun(const Answers& answers, const orvantis::settings::RunSettings& settings) {
  RunSetup setup;
  setup.answers = answers;
  nameFiles(setup);
  // Must come before the step count and time step are chosen, since both defaults are looked up by
  // atype.
  strcpy(atype, setup.answers.gas.symbol);
  Tinit = answers.temperature / setup.answers.gas.TempFac;
  N = kParticles;
  setup.Vol = boxVolume(setup.answers.gas, answers.rho);
  // Edge of a cube of volume Vol, in the same length unit.
  L = pow(setup.Vol, 1.0 / 3.0);
  boundary = settings.boundary;
  // A step count of 0 or less selects the default of the gas.
  setup.NumTime = settings.steps > 0 ? settings.steps : defaultSteps(atype);
  // The option is in femtoseconds, the default already in seconds; both leave here in seconds, and
  // timefac then turns them into natural units.
  setup.timeStep = settings.timeStep ? *settings.timeStep / orvantis::settings::kFemtosecondsPerSecond
                                     : timeStepSeconds(atype);
  setup.dt = setup.timeStep / setup.answers.gas.timefac;
  setup.tau = orvantis::settings::couplingTimeSeconds(settings) / setup.answers.gas.timefac;
  setup.efn = std::string(setup.answers.prefix) + kEquilibrationSuffix;
  setup.sfn = std::string(setup.answers.prefix) + kSummarySuffix;
  setup.settings = settings;
  // Needs L set above. Without an explicit range, the default is capped at half the box edge.
  setup.rdfRange = settings.rdfRange.value_or(std::min(0.5 * L, orvantis::settings::kDefaultRdfRange));
  // Bins that end within a millionth of a bin of the range reach it.
  const double binWidth = orvantis::settings::rdfBinOf(settings);
  // With range 0.3 and width 0.1 the quotient is 2.9999999999999996, which would floor to 2; the
  // allowance makes it 3.
  const double bins = std::floor(setup.rdfRange / binWidth + 1e-6);
  // Converting a double beyond the range of int is undefined, so huge counts stop at INT_MAX.
  setup.rdfBins = {binWidth, bins < INT_MAX ? static_cast<int>(bins) : INT_MAX};
  setup.rdfName = std::string(setup.answers.prefix) + kRdfSuffix;
  setup.profileName = std::string(setup.answers.prefix) + kProfileSuffix;
  return setup;
}

}  // namespace orvantis::run
