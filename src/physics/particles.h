// Particle state shared by the run driver, the particle dynamics and the initial conditions.
//
// Natural units: the mass of one atom, the Lennard-Jones length sigma and energy epsilon and the
// Boltzmann constant are all 1. Positions, velocities, accelerations, L and Tinit are in these
// units; only the run driver converts to SI units, with the factors of the chosen gas.
#pragma once

constexpr int MAXPART = 5001;  // rows of each particle array

extern double r[MAXPART][3];  // positions x, y, z (natural length)
extern double v[MAXPART][3];  // velocities (natural length / natural time)
extern double a[MAXPART][3];  // accelerations = forces, since m = 1 (natural length / time^2)

extern int N;          // particles in use: rows 0 .. N-1 are live, the rest stay 0.0
extern double L;       // edge of the cubic box [0, L)^3, walls or periodic: box.h (natural length)
extern double Tinit;   // target temperature of the initial velocities (natural temperature)
extern char atype[10]; // gas symbol, at most 9 characters and a terminating zero

constexpr double m = 1.0;               // atom mass (natural mass)
constexpr double sigma = 1.0;           // Lennard-Jones length (natural length)
constexpr double epsilon = 1.0;         // Lennard-Jones well depth (natural energy)
constexpr double kB = 1.0;              // Boltzmann constant (natural energy / temperature)
constexpr double NA = 6.022140857e23;   // Avogadro constant (1/mol), CODATA 2014
constexpr double kBSI = 1.38064852e-23; // Boltzmann constant (J/K), CODATA 2014
