// Entry point of orvantis-md: the interactive noble-gas simulation.
#include "driver.h"

int main() { return runProgram(); }
