// The JSON summary of a run, read back with a real JSON parser and with its own reader, and its
// atomic replacement.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "e2e_support.h"
#include "gas.h"
#include "run_files.h"
#include "summary_json.h"

using orvantis::files::kSummarySuffix;
using orvantis::files::readSummaryJson;
using orvantis::files::RunSummary;
using orvantis::files::SummaryStatistic;
using orvantis::files::writeSummaryJson;

namespace {

using nlohmann::json;

// NaN compares unequal to itself, so the tests below look for it with is_null() or
// expectSameStatistic, not with EXPECT_EQ.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The full fixture from which the other cases remove or replace fields. It sets neither boundary
// nor untilRelativeError, so the first test also pins their defaults: "walls" and null.
RunSummary argonAt40() {
  RunSummary s;
  s.version = "1.2.0";
  s.title = "dilute";
  s.gas = "Ar";
  s.temperatureAsked = 300;
  s.density = 40;
  s.interiorDensity = 40.7;
  s.interiorWallDistance = 1.0e-9;
  s.seed = 7;
  s.timeStep = 5e-15;
  s.equilibrationSteps = 4000;
  s.couplingTime = 1e-13;
  s.measuredSteps = 20000;
  s.boxVolume = 8.966e-23;
  s.firstWallHitStep = 459;
  // The values stand in the order mean, standardError, independentSamples, correlationTime,
  // tooShort. They are positional, so a reordered SummaryStatistic would swap them without a
  // compile error.
  s.temperature = {300.4, 0.21, 1800.5, 5.55, false};
  s.pressure = {99750.0, 3700.0, 410.0, 24.4, false};
  s.PVOverNT = {8.3, 0.31, 410.0, 24.4, false};
  s.Z = {0.998, 0.037, 410.0, 24.4, false};
  s.warnings = {"the pressure's error rests on 12 blocks"};
  return s;
}

// A file that cannot be opened gives the parser empty input, which also throws, so a summary that
// was not written fails the calling test.
json readBack(const std::string& path) {
  std::ifstream in(path);
  return json::parse(in);  // throws on anything that is not JSON
}

// Returning a set makes the comparison independent of key order, while an extra key fails it just
// as a missing one does.
std::set<std::string> keysOf(const json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

TEST(SummaryJson, ReadsBackWithItsKeysAndValues) {
  e2e::TempDir dir;
  std::string path = dir.file(std::string("dilute") + kSummarySuffix);
  ASSERT_EQ(writeSummaryJson(path, argonAt40()), "");
  json got = readBack(path);
  // The key set is compared before the values because operator[] on a non-const json inserts a
  // missing key as null; an is_null() check alone would pass for a key that was not written.
  EXPECT_EQ(keysOf(got),
            (std::set<std::string>{"summary_format", "program", "version", "title", "gas",
                                   "particles", "boundary", "temperature_asked_K",
                                   "density_mol_per_m3", "interior_density_mol_per_m3",
                                   "interior_wall_distance_m", "seed", "time_step_s",
                                   "equilibration_steps",
                                   "thermostat_coupling_time_s", "measured_steps",
                                   "until_relative_error", "box_volume_m3",
                                   "first_wall_hit_step", "temperature_K", "pressure_Pa",
                                   "PV_over_nT", "Z", "warnings"}));
  // Numbers are compared exactly here and below, so the writer must print enough digits for a
  // double such as 8.966e-23 to come back bit for bit.
  EXPECT_EQ(got["summary_format"], 1);
  EXPECT_EQ(got["program"], "orvantis-md");
  EXPECT_EQ(got["version"], "1.2.0");
  EXPECT_EQ(got["title"], "dilute");
  // The fixture sets no particle count or program name; the writer has to supply both itself.
  EXPECT_EQ(got["particles"], kParticles);
  EXPECT_EQ(got["temperature_asked_K"], 300.0);
  EXPECT_EQ(got["density_mol_per_m3"], 40.0);
  EXPECT_EQ(got["boundary"], "walls");
  EXPECT_EQ(got["interior_density_mol_per_m3"], 40.7);
  EXPECT_EQ(got["interior_wall_distance_m"], 1.0e-9);
  EXPECT_EQ(got["seed"], 7);
  EXPECT_EQ(got["time_step_s"], 5e-15);
  EXPECT_EQ(got["equilibration_steps"], 4000);
  EXPECT_EQ(got["thermostat_coupling_time_s"], 1e-13);
  EXPECT_EQ(got["measured_steps"], 20000);
  EXPECT_TRUE(got["until_relative_error"].is_null());
  EXPECT_EQ(got["box_volume_m3"], 8.966e-23);
  EXPECT_EQ(got["first_wall_hit_step"], 459);
  // Comparing the whole object also fixes the key names of a statistic; the three others are then
  // sampled by one key each.
  EXPECT_EQ(got["Z"], (json{{"mean", 0.998},
                            {"stderr", 0.037},
                            {"independent_samples", 410.0},
                            {"correlation_time_steps", 24.4},
                            {"too_short", false}}));
  EXPECT_EQ(got["temperature_K"]["mean"], 300.4);
  EXPECT_EQ(got["pressure_Pa"]["stderr"], 3700.0);
  EXPECT_EQ(got["PV_over_nT"]["independent_samples"], 410.0);
  EXPECT_EQ(got["warnings"], json::array({"the pressure's error rests on 12 blocks"}));
  // This pins the value of kSummarySuffix, since "dilute" plus the suffix must give this name, and
  // shows that no temporary file is left beside the summary.
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"dilute_summary.json"}));
}

