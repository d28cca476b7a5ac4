// Helpers for end-to-end tests of orvantis-sweep: running the real program, and reading the
// fields of its results table.
#pragma once

#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {

using Args = std::vector<std::string>;

// Runs orvantis-sweep (ORVANTIS_SWEEP, given by the build) with the arguments in dir.
inline RunResult sweep(const std::string& dir, const Args& args) {
  Args argv = {ORVANTIS_SWEEP};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, "", dir);
}

// The fields of a CSV line whose fields hold no line break.
inline std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); k++) {
    char c = line[k];
    if (c == '"' && quoted && k + 1 < line.size() && line[k + 1] == '"') {
      fields.back() += '"';
      k++;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace e2e
