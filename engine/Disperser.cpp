/*
 * Runs the disperser's control path and its allpass stages, one sample pair at a time or over a
 * block. Each sample, control() advances the amount ramp and the envelope. On every 16th sample it
 * derives the fan from the settings, the amount and the envelope, and rewrites the stage count and
 * the coefficients (sections and lanes alike) only when these differ from the cached ones.
 * processBlock copies the moving state into a local Moving and runs control per sample. It hands
 * each stretch of audio between two coefficient changes to the vector kernels through runStages.
 * When steadyOver shows that no refresh can change anything, it skips control entirely and lets
 * the kernels follow the envelope.
 */
#include "engine/Disperser.h"

#include "engine/Dsp.h"
#include "engine/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace kv
{

namespace
{

// Samples between refreshes of the fan; control() reloads its countdown with this.
constexpr int kRefreshInterval = 16;

// Clamp to 0..1 that takes NaN as 0, so a bad setting cannot reach the coefficients.
inline float unitClamp (float x)
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// One state-variable allpass update. The vector kernels (AllpassChain.h) perform exactly these
// operations in exactly this order; keep the two in step.
inline float runSection (Disperser::Section& s, float x)
{
    const float d = x - s.s2;
    const float bp = s.a1 * s.s1 + s.a2 * d;
    const float lp = s.s2 + s.a2 * s.s1 + s.a3 * d;
    const float n1 = 2.0f * bp - s.s1;
    const float n2 = 2.0f * lp - s.s2;
    s.s1 = std::fabs (n1) < Disperser::kStateFloor ? 0.0f : n1;
    s.s2 = std::fabs (n2) < Disperser::kStateFloor ? 0.0f : n2;
    // Subtracting twice the damped bandpass from the input leaves unit gain at every frequency
    // while the phase turns around the stage's centre.
    return x - 2.0f * s.k * bp;
}

} // namespace

float Disperser::makeDownGain (float amount)
{
    // Computed in double, then rounded: amount 0 gives 1, amount 1 gives about 0.617 (-4.2 dB).
    return static_cast<float> (std::pow (10.0, static_cast<double> (amount) * -4.2 / 20.0));
}

void Disperser::prepare (double rate)
{
    prepare (rate, widestVectorPath());
}

void Disperser::prepare (double rate, VectorPath path)
{
    vectorPath = usableVectorPath (path);
    sampleRate = rate;
    // Each is the share of the old envelope kept per sample in followEnvelope; at 48000, 1 ms
    // gives exp(-1/48), about 0.979.
    envCoef[0] = static_cast<float> (std::exp (-1.0 / (0.001 * rate)));
    envCoef[1] = static_cast<float> (std::exp (-1.0 / (0.09 * rate)));
    // 30 ms is 1440 samples at 48000; at least 1, so setParams never divides by zero.
    rampLength = std::max (1, static_cast<int> (0.03 * rate));
    clear();
}

void Disperser::clear()
{
    for (int i = 0; i < kMaxStages; ++i)
    {
        left[i].s1 = left[i].s2 = 0.0f;
        right[i].s1 = right[i].s2 = 0.0f;
    }
    envelope = 0.0f;
    // The amount jumps without a ramp, and the gain is set to match it.
    amountValue = amountTarget = unitClamp (settings.amount);
    gain = makeDownGain (amountValue);
    rampCount = 0;
    refreshCount = 0;
    // -1 can never equal a stage count of 0 or more, and refreshCount 0 makes the first control()
    // refresh at once, so coefficients are recomputed immediately.
    cacheStages = -1.0f;
}

void Disperser::setParams (const DisperserParams& params)
{
    settings = params;
    const float target = unitClamp (params.amount);
    // Only a changed target restarts the ramp, from the current value over the full length: value
    // 0.2, target 0.5 and 1440 samples give a step of about 0.000208.
    if (target != amountTarget)
    {
        amountTarget = target;
        rampCount = rampLength;
        amountStep = (target - amountValue) / static_cast<float> (rampLength);
    }
}

void Disperser::setMoving (const Moving& m)
{
    amountValue = m.amountValue;
    gain = m.gain;
    envelope = m.envelope;
    rampCount = m.rampCount;
    refreshCount = m.refreshCount;
}

template <class BeforeChange>
inline void Disperser::control (Moving& m, float l, float r, BeforeChange&& beforeChange)
{
    if (m.rampCount > 0)
    {
        m.amountValue += amountStep;
        m.rampCount -= 1;
        if (m.rampCount == 0)
            m.amountValue = amountTarget;
        m.gain = makeDownGain (m.amountValue);
    }

    m.envelope = followEnvelope (m.envelope, l, r, envCoef);

    const int32_t before = m.refreshCount;
    m.refreshCount -= 1;
    // The count runs 16 down to 1, so a refresh falls on every 16th sample.
    if (before > 1)
        return;
    m.refreshCount = kRefreshInterval;

    const Refresh f = refreshAt (m.amountValue, m.envelope);
    // On a hit beforeChange is not called, so the block path keeps one segment.
    if (isCached (f))
        return;

    // Called before any write, so pending audio is flushed with the old coefficients.
    beforeChange();
    // a = 24.48 gives 25 stages, the last weighted 0.48.
    activeStages = static_cast<int32_t> (std::min (std::ceil (f.a), static_cast<float> (kMaxStages)));
    cacheStages = f.a;
    cacheOctaves = f.octaves;
    cacheSharpness = f.sharpness;
    cacheCentre = f.centre;
    // With a of 0 no stage runs, and the audio passes through without the gain either.
    if (std::ceil (f.a) > 0.0f)
        computeCoefficients (f.a, f.octaves, f.sharpness, f.centre);
}

Disperser::Refresh Disperser::refreshAt (float amount, float env) const
{
    Refresh f;
    f.a = amount * static_cast<float> (kMaxStages);
    const float s = unitClamp (settings.spread);
    f.octaves = 5.0f * s + 0.3f;
    f.sharpness = (1.0f - s) * 2.2f + 0.6f;
    const float z = unitClamp (settings.zap) * 4.0f;
    // The sweep is full once 3 x env reaches 1; zap 0.5 at env 0.1 raises the centre by 2^0.6,
    // about 1.52.
    f.centre = settings.freq * std::exp2 (std::min (3.0f * env, 1.0f) * z);
    return f;
}

// The stage count derives from a alone, so a cache hit also leaves it unchanged.
bool Disperser::isCached (const Refresh& f) const
{
    return f.a == cacheStages && f.octaves == cacheOctaves && f.sharpness == cacheSharpness && f.centre == cacheCentre;
}

bool Disperser::steadyOver (const float* l, const float* r, int n) const
{
    // Without zap the centre is the frequency itself for any finite envelope, and finite input
    // keeps the envelope finite.
    if (rampCount > 0 || activeStages == 0 || unitClamp (settings.zap) != 0.0f || ! isFiniteBits (envelope))
        return false;
    // A non-finite input could make the envelope, and so the centre, non-finite, which rules out a
    // steady block.
    unsigned finite = 1u;
    for (int t = 0; t < n; ++t) // no early exit, so that it vectorises
        finite &= static_cast<unsigned> (isFiniteBits (l[t])) & static_cast<unsigned> (isFiniteBits (r[t]));
    // With zap 0 and no ramp, every refresh in the block yields these same values, so each one
    // would be a cache hit.
    return finite != 0u && isCached (refreshAt (amountValue, envelope));
}

void Disperser::computeCoefficients (float a, float octaves, float sharpness, float centre)
{
    // refreshAt keeps sharpness at 0.6 or more; spread 0.4 gives sharpness 1.92 and k of about
    // 0.52.
    const float k = sharpness < 0.05f ? 20.0f : 1.0f / sharpness;
    if (octaves != fanOctaves)
    {
        for (int i = 0; i < kMaxStages; ++i)
            fanRatio[i] = std::exp2 ((static_cast<float> (i) / 47.0f - 0.5f) * octaves);
        fanOctaves = octaves;
    }

    // Limits keep the tangent finite; written so that a NaN lands on a limit.
    const float highest = static_cast<float> (0.49 * sampleRate);
    const float lowest = 5.0f;
    const int count = std::max (activeStages, 1);
    for (int i = 0; i < count; ++i)
    {
        // a = 24.48: stages 0 to 23 get weight 1, stage 24 gets 0.48.
        weights[i] = clampf (a - static_cast<float> (i), 0.0f, 1.0f);
        float f = centre * fanRatio[i];
        // A NaN fails both tests in turn and ends on highest.
        if (! (f <= highest))
            f = highest;
        if (! (f >= lowest))
            f = lowest;
        // At 0.49 of the rate g stays below tan(0.49 pi), about 31.8.
        const double g = std::tan (kPi * static_cast<double> (f) / sampleRate);
        const double a1 = 1.0 / (1.0 + g * (g + static_cast<double> (k)));
        const double a2 = g * a1;
        const double a3 = g * a2;
        for (Section* sec : { &left[i], &right[i] })
        {
            sec->a1 = static_cast<float> (a1);
            sec->a2 = static_cast<float> (a2);
            sec->a3 = static_cast<float> (a3);
            sec->k = k;
        }
        for (const int lane : { 2 * i, 2 * i + 1 })
        {
            lanes.a1[lane] = static_cast<float> (a1);
            lanes.a2[lane] = static_cast<float> (a2);
            lanes.a3[lane] = static_cast<float> (a3);
            lanes.k2[lane] = 2.0f * k;
            lanes.w[lane] = weights[i];
        }
    }
}

void Disperser::process (float& l, float& r)
{
    Moving m = moving();
    // Nothing is buffered here, so a change needs no flush.
    control (m, l, r, [] {});
    setMoving (m);
    if (activeStages == 0)
        return;

    float xl = l;
    float xr = r;
    for (int i = 0; i < activeStages; ++i)
    {
        const float yl = runSection (left[i], xl);
        const float yr = runSection (right[i], xr);
        const float w = weights[i];
        // The partial last stage blends input and output by its weight, so the amount fades that
        // stage in.
        if (w >= 1.0f)
        {
            xl = yl;
            xr = yr;
        }
        else
        {
            xl = xl + (yl - xl) * w;
            xr = xr + (yr - xr) * w;
        }
    }
    l = xl * gain;
    r = xr * gain;
}

void Disperser::runStages (float* io, int n, bool followInput)
{
    vectorKernels (vectorPath).allpassStages (*this, io, n, followInput);
}

void Disperser::processBlock (float* l, float* r, int numSamples)
{
    // Interleaved left and right pairs, as runStages takes them.
    alignas (16) float io[2 * kMaxBlock];
    float gains[kMaxBlock];

    for (int start = 0; start < numSamples; start += kMaxBlock)
    {
        float* bl = l + start;
        float* br = r + start;
        const int n = std::min (kMaxBlock, numSamples - start);

        // Runs the stages as they stand over [from, to), then the per-sample gain.
        auto flush = [&] (int from, int to, bool followInput)
        {
            // With no stage running, the samples stay as they came in, without gain, as in
            // process().
            if (to <= from || activeStages == 0)
                return;
            const int m = to - from;
            for (int t = 0; t < m; ++t)
            {
                io[2 * t] = bl[from + t];
                io[2 * t + 1] = br[from + t];
            }
            runStages (io, m, followInput);
            for (int t = 0; t < m; ++t)
            {
                bl[from + t] = io[2 * t] * gains[from + t];
                br[from + t] = io[2 * t + 1] * gains[from + t];
            }
        };

        // Steady: only the refresh count moves, and the envelope's chain of latency hides in
        // the stages' work.
        if (steadyOver (bl, br, n))
        {
            for (int t = 0; t < n; ++t)
            {
                // The countdown moves as control() would move it; steadyOver proved that each
                // refresh would hit the cache, and with no ramp running the gain holds.
                refreshCount = refreshCount > 1 ? refreshCount - 1 : kRefreshInterval;
                gains[t] = gain;
            }
            flush (0, n, true);
            continue;
        }

        // The control path runs sample by sample; the audio between two coefficient
        // changes runs stage by stage.
        int segmentStart = 0;
        Moving m = moving();
        for (int t = 0; t < n; ++t)
        {
            control (m, bl[t], br[t],
                     [&]
                     {
                         // The audio before t runs on the old coefficients; sample t starts the
                         // next segment on the new ones.
                         flush (segmentStart, t, false);
                         segmentStart = t;
                     });
            // The ramp moves the gain every sample, so it is stored per sample and applied after
            // the stages.
            gains[t] = m.gain;
        }
        setMoving (m);
        flush (segmentStart, n, false);
    }
}

} // namespace kv
