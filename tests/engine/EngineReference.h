/*
 * Runs one sub-block in a fixed order: it sanitises and meters the input, settles the tail gate,
 * passes the signal through each of the three stages in turn (pre disperser, comb, post disperser,
 * then a dry/wet fade), measures output power for the auto gain, and ends with output gain, auto
 * gain, the clip-mode crossfade and the gate ramp. Followers, fades, the gate and firstBlock carry
 * over between calls, so prepare must come first and blocks must arrive in stream order.
 */
#pragma once

// A plain, sample-by-sample transcription of the engine's sub-block (no fused loops, no
// steady-state shortcuts, no vector lanes: plain scalar combs, dispersers through their
// per-sample path). The real engine must match it bit for bit on every vector path; it shares
// only the disperser's per-sample arithmetic, itself checked against the block path.

#include "CombStageReference.h"

#include "engine/CombEngine.h"
#include "engine/Dsp.h"

#include <algorithm>
#include <cmath>

namespace kvtest
{

struct EngineReference
{
    double sampleRate = 48000.0;
    ReferenceComb stages[3];
    float onGain[3] = { 0, 0, 0 };
    bool needsWake[3] = { false, false, false };
    float coefSlow = 0, coefOnOff = 0, outputGain = 1;
    int clipCurrent = 0, clipPrevious = 0;
    float clipFade = 1, clipFadeStep = 0;
    kv::Disperser pre[3], post[3];
    float coefSecond = 0, coef50ms = 0, coefAutoGain = 0;
    float inPowerSlow = 0, outPowerSlow = 0, inPowerFast = 0;
    float autoGainTarget = 1, autoGain = 1, peak = 0, peakDecay = 0;
    int quietCount = 0, quietLimit = 0, silenceCount = 0;
    float gate = 1, gateStep = 0;
    bool gated = false, firstBlock = true;

    void prepare (double rate)
    {
        sampleRate = rate;
        for (auto& s : stages)
            s.prepare (rate);
        stages[1].chained = stages[2].chained = true;
        coefSlow = kv::onePoleCoef (0.035, rate);
        coefOnOff = kv::onePoleCoef (0.02, rate);
        // These are linear steps: at 48 kHz, 1 / (0.02 x 48000) gives a 960-sample clip crossfade,
        // and gateStep gives a 2400-sample gate ramp.
        clipFadeStep = static_cast<float> (1.0 / (0.02 * rate));
        coefSecond = kv::onePoleCoef (1.0, rate);
        coef50ms = kv::onePoleCoef (0.05, rate);
        coefAutoGain = kv::onePoleCoef (0.25, rate);
        peakDecay = static_cast<float> (std::exp (-1.0 / (0.05 * rate)));
        // quietCount saturates at this limit, 9600 samples at 48 kHz, and the comb tail is only
        // handed over once it is reached.
        quietLimit = static_cast<int> (0.2 * rate);
        gateStep = static_cast<float> (1.0 / (0.05 * rate));
        for (int k = 0; k < 3; ++k)
        {
            pre[k].prepare (rate);
            post[k].prepare (rate);
        }
        firstBlock = true;
    }

    // Runs once the gate has closed, so the combs are woken and the dispersers cleared before the
    // gate reopens.
    void wakeAll()
    {
        for (auto& s : stages)
            s.wake();
        for (int k = 0; k < 3; ++k)
        {
            pre[k].clear();
            post[k].clear();
        }
    }

