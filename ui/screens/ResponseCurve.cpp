#include "ui/screens/ResponseCurve.h"

#include "engine/Dsp.h"

#include <algorithm>
#include <array>
#include <cmath>

// Two frequency points run side by side in SSE2 lanes (the x86-64 baseline).
#include <emmintrin.h>

namespace kvui
{
namespace
{
// ---- sine and cosine of two doubles at once ----------------------------------------
// 640 points x 16 voices need 10240 sine/cosine pairs per curve, recomputed on every
// frame while a comb drifts: the library's scalar pair is the whole cost. This one
// agrees with it to within a few units in the last place for |x| up to 1e6 (the model
// stays below 2.1e5 rad); larger or non-finite arguments go to the library.

// pi/2 in three parts: the first two have 33 significant bits, so that n x part is
// exact for the quadrant counts n < 2^20 that reach them.
constexpr double halfPi1 = 1.5707963267341256;
constexpr double halfPi2 = 6.077100506303966e-11;
constexpr double halfPi3 = 2.0222662487959506e-21;
constexpr double twoOverPi = 0.63661977236758134;
constexpr double reducibleLimit = 1.0e6;
// Adding 1.5 x 2^52 rounds to the nearest integer and leaves it in the low mantissa bits.
constexpr double roundingMagic = 6755399441055744.0;

constexpr double factorial (int n)
{
    return n <= 1 ? 1.0 : n * factorial (n - 1);
}

// Taylor series on |r| <= pi/4: the first terms left out are below 5e-17.
constexpr double sinCoef[] = { -1.0 / factorial (3),  1.0 / factorial (5),  -1.0 / factorial (7), 1.0 / factorial (9),
                               -1.0 / factorial (11), 1.0 / factorial (13), -1.0 / factorial (15) };
constexpr double cosCoef[] = { 1.0 / factorial (4),  -1.0 / factorial (6),  1.0 / factorial (8), -1.0 / factorial (10),
                               1.0 / factorial (12), -1.0 / factorial (14), 1.0 / factorial (16) };

inline __m128d mul (__m128d a, __m128d b)
{
    return _mm_mul_pd (a, b);
}
inline __m128d add (__m128d a, __m128d b)
{
    return _mm_add_pd (a, b);
}
inline __m128d sub (__m128d a, __m128d b)
{
    return _mm_sub_pd (a, b);
}
inline __m128d splat (double x)
{
    return _mm_set1_pd (x);
}

inline __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse)
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

struct SinCos
{
    __m128d s, c;
};

// The lanes the reduction cannot take, from the library.
#if defined(__GNUC__)
__attribute__ ((noinline))
#endif
SinCos
sinCosLibrary (__m128d x, SinCos fast, int reducible)
{
    alignas (16) double xs[2], ss[2], cs[2];
    _mm_store_pd (xs, x);
    _mm_store_pd (ss, fast.s);
    _mm_store_pd (cs, fast.c);
    for (int lane = 0; lane < 2; ++lane)
        if ((reducible & (1 << lane)) == 0)
        {
            ss[lane] = std::sin (xs[lane]);
            cs[lane] = std::cos (xs[lane]);
        }
    return { _mm_load_pd (ss), _mm_load_pd (cs) };
}

#if defined(__GNUC__)
__attribute__ ((always_inline))
#endif
inline SinCos
sinCos (__m128d x)
{
    const __m128d magic = splat (roundingMagic);
    const __m128d q = add (mul (x, splat (twoOverPi)), magic);
    const __m128d n = sub (q, magic);
    const __m128d r = sub (sub (sub (x, mul (n, splat (halfPi1))), mul (n, splat (halfPi2))), mul (n, splat (halfPi3)));
    const __m128d z = mul (r, r);

    __m128d ps = splat (sinCoef[6]);
    for (int k = 5; k >= 0; --k)
        ps = add (mul (ps, z), splat (sinCoef[k]));
    const __m128d sinR = add (r, mul (mul (r, z), ps));

    __m128d pc = splat (cosCoef[6]);
    for (int k = 5; k >= 0; --k)
        pc = add (mul (pc, z), splat (cosCoef[k]));
    const __m128d cosR = add (sub (splat (1.0), mul (z, splat (0.5))), mul (mul (z, z), pc));

    // Quadrant n mod 4 from the low bits: odd quadrants swap sine and cosine, and bit 1 of
    // n (of n + 1 for the cosine) is the sign.
    const __m128i qi = _mm_castpd_si128 (q);
    const __m128i one = _mm_set1_epi64x (1), two = _mm_set1_epi64x (2);
    const __m128d swap = _mm_castsi128_pd (_mm_sub_epi64 (_mm_setzero_si128(), _mm_and_si128 (qi, one)));
    const __m128d sinSign = _mm_castsi128_pd (_mm_slli_epi64 (_mm_and_si128 (qi, two), 62));
    const __m128d cosSign = _mm_castsi128_pd (_mm_slli_epi64 (_mm_and_si128 (_mm_add_epi64 (qi, one), two), 62));

    const SinCos out { _mm_xor_pd (select (swap, cosR, sinR), sinSign),
                       _mm_xor_pd (select (swap, sinR, cosR), cosSign) };

    const __m128d absX = _mm_andnot_pd (splat (-0.0), x);
    const int reducible = _mm_movemask_pd (_mm_cmple_pd (absX, splat (reducibleLimit))); // false for NaN
    return reducible == 3 ? out : sinCosLibrary (x, out, reducible);
}

// Complex numbers, two at a time.
struct Complex2
{
    __m128d re, im;
};

inline Complex2 operator* (Complex2 a, Complex2 b)
{
    return { sub (mul (a.re, b.re), mul (a.im, b.im)), add (mul (a.re, b.im), mul (a.im, b.re)) };
}

inline Complex2 operator/ (Complex2 a, Complex2 b)
{
    const __m128d norm = add (mul (b.re, b.re), mul (b.im, b.im));
    return { _mm_div_pd (add (mul (a.re, b.re), mul (a.im, b.im)), norm),
             _mm_div_pd (sub (mul (a.im, b.re), mul (a.re, b.im)), norm) };
}

inline Complex2 real (double x)
{
    return { splat (x), _mm_setzero_pd() };
}
inline Complex2 operator- (Complex2 a, Complex2 b)
{
    return { sub (a.re, b.re), sub (a.im, b.im) };
}
inline Complex2 operator+ (Complex2 a, Complex2 b)
{
    return { add (a.re, b.re), add (a.im, b.im) };
}
inline Complex2 scaled (double k, Complex2 a)
{
    return { mul (splat (k), a.re), mul (splat (k), a.im) };
}

const std::array<double, responsePoints>& pointFrequencies()
{
    static const auto table = []
    {
        std::array<double, responsePoints> f {};
        for (int t = 0; t < responsePoints; ++t)
            f[(size_t) t] = 20.0 * std::pow (1000.0, (double) t / (double) (responsePoints - 1));
        return f;
    }();
    return table;
}

// The model's voices at one moment: the stage's design, with the drift evaluated at that time.
ResponseVoices voicesAt (const kv::VoiceDesign& design, double sr, double timeSeconds)
{
    const double time = std::isfinite (timeSeconds) ? timeSeconds : 0.0;
    const double depth = design.driftDepth;
    ResponseVoices v;
    v.count = design.count;
    for (int i = 0; i < v.count; ++i)
    {
        double wobble = 0.0;
        if (depth != 0.0)
            wobble = depth
                * std::sin ((double) design.driftRate[i] * kv::kTwoPi * design.driftSpeed * time
                            + (double) design.driftPhase[i]);
        v.delay[i] = design.stretch * (sr / design.frequency[i]) * (1.0 + wobble);
        v.feedback[i] = design.feedback[i];
        v.weight[i] = design.gain[i] * design.gain[i];
    }
    return v;
}

kv::VoiceDesign designOf (const kv::CombParams& params, double sampleRate)
{
    return kv::voiceDesign (kv::finiteCombParams (params), kv::usableSampleRate (sampleRate));
}
} // namespace

