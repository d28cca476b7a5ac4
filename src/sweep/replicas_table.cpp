// The replicas of each point combined: means and their errors from spread and from the runs.
#include "replicas_table.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "run_files.h"
#include "sweep_text.h"

using orvantis::settings::boundaryName;

namespace orvantis::sweep {

namespace {

const char* const kHeader =
    "gas,T,density,replicas,average T,T spread error,T run error,average P,P spread error,"
    "P run error,Z,Z spread error,Z run error,warned replicas";

// The means and standard errors of one quantity over the replicas of a point.
struct Replicas {
  std::vector<double> means, errors;  // an error that is missing is NaN
};

double numberIn(const std::string& field) {
  return field.empty() ? NAN : strtod(field.c_str(), nullptr);
}

// "MEAN,SPREAD ERROR,RUN ERROR" of the replicas, each with five decimals, an error "" where it
// has no value.
std::string combined(const Replicas& r) {
  const double R = double(r.means.size());
  double sum = 0, squares = 0, errors = 0;
  for (double x : r.means) sum += x;
  const double mean = sum / R;
  for (std::size_t i = 0; i < r.means.size(); i++) {
    squares += (r.means[i] - mean) * (r.means[i] - mean);
    errors += r.errors[i] * r.errors[i];
  }
  auto field = [](double x) { return std::isfinite(x) ? formatted("%.5f", x) : std::string(); };
  const double spread = r.means.size() > 1 ? std::sqrt(squares / (R - 1)) / std::sqrt(R) : NAN;
  return field(mean) + "," + field(spread) + "," + field(std::sqrt(errors) / R);
}

// The replicas of one gas, temperature and density.
struct Point {
  Replicas T, P, Z;
  int warned = 0;
};

}  // namespace

std::string replicasCsv(const SweepGrid& grid, const std::vector<StatePoint>& points,
                        const std::vector<PointResult>& results) {
  using Key = std::tuple<std::string, std::string, std::string>;
  std::map<Key, Point> combinedPoints;
  std::vector<Key> order;  // the points in grid order, each once
  for (std::size_t k = 0; k < points.size(); k++) {
    const Key key = {points[k].gas, points[k].temperature, points[k].density};
    if (results[k].status != PointStatus::Complete) continue;
    auto [at, added] = combinedPoints.try_emplace(key);
    if (added) order.push_back(key);
    Point& point = at->second;
    const AveragesRow& avg = results[k].averages;
    const SummaryFields& sum = results[k].summary;
    point.T.means.push_back(numberIn(avg.T));
    point.T.errors.push_back(numberIn(sum.Tstderr));
    point.P.means.push_back(numberIn(avg.P));
    point.P.errors.push_back(numberIn(sum.Pstderr));
    point.Z.means.push_back(numberIn(avg.Z));
    point.Z.errors.push_back(numberIn(sum.Zstderr));
    point.warned += numberIn(sum.warnings) > 0;
  }
  const bool periodic = grid.settings.boundary != Boundary::Walls;
  std::string csv = std::string(kHeader) + (periodic ? ",boundary" : "") + "\n";
  for (const Key& key : order) {
    const Point& point = combinedPoints.at(key);
    csv += std::get<0>(key) + "," + std::get<1>(key) + "," + std::get<2>(key) + "," +
           std::to_string(point.Z.means.size()) + "," + combined(point.T) + "," +
           combined(point.P) + "," + combined(point.Z) + "," + std::to_string(point.warned) +
           (periodic ? "," + std::string(boundaryName(grid.settings.boundary)) : "") + "\n";
  }
  return csv;
}

}  // namespace orvantis::sweep
