// The virial coefficients of the Lennard-Jones potential: the equation of state of the dilute
// gas, Z = 1 + B2 rho + B3 rho^2 + ..., to check the measured points against.
#pragma once

// B2 / (2 pi sigma^3 / 3) of the Lennard-Jones potential at the reduced temperature kT/epsilon.
double reducedSecondVirial(double Tstar);

// B2 of the gas at T kelvin, in m^3/mol: the reduced value times 2 pi sigma^3 N_A / 3.
double secondVirial(const char* gas, double T);

// B3 / (2 pi sigma^3 / 3)^2 of the Lennard-Jones potential at the reduced temperature Tstar > 0,
// B3 = -(1/3) Int Int f12 f13 f23 dr2 dr3 over the Mayer functions f = exp(-u/kT) - 1 of the
// three distances; accurate to 1e-6 from Tstar = 0.5 to 100 at least. One call costs about 6
// million products and 4800 Mayer functions: a few milliseconds.
double reducedThirdVirial(double Tstar);

// B3 of the gas at T kelvin, in m^6/mol^2: the reduced value times (2 pi sigma^3 N_A / 3)^2.
double thirdVirial(const char* gas, double T);
