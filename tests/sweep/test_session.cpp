// Unit tests of the sweep: the session: the results table rewritten a few times a second and
// wholly at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "session.h"
#include "sweep_test_support.h"

using orvantis::sweep::finishSession;
using orvantis::sweep::parseValueList;
using orvantis::sweep::recordResult;
using orvantis::sweep::recordStart;
using orvantis::sweep::startSession;
using orvantis::sweep::SweepOptions;
using orvantis::sweep::SweepSession;

namespace {

using namespace sweep_tests;

ino_t inodeOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Points that end faster than the table is rewritten are gathered into few rewrites (each a
// new file renamed over the table), at most four a second; the table holds every result at
// the end, and a sweep whose points are all complete ends with status 0.
TEST_F(SweepFiles, ResultsTableIsRewrittenAFewTimesASecondAndWhollyAtTheEnd) {
  SweepOptions options;
  options.name = (dir / "S").string();
  options.grid = {{"Ar"}, {"300"}, parseValueList("1:1000:200", "density"), 0, {}};
  options.grid.settings.steps = 1;
  SweepSession session{options};
  testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::size_t> todo = startSession(session);
  int rewrites = 0;  // each call rewrites the table at most once, so a rewrite is a new inode
  ino_t seen = inodeOf(dir / "S/results.csv");
  auto countRewrite = [&] {
    ino_t now = inodeOf(dir / "S/results.csv");
    if (now != seen) rewrites++;
    seen = now;
  };
  for (std::size_t k : todo) {
    recordStart(session, k);
    countRewrite();
    recordResult(session, k, complete(0.5));
    countRewrite();
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = finishSession(session);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(todo.size(), 200u);
  EXPECT_LE(rewrites, 1 + static_cast<int>(4 * elapsed)) << elapsed << " s";
  EXPECT_EQ(status, 0) << console;
  std::vector<std::string> rows;
  std::istringstream table(read("S/results.csv"));
  for (std::string row; std::getline(table, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 201u);
  for (std::size_t k = 1; k < rows.size(); k++)
    EXPECT_NE(rows[k].find(",complete,0.500"), std::string::npos) << rows[k];
}

}  // namespace
