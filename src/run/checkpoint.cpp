// Run driver: a run's checkpoint written, removed, read and checked against the run it is to
// continue, and the particle state captured into it and restored from it.
#include "checkpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomic_file.h"
#include "box.h"
#include "gas.h"
#include "monotonic_clock.h"
#include "particles.h"
#include "program_version.h"
#include "run_files.h"
#include "series_text.h"
#include "structure.h"
#include "thermostat.h"

using orvantis::files::Checkpoint;
using orvantis::files::CheckpointParameters;
using orvantis::files::CheckpointPhase;
using orvantis::files::CheckpointState;
using orvantis::files::kCheckpointSuffix;
using orvantis::files::kMaxTitle;
using orvantis::files::kPartialSuffix;
using orvantis::files::parameterMismatch;
using orvantis::files::partialNameRefusal;
using orvantis::files::readCheckpoint;
using orvantis::files::stepLogHeader;
using orvantis::files::writeCheckpoint;
using orvantis::settings::wantsSummary;

namespace orvantis::run {

namespace {

// The parameters of the run set up from answers.
CheckpointParameters runParameters(const Answers& answers, const RunSetup& setup) {
  CheckpointParameters p;
  p.title = answers.prefix;
  p.gas = setup.answers.gas.symbol;
  p.temperature = answers.temperature;
  p.density = answers.rho;
  p.N = N;
  p.L = L;
  p.Vol = setup.Vol;
  p.dt = setup.dt;
  p.NumTime = setup.NumTime;
  p.settings = setup.settings;
  return p;
}

void captureParticles(CheckpointState& state) {
  for (auto* rows : {&state.r, &state.v, &state.a}) rows->clear();
  for (int i = 0; i < N; i++) {
    state.r.insert(state.r.end(), r[i], r[i] + 3);
    state.v.insert(state.v.end(), v[i], v[i] + 3);
    state.a.insert(state.a.end(), a[i], a[i] + 3);
  }
}

bool measuring(const CheckpointState& state) { return state.phase == CheckpointPhase::Measured; }

// Why a recorded length of a file of the run is not one the file can have, or "": it holds at
// least the least bytes it is given before the first step.
std::string lengthRefusal(const std::optional<std::int64_t>& bytes, std::int64_t least,
                          const char* file) {
  if (!bytes || *bytes >= least) return "";
  return "is damaged: it records " + std::to_string(*bytes) + " bytes of " + file +
         ", fewer than the " + std::to_string(least) + " it holds when the run starts";
}

// Why the files the state records do not fit the run set up in setup, or "".
std::string filesRefusal(const CheckpointState& state, const RunSetup& setup) {
  if (!state.trajectoryBytes || !state.stepLogBytes)
    return "is damaged: it records no length of the trajectory file or of the step log";
  if (state.equilibrationBytes.has_value() != (setup.settings.equilibrate > 0))
    return setup.settings.equilibrate > 0 ? "records no length of the equilibration file"
                               : "records an equilibration file, which this run does not write";
  if (state.framesBytes.has_value() != (setup.settings.frames > 0))
    return setup.settings.frames > 0 ? "records no length of the frames file"
                                 : "records a frames file, which this run does not write";
  const std::int64_t headerBytes = std::strlen(stepLogHeader(boundary)) + 1;
  for (const std::string& why :
       {lengthRefusal(state.trajectoryBytes, std::to_string(N).size() + 1, "the trajectory file"),
        lengthRefusal(state.stepLogBytes, headerBytes, "the step log"),
        lengthRefusal(state.equilibrationBytes, headerBytes, "the equilibration file"),
        lengthRefusal(state.framesBytes, 0, "the frames file")})
    if (!why.empty()) return why;
  if (state.frames < 0 || state.frames > (measuring(state) ? state.nextStep + 1 : 0))
    return "is damaged: it counts " + std::to_string(state.frames) + " frames after step " +
           std::to_string(state.nextStep);
  return "";
}

// Why the series blob of the state does not fit its phase and step, or "": the series of the
// summary's errors, each as long as the steps before the next one (in the measured run the
// walled box's two and the energy setting's four values).
std::string errorSeriesRefusal(const CheckpointState& state, const RunSetup& setup) {
  const char* name = measuring(state) ? kMeasuredSeriesBlob : kEquilibrationSeriesBlob;
  auto blob = state.blobs.find(name);
  NamedSeries kept;
  if (blob == state.blobs.end() || !readSeriesText(blob->second, kept))
    return "is damaged: it holds no series of the summary's errors that can be read";
  const std::uint64_t steps = static_cast<std::uint64_t>(state.nextStep);
  std::map<std::string, std::uint64_t> lengths = {
      {"T", steps}, {"K", steps}, {"P", steps}, {"Pvirial", steps}, {"U", steps}};
  if (measuring(state)) {
    const std::uint64_t walled = setup.settings.boundary == Boundary::Walls ? steps : 0;
    lengths = {{"U", steps},          {"virial", walled},  {"moment", walled},
               {"moment_variance", walled}, {"setting", 4},   {"equilibration", 2}};
  }
  bool fits = kept.size() == lengths.size();
  for (const auto& [series, length] : lengths)
    fits = fits && kept.count(series) == 1 && kept[series].size() == length;
  return fits ? "" : "is damaged: its series of the summary's errors do not fit its step";
}

// Why the blobs of the state do not fit its phase, or "": the equilibration holds the state of
// the thermostat of the run set up in setup, the measured run the accumulators of its structure,
// both the structure's settings when it samples, and a run with a summary the series of its
// errors.
std::string blobsRefusal(const CheckpointState& state, const RunSetup& setup) {
  const char* series = measuring(state) ? kMeasuredSeriesBlob : kEquilibrationSeriesBlob;
  for (const auto& blob : state.blobs)
    if (!keepsStructureBlob(setup, measuring(state), blob.first) &&
        (measuring(state) || blob.first != kThermostatBlob) &&
        (!wantsSummary(setup.settings) || blob.first != series))
      return "holds state that this run does not keep ('" + blob.first + "')";
  if (measuring(state)) {
    StructureSamples check = startStructureSamples(setup);
    std::string why = restoreStructure(check, state.blobs);
    if (!why.empty()) return "is damaged: it " + why;
  } else {
    auto thermostat = state.blobs.find(kThermostatBlob);
    if (thermostat == state.blobs.end() || !VelocityRescaling::isState(thermostat->second))
      return "is damaged: it holds no state of the thermostat that can be read";
  }
  return wantsSummary(setup.settings) ? errorSeriesRefusal(state, setup) : "";
}

// Why the series, the sums of the potential energy and the stays beyond a wall of the state do
// not fit its step, or "".
std::string seriesRefusal(const CheckpointState& state) {
  const std::uint64_t steps = measuring(state) ? state.nextStep : 0;
  if (state.T.size() != steps || state.P.size() != steps)
    return "is damaged: it holds " + std::to_string(state.T.size()) + " temperatures and " +
           std::to_string(state.P.size()) + " pressures of " + std::to_string(steps) +
           " measured steps";
  bool stays = state.stays.size() == static_cast<std::uint64_t>(N);
  for (std::int64_t stay : state.stays) stays = stays && stay >= 0 && stay <= INT_MAX;
  if (!stays || state.longestStayBeyondWall < 0 || state.longestStayBeyondWall > state.nextStep)
    return "is damaged: its counts of the steps beyond a wall are not those of " +
           std::to_string(N) + " atoms";
  if (state.interiorAtoms < 0 || state.interiorAtoms > state.nextStep * N)
    return "is damaged: it counts " + std::to_string(state.interiorAtoms) +
           " atoms in the interior over " + std::to_string(state.nextStep) + " steps";
  if (state.PEcount < 0 || state.PEcount > state.nextStep)
    return "is damaged: it sums the potential energy of " + std::to_string(state.PEcount) +
           " rows before step " + std::to_string(state.nextStep);
  return "";
}

// Why no checkpoint can ever be written at name, or "".
std::string unkeepableReason(const std::string& name) {
  std::string tooLong = partialNameRefusal(name);
  if (!tooLong.empty()) return tooLong;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return "";
  return "'" + name + "' is " + (S_ISDIR(st.st_mode) ? "a directory" : "not a regular file") +
         ", which a checkpoint must not replace";
}

// Removes the file at path if it is a regular file or a link.
void removeRegular(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
    unlink(path.c_str());
}

}  // namespace

std::string checkpointName(const char* title) { return std::string(title) + kCheckpointSuffix; }

Checkpointing startCheckpointing(const Answers& answers, const RunSetup& setup) {
  const std::string name = checkpointName(setup.answers.prefix);
  const std::string unkeepable = unkeepableReason(name);
  return {name,      runParameters(answers, setup), monotonicSeconds(), -1,
          CheckpointPhase::Measured, unkeepable,     unkeepable.empty(),  false};
}

bool checkpointDue(const Checkpointing& keeping) {
  return keeping.keepable && monotonicSeconds() - keeping.last >= kCheckpointSeconds;
}

void saveCheckpoint(Checkpointing& keeping, CheckpointState state) {
  if (!keeping.keepable) return;
  Checkpoint checkpoint = {ORVANTIS_VERSION, keeping.parameters, std::move(state)};
  captureParticles(checkpoint.state);
  keeping.failure = writeCheckpoint(keeping.name, checkpoint);
  if (keeping.failure.empty()) {
    keeping.savedStep = checkpoint.state.nextStep;
    keeping.savedPhase = checkpoint.state.phase;
  }
  keeping.last = monotonicSeconds();
}

void reportCheckpointFailure(Checkpointing& keeping) {
  if (keeping.failure.empty() || keeping.failureSaid) return;
  fprintf(stderr, "orvantis-md: warning: %s; the run goes on without a new checkpoint\n",
          keeping.failure.c_str());
  keeping.failureSaid = true;
}

void skipCheckpoint(Checkpointing& keeping, const std::string& why) {
  if (keeping.keepable) keeping.failure = why;
  keeping.last = monotonicSeconds();
}

void removeCheckpoint(const std::string& name) {
  removeRegular(name);
  removeRegular(name + kPartialSuffix);
}

std::string readRunCheckpoint(const char* title, Checkpoint& checkpoint) {
  return readCheckpoint(checkpointName(title), ORVANTIS_VERSION, checkpoint);
}

std::string continuedRun(const Checkpoint& checkpoint, const char* title, int threads,
                         Answers& answers, orvantis::settings::RunSettings& settings) {
  const CheckpointParameters& p = checkpoint.parameters;
  if (strlen(title) > static_cast<size_t>(kMaxTitle))
    return "the title is longer than " + std::to_string(kMaxTitle) + " characters";
  strcpy(answers.prefix, title);
  answers.gas = gasFor(p.gas.c_str());
  answers.temperature = p.temperature;
  answers.rho = p.density;
  settings = p.settings;
  settings.threads = threads;
  std::string why = structureSettingsFrom(checkpoint.state.blobs, settings);
  if (!why.empty()) return "the checkpoint '" + checkpointName(title) + "' is damaged: " + why;
  return "";
}

std::string continuationRefusal(const Checkpoint& checkpoint, const Answers& answers,
                                const RunSetup& setup) {
  std::string mismatch = parameterMismatch(checkpoint.parameters, runParameters(answers, setup));
  if (!mismatch.empty()) return mismatch;
  const CheckpointState& state = checkpoint.state;
  if (!measuring(state) && setup.settings.equilibrate == 0)
    return "stands in an equilibration, which this run does not have";
  const int steps = measuring(state) ? setup.NumTime : setup.settings.equilibrate;
  if (state.nextStep < 0 || state.nextStep > steps)
    return "is damaged: its next step " + std::to_string(state.nextStep) + " is not one of the " +
           std::to_string(steps + 1) + (measuring(state) ? " steps of the run"
                                                          : " steps of the equilibration");
  std::string why = blobsRefusal(state, setup);
  if (why.empty()) why = seriesRefusal(state);
  return why.empty() ? filesRefusal(state, setup) : why;
}

void restoreParticles(const CheckpointState& state) {
  for (int i = 0; i < N; i++)
    for (int k = 0; k < 3; k++) {
      r[i][k] = state.r[3 * i + k];
      v[i][k] = state.v[3 * i + k];
      a[i][k] = state.a[3 * i + k];
    }
}

}  // namespace orvantis::run
