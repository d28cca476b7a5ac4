// Run driver: the averages of a run, PV/nT and the compressibility factor, and their report.
#include "summary.h"

#include <cmath>
#include <cstdio>

#include "gas.h"
#include "particles.h"
#include "run_files.h"

namespace {

constexpr double kGasConstant = 8.3144598;  // J/(mol K), against which PV/nT is compared

// The averages of a complete run and what follows from them.
struct Averages {
  double totalTime;  // simulated time after the last step (s)
  double Tavg;       // average temperature (K)
  double Pavg;       // average wall pressure (Pa)
  double gc;         // PV/nT (J/(mol K))
  double Z;          // compressibility factor PV/(N kBSI T)
  double V;          // box volume (m^3)
};

// The averages of the per-step values over all NumTime + 1 step rows.
Averages averagesOf(const RunSetup& setup, RunSums sums) {
  const int steps = setup.NumTime + 1;
  Averages run;
  run.Pavg = sums.Pavg / steps;
  run.Tavg = sums.Tavg / steps;
  run.V = setup.Vol * setup.gas.VolFac;
  run.Z = (run.Pavg * run.V) / (N * kBSI * run.Tavg);
  run.gc = (NA * run.Pavg * run.V) / (N * run.Tavg);
  run.totalTime = totalTimeSeconds(setup.gas, setup.NumTime);
  return run;
}

void writeAveragesFile(OutputFile& averages, const Averages& run) {
  noteWrite(averages, fprintf(averages.fp, "%s\n%s\n", kAveragesHeader, kAveragesRule));
  noteWrite(averages, fputs(averagesRow(run.totalTime, run.Tavg, run.Pavg, run.gc, run.Z, run.V,
                                         N).c_str(),
                            averages.fp));
}

void reportAverages(const RunSetup& setup, const Averages& run) {
  printf("\n  TO ANIMATE YOUR SIMULATION, OPEN THE FILE \n  '%s' WITH VMD AFTER THE SIMULATION "
         "COMPLETES\n",
         setup.tfn);
  printf("\n  TO ANALYZE INSTANTANEOUS DATA ABOUT YOUR MOLECULE, OPEN THE FILE \n  '%s' WITH "
         "YOUR FAVORITE TEXT EDITOR OR IMPORT THE DATA INTO EXCEL\n",
         setup.ofn);
  printf("\n  THE FOLLOWING THERMODYNAMIC AVERAGES WILL BE COMPUTED AND WRITTEN TO THE FILE  \n "
         " '%s':\n",
         setup.afn);
  printf("\n  AVERAGE TEMPERATURE (K):                 %15.5f\n", run.Tavg);
  printf("\n  AVERAGE PRESSURE  (Pa):                  %15.5f\n", run.Pavg);
  printf("\n  PV/nT (J * mol^-1 K^-1):                 %15.5f\n", run.gc);
  printf("\n  PERCENT ERROR of pV/nT AND GAS CONSTANT: %15.5f\n",
         (fabs(run.gc - kGasConstant) * 100) / kGasConstant);
  printf("\n  THE COMPRESSIBILITY (unitless):          %15.5f \n", run.Z);
  printf("\n  TOTAL VOLUME (m^3):                      %10.5e \n", run.V);
  printf("\n  NUMBER OF PARTICLES (unitless):          %i \n", N);
}

}  // namespace

void writeSummary(const RunSetup& setup, RunSums sums, OutputFile& averages) {
  const Averages run = averagesOf(setup, sums);
  writeAveragesFile(averages, run);
  reportAverages(setup, run);
}
