// The run summary as JSON, replaced atomically.
#include "summary_json.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "gas.h"

namespace {

using json = nlohmann::ordered_json;

json number(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }
json number(const std::optional<double>& x) { return x ? number(*x) : json(nullptr); }

json statistic(const SummaryStatistic& s) {
  return {{"mean", number(s.mean)},
          {"stderr", number(s.standardError)},
          {"independent_samples", number(s.independentSamples)},
          {"correlation_time_steps", number(s.correlationTime)},
          {"too_short", s.tooShort}};
}

json gasObject(const std::string& symbol) {
  const Gas& gas = gasFor(symbol.c_str());
  GasParameters p = gasParameters(gas);
  return {{"symbol", gas.symbol},
          {"sigma_m", p.sigma},
          {"epsilon_J", p.epsilon},
          {"mass_kg", p.mass}};
}

json summaryJson(const RunSummary& s) {
  json out;
  out["summary_format"] = 1;
  out["program"] = "orvantis-md";
  out["version"] = s.version;
  out["title"] = s.title;
  out["gas"] = gasObject(s.gas);
  out["particles"] = kParticles;
  out["temperature_asked_K"] = number(s.temperatureAsked);
  out["density_mol_per_m3"] = number(s.density);
  out["seed"] = s.seed;
  out["time_step_s"] = number(s.timeStep);
  out["equilibration_steps"] = s.equilibrationSteps;
  out["thermostat_coupling_time_s"] = number(s.couplingTime);
  out["measured_steps"] = s.measuredSteps;
  out["until_relative_error"] = number(s.untilRelativeError);
  out["box_volume_m3"] = number(s.boxVolume);
  out["first_wall_hit_step"] = s.firstWallHitStep ? json(*s.firstWallHitStep) : json(nullptr);
  out["temperature_K"] = statistic(s.temperature);
  out["pressure_Pa"] = statistic(s.pressure);
  out["PV_over_nT"] = statistic(s.PVOverNT);
  out["Z"] = statistic(s.Z);
  out["warnings"] = s.warnings;
  return out;
}

std::string failure(const std::string& what, const std::string& path, int err) {
  return "cannot " + what + " '" + path + "': " + strerror(err);
}

// Writes all of text to fd; returns 0 or the errno of the failed write.
int writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::string writeSummaryJson(const std::string& path, const RunSummary& summary) {
  // A title or warning that is not valid UTF-8 has its bad bytes replaced by U+FFFD.
  const std::string text =
      summaryJson(summary).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  const std::string partial = path + kPartialSuffix;
  int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failure("create", partial, errno);
  int err = writeAll(fd, text);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(partial.c_str(), path.c_str()) != 0) err = errno;
  if (err == 0) return "";
  unlink(partial.c_str());
  return failure("write", path, err);
}
