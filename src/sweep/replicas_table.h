// The replicas of each point of a sweep combined (replicas.csv): their mean, its error from
// the spread of the replicas and from the replicas' own errors, and how many of them warned.
#pragma once

#include <string>
#include <vector>

#include "grid.h"
#include "point_result.h"

namespace orvantis::sweep {

// The table, written when the grid's points write summaries: a header and one row for each gas,
// temperature and density of the grid (in grid order) with at least one complete replica. Its
// columns are gas,T,density,replicas,average T,T spread error,T run error,average P,
// P spread error,P run error,Z,Z spread error,Z run error,warned replicas, and in the periodic
// box boundary last. For R complete replicas of means x_i and standard errors e_i:
//   the mean             x = sum x_i / R
//   the spread error     s / sqrt(R), s the sample standard deviation of the x_i (R - 1 in
//                        its denominator); empty with one replica
//   the run error        sqrt(sum e_i^2) / R, the error of x from the replicas' own errors;
//                        empty when a replica has none
// Both errors estimate one standard deviation of x: replicas that agree with their errors give
// two errors alike, within the scatter that few replicas give (with R = 4 the spread error is
// itself known to about 40 %). warned replicas counts those whose summary holds a warning.
std::string replicasCsv(const SweepGrid& grid, const std::vector<StatePoint>& points,
                        const std::vector<PointResult>& results);

}  // namespace orvantis::sweep
