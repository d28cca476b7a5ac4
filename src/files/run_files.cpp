// The fixed lines and the averages row of the run's files.
#include "run_files.h"

#include <cstdio>
#include <initializer_list>

namespace orvantis::files {

const char* const kStepLogHeader =
    "  time (s)              T(t) (K)              P(t) (Pa)           Kinetic En. (n.u.)     "
    "Potential En. (n.u.) Total En. (n.u.)";
const char* const kAveragesHeader =
    "  Total Time (s)      T (K)               P (Pa)      PV/nT (J/(mol K))         Z           "
    "V (m^3)              N";
// "Pvir(t)" is three characters longer than "P(t)" and is followed by three fewer spaces, so the
// later columns start where they do in the walled header. Keep the two in step when editing
// either.
const char* const kPeriodicStepLogHeader =
    "  time (s)              T(t) (K)              Pvir(t) (Pa)        Kinetic En. (n.u.)     "
    "Potential En. (n.u.) Total En. (n.u.)";
const char* const kPeriodicAveragesHeader =
    "  Total Time (s)      T (K)               Pvir (Pa)   PV/nT (J/(mol K))         Z           "
    "V (m^3)              N";
const char* const kAveragesRule =
    " --------------   -----------        ---------------   --------------   ---------------   "
    "------------   -----------";

const char* const kRdfColumns =
    "# r (sigma)     r (m)           g(r)          stderr        too_short";
const char* const kProfileColumns =
    "# x (sigma)     x (m)           rho (mol/m^3) stderr        too_short";

// Anything but Periodic gets the walled header.
const char* stepLogHeader(Boundary box) {
  return box == Boundary::Periodic ? kPeriodicStepLogHeader : kStepLogHeader;
}

const char* averagesHeader(Boundary box) {
  return box == Boundary::Periodic ? kPeriodicAveragesHeader : kAveragesHeader;
}

// The widths in the format are minimums: 300 K under %15.5f is six spaces and "300.00000", while a
// larger number widens the row. Its length is therefore measured, not assumed.
std::string averagesRow(double totalTime, double T, double P, double gc, double Z, double V,
                        int N) {
  const char* format =
      "  %8.4e  %15.5f       %15.5f     %10.5f       %10.5f        %10.5e         %i\n";
  // The first call only counts, without the terminating null; the second writes that many
  // characters, its null landing on the string's own terminator. Both need the same format and
  // arguments, or the row is cut or padded with nulls.
  std::string row(snprintf(nullptr, 0, format, totalTime, T, P, gc, Z, V, N), '\0');
  snprintf(row.data(), row.size() + 1, format, totalTime, T, P, gc, Z, V, N);
  return row;
}

}  // namespace orvantis::files
