/*
 * Runs sixteen fractional delay-line voices over each block. process first turns the parameters
 * into per-voice targets (pitch, level, pan, tilt, tail limit). Then, for each sample, it reads
 * every audible voice by cubic interpolation and filters it, optionally shifting, crushing,
 * coupling and saturating it. It writes that feedback plus the mono input back into the line and
 * pans the written value into a stereo wet sum. The wet sum is balanced, ducked, optionally
 * level-matched, DC-blocked, soft-clipped and mixed with the dry signal in place. prepare must run
 * before process; prepare and wake set reseed so the next block jumps straight to its targets.
 */
#pragma once

// A plain scalar comb stage, written voice by voice and sample by sample without any
// vectorisation, used only to check that kv::CombStage's SSE lanes compute exactly the
// same numbers. It keeps its own state and shares nothing with kv::CombStage but the
// small helpers of engine/Dsp.h.

#include "engine/CombStage.h"
#include "engine/Dsp.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvtest
{

class ReferenceComb
{
public:
    // One all-pass section; x1/x2 and y1/y2 hold the previous two inputs and outputs.
    struct Section
    {
        float coef = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    struct Voice
    {
        std::vector<float> line;
        // filled counts samples written since the last clear, capped at mask; reads are skipped
        // until enough history exists, because clear leaves old samples in line.
        int writePos = 0, filled = 0, crushCount = 0;
        float delay = 100, delayTarget = 100, gain = 0, gainTarget = 0, lp = 0, hp = 0;
        float driftAngle = 0, driftMul = 1, apIn = 0, apOut = 0, crushHeld = 0, tiltRatio = 1;
        float tailFactor = 1, tailFactorTarget = 1;
        float panL = 1, panR = 1, panTargetL = 1, panTargetR = 1, panStepL = 0, panStepR = 0, panEndL = 1, panEndR = 1;
        bool active = false, panRamping = false;
        Section hilbert[8];
        float hilbertDelay = 0;

        // Resets filter, crush, tail and Hilbert state but not line, writePos, delay, gain or pan,
        // so a cleared voice keeps its buffer position and relies on filled to ignore stale
        // samples.
        void clear()
        {
            filled = 0;
            crushCount = 0;
            crushHeld = 0;
            apIn = apOut = 0;
            lp = hp = 0;
            tailFactor = tailFactorTarget = 1;
            active = false;
            for (auto& s : hilbert)
                s.x1 = s.x2 = s.y1 = s.y2 = 0;
            hilbertDelay = 0;
        }
    };

    // Set from outside; enables the mid/side weighting of the input and the input-matched wet
    // gain.
    bool chained = false;
    // Set from outside; when above zero each voice's loop gain is capped so its echoes decay over
    // roughly this many seconds.
    float tailSeconds = 0;
    double sr = 48000;
    int mask = 0;
    Voice v[16];
    float detune[16], pan[16], driftRate[16], driftPhase[16];
    int lastGenome = 0;
    float coefSlow = 0, coefFast = 0, coefGain = 0, envRise = 0, envFall = 0;
    float fbS = 0, mixS = 0, inS = 0, couplingS = 0, driveS = 0, disperseS = 0, bendS = 0, duckS = 0;
    float chainCoef = 0, chainIn = 0, chainWet = 0, chainGainTarget = 1, chainGain = 1;
    float midSideCoef = 0, midP = 0, sideP = 0, sideWeight = 0;
    float tailFall = 0, tailRise = 0;
    float envelope = 0;
    float phC = 1, phS = 0;
    float dcOut[2] = { 0, 0 }, dcIn[2] = { 0, 0 }, outPower[2] = { 0, 0 };
    float balanceTarget[2] = { 1, 1 }, balance[2] = { 1, 1 };
    float balanceCoef = 0, panRampStep = 0;
    // While true, the next process call reloads the genome tables and snaps delays, gains, pans,
    // drift phases and smoothed parameters to their targets instead of gliding.
    bool reseed = true;

    ReferenceComb()
    {
        // Coefficients of the two four-section all-pass chains used by the frequency shifter; the
        // first four sections of every voice take a, the last four take b.
        const float a[4] = { 0.4794009f, 0.8762185f, 0.97659755f, 0.9974992f };
        const float b[4] = { 0.1617585f, 0.7330289f, 0.94534963f, 0.99059916f };
        for (auto& vc : v)
            for (int s = 0; s < 4; ++s)
            {
                vc.hilbert[s].coef = a[s];
                vc.hilbert[s + 4].coef = b[s];
            }
    }

    // Fills the per-voice detune, pan, drift rate and drift phase tables from a generator seeded
    // only by genome, so the same genome always gives the same tables.
    void tables (int genome)
    {
        uint32_t x = static_cast<uint32_t> (genome) * 0x9E3779B1u + 0x9E3779B9u;
        auto draw = [&x]()
        {
            // Xorshift step; the low 24 bits are then scaled into [0, 1].
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return static_cast<float> (x & 0xFFFFFFu) / 16777215.0f;
        };
        for (int i = 0; i < 16; ++i)
        {
            detune[i] = draw() - 0.5f;
            const float u2 = draw();
            // Even voices get a left position between -0.35 and -1, and each odd voice mirrors the
            // one before it, so voices come in opposite pairs.
            pan[i] = (i % 2 == 0) ? -(0.35f + 0.65f * u2) : -pan[i - 1];
            driftRate[i] = 0.05f + 0.4f * draw();
            driftPhase[i] = 6.2831855f * draw();
        }
    }

    // Sizes each line to the next power of two above 2.6 s plus 16 samples so wrapping is a mask;
    // at 48000 Hz that is 124816 rounded up to 131072, mask 131071.
    void prepare (double rate)
    {
        sr = rate;
        int len = 1;
        while (len < static_cast<int> (sr * 2.6) + 16)
            len *= 2;
        mask = len - 1;
        for (auto& vc : v)
        {
            vc.line.assign (static_cast<size_t> (len), 0.0f);
            vc.writePos = 0;
            vc.clear();
        }
        auto c = [this] (double T) { return kv::onePoleCoef (T, sr); };
        coefSlow = c (0.035);
        coefFast = c (0.004);
        coefGain = c (0.02);
        envRise = c (0.004);
        envFall = c (0.18);
        balanceCoef = c (0.4);
        // Per-sample fraction of a pan move; at 48000 Hz this is 1/960, so a 512-sample block
        // covers about 53% of the remaining distance.
        panRampStep = static_cast<float> (1.0 / (0.02 * sr));
        chainCoef = c (1.2);
        midSideCoef = c (0.15);
        tailFall = c (0.15);
        tailRise = c (0.005);
        reseed = true;
    }

    // Clears voices and all block-to-block state (DC filters, balance, envelope, phasor, chain and
    // mid/side powers) without resizing lines.
    void wake()
    {
        for (auto& vc : v)
            vc.clear();
        dcOut[0] = dcOut[1] = dcIn[0] = dcIn[1] = outPower[0] = outPower[1] = 0;
        balanceTarget[0] = balanceTarget[1] = balance[0] = balance[1] = 1;
        envelope = 0;
        phC = 1;
        phS = 0;
        chainIn = chainWet = 0;
        chainGainTarget = chainGain = 1;
        midP = sideP = 0;
        sideWeight = 0;
        reseed = true;
    }

    // Processes n samples of L and R in place; prepare must have been called so mask and the lines
    // match.
    void process (const kv::CombParams& p, float* L, float* R, int n)
    {
        kv::ScopedNoDenormals guard;
        const float fb = p.feedback;
        // Envelope-following flags choose the faster smoothing coefficient for the knob parameters
        // and for delay glides.
        const float kc = p.envOnKnobs ? coefFast : coefSlow;
        const float fc = p.envOnFreq ? coefFast : coefSlow;
        if (p.genome != lastGenome || reseed)
        {
            tables (p.genome);
            lastGenome = p.genome;
        }
        const double pi = 3.14159265358979323846;
        // Damping 0 gives a 20 kHz loop low-pass and damping 1 gives 400 Hz, capped at 0.45 of the
        // sample rate.
        const double cutoff = std::min (20000.0 * std::pow (0.02, (double) p.damping), 0.45 * sr);
        const float lpCoef = (float) (1.0 - std::exp (-2.0 * pi * cutoff / sr));
        const float hpCoef = (float) (1.0 - std::exp (-2.0 * pi * (20.0 * std::pow (100.0, (double) p.loopHp)) / sr));
        const double densityF = std::max (p.density, 1);
        // Scales the input by 1 - fb squared to offset the loop's resonant gain, floored so the
        // input never vanishes; fb 0.9 gives 0.19.
        const double inputGain = std::max (1.0 - (double) fb * (double) fb, 0.0004);
        // At drift 1 the delay wobbles by up to ±2.5%.
        const float driftDepth = (float) ((double) (p.drift * p.drift) * 0.025);
        const double driftSpeed = (double) p.drift * 2.2 + 0.3;
        const float maxDelay = (float) std::min (2.6 * sr, (double) (mask - 4));

        float fi[16];
        int activeCount = 0;
        for (int i = 0; i < 16; ++i)
        {
            const float m = (float) (i + 1);
            float ratio, det;
            // Spread 0 tunes every voice to freq and spread 0.5 to harmonics 1..16; above 0.5
            // partials are stretched by m^(0.18h) and the detune grows.
            if (p.spread <= 0.5f)
            {
                ratio = std::pow (m, 2.0f * p.spread);
                det = detune[i] * 0.003f;
            }
            else
            {
                const float h = (p.spread - 0.5f) * 2.0f;
                ratio = m * std::pow (m, 0.18f * h);
                det = detune[i] * h * 0.9f;
            }
            const double f = (double) ((1.0f + det) * ratio) * (double) p.freq;
            // Voice frequencies are clamped to [20 Hz, 0.45 sr].
            fi[i] = (float) (f < 20.0 ? 20.0 : std::min (0.45 * sr, f));
            if (i < p.density)
            {
                // Maps frequency onto the 48-entry voicing curve (20 Hz lands on 0); x is clamped
                // and k stops at 46 so k+1 stays within the curve.
                float x = std::log (fi[i] / 20.0f) / 6.9077554f * 47.0f;
                x = x < 0 ? 0 : (x > 47 ? 47 : x);
                const int k = std::min ((int) x, 46);
                const float lvl = p.voicing[k] + (p.voicing[k + 1] - p.voicing[k]) * (x - (float) k);
                // Voicing levels below 0.02 silence the voice; otherwise level 1 gives gain 1 and
                // level 0.5 gives 10^-1.05, about 0.089.
                v[i].gainTarget =
                    lvl < 0.02f ? 0.0f : (float) std::pow (10.0, (double) ((1.0f - lvl) * -42.0f / 20.0f));
            }
            else
                v[i].gainTarget = 0;
            if (v[i].gainTarget > 0)
                ++activeCount;
        }

        int j = 0;
        for (int i = 0; i < 16; ++i)
        {
            Voice& vc = v[i];
            // Delay in samples is stretch times one period, e.g. 48000 / 100 Hz = 480, clamped to
            // [3, maxDelay].
            vc.delayTarget = (float) std::max (
                3.0, std::min ((double) maxDelay, (double) std::max (p.stretch, 1.0f) * sr / (double) fi[i]));
            if (fb == 0 || p.tilt == 0 || p.density < 2)
                vc.tiltRatio = 1;
            else
            {
                // Tilt slopes feedback across the active voices; with density 5 and tilt 1, voice
                // 0 gets 1.25 (clamped to 1.2) and voice 4 gets 0.75.
                float t = 1.0f + ((float) i / (float) (p.density - 1) - 0.5f) * p.tilt * -0.5f;
                t = std::min (std::max (t, 0.3f), 1.2f);
                // Stored as a ratio to fb so the clamped effective feedback fb * tiltRatio never
                // exceeds ±0.995.
                vc.tiltRatio = std::min (std::max (fb * t, -0.995f), 0.995f) / fb;
            }
            vc.tailFactorTarget = 1;
            if (tailSeconds > 0)
            {
                // Uses the same drive gain limit as the per-sample saturation, so the estimated
                // loop gain matches what the loop really applies.
                const float driveScale = p.drive > 0.001f
                    ? std::min (std::fabs (fb) > 0.01f ? 0.995f / std::fabs (fb) : 99.5f, 1.0f + 0.25f * p.drive)
                    : 1.0f;
                const float loop = std::fabs (fb * vc.tiltRatio) * driveScale;
                // Compares the loop gain per pass with the per-pass gain that gives the requested
                // tail, using the current (not target) delay; if the loop is stronger,
                // tailFactorTarget scales it down.
                const float wanted = (float) std::exp ((double) vc.delay * -6.9077554 / (sr * (double) tailSeconds));
                if (loop > wanted)
                    vc.tailFactorTarget = wanted / loop;
            }
            if (vc.gainTarget > 0)
            {
                // Pan slots are handed out in order of audible voices, not voice index; when the
                // audible count is odd the last one is centred.
                const float position = (activeCount % 2 == 1 && j == activeCount - 1)
                    ? 0.0f
                    : std::min (std::max (pan[j] * p.stereo, -1.0f), 1.0f);
                // Position -1 gives angle 0 (left 1.41421, right 0), and position 0 gives both
                // about 1.0.
                const double angle = ((double) position + 1.0) * 0.25 * pi;
                // Audible voices 2, 3, 6, 7, ... are polarity-flipped in both channels.
                const double sign = (j & 2) ? -1.0 : 1.0;
                vc.panTargetL = (float) (std::cos (angle) * 1.41421 * sign);
                vc.panTargetR = (float) (std::sin (angle) * 1.41421 * sign);
                ++j;
            }
            if (reseed)
            {
                vc.delay = vc.delayTarget;
                vc.gain = vc.gainTarget;
                vc.panL = vc.panTargetL;
                vc.panR = vc.panTargetR;
                vc.driftAngle = driftPhase[i];
            }
            // Drift advances once per block by n samples' worth, so driftMul stays constant within
            // the block; the angle is wrapped by a single subtraction.
            vc.driftAngle += (float) ((double) driftRate[i] * 2.0 * pi * driftSpeed / sr) * (float) n;
            if (vc.driftAngle >= 6.2831855f)
                vc.driftAngle -= 6.2831855f;
            vc.driftMul = 1.0f + std::sin (vc.driftAngle) * driftDepth;
            if (vc.panTargetL == vc.panL && vc.panTargetR == vc.panR)
                vc.panRamping = false;
            else
            {
                // Each block moves the pan a fraction of the way to its target and snaps once
                // within 1e-5; panStep spreads that move evenly over the n samples.
                const float r = std::min (panRampStep * (float) n, 1.0f);
                float eL = vc.panL + (vc.panTargetL - vc.panL) * r;
                float eR = vc.panR + (vc.panTargetR - vc.panR) * r;
                if (std::fabs (eL - vc.panTargetL) <= 0.00001f && std::fabs (eR - vc.panTargetR) <= 0.00001f)
                {
                    eL = vc.panTargetL;
                    eR = vc.panTargetR;
                }
                vc.panStepL = (eL - vc.panL) / (float) n;
                vc.panStepR = (eR - vc.panR) / (float) n;
                vc.panEndL = eL;
                vc.panEndR = eR;
                vc.panRamping = true;
            }
        }

        // Example: fb 0.9 and density 4 give sqrt(0.19) / 2 ≈ 0.218.
        const float inputScale = (float) (std::sqrt (inputGain) / std::sqrt (densityF));
        if (reseed)
        {
            fbS = fb;
            mixS = p.mix;
            inS = inputScale;
            couplingS = p.coupling;
            driveS = p.drive;
            disperseS = p.disperse;
            bendS = p.bend;
            duckS = p.duck;
            reseed = false;
        }
        // Balance gains come from the previous block's per-channel output power, e.g. powers 0.3
        // and 0.1 give targets 0.816 and 1.414, limited to [0.25, 4].
        if (outPower[0] + outPower[1] > 1e-9f)
            for (int s = 0; s < 2; ++s)
            {
                const float t = std::sqrt ((outPower[0] + outPower[1]) / (2.0f * std::max (outPower[s], 1e-12f)));
                balanceTarget[s] = std::min (std::max (t, 0.25f), 4.0f);
            }
        float sideTarget = 0;
        if (chained)
        {
            // The chained wet gain aims to make the wet power match the input power, limited to
            // [0.35, 2.8].
            if (chainIn > 1e-7f && chainWet > 1e-9f)
                chainGainTarget = std::min (std::max (std::sqrt (chainIn / chainWet), 0.35f), 2.8f);
            // A side share of 0.5 or less adds no side, and 0.9 or more adds it fully; a share of
            // 0.7 gives 0.5.
            if (midP + sideP > 1e-12f)
                sideTarget = std::min (std::max ((sideP / (midP + sideP) - 0.5f) / 0.4f, 0.0f), 1.0f);
        }
        // Renormalises the shifter phasor once per block so rounding in the per-sample rotation
        // cannot change its magnitude.
        const float len = std::sqrt (phC * phC + phS * phS);
        phC /= len;
        phS /= len;
        // Crush 1 gives 16 levels per unit with a 16-sample hold; crush near 0 gives 32768 levels
        // and a hold of 1.
        const float levels = (float) std::exp2 (15.0 - 11.0 * (double) p.crush);
        const int hold = (int) (p.crush * p.crush * 15.0f) + 1;
        // Signed square law: shift 0.5 gives 7.5 Hz, shift -1 gives -30 Hz.
        const double shiftHz = 30.0 * (double) p.shift * std::fabs ((double) p.shift);
        const double w = 2.0 * pi * shiftHz / sr;
        const float sw = (float) std::sin (w), cw = (float) std::cos (w);

        for (int t = 0; t < n; ++t)
        {
            const float inL = kv::finiteOrZero (L[t]), inR = kv::finiteOrZero (R[t]);
            fbS += (fb - fbS) * kc;
            mixS += (p.mix - mixS) * kc;
            inS += (inputScale - inS) * kc;
            couplingS += (p.coupling - couplingS) * kc;
            driveS += (p.drive - driveS) * kc;
            disperseS += (p.disperse - disperseS) * kc;
            bendS += (p.bend - bendS) * kc;
            duckS += (p.duck - duckS) * kc;
            float mono = (inL + inR) * 0.5f;
            if (chained)
            {
                const float side = (inL - inR) * 0.5f;
                midP += (mono * mono - midP) * midSideCoef;
                sideP += (side * side - sideP) * midSideCoef;
                sideWeight += (sideTarget - sideWeight) * coefSlow;
                mono += sideWeight * side;
            }
            const float am = std::fabs (mono);
            // The envelope rises with envRise and falls with envFall; it drives both the bend and
            // the duck.
            envelope += (am - envelope) * (am > envelope ? envRise : envFall);
            if (std::fabs (p.shift) > 0.001f)
            {
                const float c = phC, s = phS;
                phC = c * cw - s * sw;
                phS = c * sw + s * cw;
            }
            // Loud input stretches (bend > 0) or shrinks the delays, by at most ±60% and clamped
            // to [0.4, 1.6].
            float bendMul = 1.0f + bendS * std::min (3.0f * envelope, 1.0f) * 0.6f;
            bendMul = std::min (std::max (bendMul, 0.4f), 1.6f);

            float out[16];
            int activeNow = 0;
            for (int i = 0; i < 16; ++i)
            {
                Voice& vc = v[i];
                vc.gain += (vc.gainTarget - vc.gain) * coefGain;
                // A voice fading to silence is cleared once, and its delay snaps to target; it is
                // skipped in mixing and no longer writes its line.
                if (vc.gainTarget == 0 && vc.gain < 0.0001f)
                {
                    out[i] = 0;
                    if (vc.active)
                    {
                        vc.clear();
                        vc.delay = vc.delayTarget;
                    }
                    continue;
                }
                vc.active = true;
                ++activeNow;
                vc.delay += (vc.delayTarget - vc.delay) * fc;
                float d = vc.delay * bendMul * vc.driftMul;
                d = std::min (std::max (d, 3.0f), maxDelay);
                float val = 0;
                // Reads only when the tap plus two samples is inside written history, e.g. filled
                // 10 and d 3 reads, while d 8 outputs 0.
                if (! (d + 2.0f >= (float) vc.filled))
                {
                    const double pos = (double) vc.writePos - (double) d;
                    const double ipD = std::floor (pos);
                    const int ip = (int) ipD;
                    const float x = (float) (pos - ipD);
                    const float y0 = vc.line[(ip - 1) & mask], y1 = vc.line[ip & mask];
                    const float y2 = vc.line[(ip + 1) & mask], y3 = vc.line[(ip + 2) & mask];
                    // Four-point cubic (Catmull-Rom) interpolation between y1 and y2 at fraction
                    // x.
                    const float c1 = 0.5f * (y2 - y0);
                    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
                    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
                    val = ((c3 * x + c2) * x + c1) * x + y1;
                }
                // First-order all-pass with coefficient disperseS, which smears phase inside the
                // loop.
                if (std::fabs (disperseS) > 0.001f)
                {
                    const float y = disperseS * (val - vc.apOut) + vc.apIn;
                    vc.apIn = val;
                    vc.apOut = y;
                    val = y;
                }
                vc.lp += (val - vc.lp) * lpCoef;
                val = vc.lp;
                if (p.loopHp > 0.001f)
                {
                    vc.hp += (val - vc.hp) * hpCoef;
                    val = val - vc.hp;
                }
                if (std::fabs (p.shift) > 0.001f)
                {
                    float a = val, b = val;
                    for (int s = 0; s < 8; ++s)
                    {
                        Section& sec = vc.hilbert[s];
                        float& io = s < 4 ? a : b;
                        // Each section computes coef * (input + y[n-2]) - x[n-2], an all-pass
                        // acting on two-sample delays.
                        const float o = sec.coef * (io + sec.y2) - sec.x2;
                        sec.x2 = sec.x1;
                        sec.x1 = io;
                        sec.y2 = sec.y1;
                        sec.y1 = o;
                        io = o;
                    }
                    // Mixes the one-sample-delayed first chain and the second chain with the
                    // rotating phasor to move the loop signal by shiftHz.
                    val = phC * vc.hilbertDelay - phS * b;
                    vc.hilbertDelay = a;
                }
                if (p.crush > 0.001f)
                {
                    const int before = vc.crushCount;
                    vc.crushCount -= 1;
                    // The held value is resampled when the countdown reaches one; after clear the
                    // count is 0, so the first sample resamples immediately.
                    if (before <= 1)
                    {
                        vc.crushCount = hold;
                        vc.crushHeld = std::round (val * levels) / levels;
                    }
                    val = vc.crushHeld;
                }
                out[i] = val;
            }

            float sumL = 0, sumR = 0, centre = 0;
            for (int i = 0; i < 16; ++i)
            {
                Voice& vc = v[i];
                if (! vc.active)
                    continue;
                float val = out[i];
                if (couplingS > 0.001f && activeNow >= 2)
                    val = (1.0f - couplingS) * out[i] + couplingS * 0.5f * (out[(i + 15) & 15] + out[(i + 1) & 15]);
                if (driveS > 0.001f)
                {
                    const float g = 1.0f + 5.0f * driveS;
                    const float u = std::min (std::max (val * g, -3.0f), 3.0f);
                    // The clamp to ±3 bounds the saturator's input; the output gain is at most 1 +
                    // 0.25 drive, capped so fbS times it stays at 0.995 (fb 0.9 and drive 1 give
                    // 1.105).
                    val = kv::sat (u) / g
                        * std::min (std::fabs (fbS) > 0.01f ? 0.995f / std::fabs (fbS) : 99.5f, 1.0f + 0.25f * driveS);
                }
                // Reductions use tailFall and increases use tailRise, snapping once within 1e-6.
                if (vc.tailFactor > vc.tailFactorTarget)
                    vc.tailFactor += (vc.tailFactorTarget - vc.tailFactor) * tailFall;
                else if (vc.tailFactor < vc.tailFactorTarget)
                    vc.tailFactor += (vc.tailFactorTarget - vc.tailFactor) * tailRise;
                if (std::fabs (vc.tailFactor - vc.tailFactorTarget) < 0.000001f)
                    vc.tailFactor = vc.tailFactorTarget;
                // The loop value is clamped to ±4 before feedback; the mono input is added, and
                // this written value is also what the voice outputs.
                const float wv = std::min (std::max (val, -4.0f), 4.0f) * fbS * vc.tiltRatio * vc.tailFactor + mono;
                vc.line[vc.writePos] = wv;
                vc.writePos = (vc.writePos + 1) & mask;
                if (vc.filled < mask)
                    vc.filled += 1;
                if (vc.panRamping)
                {
                    vc.panL += vc.panStepL;
                    vc.panR += vc.panStepR;
                }
                // centre accumulates each voice's left-minus-right weighting of the input that was
                // written into its line.
                sumL += wv * vc.gain * vc.panL;
                sumR += wv * vc.gain * vc.panR;
                centre += (vc.panL - vc.panR) * vc.gain;
            }
            // Moving half that difference between channels leaves the input's direct share of the
            // wet sum equal in left and right.
            const float k = mono * 0.5f * centre;
            float wet[2] = { sumL - k, sumR + k };
            for (int s = 0; s < 2; ++s)
            {
                outPower[s] += (wet[s] * wet[s] - outPower[s]) * balanceCoef;
                balance[s] += (balanceTarget[s] - balance[s]) * coefSlow;
            }
            // Duck 1 silences the wet sum once the envelope reaches 0.25.
            const float duck = 1.0f - duckS * std::min (4.0f * envelope, 1.0f);
            for (int s = 0; s < 2; ++s)
                wet[s] = wet[s] * inS * duck * balance[s];
            if (chained)
            {
                // Input and wet powers are tracked after balance and duck but before chainGain, so
                // the gain target does not chase its own output.
                chainIn += (0.5f * (inL * inL + inR * inR) - chainIn) * chainCoef;
                chainWet += (0.5f * (wet[0] * wet[0] + wet[1] * wet[1]) - chainWet) * chainCoef;
                chainGain += (chainGainTarget - chainGain) * coefSlow;
                wet[0] *= chainGain;
                wet[1] *= chainGain;
            }
            float y[2];
            for (int s = 0; s < 2; ++s)
            {
                // The DC blocker feeds a soft clip; halving before sat and doubling after gives
                // about unity gain for small signals.
                dcOut[s] = 0.9995f * dcOut[s] + wet[s] - dcIn[s];
                dcIn[s] = wet[s];
                y[s] = 2.0f * kv::sat (std::min (std::max (0.5f * dcOut[s], -3.0f), 3.0f));
            }
            // Linear dry/wet mix; the dry part is the sanitised input.
            L[t] = inL * (1.0f - mixS) + y[0] * mixS;
            R[t] = inR * (1.0f - mixS) + y[1] * mixS;
        }
        // Sets each ramping pan exactly to the block's end value so accumulated step rounding
        // cannot drift.
        for (auto& vc : v)
            if (vc.panRamping)
            {
                vc.panL = vc.panEndL;
                vc.panR = vc.panEndR;
            }
    }
};

} // namespace kvtest
