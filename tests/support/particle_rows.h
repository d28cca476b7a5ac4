// Helpers for tests of the particle state: setting an atom's position and velocity, and checking
// a row of a, r or v.
#pragma once

#include <gtest/gtest.h>

#include "particles.h"

struct Vec {
  double x, y, z;
};

inline void place(int i, Vec pos) {
  r[i][0] = pos.x;
  r[i][1] = pos.y;
  r[i][2] = pos.z;
}

inline void setVelocity(int i, Vec vel) {
  v[i][0] = vel.x;
  v[i][1] = vel.y;
  v[i][2] = vel.z;
}

inline void expectRow(const double (&row)[3], Vec want) {
  EXPECT_EQ(row[0], want.x);
  EXPECT_EQ(row[1], want.y);
  EXPECT_EQ(row[2], want.z);
}