// Argon's factors stand for sigma = 3.3605 Angstrom, epsilon/kB = 142.095 K and 45.97 u.
TEST(SummaryJson, GasParametersComeFromTheGasTable) {
  e2e::TempDir dir;
  ASSERT_EQ(writeSummaryJson(dir.file("s.json"), argonAt40()), "");
  json gas = readBack(dir.file("s.json"))["gas"];
  EXPECT_EQ(gas["symbol"], "Ar");
  // The tolerance of 1e-14 m is about 3e-5 of sigma, enough for a factor rounded to a few digits.
  EXPECT_NEAR(gas["sigma_m"].get<double>(), 3.3605e-10, 1e-14);
  // The product is about 1.96e-21 J, so 1e-30 allows a relative error of some 5e-10. The Boltzmann
  // constant must match this one closely: 1.380649e-23 would move the result by about 7e-28 and
  // fail.
  EXPECT_NEAR(gas["epsilon_J"].get<double>(), 142.095 * 1.38064852e-23, 1e-30);
  EXPECT_NEAR(gas["mass_kg"].get<double>() / 1.66053907e-27, 45.969, 1e-3);
  // The pressure unit of the table is epsilon / sigma^3.
  const Gas& argon = gasFor("Ar");
  GasParameters p = gasParameters(argon);
  // Ties the parameters written in SI units to the factor in the gas table, within one part in
  // 1e9, so that changing one without the other fails here.
  EXPECT_NEAR(p.epsilon / (p.sigma * p.sigma * p.sigma), argon.PressFac, 1e-9 * argon.PressFac);
}

// A run too short for errors, without a wall hit and without equilibration, in the periodic box
// (no interior): nulls, not NaN.
TEST(SummaryJson, NumbersThatAreNotFiniteAndAbsentStepsAreNull) {
  RunSummary s = argonAt40();
  s.boundary = Boundary::Periodic;
  s.interiorDensity.reset();
  s.interiorWallDistance.reset();
  s.couplingTime.reset();
  s.firstWallHitStep.reset();
  s.untilRelativeError = 0.01;
  // The mean stays a finite 0.0 while the rest is NaN, so the writer has to choose null number by
  // number, not for the whole statistic.
  s.pressure = {0.0, NaN, NaN, NaN, true};
  // Infinity is tried beside NaN because JSON has no literal for either.
  s.Z = {std::numeric_limits<double>::infinity(), NaN, NaN, NaN, true};
  s.warnings.clear();
  e2e::TempDir dir;
  ASSERT_EQ(writeSummaryJson(dir.file("s.json"), s), "");
  json got = readBack(dir.file("s.json"));
  EXPECT_EQ(got["boundary"], "periodic");
  EXPECT_TRUE(got["interior_density_mol_per_m3"].is_null());
  EXPECT_TRUE(got["interior_wall_distance_m"].is_null());
  EXPECT_TRUE(got["thermostat_coupling_time_s"].is_null());
  EXPECT_TRUE(got["first_wall_hit_step"].is_null());
  EXPECT_EQ(got["until_relative_error"], 0.01);
  EXPECT_EQ(got["pressure_Pa"]["mean"], 0.0);
  for (const char* key : {"stderr", "independent_samples", "correlation_time_steps"})
    EXPECT_TRUE(got["pressure_Pa"][key].is_null()) << key;
  EXPECT_TRUE(got["Z"]["mean"].is_null());
  EXPECT_EQ(got["Z"]["too_short"], true);
  // No warnings means an empty array, not null, so a reader can loop over the list without a
  // special case.
  EXPECT_EQ(got["warnings"], json::array());
}

