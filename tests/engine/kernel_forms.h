// The forms of the pair loops as tests name and pick them, and doubles compared bit for bit.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pair_engine.h"

using orvantis::engine::Kernels;
using orvantis::engine::cpuSupports;

namespace forms {

inline std::string hex(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

inline bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

inline std::string formName(Kernels k) {
  switch (k) {
    case Kernels::Reference: return "Reference";
    case Kernels::Portable: return "Portable";
    case Kernels::Avx2: return "Avx2";
    case Kernels::Avx512: return "Avx512";
  }
  return "?";
}

// The fast forms this CPU runs.
inline std::vector<Kernels> fastForms() {
  std::vector<Kernels> forms;
  for (Kernels k : {Kernels::Portable, Kernels::Avx2, Kernels::Avx512})
    if (cpuSupports(k)) forms.push_back(k);
  return forms;
}

}  // namespace forms
