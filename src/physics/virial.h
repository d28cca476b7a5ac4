// The virial coefficients of the Lennard-Jones potential: the equation of state of the dilute
// gas, Z = 1 + B2 rho + ..., to check the measured points against.
#pragma once

// B2 / (2 pi sigma^3 / 3) of the Lennard-Jones potential at the reduced temperature kT/epsilon.
double reducedSecondVirial(double Tstar);

// B2 of the gas at T kelvin, in m^3/mol: the reduced value times 2 pi sigma^3 N_A / 3.
double secondVirial(const char* gas, double T);