// A title is whatever bytes the user typed; the summary stays JSON.
TEST(SummaryJson, TitleThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  RunSummary s = argonAt40();
  // Byte 0xE9 opens a three-byte UTF-8 sequence, but the space after it is no continuation byte.
  // Just that one byte is therefore replaced, by EF BF BD (U+FFFD), and " run" survives.
  s.title = "caf\xe9 run";
  e2e::TempDir dir;
  ASSERT_EQ(writeSummaryJson(dir.file("s.json"), s), "");
  EXPECT_EQ(readBack(dir.file("s.json"))["title"], "caf\xef\xbf\xbd run");
}

TEST(SummaryJson, ReplacesAnEarlierSummaryWhole) {
  e2e::TempDir dir;
  RunSummary s = argonAt40();
  // Fifty warnings make the first file the longer one. Writing the second over it in place without
  // truncation would leave old bytes after the closing brace, and readBack would throw.
  s.warnings.assign(50, "a long warning that makes the first file the longer one");
  ASSERT_EQ(writeSummaryJson(dir.file("s.json"), s), "");
  ASSERT_EQ(writeSummaryJson(dir.file("s.json"), argonAt40()), "");
  EXPECT_EQ(readBack(dir.file("s.json"))["warnings"].size(), 1u);
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"s.json"}));
}

// The writer does not create parent directories. Its error has to hold both the path and the
// system's reason, because the returned string is all the caller gets.
TEST(SummaryJson, MissingDirectoryIsReportedAndLeavesNothing) {
  e2e::TempDir dir;
  std::string path = dir.file("absent/s.json");
  std::string error = writeSummaryJson(path, argonAt40());
  EXPECT_NE(error.find("absent/s.json"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_TRUE(e2e::entries(dir.path()).empty());
}

// The rename fails when a directory stands at the path: the error is told, the directory stays
// and the temporary file is gone.
TEST(SummaryJson, FailedRenameRemovesTheTemporaryFile) {
  e2e::TempDir dir;
  // The parent directory exists and can be written to, so the temporary file can be made and the
  // failure comes at the rename: a regular file cannot replace a directory.
  std::filesystem::create_directory(dir.file("s.json"));
  std::string error = writeSummaryJson(dir.file("s.json"), argonAt40());
  EXPECT_NE(error.find("s.json"), std::string::npos) << error;
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"s.json"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("s.json")));
}

void expectSameStatistic(const SummaryStatistic& got, const SummaryStatistic& want,
                         const char* what) {
  // Two NaNs count as the same, but a NaN against a number fails, so a value lost to null on the
  // way is still noticed.
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  EXPECT_TRUE(same(got.mean, want.mean)) << what;
  EXPECT_TRUE(same(got.standardError, want.standardError)) << what;
  EXPECT_TRUE(same(got.independentSamples, want.independentSamples)) << what;
  EXPECT_TRUE(same(got.correlationTime, want.correlationTime)) << what;
  EXPECT_EQ(got.tooShort, want.tooShort) << what;
}

// The reader gives back what the writer wrote, nulls as NaN or empty optionals.
TEST(SummaryJson, ItsReaderGivesBackTheSummary) {
  // Z keeps its finite values here: an infinity is written as null and would come back as NaN,
  // which expectSameStatistic does not take for infinity.
  RunSummary nulls = argonAt40();
  nulls.boundary = Boundary::Periodic;
  nulls.interiorDensity.reset();
  nulls.interiorWallDistance.reset();
  nulls.couplingTime.reset();
  nulls.firstWallHitStep.reset();
  nulls.untilRelativeError = 0.01;
  nulls.pressure = {0.0, NaN, NaN, NaN, true};
  nulls.warnings.clear();
  for (const RunSummary& s : {argonAt40(), nulls}) {
    // A new directory for each summary, so that the second pass cannot read the file of the first.
    e2e::TempDir dir;
    ASSERT_EQ(writeSummaryJson(dir.file("s.json"), s), "");
    std::optional<RunSummary> got = readSummaryJson(dir.file("s.json"));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->version, s.version);
    EXPECT_EQ(got->title, s.title);
    EXPECT_EQ(got->gas, s.gas);
    EXPECT_EQ(got->temperatureAsked, s.temperatureAsked);
    EXPECT_EQ(got->density, s.density);
    EXPECT_EQ(got->boundary, s.boundary);
    // Optionals compare equal when both are empty or both hold equal values, so these lines cover
    // the full and the nulled summary alike.
    EXPECT_EQ(got->interiorDensity, s.interiorDensity);
    EXPECT_EQ(got->interiorWallDistance, s.interiorWallDistance);
    EXPECT_EQ(got->seed, s.seed);
    EXPECT_EQ(got->timeStep, s.timeStep);
    EXPECT_EQ(got->equilibrationSteps, s.equilibrationSteps);
    EXPECT_EQ(got->couplingTime, s.couplingTime);
    EXPECT_EQ(got->measuredSteps, s.measuredSteps);
    EXPECT_EQ(got->untilRelativeError, s.untilRelativeError);
    EXPECT_EQ(got->boxVolume, s.boxVolume);
    EXPECT_EQ(got->firstWallHitStep, s.firstWallHitStep);
    expectSameStatistic(got->temperature, s.temperature, "temperature");
    expectSameStatistic(got->pressure, s.pressure, "pressure");
    expectSameStatistic(got->PVOverNT, s.PVOverNT, "PV/nT");
    expectSameStatistic(got->Z, s.Z, "Z");
    EXPECT_EQ(got->warnings, s.warnings);
  }
}

