// Run driver: the run's parameters in natural units, from the answers and the options.
#include "run_setup.h"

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

RunSetup setupRun(const Answers& answers, const RunOptions& options) {
  RunSetup setup;
  strcpy(setup.prefix, answers.prefix);
  nameFiles(setup);
  setup.gas = answers.gas;
  strcpy(atype, setup.gas.symbol);
  Tinit = answers.temperature / setup.gas.TempFac;
  N = kParticles;
  setup.Vol = boxVolume(setup.gas, answers.rho);
  L = pow(setup.Vol, 1.0 / 3.0);
  boundary = options.boundary;
  setup.NumTime = options.steps > 0 ? options.steps : defaultSteps(atype);
  setup.dt = timeStepSeconds(atype) / setup.gas.timefac;
  setup.frameStride = options.frames;
  setup.temperature = answers.temperature;
  setup.rho = answers.rho;
  setup.EquilTime = options.equilibrate;
  setup.couplingTimeAsked = options.couplingTime;
  setup.couplingTime = options.couplingTime * 1e-12;
  setup.tau = setup.couplingTime / setup.gas.timefac;
  setup.efn = std::string(setup.prefix) + kEquilibrationSuffix;
  setup.seed = options.seed;
  setup.untilError = options.untilError;
  setup.summary = wantsSummary(options);
  setup.sfn = std::string(setup.prefix) + kSummarySuffix;
  return setup;
}
