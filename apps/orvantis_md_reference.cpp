// Entry point of orvantis-md-reference: the same program with the plain single-threaded pair
// loops, against which the fast program is compared and timed.
#include "driver.h"
#include "pair_engine.h"

using orvantis::engine::Kernels;
using orvantis::engine::selectKernels;
using orvantis::run::runProgram;

int main(int argc, char** argv) {
  selectKernels(Kernels::Reference);
  return runProgram(argc, argv);
}