// A summary written before the box could be chosen has no box and no interior: it is a walled
// run's, and stays readable (a sweep reads its points' summaries to know them complete).
TEST(SummaryJson, ItsReaderTakesASummaryWithoutTheBoxAsTheWalls) {
  e2e::TempDir dir;
  RunSummary periodic = argonAt40();
  // Periodic is chosen because it differs from the expected answer: Walls can then come from the
  // reader's default alone. The interior values stay set for the same reason, so the empty
  // optionals below result from the erased keys.
  periodic.boundary = Boundary::Periodic;
  ASSERT_EQ(writeSummaryJson(dir.file("s.json"), periodic), "");
  json earlier = readBack(dir.file("s.json"));
  for (const char* key :
       {"boundary", "interior_density_mol_per_m3", "interior_wall_distance_m"})
    earlier.erase(key);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the reader opens it.
  std::ofstream(dir.file("earlier.json")) << earlier.dump();
  std::optional<RunSummary> got = readSummaryJson(dir.file("earlier.json"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->boundary, Boundary::Walls);
  EXPECT_FALSE(got->interiorDensity.has_value());
  EXPECT_FALSE(got->interiorWallDistance.has_value());
  // The absent keys must not cost the rest of the summary, so one ordinary value is checked as
  // well.
  EXPECT_EQ(got->Z.mean, periodic.Z.mean);
}

// Each spoils the written summary in one way that makes it no summary of this layout.
struct Spoil {
  const char* what;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*apply)(json&);
};

// Refusal means an empty optional. An exception escaping from the reader would fail this test too,
// so wrong types and broken text both have to be handled inside it.
TEST(SummaryJson, ItsReaderRefusesWhatIsNotASummaryOfItsLayout) {
  const Spoil spoils[] = {
      {"another format", [](json& j) { j["summary_format"] = 2; }},
      {"another program", [](json& j) { j["program"] = "other-md"; }},
      {"a key missing", [](json& j) { j.erase("measured_steps"); }},
      {"a statistic's key missing", [](json& j) { j["Z"].erase("stderr"); }},
      {"steps as text", [](json& j) { j["measured_steps"] = "20000"; }},
      {"steps not whole", [](json& j) { j["equilibration_steps"] = 4000.5; }},
      {"a negative seed", [](json& j) { j["seed"] = -1; }},
      {"a statistic as a number", [](json& j) { j["temperature_K"] = 300.4; }},
      {"a warning not text", [](json& j) { j["warnings"] = json::array({1}); }},
      {"the gas as text", [](json& j) { j["gas"] = "Ar"; }},
      {"a box of no name", [](json& j) { j["boundary"] = "box"; }},
      {"the interior density as text", [](json& j) { j["interior_density_mol_per_m3"] = "40"; }},
      {"an array", [](json& j) { j = json::array({1, 2}); }},
  };
  e2e::TempDir dir;
  ASSERT_EQ(writeSummaryJson(dir.file("s.json"), argonAt40()), "");
  const json written = readBack(dir.file("s.json"));
  for (const Spoil& spoil : spoils) {
    // Each spoil works on a new copy of the intact summary. With defects piling up, a later case
    // could be refused for an earlier one's reason.
    json spoilt = written;
    spoil.apply(spoilt);
    std::ofstream(dir.file("spoilt.json")) << spoilt.dump();
    EXPECT_FALSE(readSummaryJson(dir.file("spoilt.json")).has_value()) << spoil.what;
  }
  std::string text = written.dump();
  // dump() ends with the object's closing brace, so dropping one character leaves text that is
  // complete except for its end, as after an interrupted write.
  const std::string cut = text.substr(0, text.size() - 1);
  for (const std::string& bad : {std::string(), cut, std::string("nan")}) {
    std::ofstream(dir.file("bad.json")) << bad;
    EXPECT_FALSE(readSummaryJson(dir.file("bad.json")).has_value()) << bad;
  }
  EXPECT_FALSE(readSummaryJson(dir.file("missing.json")).has_value());
  // On Linux a directory can often be opened for reading and fails at the first read, a different
  // path from the missing file above.
  EXPECT_FALSE(readSummaryJson(dir.path()).has_value()) << "a directory";
}

}  // namespace