double responseFrequency (int t)
{
    return pointFrequencies()[(size_t) std::clamp (t, 0, responsePoints - 1)];
}

ResponseVoices responseVoices (const kv::CombParams& params, double sampleRate, double timeSeconds)
{
    return voicesAt (designOf (params, sampleRate), kv::usableSampleRate (sampleRate), timeSeconds);
}

ResponseLoopFilter responseLoopFilter (const kv::CombParams& params, double sampleRate)
{
    return designOf (params, sampleRate).loop;
}

void responseCurve (const kv::CombParams& params, double sampleRate, double timeSeconds, std::vector<float>& out)
{
    out.resize ((size_t) responsePoints);

    const double sr = kv::usableSampleRate (sampleRate);
    const kv::VoiceDesign design = designOf (params, sr);
    const ResponseVoices voices = voicesAt (design, sr, timeSeconds);
    const ResponseLoopFilter& lf = design.loop;
    const auto& freqs = pointFrequencies();

    const double b = lf.lowPass, c = lf.highPass, d = lf.allpass;
    float loudest = 1e-10f;

    for (int t = 0; t < responsePoints; t += 2)
    {
        const __m128d w =
            _mm_set_pd (-2.0 * kv::kPi * freqs[(size_t) t + 1] / sr, -2.0 * kv::kPi * freqs[(size_t) t] / sr);
        const SinCos oneSample = sinCos (w);
        const Complex2 e { oneSample.c, oneSample.s };

        // Loop filter: damping low-pass, then the allpass and the high-pass when in use.
        Complex2 h = real (b) / (real (1.0) - scaled (1.0 - b, e));
        if (lf.useAllpass)
            h = h * ((real (d) + e) / (real (1.0) + scaled (d, e)));
        if (lf.useHighPass)
            h = h * (real (1.0) - real (c) / (real (1.0) - scaled (1.0 - c, e)));

        __m128d weighted = _mm_setzero_pd(), unweighted = _mm_setzero_pd();
        for (int i = 0; i < voices.count; ++i)
        {
            // The power gain |1 / (1 - g H z)|^2 of voice i at both points.
            const SinCos z = sinCos (mul (w, splat (voices.delay[i])));
            const Complex2 gh = scaled ((double) voices.feedback[i], h);
            const __m128d loopRe = sub (mul (gh.re, z.c), mul (gh.im, z.s));
            const __m128d loopIm = add (mul (gh.re, z.s), mul (gh.im, z.c));
            const __m128d dr = sub (splat (1.0), loopRe);
            const __m128d power = _mm_div_pd (splat (1.0), add (mul (dr, dr), mul (loopIm, loopIm)));
            weighted = add (weighted, mul (splat ((double) voices.weight[i]), power));
            unweighted = add (unweighted, power);
        }

        alignas (16) double ws[2], us[2];
        _mm_store_pd (ws, weighted);
        _mm_store_pd (us, unweighted);
        for (int lane = 0; lane < 2; ++lane)
        {
            out[(size_t) (t + lane)] = 10.0f * std::log10 (std::max ((float) ws[lane], 1e-10f));
            const float u = (float) us[lane];
            if (u > loudest)
                loudest = u;
        }
    }

    // log10 is monotonic, so the loudest unweighted point gives the peak level.
    const float peak = 10.0f * std::log10 (loudest);
    for (auto& level : out)
        level -= peak;
}
} // namespace kvui
