#include "engine/CombEngine.h"

#include "engine/Dsp.h"

#include <algorithm>
#include <cmath>
#include <smmintrin.h>

namespace kv
{

namespace
{

constexpr float kQuietLevel = 0.001f;       // -60 dB: peak and silence threshold
constexpr int32_t kSilenceCountMax = 1 << 30;
constexpr float kOnOffSnap = 0.0001f;

// Input sample as the engine takes it: NaN and infinities are 0, so that one bad sample
// from the host cannot poison delay lines and followers for ever; absurdly large finite
// values are limited so that their squares stay finite in the power followers.
inline float safeInput(float x)
{
    return clampf(finiteOrZero(x), -CombEngine::kInputLimit, CombEngine::kInputLimit);
}

template <int Mode>
inline float clipCurve(float x)
{
    if (Mode == 1) // SOFT: gain 1.41 for small signals, limit 1
        return sat(clampf(1.41f * x, -3.0f, 3.0f));
    if (Mode == 2) // MID: gain 2, limit 1
    {
        const float u = clampf(2.0f * x, -1.5f, 1.5f);
        return u - 0.14814815f * u * u * u;
    }
    if (Mode == 3) // HARD: gain 2.8, sharp knee at 0.9, limit 0.97
    {
        // The knee is a select, not a branch: the signal decides it.
        const float a = std::fabs(2.8f * x);
        const float knee = 0.9f + 0.07f * sat(clampf((a - 0.9f) / 0.07f, -3.0f, 3.0f));
        const __m128 av = _mm_set_ss(a);
        return std::copysign(_mm_cvtss_f32(_mm_blendv_ps(av, _mm_set_ss(knee), _mm_cmpge_ss(av, _mm_set_ss(0.9f)))), x);
    }
    return x; // OFF
}

inline float clipAny(int32_t mode, float x)
{
    switch (mode)
    {
        case 1: return clipCurve<1>(x);
        case 2: return clipCurve<2>(x);
        case 3: return clipCurve<3>(x);
        default: return clipCurve<0>(x);
    }
}

// Output with every smoother at rest: a constant gain, one curve, a constant gate.
template <int Mode>
void steadyOutput(const float* bufL, const float* bufR, float* outL, float* outR, int n, float g, float gate)
{
    for (int t = 0; t < n; ++t)
        outL[t] = clipCurve<Mode>(bufL[t] * g) * gate;
    if (outR != nullptr)
        for (int t = 0; t < n; ++t)
            outR[t] = clipCurve<Mode>(bufR[t] * g) * gate;
}

// True when one more smoothing step would leave the value exactly where it is, so that it
// stays there for the whole sub-block.
inline bool atRest(float value, float target, float coef)
{
    return value + (target - value) * coef == value;
}

} // namespace

float CombEngine::clip(int32_t mode, float x)
{
    return clipAny(mode, x);
}

void CombEngine::prepare(double rate)
{
    prepare(rate, widestVectorPath());
}

void CombEngine::prepare(double rate, VectorPath path)
{
    if (!(rate > 0.0) || !std::isfinite(rate))
        rate = 48000.0;
    sampleRate = rate;
    vectorPath = usableVectorPath(path);
    for (int k = 0; k < kNumCombs; ++k)
    {
        stages[k].memorySlot = k;
        stages[k].prepare(rate, vectorPath);
    }
    stages[0].chained = false;
    stages[1].chained = true;
    stages[2].chained = true;

    coefSlow = onePoleCoef(0.035, rate);
    coefOnOff = onePoleCoef(0.020, rate);
    clipFadeStep = static_cast<float>(1.0 / (0.02 * rate));
    coefSecond = onePoleCoef(1.0, rate);
    coef50ms = onePoleCoef(0.050, rate);
    coefAutoGain = onePoleCoef(0.250, rate);
    peakDecay = static_cast<float>(std::exp(-1.0 / (0.05 * rate)));
    quietLimit = static_cast<int32_t>(0.2 * rate);
    gateStep = static_cast<float>(1.0 / (0.05 * rate));

    for (int k = 0; k < kNumCombs; ++k)
    {
        pre[k].prepare(rate, vectorPath);
        post[k].prepare(rate, vectorPath);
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

void CombEngine::processBlock(float* const* channels, int numSamples, const EngineParams& params)
{
    if (channels == nullptr || channels[0] == nullptr || numSamples <= 0)
        return;

    ScopedNoDenormals noDenormals;
    float* left = channels[0];
    float* right = channels[1];
    for (int start = 0; start < numSamples; start += kMaxBlock)
    {
        const int n = std::min(kMaxBlock, numSamples - start);
        processSubBlock(left + start, right != nullptr ? right + start : nullptr, n, params);
    }
}

void CombEngine::processSubBlock(float* outL, float* outR, int n, const EngineParams& p)
{
    // 1. Each comb's disperser settings go to the side it is placed on; the other fades out.
    for (int k = 0; k < kNumCombs; ++k)
    {
        DisperserParams before = p.disp[k];
        DisperserParams after = p.disp[k];
        if (p.disp[k].post)
            before.amount = 0.0f;
        else
            after.amount = 0.0f;
        pre[k].setParams(before);
        post[k].setParams(after);
    }

    // 2. Output level target (a non-finite level is taken as 0 dB).
    const float outputDb = isFiniteBits(p.outputDb) ? p.outputDb : 0.0f;
    const float outTarget = static_cast<float>(std::pow(10.0, static_cast<double>(outputDb) / 20.0));
    const float tailSeconds = isFiniteBits(p.tailSeconds) && p.tailSeconds > 0.0f ? p.tailSeconds : 0.0f;
    const int32_t clipMode = std::clamp<int32_t>(p.clipMode, 0, 3);

    // 3. A freshly prepared or woken engine starts at its settings, without fades.
    if (firstBlock)
    {
        outputGain = outTarget;
        for (int k = 0; k < kNumCombs; ++k)
            onGain[k] = p.on[k] ? 1.0f : 0.0f;
        firstBlock = false;
    }

    // 4. Input analysis into the work buffers. The mean-square followers of the input run
    // later, side by side with the output's (the order of their updates is unchanged).
    float bufL[kMaxBlock];
    float bufR[kMaxBlock];
    float inMs[kMaxBlock];
    for (int t = 0; t < n; ++t)
        bufL[t] = safeInput(outL[t]);
    if (outR != nullptr)
        for (int t = 0; t < n; ++t)
            bufR[t] = safeInput(outR[t]);
    else
        for (int t = 0; t < n; ++t)
            bufR[t] = bufL[t];
    for (int t = 0; t < n; ++t)
        inMs[t] = (bufL[t] * bufL[t] + bufR[t] * bufR[t]) * 0.5f;
    {
        // Selects, not branches: the input decides them.
        __m128 pk = _mm_set_ss(peak);
        const __m128 decay = _mm_set_ss(peakDecay);
        int32_t quiet = quietCount;
        int32_t silence = silenceCount;
        for (int t = 0; t < n; ++t)
        {
            const float a = maxf(std::fabs(bufL[t]), std::fabs(bufR[t]));
            const __m128 av = _mm_set_ss(a);
            pk = _mm_blendv_ps(_mm_mul_ss(pk, decay), av, _mm_cmpgt_ss(av, pk));
            quiet = _mm_cvtss_f32(pk) > kQuietLevel ? 0 : quiet + (quiet < quietLimit ? 1 : 0);
            silence = a > kQuietLevel ? 0 : silence + (silence < kSilenceCountMax ? 1 : 0);
        }
        peak = _mm_cvtss_f32(pk);
        quietCount = quiet;
        silenceCount = silence;
    }
    auto followInput = [&] {
        float slow = inPowerSlow;
        float fast = inPowerFast;
        for (int t = 0; t < n; ++t)
        {
            slow += (inMs[t] - slow) * coefSecond;
            fast += (inMs[t] - fast) * coef50ms;
        }
        inPowerSlow = slow;
        inPowerFast = fast;
    };

    // 5. Tail gate decision.
    float gateTarget = 1.0f;
    if (tailSeconds <= 0.0f)
    {
        if (gated)
        {
            gated = false;
            gate = 1.0f;
        }
    }
    else
    {
        const double limit = std::min(static_cast<double>(tailSeconds) * sampleRate,
                                      static_cast<double>(kSilenceCountMax));
        const bool expired = silenceCount >= static_cast<int32_t>(limit);
        gateTarget = expired ? 0.0f : 1.0f;
        if (gated)
        {
            if (expired)
            {
                followInput();
                std::fill(outL, outL + n, 0.0f);
                if (outR != nullptr)
                    std::fill(outR, outR + n, 0.0f);
                return;
            }
            gated = false;
            gate = 1.0f;
        }
    }

    // 6. The series chain.
    const bool quietForTail = tailSeconds > 0.0f && quietCount >= quietLimit;
    float dryL[kMaxBlock];
    float dryR[kMaxBlock];
    for (int k = 0; k < kNumCombs; ++k)
    {
        const float target = p.on[k] ? 1.0f : 0.0f;
        if (!p.on[k] && onGain[k] < kOnOffSnap)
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
            std::copy(bufL, bufL + n, dryL);
            std::copy(bufR, bufR + n, dryR);
        }

        stages[k].tailSeconds = quietForTail ? tailSeconds : 0.0f;
        if (pre[k].isRunning())
            pre[k].processBlock(bufL, bufR, n);
        stages[k].process(p.comb[k], bufL, bufR, n);
        if (post[k].isRunning())
            post[k].processBlock(bufL, bufR, n);

        if (fading)
        {
            float g = onGain[k];
            for (int t = 0; t < n; ++t)
            {
                g += (target - g) * coefOnOff;
                if (std::fabs(g - target) < kOnOffSnap)
                    g = target;
                bufL[t] = dryL[t] + (bufL[t] - dryL[t]) * g;
                bufR[t] = dryR[t] + (bufR[t] - dryR[t]) * g;
            }
            onGain[k] = g;
        }
    }

    // 7. Power followers: the input's (step 4) and the chain output's.
    {
        float inSlow = inPowerSlow;
        float inFast = inPowerFast;
        float outSlow = outPowerSlow;
        for (int t = 0; t < n; ++t)
        {
            inSlow += (inMs[t] - inSlow) * coefSecond;
            inFast += (inMs[t] - inFast) * coef50ms;
            const float ms = (bufL[t] * bufL[t] + bufR[t] * bufR[t]) * 0.5f;
            outSlow += (ms - outSlow) * coefSecond;
        }
        inPowerSlow = inSlow;
        inPowerFast = inFast;
        outPowerSlow = outSlow;
    }

    // 8. Automatic gain target: retargeted only while the input is steady and meaningful,
    // so a fading or silent input does not pump the gain up.
    if (!p.autogain)
        autoGainTarget = 1.0f;
    else if (inPowerFast > 1e-7f && inPowerFast > 0.25f * inPowerSlow && outPowerSlow > 1e-9f)
        autoGainTarget = clampf(std::sqrt(inPowerSlow / outPowerSlow), 0.125f, 4.0f);

    // 9. Output level, automatic gain, clipper, gate.
    if (clipMode == clipCurrent && clipFade >= 1.0f && gate == gateTarget && atRest(outputGain, outTarget, coefSlow)
        && atRest(autoGain, autoGainTarget, coefAutoGain))
    {
        const float g = outputGain * autoGain;
        switch (clipCurrent)
        {
            case 1: steadyOutput<1>(bufL, bufR, outL, outR, n, g, gate); break;
            case 2: steadyOutput<2>(bufL, bufR, outL, outR, n, g, gate); break;
            case 3: steadyOutput<3>(bufL, bufR, outL, outR, n, g, gate); break;
            default: steadyOutput<0>(bufL, bufR, outL, outR, n, g, gate); break;
        }
    }
    else
    {
        float outG = outputGain;
        float autoG = autoGain;
        float fade = clipFade;
        float gt = gate;
        for (int t = 0; t < n; ++t)
        {
            outG += (outTarget - outG) * coefSlow;
            autoG += (autoGainTarget - autoG) * coefAutoGain;
            const float g = outG * autoG;
            const float xl = bufL[t] * g;
            const float xr = bufR[t] * g;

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
                fade = std::min(fade + clipFadeStep, 1.0f);
                const float pl = clipAny(clipPrevious, xl);
                const float pr = clipAny(clipPrevious, xr);
                yl = pl + (clipAny(clipCurrent, xl) - pl) * fade;
                yr = pr + (clipAny(clipCurrent, xr) - pr) * fade;
            }
            else
            {
                yl = clipAny(clipCurrent, xl);
                yr = clipAny(clipCurrent, xr);
            }

            if (gt != gateTarget)
                gt = gateTarget > gt ? std::min(gt + gateStep, gateTarget) : std::max(gt - gateStep, gateTarget);

            outL[t] = yl * gt;
            if (outR != nullptr)
                outR[t] = yr * gt;
        }
        outputGain = outG;
        autoGain = autoG;
        clipFade = fade;
        gate = gt;
    }

    // 10. A closed gate clears everything; silence until the input returns.
    if (gate == 0.0f)
    {
        wakeAll();
        gated = true;
    }
}

} // namespace kv
