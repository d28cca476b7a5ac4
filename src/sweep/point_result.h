// What became of one point of a sweep.
#pragma once

#include <string>

#include "point_files.h"
#include "point_summary.h"

namespace orvantis::sweep {

enum class PointStatus { Pending, Running, Complete, Refused, Failed, Interrupted };

struct PointResult {
  PointStatus status = PointStatus::Pending;
  std::string reason;         // why the point was refused or failed
  AveragesRow averages;       // when complete
  double wallSeconds = -1.0;  // time the run took; negative when not known
  SummaryFields summary{};    // when complete and the grid's points write summaries
  bool continued = false;     // the run went on from the point's checkpoint
};

}  // namespace orvantis::sweep
