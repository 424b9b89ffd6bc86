/*
 * Computes a 640-point decibel response for a bank of up to 16 feedback comb filters described by
 * kv::CombParams, in double-precision complex arithmetic. referenceTables expands the genome into
 * per-voice random values. referenceResponse turns those values and the parameters into each
 * voice's delay, feedback and voicing weight. It then sums every comb's power at log-spaced
 * frequencies. Both functions depend only on their arguments, so tests may call them in any order.
 */
#pragma once

// The response model written out plainly, term by term, with the standard library's
// complex numbers and transcendental functions and its own random tables: the yardstick
// for the fast computation in ui/screens/ResponseCurve.cpp, which must agree with it to float
// precision. Valid records only (density 1..16, finite fields).

#include "engine/EngineParams.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace responsetest
{
struct Tables
{
    float detune[16], pan[16], driftRate[16], driftPhase[16];
};

inline Tables referenceTables (int32_t genome)
{
    Tables t {};
    // Seeds a xorshift generator from the genome. Each draw keeps the low 24 bits and divides by
    // 16777215, giving a value in [0, 1] inclusive of both ends.
    uint32_t x = (uint32_t) genome * 0x9E3779B1u + 0x9E3779B9u;
    auto draw = [&x]
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return (float) (x & 0xFFFFFFu) / 16777215.0f;
    };
    for (int i = 0; i < 16; ++i)
    {
        t.detune[i] = draw() - 0.5f;
        const float u = draw();
        // Even voices pan left within [-1, -0.35] and each odd voice mirrors the one before it, so
        // u = 0 gives -0.35 then +0.35. u is drawn on odd voices too, which keeps the draw
        // sequence aligned.
        t.pan[i] = i % 2 == 0 ? -(0.35f + 0.65f * u) : -t.pan[i - 1];
        t.driftRate[i] = 0.05f + 0.4f * draw();
        t.driftPhase[i] = 6.2831855f * draw();
    }
    return t;
}

inline std::vector<float> referenceResponse (const kv::CombParams& p, double sr, double time)
{
    using cx = std::complex<double>;
    const double pi = 3.14159265358979323846;
    const Tables tables = referenceTables (p.genome);

    // The cutoff is 20000 * 0.02^damping: damping 0 gives 20 kHz and damping 1 gives 400 Hz. It is
    // capped at 0.45 * sr, and the coefficient is rounded to float before use.
    const double b =
        (float) (1.0 - std::exp (-2.0 * pi * std::min (20000.0 * std::pow (0.02, (double) p.damping), 0.45 * sr) / sr));
    // The high-pass corner runs from 20 Hz at loopHp 0 to 2000 Hz at loopHp 1.
    const double c = (float) (1.0 - std::exp (-2.0 * pi * 20.0 * std::pow (100.0, (double) p.loopHp) / sr));
    const double d = p.disperse;

    double delay[16];
    float feedback[16], weight[16];
    for (int i = 0; i < p.density; ++i)
    {
        const float n = (float) (i + 1);
        float ratio, detuneAmt;
        // With spread 0 every voice has ratio 1, and with spread 0.5 voice n has ratio n. With
        // spread 1, h is 1, so the ratio is n^1.18 and the detune is widened by 0.9.
        if (p.spread <= 0.5f)
        {
            ratio = std::pow (n, 2.0f * p.spread);
            detuneAmt = tables.detune[i] * 0.003f;
        }
        else
        {
            const float h = (p.spread - 0.5f) * 2.0f;
            ratio = n * std::pow (n, 0.18f * h);
            detuneAmt = tables.detune[i] * h * 0.9f;
        }
        const double f = (double) ((1.0f + detuneAmt) * ratio) * (double) p.freq;
        // The frequency is clamped to [20, 0.45 * sr]; at 48 kHz the top is 21600 Hz.
        const double fi = f < 20.0 ? 20.0 : std::min (f, 0.45 * sr);

        const double depth = (double) (p.drift * p.drift) * 0.025;
        const double speed = p.drift * 2.2 + 0.3;
        // Delay in samples is one period at fi, with stretch below 1 treated as 1. Drift modulates
        // it by depth 0.025 * drift², so drift 1 swings it by ±2.5%.
        delay[i] = std::max (p.stretch, 1.0f) * (sr / fi)
            * (1.0 + depth * std::sin (tables.driftRate[i] * 2.0 * pi * speed * time + tables.driftPhase[i]));

        feedback[i] = p.feedback;
        if (p.density >= 2 && p.tilt != 0.0f)
        {
            // The tilt factor is clamped to [0.3, 1.2]. With density 3 and tilt 1, voice 0 gives
            // 1.25, clamped to 1.2, and voice 2 gives 0.75.
            const float t =
                std::clamp (1.0f + ((float) i / (float) (p.density - 1) - 0.5f) * p.tilt * -0.5f, 0.3f, 1.2f);
            feedback[i] = std::clamp (p.feedback * t, -0.995f, 0.995f);
        }

        const float x = (float) fi;
        const float pos = x < 20.0f ? 0.0f : std::log (x / 20.0f) / 6.9077554f;
        const float pp = pos < 0.0f ? 0.0f : (pos > 1.0f ? 47.0f : 47.0f * pos);
        // pp lies in [0, 47], and k is capped at 46, so the interpolation reads voicing entries 0
        // through 47.
        const int k = std::min ((int) pp, 46);
        const float v = p.voicing[k] + (p.voicing[k + 1] - p.voicing[k]) * (pp - (float) k);
        // v = 1 gives gain 1. v = 0.5 gives gain 10^-1.05 ≈ 0.089, so the squared power weight is
        // about 0.0079 (-21 dB). v below 0.02 mutes the voice.
        const float gain = v < 0.02f ? 0.0f : (float) std::pow (10.0, (double) ((1.0f - v) * -42.0f / 20.0f));
        weight[i] = v < 0.02f ? 0.0f : gain * gain;
    }

    std::vector<float> out (640);
    float peak = -1000.0f;
    for (int t = 0; t < 640; ++t)
    {
        // A log-spaced axis from 20 Hz at t = 0 to 20000 Hz at t = 639.
        const double f = 20.0 * std::pow (1000.0, t / 639.0);
        const double w = -2.0 * pi * f / sr;
        const cx e (std::cos (w), std::sin (w));
        // The shared loop filter is the product of a one-pole low-pass, an optional all-pass set
        // by disperse, and an optional high-pass formed as one minus a second low-pass.
        cx h = b / (1.0 - (1.0 - b) * e);
        if (std::abs (d) > 0.001)
            h *= (d + e) / (1.0 + d * e);
        if (p.loopHp > 0.001f)
            h *= 1.0 - c / (1.0 - (1.0 - c) * e);

        double W = 0.0, U = 0.0;
        for (int i = 0; i < p.density; ++i)
        {
            const cx z (std::cos (w * delay[i]), std::sin (w * delay[i]));
            // The power gain of one comb is |1 / (1 - g·H·z)|².
            const double power = std::norm (1.0 / (1.0 - (double) feedback[i] * h * z));
            W += weight[i] * power;
            U += power;
        }
        // The weighted sum is floored at 1e-10, so a muted curve bottoms at -100 dB.
        out[(size_t) t] = 10.0f * std::log10 (std::max ((float) W, 1e-10f));
        // The peak is taken from the unweighted sum across all frequencies. Subtracting it below
        // places every voicing on one common reference.
        peak = std::max (peak, 10.0f * std::log10 (std::max ((float) U, 1e-10f)));
    }
    for (auto& v : out)
        v -= peak;
    return out;
}
} // namespace responsetest
