#include "engine/CombEngine.h"

#include "engine/Dsp.h"

#include <algorithm>
#include <cmath>
#include <smmintrin.h>

namespace kv
{

namespace
{

constexpr float kQuietLevel = 0.001f; // -60 dB: peak and silence threshold
constexpr int32_t kSilenceCountMax = 1 << 30;
constexpr float kOnOffSnap = 0.0001f;

// Input sample as the engine takes it: NaN and infinities are 0, so that one bad sample
// from the host cannot poison delay lines and followers for ever; absurdly large finite
// values are limited so that their squares stay finite in the power followers.
inline float safeInput (float x)
{
    return clampf (finiteOrZero (x), -CombEngine::kInputLimit, CombEngine::kInputLimit);
}

// safeInput of a whole buffer, four samples to a vector (the same values: the compiler keeps
// the scalar loop's bit test as a branch a sample).
void takeSafely (const float* in, float* out, int n)
{
    const __m128 lo = _mm_set1_ps (-CombEngine::kInputLimit);
    const __m128 hi = _mm_set1_ps (CombEngine::kInputLimit);
    int t = 0;
    for (; t + 4 <= n; t += 4)
    {
        const __m128 x = _mm_loadu_ps (in + t);
        _mm_storeu_ps (out + t, _mm_min_ps (hi, _mm_max_ps (lo, _mm_andnot_ps (nonFiniteLanes (x), x))));
    }
    for (; t < n; ++t)
        out[t] = safeInput (in[t]);
}

template <int Mode>
inline float clipCurve (float x)
{
    if (Mode == 1) // SOFT: gain 1.41 for small signals, limit 1
        return sat (clampf (1.41f * x, -3.0f, 3.0f));
    if (Mode == 2) // MID: gain 2, limit 1
    {
        const float u = clampf (2.0f * x, -1.5f, 1.5f);
        return u - 0.14814815f * u * u * u;
    }
    if (Mode == 3) // HARD: gain 2.8, sharp knee at 0.9, limit 0.97
    {
        // The knee is a select, not a branch: the signal decides it.
        const float a = std::fabs (2.8f * x);
        const float knee = 0.9f + 0.07f * sat (clampf ((a - 0.9f) / 0.07f, -3.0f, 3.0f));
        const __m128 av = _mm_set_ss (a);
        return std::copysign (
            _mm_cvtss_f32 (_mm_blendv_ps (av, _mm_set_ss (knee), _mm_cmpge_ss (av, _mm_set_ss (0.9f)))), x);
    }
    return x; // OFF
}

inline float clipAny (int32_t mode, float x)
{
    switch (mode)
    {
        case 1:
            return clipCurve<1> (x);
        case 2:
            return clipCurve<2> (x);
        case 3:
            return clipCurve<3> (x);
        default:
            return clipCurve<0> (x);
    }
}

// Output with every smoother at rest: a constant gain, one curve, a constant gate.
template <int Mode>
void steadyOutput (const float* bufL, const float* bufR, float* outL, float* outR, int n, float g, float gate)
{
    for (int t = 0; t < n; ++t)
        outL[t] = clipCurve<Mode> (bufL[t] * g) * gate;
    if (outR != nullptr)
        for (int t = 0; t < n; ++t)
            outR[t] = clipCurve<Mode> (bufR[t] * g) * gate;
}

// True when one more smoothing step would leave the value exactly where it is, so that it
// stays there for the whole sub-block.
inline bool atRest (float value, float target, float coef)
{
    return value + (target - value) * coef == value;
}

} // namespace

float CombEngine::clip (int32_t mode, float x)
{
    return clipAny (mode, x);
}

void CombEngine::prepare (double rate)
{
    prepare (rate, widestVectorPath());
}

void CombEngine::prepare (double rate, VectorPath path)
{
    rate = usableSampleRate (rate);
    sampleRate = rate;
    vectorPath = usableVectorPath (path);
    for (int k = 0; k < kNumCombs; ++k)
    {
        stages[k].memorySlot = k;
        stages[k].prepare (rate, vectorPath);
    }
    stages[0].chained = false;
    stages[1].chained = true;
    stages[2].chained = true;

    coefSlow = onePoleCoef (0.035, rate);
    coefOnOff = onePoleCoef (0.020, rate);
    clipFadeStep = static_cast<float> (1.0 / (0.02 * rate));
    coefSecond = onePoleCoef (1.0, rate);
    coef50ms = onePoleCoef (0.050, rate);
    coefAutoGain = onePoleCoef (0.250, rate);
    peakDecay = static_cast<float> (std::exp (-1.0 / (0.05 * rate)));
    quietLimit = static_cast<int32_t> (0.2 * rate);
    gateStep = static_cast<float> (1.0 / (0.05 * rate));

    for (int k = 0; k < kNumCombs; ++k)
    {
        pre[k].prepare (rate, vectorPath);
        post[k].prepare (rate, vectorPath);
    }
    firstBlock = true;
}

void CombEngine::reset()
{
    for (CombStage& stage : stages)
        stage.reset();
    for (int k = 0; k < kNumCombs; ++k)
    {
        pre[k].clear();
        post[k].clear();
    }
    inPowerSlow = outPowerSlow = inPowerFast = 0.0f;
    autoGainTarget = autoGain = 1.0f;
    peak = 0.0f;
    quietCount = 0;
    silenceCount = 0;
    gate = 1.0f;
    gated = false;
    firstBlock = true;
}

void CombEngine::wakeAll()
{
    for (CombStage& stage : stages)
        stage.wake();
    for (int k = 0; k < kNumCombs; ++k)
    {
        pre[k].clear();
        post[k].clear();
    }
}

void CombEngine::processBlock (float* const* channels, int numSamples, const EngineParams& params)
{
    if (channels == nullptr || channels[0] == nullptr || numSamples <= 0)
        return;

    ScopedNoDenormals noDenormals;
    float* left = channels[0];
    float* right = channels[1];
    for (int start = 0; start < numSamples; start += kMaxBlock)
    {
        const int n = std::min (kMaxBlock, numSamples - start);
        processSubBlock (left + start, right != nullptr ? right + start : nullptr, n, params);
    }
}

// Each comb's disperser settings go to the side it is placed on; the other fades out.
void CombEngine::routeDispersers (const EngineParams& p)
{
    for (int k = 0; k < kNumCombs; ++k)
    {
        DisperserParams before = p.disp[k];
        DisperserParams after = p.disp[k];
        if (p.disp[k].post)
            before.amount = 0.0f;
        else
            after.amount = 0.0f;
        pre[k].setParams (before);
        post[k].setParams (after);
    }
}

// The input into the work buffers (a mono input on both sides), its mean squares for the
// followers, and the peak and silence counters the tail uses.
void CombEngine::takeInput (const float* inL, const float* inR, int n, SubBlock& b)
{
    takeSafely (inL, b.left, n);
    if (inR != nullptr)
        takeSafely (inR, b.right, n);
    else
        for (int t = 0; t < n; ++t)
            b.right[t] = b.left[t];
    for (int t = 0; t < n; ++t)
        b.inMs[t] = (b.left[t] * b.left[t] + b.right[t] * b.right[t]) * 0.5f;

    // Selects, not branches: the input decides them.
    __m128 pk = _mm_set_ss (peak);
    const __m128 decay = _mm_set_ss (peakDecay);
    int32_t quiet = quietCount;
    int32_t silence = silenceCount;
    for (int t = 0; t < n; ++t)
    {
        const float a = maxf (std::fabs (b.left[t]), std::fabs (b.right[t]));
        const __m128 av = _mm_set_ss (a);
        pk = _mm_blendv_ps (_mm_mul_ss (pk, decay), av, _mm_cmpgt_ss (av, pk));
        quiet = _mm_cvtss_f32 (pk) > kQuietLevel ? 0 : quiet + (quiet < quietLimit ? 1 : 0);
        silence = a > kQuietLevel ? 0 : silence + (silence < kSilenceCountMax ? 1 : 0);
    }
    peak = _mm_cvtss_f32 (pk);
    quietCount = quiet;
    silenceCount = silence;
}

// The tail gate: where it is heading (1 open, 0 closed) and whether it stays shut for this
// sub-block. A gate that shut opens at once when the input returns or the tail is turned off.
CombEngine::GateStep CombEngine::tailGate (float tailSeconds)
{
    if (tailSeconds <= 0.0f)
    {
        if (gated)
        {
            gated = false;
            gate = 1.0f;
        }
        return { 1.0f, false };
    }
    const double limit =
        std::min (static_cast<double> (tailSeconds) * sampleRate, static_cast<double> (kSilenceCountMax));
    const bool expired = silenceCount >= static_cast<int32_t> (limit);
    if (gated)
    {
        if (expired)
            return { 0.0f, true };
        gated = false;
        gate = 1.0f;
    }
    return { expired ? 0.0f : 1.0f, false };
}

// The series chain: each comb that is on (or still fading) with its dispersers, in place.
void CombEngine::runChain (const EngineParams& p, SubBlock& b, int n, float tailSeconds)
{
    const bool quietForTail = tailSeconds > 0.0f && quietCount >= quietLimit;
    float dryL[kMaxBlock];
    float dryR[kMaxBlock];
    for (int k = 0; k < kNumCombs; ++k)
    {
        const float target = p.on[k] ? 1.0f : 0.0f;
        if (! p.on[k] && onGain[k] < kOnOffSnap)
        {
            onGain[k] = 0.0f;
            needsWake[k] = true;
            continue;
        }
        if (needsWake[k])
        {
            stages[k].wake();
            pre[k].clear();
            post[k].clear();
            needsWake[k] = false;
        }

        const float startGain = onGain[k];
        const bool fading = startGain != target;
        if (fading)
        {
            std::copy (b.left, b.left + n, dryL);
            std::copy (b.right, b.right + n, dryR);
        }

        stages[k].tailSeconds = quietForTail ? tailSeconds : 0.0f;
        if (pre[k].isRunning())
            pre[k].processBlock (b.left, b.right, n);
        stages[k].process (p.comb[k], b.left, b.right, n);
        if (post[k].isRunning())
            post[k].processBlock (b.left, b.right, n);

        if (fading)
        {
            float g = onGain[k];
            for (int t = 0; t < n; ++t)
            {
                g += (target - g) * coefOnOff;
                if (std::fabs (g - target) < kOnOffSnap)
                    g = target;
                b.left[t] = dryL[t] + (b.left[t] - dryL[t]) * g;
                b.right[t] = dryR[t] + (b.right[t] - dryR[t]) * g;
            }
            onGain[k] = g;
        }
    }
}

// The input's mean-square followers alone (while the gate is shut).
void CombEngine::followInput (const SubBlock& b, int n)
{
    float slow = inPowerSlow;
    float fast = inPowerFast;
    for (int t = 0; t < n; ++t)
    {
        slow += (b.inMs[t] - slow) * coefSecond;
        fast += (b.inMs[t] - fast) * coef50ms;
    }
    inPowerSlow = slow;
    inPowerFast = fast;
}

// Automatic gain: the input's and the chain output's power followers, side by side, then the
// target, retargeted only while the input is steady and meaningful, so that a fading or silent
// input does not pump the gain up.
void CombEngine::followAutoGain (const SubBlock& b, int n, bool on)
{
    float inSlow = inPowerSlow;
    float inFast = inPowerFast;
    float outSlow = outPowerSlow;
    for (int t = 0; t < n; ++t)
    {
        inSlow += (b.inMs[t] - inSlow) * coefSecond;
        inFast += (b.inMs[t] - inFast) * coef50ms;
        const float ms = (b.left[t] * b.left[t] + b.right[t] * b.right[t]) * 0.5f;
        outSlow += (ms - outSlow) * coefSecond;
    }
    inPowerSlow = inSlow;
    inPowerFast = inFast;
    outPowerSlow = outSlow;

    if (! on)
        autoGainTarget = 1.0f;
    else if (inPowerFast > 1e-7f && inPowerFast > 0.25f * inPowerSlow && outPowerSlow > 1e-9f)
        autoGainTarget = clampf (std::sqrt (inPowerSlow / outPowerSlow), 0.125f, 4.0f);
}

// Output level, automatic gain, clipper and gate into the host's buffers.
void CombEngine::writeOutput (const SubBlock& b, float* outL, float* outR, int n, float outTarget, int32_t clipMode,
                              float gateTarget)
{
    if (clipMode == clipCurrent && clipFade >= 1.0f && gate == gateTarget && atRest (outputGain, outTarget, coefSlow)
        && atRest (autoGain, autoGainTarget, coefAutoGain))
    {
        const float g = outputGain * autoGain;
        switch (clipCurrent)
        {
            case 1:
                steadyOutput<1> (b.left, b.right, outL, outR, n, g, gate);
                break;
            case 2:
                steadyOutput<2> (b.left, b.right, outL, outR, n, g, gate);
                break;
            case 3:
                steadyOutput<3> (b.left, b.right, outL, outR, n, g, gate);
                break;
            default:
                steadyOutput<0> (b.left, b.right, outL, outR, n, g, gate);
                break;
        }
        return;
    }

    float outG = outputGain;
    float autoG = autoGain;
    float fade = clipFade;
    float gt = gate;
    for (int t = 0; t < n; ++t)
    {
        outG += (outTarget - outG) * coefSlow;
        autoG += (autoGainTarget - autoG) * coefAutoGain;
        const float g = outG * autoG;
        const float xl = b.left[t] * g;
        const float xr = b.right[t] * g;

        float yl;
        float yr;
        if (clipMode != clipCurrent)
        {
            clipPrevious = clipCurrent;
            clipCurrent = clipMode;
            fade = 0.0f;
        }
        if (fade < 1.0f)
        {
            fade = std::min (fade + clipFadeStep, 1.0f);
            const float pl = clipAny (clipPrevious, xl);
            const float pr = clipAny (clipPrevious, xr);
            yl = pl + (clipAny (clipCurrent, xl) - pl) * fade;
            yr = pr + (clipAny (clipCurrent, xr) - pr) * fade;
        }
        else
        {
            yl = clipAny (clipCurrent, xl);
            yr = clipAny (clipCurrent, xr);
        }

        if (gt != gateTarget)
            gt = gateTarget > gt ? std::min (gt + gateStep, gateTarget) : std::max (gt - gateStep, gateTarget);

        outL[t] = yl * gt;
        if (outR != nullptr)
            outR[t] = yr * gt;
    }
    outputGain = outG;
    autoGain = autoG;
    clipFade = fade;
    gate = gt;
}

void CombEngine::processSubBlock (float* outL, float* outR, int n, const EngineParams& p)
{
    routeDispersers (p);

    // Output level target (a non-finite level is taken as 0 dB).
    const float outputDb = isFiniteBits (p.outputDb) ? p.outputDb : 0.0f;
    if (! (outputDb == levelDb))
    {
        levelDb = outputDb;
        levelTarget = static_cast<float> (std::pow (10.0, static_cast<double> (outputDb) / 20.0));
    }
    const float outTarget = levelTarget;
    const float tailSeconds = isFiniteBits (p.tailSeconds) && p.tailSeconds > 0.0f ? p.tailSeconds : 0.0f;
    const int32_t clipMode = std::clamp<int32_t> (p.clipMode, 0, 3);

    // A freshly prepared or woken engine starts at its settings, without fades.
    if (firstBlock)
    {
        outputGain = outTarget;
        for (int k = 0; k < kNumCombs; ++k)
            onGain[k] = p.on[k] ? 1.0f : 0.0f;
        firstBlock = false;
    }

    SubBlock b;
    takeInput (outL, outR, n, b);

    const GateStep gateNow = tailGate (tailSeconds);
    if (gateNow.shut)
    {
        followInput (b, n);
        std::fill (outL, outL + n, 0.0f);
        if (outR != nullptr)
            std::fill (outR, outR + n, 0.0f);
        return;
    }

    runChain (p, b, n, tailSeconds);
    followAutoGain (b, n, p.autogain);
    writeOutput (b, outL, outR, n, outTarget, clipMode, gateNow.target);

    // A closed gate clears everything; silence until the input returns.
    if (gate == 0.0f)
    {
        wakeAll();
        gated = true;
    }
}

} // namespace kv