    void process (float* outL, float* outR, int n, const kv::EngineParams& p)
    {
        for (int k = 0; k < 3; ++k)
        {
            // Each stage's disperser setting reaches one side only: post picks which copy has its
            // amount zeroed, and each side is skipped whenever isRunning reports false.
            kv::DisperserParams a = p.disp[k], b = p.disp[k];
            (p.disp[k].post ? a : b).amount = 0.0f;
            pre[k].setParams (a);
            post[k].setParams (b);
        }
        const float outTarget = static_cast<float> (std::pow (10.0, p.outputDb / 20.0));
        // On the first block the output gain and on-gains jump to their targets instead of fading
        // from their defaults.
        if (firstBlock)
        {
            outputGain = outTarget;
            for (int k = 0; k < 3; ++k)
                onGain[k] = p.on[k] ? 1.0f : 0.0f;
            firstBlock = false;
        }
        // These buffers hold 64 samples, so n must not exceed 64.
        float L[64], R[64];
        for (int t = 0; t < n; ++t)
        {
            // Non-finite samples become zero and magnitudes are held within 1e6; with no right
            // channel the left is used for both.
            const float l = std::clamp (kv::finiteOrZero (outL[t]), -1e6f, 1e6f);
            const float r = outR ? std::clamp (kv::finiteOrZero (outR[t]), -1e6f, 1e6f) : l;
            L[t] = l;
            R[t] = r;
            const float ms = (l * l + r * r) * 0.5f;
            inPowerSlow += (ms - inPowerSlow) * coefSecond;
            inPowerFast += (ms - inPowerFast) * coef50ms;
            const float a = std::max (std::fabs (l), std::fabs (r));
            // The peak takes any louder sample or decays; quietCount counts samples since the peak
            // fell under 0.001, while silenceCount uses the raw sample level.
            peak = a > peak ? a : peak * peakDecay;
            quietCount = peak > 0.001f ? 0 : std::min (quietCount + 1, quietLimit);
            silenceCount = a > 0.001f ? 0 : std::min (silenceCount + 1, 1 << 30);
        }
        float gateTarget = 1.0f;
        // A zero or negative tail turns gating off and reopens a closed gate at full level at
        // once.
        if (p.tailSeconds <= 0.0f)
        {
            if (gated)
            {
                gated = false;
                gate = 1.0f;
            }
        }
        else
        {
            // For example a 2 s tail at 48 kHz needs 96000 silent samples in a row.
            const bool expired = silenceCount >= static_cast<int> (p.tailSeconds * sampleRate);
            gateTarget = expired ? 0.0f : 1.0f;
            // While closed and still expired, the block is written as zeros and nothing else runs,
            // so no stage, meter or gain moves; any sound reopens the gate at full.
            if (gated)
            {
                if (expired)
                {
                    for (int t = 0; t < n; ++t)
                    {
                        outL[t] = 0.0f;
                        if (outR)
                            outR[t] = 0.0f;
                    }
                    return;
                }
                gated = false;
                gate = 1.0f;
            }
        }
        for (int k = 0; k < 3; ++k)
        {
            const float target = p.on[k] ? 1.0f : 0.0f;
            // An off stage that has faded under 0.0001 is skipped and flagged, so switching it on
            // again first wakes its comb and clears its dispersers.
            if (! p.on[k] && onGain[k] < 0.0001f)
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
            // Decided before the loop; onGain then moves one pole step per sample and snaps to the
            // target within 0.0001.
            const bool fading = onGain[k] != target;
            float dryL[64], dryR[64];
            std::copy (L, L + n, dryL);
            std::copy (R, R + n, dryR);
            // The comb gets a tail only when tails are on and the input peak has stayed quiet for
            // the full quietLimit.
            stages[k].tailSeconds = (p.tailSeconds > 0.0f && quietCount >= quietLimit) ? p.tailSeconds : 0.0f;
            const bool runPre = pre[k].isRunning();
            if (runPre)
                for (int t = 0; t < n; ++t)
                    pre[k].process (L[t], R[t]);
            stages[k].process (p.comb[k], L, R, n);
            const bool runPost = post[k].isRunning();
            if (runPost)
                for (int t = 0; t < n; ++t)
                    post[k].process (L[t], R[t]);
            if (fading)
                for (int t = 0; t < n; ++t)
                {
                    onGain[k] += (target - onGain[k]) * coefOnOff;
                    if (std::fabs (onGain[k] - target) < 0.0001f)
                        onGain[k] = target;
                    L[t] = dryL[t] + (L[t] - dryL[t]) * onGain[k];
                    R[t] = dryR[t] + (R[t] - dryR[t]) * onGain[k];
                }
        }
        for (int t = 0; t < n; ++t)
            outPowerSlow += ((L[t] * L[t] + R[t] * R[t]) * 0.5f - outPowerSlow) * coefSecond;
        // The target only updates when there is fast input power above a quarter of the slow input
        // power and some output power; otherwise it keeps its last value. Input power four times
        // the output gives a target of 2, held within 0.125 to 4.
        if (! p.autogain)
            autoGainTarget = 1.0f;
        else if (inPowerFast > 1e-7f && inPowerFast > 0.25f * inPowerSlow && outPowerSlow > 1e-9f)
            autoGainTarget = std::clamp (std::sqrt (inPowerSlow / outPowerSlow), 0.125f, 4.0f);
        for (int t = 0; t < n; ++t)
        {
            outputGain += (outTarget - outputGain) * coefSlow;
            autoGain += (autoGainTarget - autoGain) * coefAutoGain;
            const float xl = L[t] * (outputGain * autoGain);
            const float xr = R[t] * (outputGain * autoGain);
            float yl, yr;
            // A new clip mode restarts the crossfade from the previous mode's clip to the new one.
            if (p.clipMode != clipCurrent)
            {
                clipPrevious = clipCurrent;
                clipCurrent = p.clipMode;
                clipFade = 0.0f;
            }
            if (clipFade < 1.0f)
            {
                clipFade = std::min (clipFade + clipFadeStep, 1.0f);
                const float c = kv::CombEngine::clip (clipPrevious, xl), d = kv::CombEngine::clip (clipPrevious, xr);
                yl = c + (kv::CombEngine::clip (clipCurrent, xl) - c) * clipFade;
                yr = d + (kv::CombEngine::clip (clipCurrent, xr) - d) * clipFade;
            }
            else
            {
                yl = kv::CombEngine::clip (clipCurrent, xl);
                yr = kv::CombEngine::clip (clipCurrent, xr);
            }
            if (gate < gateTarget)
                gate = std::min (gate + gateStep, gateTarget);
            else if (gate > gateTarget)
                gate = std::max (gate - gateStep, gateTarget);
            outL[t] = yl * gate;
            if (outR)
                outR[t] = yr * gate;
        }
        // The gate only counts as closed once it has ramped exactly to zero; the next expired
        // block then takes the early return.
        if (gate == 0.0f)
        {
            wakeAll();
            gated = true;
        }
    }
};

} // namespace kvtest
