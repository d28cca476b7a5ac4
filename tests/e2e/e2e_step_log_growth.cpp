// The step log of a slow run as a reader following it sees it (tail -f): whole rows appear about
// twice a second while the run goes on, long before the log's buffer would be full. The run is
// orvantis-md-reference on helium, a few steps a second, whose 50001 steps outlast the test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kReference = ORVANTIS_MD_REFERENCE;

// Generous bounds for a log flushed every half second: the first rows after at most
// kFirstRows of the start, and each growth after at most kNextRows of the one before.
constexpr auto kFirstRows = std::chrono::seconds(10);
constexpr auto kNextRows = std::chrono::seconds(5);
constexpr int kGrowths = 4;

// The whole rows of the step log at path (lines after the header), and whether its last line
// is torn; -1 rows while the file holds nothing.
struct Look {
  int rows;
  bool torn;
};

Look lookAt(const std::string& path) {
  std::string text;
  try {
    text = e2e::readFile(path);
  } catch (const std::exception&) {
    return {-1, false};
  }
  if (text.empty()) return {-1, false};
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return {lines - 1, text.back() != '\n'};
}

TEST(StepLog, ShowsWholeRowsAboutTwiceASecondWhileTheRunGoesOn) {
  e2e::TempDir dir;
  const std::string log = dir.file("he_output.txt");
  e2e::Background run({kReference, "-t", "he", "-g", "He", "-T", "300", "-d", "40"}, "",
                      dir.path());
  auto last = Clock::now();
  auto bound = kFirstRows;
  int rows = 0, growths = 0, torn = 0;
  while (growths < kGrowths && Clock::now() - last < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Look look = lookAt(log);
    torn += look.torn;
    if (look.rows <= rows) continue;
    rows = look.rows;
    growths++;
    last = Clock::now();
    bound = kNextRows;
  }
  EXPECT_EQ(growths, kGrowths) << "the step log showed " << rows << " rows in " << growths
                               << " growths, then none for "
                               << std::chrono::duration_cast<std::chrono::seconds>(bound).count()
                               << " s";
  EXPECT_EQ(torn, 0);
  // All of it while the run was still going on.
  int status = 0;
  EXPECT_EQ(waitpid(run.pid(), &status, WNOHANG), 0) << "the run ended";
}

}  // namespace
