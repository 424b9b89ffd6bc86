#pragma once

// Compiles a region of a file for an instruction set of its own (each kernel file is one such
// region): KV_TARGET_BEGIN("avx2") at its top, KV_TARGET_END at its bottom. GCC takes the
// features as a target pragma; clang ignores that pragma, so there every function declared
// in the region gets the target attribute instead. Either way a function outside the region
// keeps the baseline, and the engine's -ffp-contract=off holds inside it (no fused
// multiply-add, the same samples on every path).

#define KV_TARGET_PRAGMA(text) _Pragma (#text)

#if defined(__clang__)
#define KV_TARGET_BEGIN(features)                                                                                      \
    KV_TARGET_PRAGMA (clang attribute push (__attribute__ ((target (features))), apply_to = function))
#define KV_TARGET_END KV_TARGET_PRAGMA (clang attribute pop)
#elif defined(__GNUC__)
#define KV_TARGET_BEGIN(features)                                                                                      \
    KV_TARGET_PRAGMA (GCC push_options)                                                                                \
    KV_TARGET_PRAGMA (GCC target (features))
#define KV_TARGET_END KV_TARGET_PRAGMA (GCC pop_options)
#else
#error "The vector kernels need GCC or clang"
#endif
