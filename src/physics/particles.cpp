// The particle state, defined once for the whole program.
#include "particles.h"

double r[MAXPART][3];
double v[MAXPART][3];
double a[MAXPART][3];
int N = 0;
double L = 0.0;
double Tinit = 0.0;
char atype[10];
