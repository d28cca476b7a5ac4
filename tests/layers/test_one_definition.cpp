// The layers' libraries define each external symbol once. Two layers that each define a
// function of one name and parameter list (the return type is no part of the name the linker
// sees) would link every caller of one to the other in silence: a caller that expects a
// returned string from a function that returns nothing hands it the string's storage as its
// first argument, and the function then writes a file of that garbage name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// The libraries of the layers, ORVANTIS_LAYER_LIBRARIES parted at '|'.
std::vector<std::string> layerLibraries() {
  std::vector<std::string> libraries;
  std::istringstream list(ORVANTIS_LAYER_LIBRARIES);
  for (std::string library; std::getline(list, library, '|');) libraries.push_back(library);
  return libraries;
}

TEST(Layers, NoTwoLayersDefineTheSameSymbol) {
  std::map<std::string, std::set<std::string>> definedIn;  // symbol: the libraries defining it
  const std::vector<std::string> libraries = layerLibraries();
  ASSERT_GE(libraries.size(), 8u);
  for (const std::string& library : libraries) {
    e2e::RunResult nm =
        e2e::run({ORVANTIS_NM, "--defined-only", "--extern-only", library}, "", "/");
    ASSERT_EQ(nm.status, 0) << nm.err;
    for (const std::string& line : e2e::lines(nm.out)) {
      std::istringstream fields(line);
      std::string address, type, symbol;
      // Strong definitions only: code, data, read-only data, zero-filled data. Inline functions,
      // templates and vtables are weak or shared and may stand in many objects.
      if (fields >> address >> type >> symbol && type.size() == 1 &&
          std::string("TDRB").find(type[0]) != std::string::npos)
        definedIn[symbol].insert(library);
    }
  }
  EXPECT_GT(definedIn.size(), 100u) << "nm found too few symbols to mean anything";
  for (const auto& [symbol, where] : definedIn) {
    if (where.size() < 2) continue;
    std::string list;
    for (const std::string& library : where) list += "\n  " + library;
    ADD_FAILURE() << symbol << " is defined in" << list;
  }
}

}  // namespace
