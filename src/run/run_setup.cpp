// Run driver: the run's parameters in natural units, from the answers and the options.
#include "run_setup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "box.h"
#include "particles.h"

namespace {

// The title has at most kMaxTitle characters, so each name with its suffix fits its room.
void nameFile(char (&name)[kTitleRoom], const char* prefix, const char* suffix) {
  strcpy(name, prefix);
  strcat(name, suffix);
}

void nameFiles(RunSetup& setup) {
  nameFile(setup.tfn, setup.prefix, kTrajectorySuffix);
  nameFile(setup.ofn, setup.prefix, kStepLogSuffix);
  nameFile(setup.afn, setup.prefix, kAveragesSuffix);
  nameFile(setup.ffn, setup.prefix, kFramesSuffix);
}

}  // namespace

RunSetup setupRun(const Answers& answers, const orvantis::settings::RunSettings& settings) {
  RunSetup setup;
  strcpy(setup.prefix, answers.prefix);
  nameFiles(setup);
  setup.gas = answers.gas;
  strcpy(atype, setup.gas.symbol);
  Tinit = answers.temperature / setup.gas.TempFac;
  N = kParticles;
  setup.Vol = boxVolume(setup.gas, answers.rho);
  L = pow(setup.Vol, 1.0 / 3.0);
  boundary = settings.boundary;
  setup.NumTime = settings.steps > 0 ? settings.steps : defaultSteps(atype);
  setup.timeStep = settings.timeStep ? *settings.timeStep / orvantis::settings::kFemtosecondsPerSecond
                                     : timeStepSeconds(atype);
  setup.dt = setup.timeStep / setup.gas.timefac;
  setup.temperature = answers.temperature;
  setup.rho = answers.rho;
  setup.EquilTime = settings.equilibrate;
  setup.couplingTime = orvantis::settings::couplingTimeOf(settings) * 1e-12;
  setup.tau = setup.couplingTime / setup.gas.timefac;
  setup.efn = std::string(setup.prefix) + kEquilibrationSuffix;
  setup.seed = orvantis::settings::seedOf(settings);
  setup.summary = orvantis::settings::wantsSummary(settings);
  setup.sfn = std::string(setup.prefix) + kSummarySuffix;
  setup.settings = settings;
  setup.rdfRange = settings.rdfRange.value_or(std::min(0.5 * L, orvantis::settings::kDefaultRdfRange));
  // Bins that end within a millionth of a bin of the range reach it.
  const double binWidth = orvantis::settings::rdfBinOf(settings);
  const double bins = std::floor(setup.rdfRange / binWidth + 1e-6);
  setup.rdfBins = {binWidth, bins < INT_MAX ? static_cast<int>(bins) : INT_MAX};
  setup.rdfName = std::string(setup.prefix) + kRdfSuffix;
  setup.profileName = std::string(setup.prefix) + kProfileSuffix;
  return setup;
}
