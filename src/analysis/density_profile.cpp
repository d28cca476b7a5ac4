// The density profile next to the walls of a cube: distances from the nearer wall binned per
// sample, turned into densities and blocked over the samples.
#include "density_profile.h"

#include <algorithm>
#include <cmath>

#include "accumulator_states.h"
#include "bits_text.h"

namespace {

// Each sample bins the atoms by their distance from the walls, then pushes one density per bin,
// one contact density and one bulk density into blocking accumulators. counts_ is scratch space,
// cleared for every sample. The saved parts stand in the order bins, contact, bulk, and restoring
// relies on that order.
constexpr const char* kStateName = "profile";
constexpr int kStateVersion = 1;

int binsOf(double L, double binWidth) {
  return std::max(2, static_cast<int>(std::lround(0.5 * L / binWidth)));
}

}  // namespace

// firstBulkBin_ reads binWidth_, so binWidth_ must stay declared before it in the class. With L =
// 10, binWidth 0.3 and bulkFrom 2 there are 17 bins about 0.294 wide, and the bulk starts at bin
// 7. The 1e-9 keeps rounding error from moving an exact bin edge up one bin.
DensityProfile::DensityProfile(double L, int N, double binWidth, double bulkFrom)
    : L_(L),
      N_(N),
      binWidth_(0.5 * L / binsOf(L, binWidth)),
      firstBulkBin_(std::min(binsOf(L, binWidth) - 1,
                             static_cast<int>(std::ceil(bulkFrom / binWidth_ - 1e-9)))),
      counts_(binsOf(L, binWidth)),
      density_(binsOf(L, binWidth)) {}

void DensityProfile::sample(const double (*r)[3]) {
  const int bins = this->bins();
  for (long long& count : counts_) count = 0;
  for (int i = 0; i < N_; i++) {
    bool inside = true;
    // One coordinate outside drops the atom from all three axes; a NaN fails the comparisons and
    // drops it too.
    for (int k = 0; k < 3; k++) inside = inside && r[i][k] >= 0 && r[i][k] < L_;
    if (!inside) continue;
    for (int k = 0; k < 3; k++) {
      const double d = std::min(r[i][k], L_ - r[i][k]);
      // An atom at d = L / 2 would index one past the end, so it goes into the last bin.
      counts_[std::min(bins - 1, static_cast<int>(d / binWidth_))]++;
    }
  }
  const double slabs = 3 * 2 * L_ * L_ * binWidth_;  // volume of one bin's six slabs
  long long bulkAtoms = 0;
  for (int b = 0; b < bins; b++) {
    density_[b].push(counts_[b] / slabs);
    if (b >= firstBulkBin_) bulkAtoms += counts_[b];
  }
  contact_.push((3 * counts_[0] - counts_[1]) / (2 * slabs));
  bulk_.push(bulkAtoms / ((bins - firstBulkBin_) * slabs));
  samples_++;
}

std::string DensityProfile::state() const {
  std::vector<std::string> states;
  for (const BlockAverage& bin : density_) states.push_back(bin.state());
  states.push_back(contact_.state());
  states.push_back(bulk_.state());
  return joinedState(stateWords(), samples_, states);
}

bool DensityProfile::restoreState(const std::string& text) {
  long long samples = 0;
  std::vector<std::string> states;
  if (!splitState(text, stateWords(), density_.size() + 2, samples, states)) return false;
  std::vector<BlockAverage> density(density_.size());
  BlockAverage contact, bulk;
  for (size_t b = 0; b < density.size(); b++)
    if (!density[b].restoreState(states[b])) return false;
  if (!contact.restoreState(states[density.size()]) || !bulk.restoreState(states.back()))
    return false;
  // Assigned only once every part has been read, so a failure changes nothing.
  density_ = std::move(density);
  contact_ = contact;
  bulk_ = bulk;
  samples_ = samples;
  return true;
}

std::string DensityProfile::stateWords() const {
  return std::string(kStateName) + " " + std::to_string(kStateVersion) + " " +
         std::to_string(N_) + " " + std::to_string(bins()) + " " +
         std::to_string(firstBulkBin_) + " " + hexBitsOf(L_) + " " + hexBitsOf(binWidth_);
}
