// The fixed lines of the run's files.
#include "run_files.h"

const char* const kStepLogHeader =
    "  time (s)              T(t) (K)              P(t) (Pa)           Kinetic En. (n.u.)     "
    "Potential En. (n.u.) Total En. (n.u.)";
const char* const kAveragesHeader =
    "  Total Time (s)      T (K)               P (Pa)      PV/nT (J/(mol K))         Z           "
    "V (m^3)              N";
const char* const kAveragesRule =
    " --------------   -----------        ---------------   --------------   ---------------   "
    "------------   -----------";
