#pragma once

// Pixel loops compiled twice, for the baseline and for AVX2 (twice the baseline's vector
// lanes), the one the processor runs chosen once when the program loads. They do integer
// arithmetic only, so both give the very same pixels.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVUI_PIXEL_LOOP __attribute__ ((target_clones ("avx2", "default")))
#else
#define KVUI_PIXEL_LOOP
#endif
