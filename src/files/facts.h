// The program's fixed facts in a form that scripts read, so that they keep no copy of them:
// lines of tab-separated fields, the first field naming what the line gives.
//
//   particles  COUNT
//   suffix     trajectory|step_log|averages|frames|equilibration|summary|checkpoint  SUFFIX
//   line       step_log_header|averages_header|averages_rule  TEXT
//              periodic_step_log_header|periodic_averages_header  TEXT (--boundary periodic)
//   boundary   NAME (one line each: walls, periodic; the values of --boundary)
//   gas        SYMBOL  timefac  PressFac  TempFac  VolFac  TIME_STEP_S  DEFAULT_STEPS
//   sweep_file results_table|second_virial|settings|lock  NAME (in a sweep directory)
//   status     ok|failure|usage|signal_base  STATUS (of orvantis-md and orvantis-sweep)
//   status     points_interrupted  STATUS (of orvantis-sweep)
//   constant   avogadro|boltzmann  VALUE (1/mol, J/K: the values the program works with)
//   setting    NAME  OPTION  VALUE  GRID_KEY  SUMMARY_KEY  BESIDE_CONTINUE (one line per setting
//              of the settings table: --NAME, the short option, what its value is ("-" for a
//              flag), the sweep's grid-file key and the summary's key, "-" where there is none;
//              yes or no)
//
// Numbers are written in the shortest form that reads back as the same double.
#pragma once

#include <cstdio>

namespace orvantis::files {

// Writes the facts to out, without flushing it: the caller checks that they were written.
void writeFacts(FILE* out);

}  // namespace orvantis::files
