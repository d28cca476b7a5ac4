// The frame of a vector unit (kernels_avx2.cpp, kernels_avx512.cpp): every header its code uses,
// and the switch that compiles that code, and only that code, for the unit's instruction set.
//
// A vector unit is compiled for the baseline instruction set, as every other unit is. It
// includes this header first; then, in its anonymous namespace within orvantis::engine, between
// ORVANTIS_VECTOR_CODE_BEGIN(instruction sets) and ORVANTIS_VECTOR_CODE_END, it includes
// simd_kernels.h and defines its lane types, and after the end it exports its table,
// simd::vectorKernels of its lane types. So no inline or template function that another unit may
// also define (the standard library's included) is compiled for the vector instruction set, and
// the linker cannot keep a vector copy of one for the whole program.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels.h"

#define ORVANTIS_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define ORVANTIS_VECTOR_CODE_BEGIN(isa) \
  ORVANTIS_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define ORVANTIS_VECTOR_CODE_END ORVANTIS_PRAGMA(clang attribute pop)
#else
#define ORVANTIS_VECTOR_CODE_BEGIN(isa) \
  ORVANTIS_PRAGMA(GCC push_options) ORVANTIS_PRAGMA(GCC target(isa))
#define ORVANTIS_VECTOR_CODE_END ORVANTIS_PRAGMA(GCC pop_options)
#endif
