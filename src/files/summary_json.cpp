// The run summary as JSON, replaced atomically, and read back.
#include "summary_json.h"

#include <cmath>
#include <climits>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "atomic_file.h"
#include "gas.h"
#include "run_files.h"
#include "run_settings.h"

using orvantis::settings::boundaryName;
using orvantis::settings::boundaryNamed;

namespace orvantis::files {

namespace {

// The summary's key of the setting with this option name, from the settings table.
const char* key(const char* setting) { return orvantis::settings::summaryKey(setting); }


using json = nlohmann::ordered_json;

// Written into each summary and compared for equality on reading, so after raising it the reader
// rejects all files that carry the old number.
const int kSummaryFormat = 1;
// The reader demands this exact text too: changing it makes existing summaries unreadable.
const char* const kProgram = "orvantis-md";

// JSON has no NaN or infinity, so both become null here; realAt turns that null back into NaN,
// whichever it was.
json number(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }
// An empty optional and one holding NaN both end as null, so optionalRealAt reads either back as
// empty.
json number(const std::optional<double>& x) { return x ? number(*x) : json(nullptr); }

// The five keys are the ones statisticAt looks up by name; a key renamed here must be renamed
// there.
json statistic(const SummaryStatistic& s) {
  return {{"mean", number(s.mean)},
          {"stderr", number(s.standardError)},
          {"independent_samples", number(s.independentSamples)},
          {"correlation_time_steps", number(s.correlationTime)},
          {"too_short", s.tooShort}};
}

json statistic(const std::optional<SummaryStatistic>& s) {
  return s ? statistic(*s) : json(nullptr);
}

// f must hold a value, since it is dereferenced unchecked; summaryJson calls this only inside its
// tests of rdf and profile.
json structureFile(const std::optional<StructureFileSummary>& f) {
  json out = {{"file", f->file},
              {"samples", f->samples},
              {"sample_every_steps", f->sampleEvery},
              {"bin_width_m", number(f->binWidth)}};
  // These four keys are left out when unset, not written as null, so one function serves both g(r)
  // and the density profile.
  if (f->range) out["range_m"] = number(f->range);
  if (f->bulkFrom) out["bulk_from_wall_m"] = number(f->bulkFrom);
  if (f->bulkDensity) out["bulk_density_mol_per_m3"] = statistic(f->bulkDensity);
  if (f->contactDensity) out["contact_density_mol_per_m3"] = statistic(f->contactDensity);
  return out;
}

// The symbol written is that of the table entry found, not the word passed in, so an unknown word
// is recorded as the gas whose parameters stand beside it.
json gasObject(const std::string& symbol) {
  const Gas& gas = gasFor(symbol.c_str());
  GasParameters p = gasParameters(gas);
  return {{"symbol", gas.symbol},
          {"sigma_m", p.sigma},
          {"epsilon_J", p.epsilon},
          {"mass_kg", p.mass}};
}

// The order of these assignments is the order of the keys in the file, because ordered_json keeps
// insertion order.
json summaryJson(const RunSummary& s) {
  json out;
  out["summary_format"] = kSummaryFormat;
  out["program"] = kProgram;
  out["version"] = s.version;
  out[key("title")] = s.title;
  out[key("gas")] = gasObject(s.gas);
  out["particles"] = kParticles;
  out[key("boundary")] = boundaryName(s.boundary);
  out[key("temperature")] = number(s.temperatureAsked);
  out[key("density")] = number(s.density);
  out["interior_density_mol_per_m3"] = number(s.interiorDensity);
  out["interior_wall_distance_m"] = number(s.interiorWallDistance);
  out[key("seed")] = s.seed;
  out[key("time-step")] = number(s.timeStep);
  out[key("equilibrate")] = s.equilibrationSteps;
  out[key("coupling-time")] = number(s.couplingTime);
  out[key("steps")] = s.measuredSteps;
  out[key("until-error")] = number(s.untilRelativeError);
  out["box_volume_m3"] = number(s.boxVolume);
  out["first_wall_hit_step"] = s.firstWallHitStep ? json(*s.firstWallHitStep) : json(nullptr);
  out["temperature_K"] = statistic(s.temperature);
  out["pressure_Pa"] = statistic(s.pressure);
  out["PV_over_nT"] = statistic(s.PVOverNT);
  out["Z"] = statistic(s.Z);
  // Without g(r) both keys are absent; with it the pressure key is always there, null when the run
  // has no such statistic.
  if (s.rdf) {
    out[key("rdf")] = structureFile(s.rdf);
    out["pressure_virial_route_Pa"] = statistic(s.virialRoutePressure);
  }
  if (s.profile) {
    out[key("profile")] = structureFile(s.profile);
    out["pressure_contact_Pa"] = statistic(s.contactPressure);
  }
  out["warnings"] = s.warnings;
  return out;
}

// What a file that is not a summary of this layout makes the reader throw.
struct NotASummary {};

// Returns a reference into object, valid only as long as object lives. The test for the key must
// come first, because operator[] on a const JSON object does not handle a missing key.
const json& valueAt(const json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) throw NotASummary();
  return object[key];
}

// A number, NaN when null.
double realAt(const json& object, const char* key) {
  const json& value = valueAt(object, key);
  if (value.is_null()) return std::numeric_limits<double>::quiet_NaN();
  // Integers pass as well, so 300 is read as 300.0.
  if (!value.is_number()) throw NotASummary();
  return value.get<double>();
}

// The key must be present: null gives an empty optional, while a missing key throws in valueAt.
std::optional<double> optionalRealAt(const json& object, const char* key) {
  if (valueAt(object, key).is_null()) return std::nullopt;
  return realAt(object, key);
}

// A key that summaries of earlier versions lack: none when it is absent or null.
std::optional<double> laterRealAt(const json& object, const char* key) {
  // Absence is tested here because optionalRealAt would throw on it; a value that is present but
  // of a wrong type still throws.
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  return optionalRealAt(object, key);
}

long long integerAt(const json& object, const char* key) {
  const json& value = valueAt(object, key);
  // A number written with a fraction or exponent is refused even when whole: 1000 is accepted,
  // 1000.0 is not.
  if (!value.is_number_integer()) throw NotASummary();
  return value.get<long long>();
}

std::optional<long long> optionalIntegerAt(const json& object, const char* key) {
  if (valueAt(object, key).is_null()) return std::nullopt;
  return integerAt(object, key);
}

std::string textAt(const json& object, const char* key) {
  const json& value = valueAt(object, key);
  if (!value.is_string()) throw NotASummary();
  return value.get<std::string>();
}

bool flagAt(const json& object, const char* key) {
  const json& value = valueAt(object, key);
  if (!value.is_boolean()) throw NotASummary();
  return value.get<bool>();
}

// The values fill SummaryStatistic by position, so their order must follow its member
// declarations.
SummaryStatistic statisticAt(const json& object, const char* key) {
  const json& s = valueAt(object, key);
  return {realAt(s, "mean"), realAt(s, "stderr"), realAt(s, "independent_samples"),
          realAt(s, "correlation_time_steps"), flagAt(s, "too_short")};
}

std::vector<std::string> warningsAt(const json& object, const char* key) {
  const json& list = valueAt(object, key);
  if (!list.is_array()) throw NotASummary();
  std::vector<std::string> warnings;
  for (const json& warning : list) {
    // One entry that is not a string rejects the whole summary rather than being dropped.
    if (!warning.is_string()) throw NotASummary();
    warnings.push_back(warning.get<std::string>());
  }
  return warnings;
}

// The summary that the JSON object j holds; throws NotASummary when it is not one.
RunSummary summaryFrom(const json& j) {
  // Checked before all else, so a file of another layout is refused before its keys are
  // interpreted. integerAt also throws when j is not an object, which the lookups below rely on.
  if (integerAt(j, "summary_format") != kSummaryFormat || textAt(j, "program") != kProgram)
    throw NotASummary();
  // Members not assigned below, such as rdf and profile, keep their empty defaults.
  RunSummary s;
  s.version = textAt(j, "version");
  s.title = textAt(j, key("title"));
  // Only the symbol is taken; the sigma, epsilon and mass in the file are neither read nor
  // compared with the gas table.
  s.gas = textAt(valueAt(j, key("gas")), "symbol");
  // Summaries written before the box could be chosen name no box and no interior: walls.
  std::optional<Boundary> box =
      j.contains(key("boundary")) ? boundaryNamed(textAt(j, key("boundary"))) : Boundary::Walls;
  // Empty here means the key was present with a name that boundaryNamed does not know.
  if (!box) throw NotASummary();
  s.boundary = *box;
  s.temperatureAsked = realAt(j, key("temperature"));
  s.density = realAt(j, key("density"));
  s.interiorDensity = laterRealAt(j, "interior_density_mol_per_m3");
  s.interiorWallDistance = laterRealAt(j, "interior_wall_distance_m");
  long long seed = integerAt(j, key("seed"));
  // Checked while still a long long, since the cast would wrap silently: with a 32-bit unsigned,
  // 4294967296 would become seed 0.
  if (seed < 0 || seed > UINT_MAX) throw NotASummary();
  s.seed = static_cast<unsigned>(seed);
  s.timeStep = realAt(j, key("time-step"));
  s.equilibrationSteps = integerAt(j, key("equilibrate"));
  s.couplingTime = optionalRealAt(j, key("coupling-time"));
  s.measuredSteps = integerAt(j, key("steps"));
  s.untilRelativeError = optionalRealAt(j, key("until-error"));
  s.boxVolume = realAt(j, "box_volume_m3");
  s.firstWallHitStep = optionalIntegerAt(j, "first_wall_hit_step");
  s.temperature = statisticAt(j, "temperature_K");
  s.pressure = statisticAt(j, "pressure_Pa");
  s.PVOverNT = statisticAt(j, "PV_over_nT");
  s.Z = statisticAt(j, "Z");
  s.warnings = warningsAt(j, "warnings");
  return s;
}

}  // namespace

std::optional<RunSummary> readSummaryJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Streaming a buffer that yields no characters sets the fail bit, so an empty file also returns
  // here.
  if (!in || !(text << in.rdbuf())) return std::nullopt;
  // The false turns off parse exceptions: malformed text gives a discarded value, tested next.
  json j = json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  // Only NotASummary is caught; the helpers check each value's type before get, so a wrong type
  // arrives as NotASummary and not as a library exception.
  try {
    return summaryFrom(j);
  } catch (const NotASummary&) {
    return std::nullopt;
  }
}

// The replace handler matters because dump would otherwise throw on invalid UTF-8.
std::string writeSummaryJson(const std::string& path, const RunSummary& summary) {
  // A title or warning that is not valid UTF-8 has its bad bytes replaced by U+FFFD.
  const std::string text =
      summaryJson(summary).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // The whole text is built before the file is touched; the message of replaceFile, empty on
  // success, is passed on unchanged.
  return replaceFile(path, text);
}

}  // namespace orvantis::files
