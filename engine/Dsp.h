#pragma once

// Small DSP helpers shared by the engine's classes (kv::CombStage, kv::Disperser,
// kv::CombEngine). Header-only, no allocation, no state beyond what the caller owns.

#include <cmath>
#include <cstdint>
#include <cstring>

// The engine is built for x86-64, whose baseline has SSE2.
#include <xmmintrin.h>
#include <pmmintrin.h>

namespace kv
{

// The engine's control rate: a sub-block never holds more than this many samples.
inline constexpr int kMaxBlock = 64;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 6.28318530717958647692;
// 2 pi rounded to float, the wrap point of the drift phases (6.2831855).
inline constexpr float kTwoPiF = 6.2831855f;

// A mutation (shift, crush, drive, disperse, coupling, loop high-pass) whose amount is no
// more than this is off: its stage is skipped, in the sound and on the screen alike.
inline constexpr float kOffBelow = 0.001f;

// The rate to run at: anything not positive and finite reads as 48000.
inline double usableSampleRate (double sampleRate)
{
    return sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
}

// One-pole smoothing coefficient of time constant `seconds` at `sampleRate`:
// c = 1 - exp(-1 / (T x sr)), computed in double precision, stored as float.
// Smoothing is then value += (target - value) * c once per sample.
inline float onePoleCoef (double seconds, double sampleRate)
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// The rational saturator sat(u) = u (u^2 + 27) / (9 u^2 + 27).
// Slope 1 at 0, sat(+-3) = +-1, monotonic on [-3, 3]; callers clamp u to [-3, 3].
inline float sat (float u)
{
    const float u2 = u * u;
    return u * (u2 + 27.0f) / (9.0f * u2 + 27.0f);
}

// x < lo ? lo : (x > hi ? hi : x), so a NaN stays NaN. With SSE it is two instructions rather
// than compares and jumps: in per-sample loops the signal decides it, and a branch it decides
// is mispredicted half of the time.
inline float clampf (float x, float lo, float hi)
{
    // maxss(a, b) = a > b ? a : b and minss(a, b) = a < b ? a : b: each returns b for a NaN.
    return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (hi), _mm_max_ss (_mm_set_ss (lo), _mm_set_ss (x))));
}

// std::min(a, b) and std::max(a, b) for floats, without branches (see clampf).
inline float minf (float a, float b)
{
    return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (b), _mm_set_ss (a)));
}

inline float maxf (float a, float b)
{
    return _mm_cvtss_f32 (_mm_max_ss (_mm_set_ss (b), _mm_set_ss (a)));
}

// True when x is neither NaN nor infinite. Bit test, so it survives -ffast-math.
inline bool isFiniteBits (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// A non-finite sample (NaN, +-inf) is taken as 0 so that one bad input sample
// cannot poison delay lines and filter memories.
inline float finiteOrZero (float x)
{
    return isFiniteBits (x) ? x : 0.0f;
}

// isFiniteBits for four floats at once: all ones in the lanes that are NaN or infinite.
inline __m128 nonFiniteLanes (__m128 x)
{
    const __m128i exponent = _mm_set1_epi32 (0x7F800000);
    return _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_castps_si128 (x), exponent), exponent));
}

// xorshift32 generator (x ^= x << 13; x ^= x >> 17; x ^= x << 5).
struct Xorshift32
{
    uint32_t state = 1;

    Xorshift32() = default;
    explicit Xorshift32 (uint32_t seed)
        : state (seed)
    {
    }

    uint32_t next()
    {
        uint32_t x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return x;
    }

    // One draw as a float in [0, 1]: (x & 0xFFFFFF) / 16777215.
    float nextUnit() { return static_cast<float> (next() & 0xFFFFFFu) / 16777215.0f; }
};

// Seed of the per-comb random tables: genome x 0x9E3779B1 + 0x9E3779B9 (uint32 arithmetic).
inline uint32_t genomeSeed (int32_t genome)
{
    return static_cast<uint32_t> (genome) * 0x9E3779B1u + 0x9E3779B9u;
}

// RAII guard: flush denormals to zero (FTZ) and treat denormal inputs as zero (DAZ)
// for the scope, restoring the caller's MXCSR afterwards.
class ScopedNoDenormals
{
public:
    ScopedNoDenormals()
    {
        saved = _mm_getcsr();
        _mm_setcsr (saved | 0x8040u); // FTZ (bit 15) | DAZ (bit 6)
    }
    ~ScopedNoDenormals() { _mm_setcsr (saved); }
    ScopedNoDenormals (const ScopedNoDenormals&) = delete;
    ScopedNoDenormals& operator= (const ScopedNoDenormals&) = delete;

private:
    unsigned int saved = 0;
};

} // namespace kv
