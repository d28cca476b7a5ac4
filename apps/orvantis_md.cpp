// Entry point of orvantis-md: the interactive noble-gas simulation.
#include "driver.h"

using orvantis::run::runProgram;

int main(int argc, char** argv) { return runProgram(argc, argv); }
