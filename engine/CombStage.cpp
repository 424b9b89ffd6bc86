#include "engine/CombStage.h"

#include "engine/Dsp.h"
#include "engine/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <smmintrin.h>

namespace kv
{

namespace
{
uint32_t floatBits (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

bool sameBits (float a, float b)
{
    return floatBits (a) == floatBits (b);
}

bool sameBits4 (__m128 a, __m128 b)
{
    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_castps_si128 (a), _mm_castps_si128 (b))) == 0xFFFF;
}
} // namespace

CombStage::Voice::Voice()
{
    for (int s = 0; s < 4; ++s)
    {
        hilbert[s].coef = kHilbertA[s];
        hilbert[s + 4].coef = kHilbertB[s];
    }
}

void CombStage::Voice::clearState()
{
    filled = 0;
    crushCount = 0;
    crushHeld = 0.0f;
    apIn = apOut = 0.0f;
    lp = hp = 0.0f;
    tailFactor = tailFactorTarget = 1.0f;
    active = false;
    for (auto& s : hilbert)
        s.x1 = s.x2 = s.y1 = s.y2 = 0.0f;
    hilbertDelay = 0.0f;
}

CombStage::VoiceStates::VoiceStates()
{
    // A new voice's values (Voice).
    for (int i = 0; i < N; ++i)
    {
        delay[i] = delayTarget[i] = 100.0f;
        driftMul[i] = tiltRatio[i] = tailFactor[i] = tailFactorTarget[i] = 1.0f;
        panL[i] = panR[i] = panTargetL[i] = panTargetR[i] = panEndL[i] = panEndR[i] = 1.0f;
    }
}

void CombStage::VoiceStates::clear (int i)
{
    filled[i] = 0;
    crushCount[i] = 0;
    crushHeld[i] = 0.0f;
    apIn[i] = apOut[i] = 0.0f;
    lp[i] = hp[i] = 0.0f;
    tailFactor[i] = tailFactorTarget[i] = 1.0f;
    activeBits &= ~(1u << i);
    hx1[i] = hx2[i] = 0.0f;
    for (int q = 0; q < 8; ++q)
        hy1[q][i] = hy2[q][i] = 0.0f;
    hilbertDelay[i] = 0.0f;
}

void CombStage::VoiceStates::copyTo (int i, Voice& v) const
{
    v.writePos = writePos[i];
    v.filled = filled[i];
    v.crushCount = crushCount[i];
    v.delay = delay[i];
    v.delayTarget = delayTarget[i];
    v.gain = gain[i];
    v.gainTarget = gainTarget[i];
    v.lp = lp[i];
    v.hp = hp[i];
    v.driftAngle = driftAngle[i];
    v.driftMul = driftMul[i];
    v.apIn = apIn[i];
    v.apOut = apOut[i];
    v.crushHeld = crushHeld[i];
    v.tiltRatio = tiltRatio[i];
    v.tailFactor = tailFactor[i];
    v.tailFactorTarget = tailFactorTarget[i];
    v.panL = panL[i];
    v.panR = panR[i];
    v.panTargetL = panTargetL[i];
    v.panTargetR = panTargetR[i];
    v.panStepL = panStepL[i];
    v.panStepR = panStepR[i];
    v.panEndL = panEndL[i];
    v.panEndR = panEndR[i];
    v.active = ((activeBits >> i) & 1u) != 0;
    v.panRamping = ((panRampingBits >> i) & 1u) != 0;
    for (int q = 0; q < 8; ++q)
    {
        auto& section = v.hilbert[static_cast<size_t> (q)];
        const bool chainStart = q == 0 || q == 4;
        section.x1 = chainStart ? hx1[i] : hy1[q - 1][i];
        section.x2 = chainStart ? hx2[i] : hy2[q - 1][i];
        section.y1 = hy1[q][i];
        section.y2 = hy2[q][i];
    }
    v.hilbertDelay = hilbertDelay[i];
}

CombStage::CombStage()
{
    buildTables (1, detune, pan, driftRate, driftPhase);
}

void CombStage::prepare (double newSampleRate)
{
    prepare (newSampleRate, widestVectorPath());
}

void CombStage::prepare (double newSampleRate, VectorPath path)
{
    vectorPath = usableVectorPath (path);
    sampleRate = usableSampleRate (newSampleRate);

    const int wanted = static_cast<int> (sampleRate * 2.6) + 16;
    int length = 1;
    while (length < wanted)
        length <<= 1;
    mask = length - 1;

    for (int i = 0; i < kNumVoices; ++i)
    {
        voices.line (i).allocate (static_cast<size_t> (length), memorySlot * kNumVoices + i);
        voices.states.writePos[i] = 0;
        voices.states.clear (i);
    }

    coefSlow = onePoleCoef (0.035, sampleRate);
    coefFast = onePoleCoef (0.004, sampleRate);
    coefGain = onePoleCoef (0.020, sampleRate);
    envRiseCoef = onePoleCoef (0.004, sampleRate);
    envFallCoef = onePoleCoef (0.180, sampleRate);
    balanceCoef = onePoleCoef (0.400, sampleRate);
    panRampStep = static_cast<float> (1.0 / (0.02 * sampleRate));
    chainCoef = onePoleCoef (1.2, sampleRate);
    midSideCoef = onePoleCoef (0.150, sampleRate);
    tailFallCoef = onePoleCoef (0.150, sampleRate);
    tailRiseCoef = onePoleCoef (0.005, sampleRate);

    reseed = true;
    cache = SetupCache {};
}

void CombStage::wake()
{
    for (int i = 0; i < kNumVoices; ++i)
        voices.states.clear (i);
    dcOut[0] = dcOut[1] = 0.0f;
    dcIn[0] = dcIn[1] = 0.0f;
    outPower[0] = outPower[1] = 0.0f;
    balanceTarget[0] = balanceTarget[1] = 1.0f;
    balance[0] = balance[1] = 1.0f;
    envelope = 0.0f;
    shiftPhasor[0] = 1.0f;
    shiftPhasor[1] = 0.0f;
    chainInPower = chainWetPower = 0.0f;
    chainGainTarget = chainGain = 1.0f;
    midPower = sidePower = 0.0f;
    sideWeight = 0.0f;
    ahead = GlideAhead {};
    reseed = true;
}

void CombStage::reset()
{
    for (int i = 0; i < kNumVoices; ++i)
        std::fill (voices.line (i).begin(), voices.line (i).end(), 0.0f);
    wake();
}

void CombStage::process (const CombParams& params, float* left, float* right, int numSamples)
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;
    if (mask <= 0)
        return; // not prepared: no delay memory, the buffers pass unchanged
    // The settings as played: sanitised again only when their bytes change.
    if (! settings.valid || std::memcmp (&settings.given, &params, sizeof params) != 0)
    {
        std::memcpy (&settings.given, &params, sizeof params);
        settings.played = sanitisedCombParams (params);
        settings.valid = true;
    }
    for (int start = 0; start < numSamples; start += kMaxBlock)
    {
        const int n = std::min (kMaxBlock, numSamples - start);
        ScopedNoDenormals noDenormals;
        processSubBlock (settings.played, left + start, right + start, n);
    }
}

void CombStage::processSubBlock (const CombParams& p, float* left, float* right, int n)
{
    const BlockSetup setup = setUp (p, n);

    alignas (16) float inLs[kMaxBlock], inRs[kMaxBlock];
    for (int t = 0; t < n; ++t)
    {
        inLs[t] = finiteOrZero (left[t]);
        inRs[t] = finiteOrZero (right[t]);
    }
    RestInput rest;
    const ControlOutcome control = controlPass (p, setup, inLs, inRs, n, ctl, rest);

    // Aligned as the voice loop's wider loads of it, which then take what its stores left.
    alignas (64) float sums[kMaxBlock][4];
    runVoices (setup, ctl, n, control, sums);

    const bool duck = (floatBits (ctl[0].smoothed[VoiceSample::duck]) & 0x7FFFFFFFu) != 0;
    if (! control.followersLeft)
    {
        if (control.settingsShared)
            outputPass<true, false, true, false> (ctl, sums, inLs, inRs, rest, left, right, n);
        else
            outputPass<false, false, true, false> (ctl, sums, inLs, inRs, rest, left, right, n);
    }
    else if (control.glideAhead)
    {
        if (duck)
            outputPass<true, true, true, true> (ctl, sums, inLs, inRs, rest, left, right, n);
        else
            outputPass<true, true, false, true> (ctl, sums, inLs, inRs, rest, left, right, n);
    }
    else if (duck)
        outputPass<true, true, true, false> (ctl, sums, inLs, inRs, rest, left, right, n);
    else
        outputPass<true, true, false, false> (ctl, sums, inLs, inRs, rest, left, right, n);
}

// Everything that holds for the whole sub-block: tables, coefficients, every voice's targets,
// the stage's followers' targets.
CombStage::BlockSetup CombStage::setUp (const CombParams& p, int n)
{
    const double sr = sampleRate;
    const float fb = p.feedback;
    const float tail = (isFiniteBits (tailSeconds) && tailSeconds > 0.0f) ? tailSeconds : 0.0f;

    BlockSetup s;
    s.knobCoef = p.envOnKnobs ? coefFast : coefSlow;
    s.delayCoef = p.envOnFreq ? coefFast : coefSlow;

    if (p.genome != lastGenome || reseed)
    {
        buildTables (p.genome, detune, pan, driftRate, driftPhase);
        lastGenome = p.genome;
        cache = SetupCache {};
    }

    if (! cache.filterValid || ! (cache.damping == p.damping) || ! (cache.loopHp == p.loopHp))
    {
        cache.loop = loopFilter (p, sr);
        cache.damping = p.damping;
        cache.loopHp = p.loopHp;
        cache.filterValid = true;
    }
    s.lpCoef = cache.loop.lowPass;
    s.hpCoef = cache.loop.highPass;
    s.useThin = cache.loop.useHighPass;
    const double densityF = std::max (p.density, 1);
    const double fbD = fb;
    const double inputGain = std::max (1.0 - fbD * fbD, 0.0004);
    s.maxDelay = static_cast<float> (std::min (2.6 * sr, static_cast<double> (mask - 4)));

    s.sideTarget = setFollowerTargets();

    updateCache (p);
    setVoiceTargets (p, s.maxDelay, tail, n);

    s.inputScale = static_cast<float> (std::sqrt (inputGain) / std::sqrt (densityF));
    if (reseed)
    {
        fbSmooth = fb;
        mixSmooth = p.mix;
        inScaleSmooth = s.inputScale;
        couplingSmooth = p.coupling;
        driveSmooth = p.drive;
        disperseSmooth = p.disperse;
        bendSmooth = p.bend;
        duckSmooth = p.duck;
        reseed = false;
    }

    s.crushLevels = static_cast<float> (std::exp2 (15.0 - 11.0 * static_cast<double> (p.crush)));
    s.crushHold = static_cast<int32_t> (p.crush * p.crush * 15.0f) + 1;
    const double shiftHz = 30.0 * static_cast<double> (p.shift) * std::fabs (static_cast<double> (p.shift));
    const double wShift = kTwoPi * shiftHz / sr;
    s.shiftSin = static_cast<float> (std::sin (wShift));
    s.shiftCos = static_cast<float> (std::cos (wShift));

    s.useShift = std::fabs (p.shift) > kOffBelow;
    s.useCrush = p.crush > kOffBelow;
    return s;
}

// Each voice's frequency and its voicing gain and stereo placement. The transcendental
// parts only depend on a few settings, so they are kept from the last sub-block while those
// settings stay exactly equal.
void CombStage::updateCache (const CombParams& p)
{
    const double sr = sampleRate;

    if (! cache.tuningValid || ! (cache.spread == p.spread))
    {
        for (int i = 0; i < kNumVoices; ++i)
            cache.tuning[i] = voiceTuning (i, p.spread, detune[i]);
        cache.spread = p.spread;
        cache.tuningValid = true;
        cache.freqValid = false;
    }

    if (! cache.freqValid || ! sameBits (cache.freq, p.freq))
    {
        for (int i = 0; i < kNumVoices; ++i)
            cache.fi[i] = static_cast<float> (voiceFrequency (cache.tuning[i], p.freq, sr));
        cache.freq = p.freq;
        cache.freqValid = true;
        cache.gainsValid = false;
        cache.delaysValid = false;
    }

    static_assert (kVoicingPoints % 4 == 0, "whole vectors of voicing points");
    __m128 sameVoicing = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (int k = 0; k < kVoicingPoints; k += 4)
        sameVoicing =
            _mm_and_ps (sameVoicing, _mm_cmpeq_ps (_mm_loadu_ps (cache.voicing + k), _mm_loadu_ps (p.voicing + k)));
    if (! cache.gainsValid || cache.density != p.density || _mm_movemask_ps (sameVoicing) != 0xF)
    {
        for (int i = 0; i < kNumVoices; ++i)
            cache.gainTarget[i] = i < p.density ? voicingGain (p.voicing, cache.fi[i]) : 0.0f;
        std::copy (std::begin (p.voicing), std::end (p.voicing), std::begin (cache.voicing));
        cache.density = p.density;
        cache.gainsValid = true;
    }

    int activeCount = 0;
    for (int i = 0; i < kNumVoices; ++i)
    {
        voices.states.gainTarget[i] = cache.gainTarget[i];
        if (cache.gainTarget[i] > 0.0f)
            ++activeCount;
    }
    if (! cache.pansValid || cache.activeCount != activeCount || ! (cache.stereo == p.stereo))
    {
        // Stereo placement of the j-th active voice.
        for (int jj = 0; jj < activeCount; ++jj)
        {
            const float position =
                ((activeCount % 2) == 1 && jj == activeCount - 1) ? 0.0f : clampf (pan[jj] * p.stereo, -1.0f, 1.0f);
            const double angle = (static_cast<double> (position) + 1.0) * 0.25 * kPi;
            const double sign = (jj & 2) == 0 ? 1.0 : -1.0;
            cache.panL[jj] = static_cast<float> (std::cos (angle) * 1.41421 * sign);
            cache.panR[jj] = static_cast<float> (std::sin (angle) * 1.41421 * sign);
        }
        cache.activeCount = activeCount;
        cache.stereo = p.stereo;
        cache.pansValid = true;
    }
}

// Every voice's targets for the sub-block (delay, feedback tilt, tail factor, stereo gains and
// their ramp) and its drift; on a reseed every smoothed value starts at its target.
void CombStage::setVoiceTargets (const CombParams& p, float maxDelay, float tail, int n)
{
    const double sr = sampleRate;
    const float fb = p.feedback;
    const float depth = static_cast<float> (driftDepth (p.drift));
    keepVoiceDesign (p, maxDelay);

    const float driveScale = p.drive > kOffBelow
        ? std::min (std::fabs (fb) > 0.01f ? 0.995f / std::fabs (fb) : 99.5f, 1.0f + 0.25f * p.drive)
        : 1.0f;
    const float nF = static_cast<float> (n);
    int j = 0;
    VoiceStates& v = voices.states;
    for (int i = 0; i < kNumVoices; ++i)
    {
        v.tailFactorTarget[i] = 1.0f;
        if (tail > 0.0f)
        {
            const float loop = std::fabs (fb * v.tiltRatio[i]) * driveScale;
            const float wantedGain = static_cast<float> (
                std::exp (static_cast<double> (v.delay[i]) * -kLn1000 / (sr * static_cast<double> (tail))));
            if (loop > wantedGain)
                v.tailFactorTarget[i] = wantedGain / loop;
        }

        if (v.gainTarget[i] > 0.0f)
        {
            v.panTargetL[i] = cache.panL[j];
            v.panTargetR[i] = cache.panR[j];
            ++j;
        }

        if (reseed)
        {
            v.delay[i] = v.delayTarget[i];
            v.gain[i] = v.gainTarget[i];
            v.panL[i] = v.panTargetL[i];
            v.panR[i] = v.panTargetR[i];
            v.driftAngle[i] = driftPhase[i];
        }

        v.driftAngle[i] += cache.driftStep[i] * nF;
        if (v.driftAngle[i] >= kTwoPiF)
            v.driftAngle[i] -= kTwoPiF;
        v.driftMul[i] = 1.0f + std::sin (v.driftAngle[i]) * depth;

        if (v.panTargetL[i] == v.panL[i] && v.panTargetR[i] == v.panR[i])
        {
            v.panRampingBits &= ~(1u << i);
        }
        else
        {
            const float r = std::min (panRampStep * nF, 1.0f);
            float endL = v.panL[i] + (v.panTargetL[i] - v.panL[i]) * r;
            float endR = v.panR[i] + (v.panTargetR[i] - v.panR[i]) * r;
            if (std::fabs (endL - v.panTargetL[i]) <= 0.00001f && std::fabs (endR - v.panTargetR[i]) <= 0.00001f)
            {
                endL = v.panTargetL[i];
                endR = v.panTargetR[i];
            }
            v.panStepL[i] = (endL - v.panL[i]) / nF;
            v.panStepR[i] = (endR - v.panR[i]) / nF;
            v.panEndL[i] = endL;
            v.panEndR[i] = endR;
            v.panRampingBits |= 1u << i;
        }
    }
}

// At rest, a chained stage's weight of the side folded into the mono input, every sample's, ahead
// of the monos (it glides to its target whatever the input). Returns whether the next sub-block's
// glide is worth starting in this one's output pass (see GlideAhead).
bool CombStage::glideSideWeight (float sideTarget, int n)
{
    if (! chained)
        return false;
    float w = sideWeight;
    int t = 0;
    if (ahead.count > 0 && sameBits (ahead.start, w) && sameBits (ahead.target, sideTarget)
        && sameBits (ahead.coef, coefSlow))
    {
        // The output pass before glided from here to here already: the same steps, the same bits.
        t = std::min (n, ahead.count);
        w = sideWeights[t - 1];
    }
    else if (sameBits (w + (sideTarget - w) * coefSlow, w))
    {
        // At rest: every step leaves it where it is.
        std::fill (sideWeights, sideWeights + n, w);
        ahead.count = 0;
        return false;
    }
    ahead.count = 0;
    for (; t < n; ++t)
    {
        w += (sideTarget - w) * coefSlow;
        sideWeights[t] = w;
    }
    sideWeight = w;
    // A target at either end of its range (the side far below or far above the mid) stays there
    // from one sub-block to the next; one in between moves with the powers, and its glide would be
    // started for nothing.
    ahead.target = sideTarget;
    return sideTarget == 0.0f || sideTarget == 1.0f;
}

// The voices' delay targets, feedback tilt ratios and drift steps: only the settings they depend
// on (compared as bits) change them, so they are computed again only then, the same values from
// the same inputs.
void CombStage::keepVoiceDesign (const CombParams& p, float maxDelay)
{
    const double sr = sampleRate;
    VoiceStates& v = voices.states;
    if (! cache.delaysValid || ! sameBits (cache.stretch, p.stretch) || ! sameBits (cache.maxDelay, maxDelay))
    {
        const double stretch = loopStretch (p.stretch);
        for (int i = 0; i < kNumVoices; ++i)
            v.delayTarget[i] = static_cast<float> (std::max (
                3.0, std::min (static_cast<double> (maxDelay), stretch * sr / static_cast<double> (cache.fi[i]))));
        cache.stretch = p.stretch;
        cache.maxDelay = maxDelay;
        cache.delaysValid = true;
    }

    const float fb = p.feedback;
    if (! cache.tiltValid || ! sameBits (cache.feedback, fb) || ! sameBits (cache.tilt, p.tilt)
        || cache.tiltDensity != p.density)
    {
        for (int i = 0; i < kNumVoices; ++i)
            v.tiltRatio[i] = fb == 0.0f ? 1.0f : tiltedFeedback (i, fb, p.tilt, p.density) / fb;
        cache.feedback = fb;
        cache.tilt = p.tilt;
        cache.tiltDensity = p.density;
        cache.tiltValid = true;
    }

    if (! cache.driftValid || ! sameBits (cache.drift, p.drift))
    {
        const double speed = driftSpeed (p.drift);
        for (int i = 0; i < kNumVoices; ++i)
            cache.driftStep[i] = static_cast<float> (static_cast<double> (driftRate[i]) * kTwoPi * speed / sr);
        cache.drift = p.drift;
        cache.driftValid = true;
    }
}

// The targets of the stage's own followers from their powers: the balance of the sides, the
// level match of a chained stage; and the shifter's phasor brought back to unit length.
// Returns how far a chained stage folds its side into the mono input.
float CombStage::setFollowerTargets()
{
    const float powerSum = outPower[0] + outPower[1];
    if (powerSum > 1e-9f)
    {
        for (int s = 0; s < 2; ++s)
        {
            const float side = std::max (outPower[s], 1e-12f);
            balanceTarget[s] = clampf (std::sqrt (powerSum / (2.0f * side)), 0.25f, 4.0f);
        }
    }

    float sideTarget = 0.0f;
    if (chained)
    {
        if (chainInPower > 1e-7f && chainWetPower > 1e-9f)
            chainGainTarget = clampf (std::sqrt (chainInPower / chainWetPower), 0.35f, 2.8f);
        if (midPower + sidePower > 1e-12f)
            sideTarget = clampf ((sidePower / (midPower + sidePower) - 0.5f) / 0.4f, 0.0f, 1.0f);
    }

    {
        const float len = std::sqrt (shiftPhasor[0] * shiftPhasor[0] + shiftPhasor[1] * shiftPhasor[1]);
        if (len > 0.0f && isFiniteBits (len))
        {
            shiftPhasor[0] /= len;
            shiftPhasor[1] /= len;
        }
        else
        {
            shiftPhasor[0] = 1.0f;
            shiftPhasor[1] = 0.0f;
        }
    }
    return sideTarget;
}

bool CombStage::HeldControl::matches (const VoiceSample& c, int n) const
{
    // Everything else shared is computed from the smoothed settings.
    return count >= n && sameBits4 (_mm_load_ps (c.smoothed), _mm_load_ps (values.smoothed))
        && sameBits4 (_mm_load_ps (c.smoothed + 4), _mm_load_ps (values.smoothed + 4));
}

void CombStage::HeldControl::keep (const VoiceSample& c, int n)
{
    values = c;
    count = n;
}

void CombStage::HeldControl::copyShared (const VoiceSample& from, bool withGrit, VoiceSample& to)
{
    _mm_store_ps (to.smoothed, _mm_load_ps (from.smoothed));
    _mm_store_ps (to.smoothed + 4, _mm_load_ps (from.smoothed + 4));
    to.bendMul = from.bendMul;
    to.useDisperse = from.useDisperse;
    to.useGrit = from.useGrit;
    if (withGrit)
    {
        to.gritGain = from.gritGain;
        to.gritBoost = from.gritBoost;
    }
}

namespace
{
// The input envelope's step towards |mono| (a select, not a branch: the input decides it).
inline __m128 followEnvelope (__m128 env, float mono, __m128 cRise, __m128 cFall)
{
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 absMono = _mm_and_ps (_mm_set_ss (mono), absMask);
    const __m128 coef = _mm_blendv_ps (cFall, cRise, _mm_cmpgt_ss (absMono, env));
    return _mm_add_ss (env, _mm_mul_ss (_mm_sub_ss (absMono, env), coef));
}

// The per-sample followers of the control pass that carry state from sample to sample: a chained
// stage's mid and side powers, the envelope and the shifter's phasor. One step writes a sample's mono, envelope and phasor.
struct InputFollowers
{
    float midP, sideP, phC, phS;
    __m128 env;
    float cMidSide, shiftSin, shiftCos;
    __m128 cRise, cFall;
    bool chained, useShift;

    // `sideW`: the sample's side weight (CombStage::sideWeights), read only when chained.
    void step (float inL, float inR, float sideW, VoiceSample& c)
    {
        float mono = (inL + inR) * 0.5f;
        if (chained)
        {
            // Side is folded into the mono input as far as it carries most of the power.
            const float side = (inL - inR) * 0.5f;
            midP += (mono * mono - midP) * cMidSide;
            sideP += (side * side - sideP) * cMidSide;
            mono += sideW * side;
        }
        c.mono = mono;

        env = followEnvelope (env, mono, cRise, cFall);
        c.envelope = _mm_cvtss_f32 (env);

        if (useShift)
        {
            const float pc = phC;
            const float ps = phS;
            phC = pc * shiftCos - ps * shiftSin;
            phS = pc * shiftSin + ps * shiftCos;
            c.phC = phC;
            c.phS = phS;
        }
    }
};

// What the output pass reads of the input when the settings are shared: each sample's power
// (l l + r r) / 2 and its (l, r) pair, for samples t .. t + 3 and for one sample t.
void storePairs (__m128 l, __m128 r, CombStage::RestInput& rest, int t)
{
    const __m128 half = _mm_set1_ps (0.5f);
    _mm_store_ps (rest.power + t, _mm_mul_ps (half, _mm_add_ps (_mm_mul_ps (l, l), _mm_mul_ps (r, r))));
    _mm_store_ps (rest.pair[t], _mm_unpacklo_ps (l, r));
    _mm_store_ps (rest.pair[t + 2], _mm_unpackhi_ps (l, r));
}

void storePair (float l, float r, CombStage::RestInput& rest, int t)
{
    rest.power[t] = 0.5f * (l * l + r * r);
    rest.pair[t][0] = l;
    rest.pair[t][1] = r;
}

void takePairs (const float* inLs, const float* inRs, int n, CombStage::RestInput& rest)
{
    int t = 0;
    for (; t + 4 <= n; t += 4)
        storePairs (_mm_loadu_ps (inLs + t), _mm_loadu_ps (inRs + t), rest, t);
    for (; t < n; ++t)
        storePair (inLs[t], inRs[t], rest, t);
}

// At rest, when the followers that carry state from sample to sample can wait for the output
// pass, every sample's mono input, four at a time; returns whether they can wait. They can when
// no phasor turns (no shifter), and every mono and the envelope are far enough from overflow that
// the envelope stays finite all through the sub-block, so that the bend factor is 1 at every
// sample. Otherwise the monos written do not count: the per-sample step writes them again.
bool monoAtRest (const InputFollowers& f, const float* inLs, const float* inRs, const float* sideWeights, int n,
                 VoiceSample* ctl, CombStage::RestInput& rest)
{
    constexpr float kFar = 1.0e30f;
    if (f.useShift || ! (std::fabs (_mm_cvtss_f32 (f.env)) <= kFar))
        return false;

    // As InputFollowers::step computes it, lane by lane.
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 far = _mm_set1_ps (kFar);
    __m128 beyond = _mm_setzero_ps();
    int t = 0;
    for (; t + 4 <= n; t += 4)
    {
        const __m128 l = _mm_loadu_ps (inLs + t);
        const __m128 r = _mm_loadu_ps (inRs + t);
        __m128 mono = _mm_mul_ps (_mm_add_ps (l, r), half);
        storePairs (l, r, rest, t);
        if (f.chained)
        {
            const __m128 side = _mm_mul_ps (_mm_sub_ps (l, r), half);
            const __m128 sideSq = _mm_mul_ps (side, side);
            const __m128 monoSq = _mm_mul_ps (mono, mono);
            _mm_store_ps (rest.sideMidSq[t], _mm_unpacklo_ps (sideSq, monoSq));
            _mm_store_ps (rest.sideMidSq[t + 2], _mm_unpackhi_ps (sideSq, monoSq));
            mono = _mm_add_ps (mono, _mm_mul_ps (_mm_loadu_ps (sideWeights + t), side));
        }
        beyond = _mm_or_ps (beyond, _mm_cmpnle_ps (_mm_and_ps (mono, absMask), far));
        alignas (16) float m[4];
        _mm_store_ps (m, mono);
        for (int j = 0; j < 4; ++j)
            ctl[t + j].mono = m[j];
    }
    bool beyondAny = _mm_movemask_ps (beyond) != 0;
    for (; t < n; ++t)
    {
        const float l = inLs[t];
        const float r = inRs[t];
        float mono = (l + r) * 0.5f;
        storePair (l, r, rest, t);
        if (f.chained)
        {
            const float side = (l - r) * 0.5f;
            rest.sideMidSq[t][0] = side * side;
            rest.sideMidSq[t][1] = mono * mono;
            mono += sideWeights[t] * side;
        }
        ctl[t].mono = mono;
        beyondAny = beyondAny || ! (std::fabs (mono) <= kFar);
    }
    return ! beyondAny;
}

// The bend's read-delay factor at envelope values, lane by lane: clampf (1 + bend x minf (3 x
// envelope, 1) x 0.6, 0.4, 1.6), NaN kept as minf and clampf keep it.
__m128 bendFactors (__m128 bendS, __m128 envelope)
{
    const __m128 reach = _mm_min_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (3.0f), envelope));
    const __m128 x = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_mul_ps (bendS, reach), _mm_set1_ps (0.6f)));
    return _mm_min_ps (_mm_set1_ps (1.6f), _mm_max_ps (_mm_set1_ps (0.4f), x));
}

float bendFactor (float bendS, float envelope)
{
    return _mm_cvtss_f32 (bendFactors (_mm_set_ss (bendS), _mm_set_ss (envelope)));
}

// Grit's gain and boost, read by the voices only where Grit is on.
void setGrit (VoiceSample& c)
{
    const float driveS = c.smoothed[VoiceSample::drive];
    const float fbS = c.smoothed[VoiceSample::fb];
    c.gritGain = 1.0f + 5.0f * driveS;
    c.gritBoost =
        c.useGrit ? std::min (std::fabs (fbS) > 0.01f ? 0.995f / std::fabs (fbS) : 99.5f, 1.0f + 0.25f * driveS) : 1.0f;
}
} // namespace

// Pass 1: the stage's per-sample control values.
CombStage::ControlOutcome CombStage::controlPass (const CombParams& p, const BlockSetup& setup, const float* inLs,
                                                  const float* inRs, int n, VoiceSample* ctl, RestInput& rest)
{
    // fb, mix, inScale, coupling | drive, disperse, bend, duck: the eight smoothed settings side
    // by side in two registers.
    __m128 lo = _mm_setr_ps (fbSmooth, mixSmooth, inScaleSmooth, couplingSmooth);
    __m128 hi = _mm_setr_ps (driveSmooth, disperseSmooth, bendSmooth, duckSmooth);
    const __m128 loTarget = _mm_setr_ps (p.feedback, p.mix, setup.inputScale, p.coupling);
    const __m128 hiTarget = _mm_setr_ps (p.drive, p.disperse, p.bend, p.duck);
    const __m128 k = _mm_set1_ps (setup.knobCoef);
    auto next = [&] (__m128 x, __m128 target) { return _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (target, x), k)); };

    InputFollowers f;
    f.midP = midPower;
    f.sideP = sidePower;
    f.phC = shiftPhasor[0];
    f.phS = shiftPhasor[1];
    f.env = _mm_set_ss (envelope);
    f.cMidSide = midSideCoef;
    f.shiftSin = setup.shiftSin;
    f.shiftCos = setup.shiftCos;
    f.cRise = _mm_set_ss (envRiseCoef);
    f.cFall = _mm_set_ss (envFallCoef);
    f.chained = chained;
    f.useShift = setup.useShift;

    // At rest every smoother's next step leaves its bits as they are, so each sample's smoothed
    // settings are today's; with no bend (+0 or -0) the bend factor is 1 at every finite
    // envelope. Then only the followers run per sample, and the values every sample shares are
    // written once (and kept while they stay the same, see `held`).
    const float bendS = _mm_cvtss_f32 (_mm_shuffle_ps (hi, hi, _MM_SHUFFLE (2, 2, 2, 2)));
    const bool settled = sameBits4 (next (lo, loTarget), lo) && sameBits4 (next (hi, hiTarget), hi);
    const bool atRest = settled && (floatBits (bendS) & 0x7FFFFFFFu) == 0;
    ControlOutcome out;
    bool anyDiffuse = false, anyGrit = false;

    // Settled, every sample shares the smoothed settings and what follows from them: written
    // once, and kept while they stay (`held`). At rest that includes the bend factor; settled with
    // a bend, each sample's is written after this. A sub-block of one kind never takes what one
    // of the other kept: their smoothed bends differ (zero, not zero).
    auto writeShared = [&]
    {
        VoiceSample c;
        _mm_store_ps (c.smoothed, lo);
        _mm_store_ps (c.smoothed + 4, hi);
        c.bendMul = 1.0f;
        c.useDisperse = std::fabs (c.smoothed[VoiceSample::disperse]) > kOffBelow;
        c.useGrit = c.smoothed[VoiceSample::drive] > kOffBelow;
        anyDiffuse = c.smoothed[VoiceSample::coupling] > kOffBelow;
        anyGrit = c.useGrit;
        if (anyGrit)
            setGrit (c);
        if (! held.matches (c, n))
        {
            for (int t = 0; t < n; ++t)
                held.copyShared (c, anyGrit, ctl[t]);
            held.keep (c, n);
        }
    };

    if (atRest)
    {
        writeShared();
        out.shared = true;
        out.settingsShared = true;
        const bool glideAhead = glideSideWeight (setup.sideTarget, n);
        if (monoAtRest (f, inLs, inRs, sideWeights, n, ctl, rest))
        {
            out.followersLeft = true;
            out.glideAhead = glideAhead;
        }
        else
        {
            takePairs (inLs, inRs, n, rest);
            for (int t = 0; t < n; ++t)
                f.step (inLs[t], inRs[t], sideWeights[t], ctl[t]);
            if ((floatBits (_mm_cvtss_f32 (f.env)) & 0x7FFFFFFFu) > 0x7F800000u)
            {
                // A NaN envelope, once there, stays: the bend factor follows it from where it began.
                for (int t = 0; t < n; ++t)
                    ctl[t].bendMul = bendFactor (bendS, ctl[t].envelope);
                held.forget();
                out.shared = false;
            }
        }
    }
    else if (settled)
    {
        // A bend on and the knobs still: only the followers and, with them, the bend factor move.
        // The side weight's glide rides beside the envelope's longer chain, as below.
        writeShared();
        out.settingsShared = true;
        takePairs (inLs, inRs, n, rest);
        float sideW = sideWeight;
        static_assert (kMaxBlock % 4 == 0);
        alignas (16) float envelopes[kMaxBlock] = {};
        for (int t = 0; t < n; ++t)
        {
            if (chained)
                sideW += (setup.sideTarget - sideW) * coefSlow;
            f.step (inLs[t], inRs[t], sideW, ctl[t]);
            envelopes[t] = ctl[t].envelope;
        }
        if (chained)
            sideWeight = sideW;
        // The bend factors four at a time, off the followers' chains.
        for (int t = 0; t < n; t += 4)
        {
            alignas (16) float bend[4];
            _mm_store_ps (bend, bendFactors (_mm_set1_ps (bendS), _mm_load_ps (envelopes + t)));
            for (int j = 0; j < 4 && t + j < n; ++j)
                ctl[t + j].bendMul = bend[j];
        }
    }
    else
    {
        held.forget();
        // The side weight's glide here rides beside the envelope's longer chain.
        float sideW = sideWeight;
        for (int t = 0; t < n; ++t)
        {
            VoiceSample& c = ctl[t];
            lo = next (lo, loTarget);
            hi = next (hi, hiTarget);
            _mm_store_ps (c.smoothed, lo);
            _mm_store_ps (c.smoothed + 4, hi);
            if (chained)
                sideW += (setup.sideTarget - sideW) * coefSlow;
            f.step (inLs[t], inRs[t], sideW, c);
            c.bendMul = bendFactor (c.smoothed[VoiceSample::bend], c.envelope);
            c.useDisperse = std::fabs (c.smoothed[VoiceSample::disperse]) > kOffBelow;
            c.useGrit = c.smoothed[VoiceSample::drive] > kOffBelow;
            anyDiffuse = anyDiffuse || c.smoothed[VoiceSample::coupling] > kOffBelow;
            anyGrit = anyGrit || c.useGrit;
        }
        if (anyGrit)
            for (int t = 0; t < n; ++t)
                setGrit (ctl[t]);
        if (chained)
            sideWeight = sideW;
    }

    alignas (16) float last[VoiceSample::numSmoothed];
    _mm_store_ps (last, lo);
    _mm_store_ps (last + 4, hi);
    fbSmooth = last[VoiceSample::fb];
    mixSmooth = last[VoiceSample::mix];
    inScaleSmooth = last[VoiceSample::inScale];
    couplingSmooth = last[VoiceSample::coupling];
    driveSmooth = last[VoiceSample::drive];
    disperseSmooth = last[VoiceSample::disperse];
    bendSmooth = last[VoiceSample::bend];
    duckSmooth = last[VoiceSample::duck];
    midPower = f.midP;
    sidePower = f.sideP;
    envelope = _mm_cvtss_f32 (f.env);
    shiftPhasor[0] = f.phC;
    shiftPhasor[1] = f.phS;
    out.anyDiffuse = anyDiffuse;
    return out;
}

// Pass 2: the voices, on the stage's vector path.
void CombStage::runVoices (const BlockSetup& setup, const VoiceSample* ctl, int n, const ControlOutcome& control,
                           float (*sums)[4])
{
    VoiceBlock block;
    block.n = n;
    block.samples = ctl;
    block.coefGain = coefGain;
    block.delayCoef = setup.delayCoef;
    block.maxDelay = setup.maxDelay;
    block.lpCoef = setup.lpCoef;
    block.hpCoef = setup.hpCoef;
    block.crushLevels = setup.crushLevels;
    block.tailFallCoef = tailFallCoef;
    block.tailRiseCoef = tailRiseCoef;
    block.crushHold = setup.crushHold;
    block.useShift = setup.useShift;
    block.useThin = setup.useThin;
    block.useCrush = setup.useCrush;
    block.anyDiffuse = control.anyDiffuse;
    block.sharedControl = control.shared;
    block.sums = sums;
    vectorKernels (vectorPath).voices (*this, block);
}

// Pass 3: the stage's output from the voices' sums.
template <bool Shared, bool AtRest, bool Duck, bool GlideNext>
void CombStage::outputPass (const VoiceSample* ctl, const float (*sums)[4], const float* inLs, const float* inRs,
                            const RestInput& rest, float* left, float* right, int n)
{
    // Left and right side by side in two lanes: balance and chain gain (lanes 0, 1 and 2 of
    // `gains`), the power followers (outPower left and right, chainInPower, chainWetPower),
    // the DC blockers; saturation and mix take two samples' left and right at once.
    __m128 gains = _mm_setr_ps (balance[0], balance[1], chainGain, 0.0f);
    const __m128 gainTargets = _mm_setr_ps (balanceTarget[0], balanceTarget[1], chainGainTarget, 0.0f);
    __m128 powers = _mm_setr_ps (outPower[0], outPower[1], chainInPower, chainWetPower);
    const __m128 powerCoefs = _mm_setr_ps (balanceCoef, balanceCoef, chainCoef, chainCoef);
    __m128 dcO = _mm_setr_ps (dcOut[0], dcOut[1], 0.0f, 0.0f);
    __m128 dcI = _mm_setr_ps (dcIn[0], dcIn[1], 0.0f, 0.0f);
    const __m128 cSlow = _mm_set1_ps (coefSlow);
    const __m128 sides = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
    const __m128 centreSign = _mm_setr_ps (-1.0f, 1.0f, 0.0f, 0.0f);
    const __m128 pole = _mm_set1_ps (0.9995f);
    const __m128 half = _mm_set1_ps (0.5f);

    // Shared: the settings of every sample. At rest, the followers the control pass left (the
    // envelope; a chained stage's side and mid powers in lanes 0 and 1).
    const float restInScale = ctl[0].smoothed[VoiceSample::inScale];
    const float restMix = ctl[0].smoothed[VoiceSample::mix];
    const float restDuck = ctl[0].smoothed[VoiceSample::duck];
    __m128 env = _mm_set_ss (envelope);
    const __m128 cRise = _mm_set_ss (envRiseCoef);
    const __m128 cFall = _mm_set_ss (envFallCoef);
    __m128 sideMid = _mm_setr_ps (sidePower, midPower, 0.0f, 0.0f);
    const __m128 cMidSide = _mm_set1_ps (midSideCoef);
    // GlideNext: the side weight's glide of the next sub-block, beside this loop's chains (the
    // monos of this one are written: nothing reads sideWeights before the next control pass).
    float wNext = sideWeight;
    const float wTarget = ahead.target;
    const float wCoef = coefSlow;

    // One sample's followers, gains and DC blocker: the recurrences. Returns the DC blocker's
    // output (left, right in lanes 0 and 1).
    auto follow = [&] (int t)
    {
        if constexpr (GlideNext)
        {
            wNext += (wTarget - wNext) * wCoef;
            sideWeights[t] = wNext;
        }
        const VoiceSample& c = Shared ? ctl[0] : ctl[t];
        const float mono = ctl[t].mono;
        gains = _mm_add_ps (gains, _mm_mul_ps (_mm_sub_ps (gainTargets, gains), cSlow));

        float envelopeNow;
        if constexpr (! AtRest)
            envelopeNow = ctl[t].envelope;
        else
        {
            // As InputFollowers::step runs them.
            env = followEnvelope (env, mono, cRise, cFall);
            envelopeNow = _mm_cvtss_f32 (env);
            if (chained)
            {
                const __m128 sq = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (rest.sideMidSq[t])));
                sideMid = _mm_add_ps (sideMid, _mm_mul_ps (_mm_sub_ps (sq, sideMid), cMidSide));
            }
        }

        // The direct part of the input inside every voice's output is re-centred:
        // left - k and right + k (adding -k is subtracting k).
        const float kc2 = mono * 0.5f * sums[t][2];
        const __m128 wet =
            _mm_and_ps (sides, _mm_add_ps (_mm_load_ps (sums[t]), _mm_mul_ps (_mm_set1_ps (kc2), centreSign)));
        const float inScale = Shared ? restInScale : c.smoothed[VoiceSample::inScale];
        __m128 scaled = _mm_mul_ps (wet, _mm_set1_ps (inScale));
        if constexpr (Duck)
        {
            const float duck = Shared ? restDuck : c.smoothed[VoiceSample::duck];
            scaled = _mm_mul_ps (scaled, _mm_set1_ps (1.0f - duck * minf (4.0f * envelopeNow, 1.0f)));
        }
        scaled = _mm_mul_ps (scaled, gains);

        const float inPower = Shared ? rest.power[t] : 0.5f * (inLs[t] * inLs[t] + inRs[t] * inRs[t]);
        const __m128 scaledSq = _mm_mul_ps (scaled, scaled);
        const __m128 wetPower = _mm_mul_ss (half, _mm_add_ss (scaledSq, _mm_shuffle_ps (scaledSq, scaledSq, 1)));
        const __m128 powerIn = _mm_movelh_ps (_mm_mul_ps (wet, wet), _mm_unpacklo_ps (_mm_set_ss (inPower), wetPower));
        powers = _mm_add_ps (powers, _mm_mul_ps (_mm_sub_ps (powerIn, powers), powerCoefs));

        const __m128 out =
            chained ? _mm_mul_ps (scaled, _mm_shuffle_ps (gains, gains, _MM_SHUFFLE (2, 2, 2, 2))) : scaled;
        dcO = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (pole, dcO), out), dcI);
        dcI = out;
        return dcO;
    };
    // y = 2 sat(clamp(0.5 d, -3, 3)) in every lane, then the mix with the input `in`: each lane
    // on its own. The clamp keeps a NaN as clampf does.
    auto saturateAndMix = [&] (__m128 d, __m128 in, __m128 mix)
    {
        const __m128 u = _mm_min_ps (_mm_set1_ps (3.0f), _mm_max_ps (_mm_set1_ps (-3.0f), _mm_mul_ps (half, d)));
        const __m128 u2 = _mm_mul_ps (u, u);
        const __m128 sat = _mm_div_ps (_mm_mul_ps (u, _mm_add_ps (u2, _mm_set1_ps (27.0f))),
                                       _mm_add_ps (_mm_mul_ps (_mm_set1_ps (9.0f), u2), _mm_set1_ps (27.0f)));
        const __m128 y = _mm_mul_ps (_mm_set1_ps (2.0f), sat);
        return _mm_add_ps (_mm_mul_ps (in, _mm_sub_ps (_mm_set1_ps (1.0f), mix)), _mm_mul_ps (y, mix));
    };
    auto mixAt = [&] (int t) { return Shared ? restMix : ctl[t].smoothed[VoiceSample::mix]; };

    // Two samples at a time: their left and right side by side, saturated and mixed in one go.
    int t = 0;
    for (; t + 2 <= n; t += 2)
    {
        const __m128 d0 = follow (t);
        const __m128 d1 = follow (t + 1);
        const __m128 in =
            Shared ? _mm_load_ps (rest.pair[t]) : _mm_setr_ps (inLs[t], inRs[t], inLs[t + 1], inRs[t + 1]);
        const __m128 mix = _mm_setr_ps (mixAt (t), mixAt (t), mixAt (t + 1), mixAt (t + 1));
        const __m128 mixed = saturateAndMix (_mm_movelh_ps (d0, d1), in, mix);
        // Left of both samples in the low half, right in the high half.
        const __m128 byChannel = _mm_shuffle_ps (mixed, mixed, _MM_SHUFFLE (3, 1, 2, 0));
        _mm_storel_pi (reinterpret_cast<__m64*> (left + t), byChannel);
        _mm_storeh_pi (reinterpret_cast<__m64*> (right + t), byChannel);
    }
    if (t < n)
    {
        const __m128 d = follow (t);
        const __m128 in = Shared ? _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (rest.pair[t])))
                                 : _mm_setr_ps (inLs[t], inRs[t], 0.0f, 0.0f);
        const __m128 mixed = saturateAndMix (d, in, _mm_set1_ps (mixAt (t)));
        _mm_store_ss (left + t, mixed);
        _mm_store_ss (right + t, _mm_shuffle_ps (mixed, mixed, 1));
    }
    alignas (16) float last[4];
    _mm_store_ps (last, gains);
    balance[0] = last[0];
    balance[1] = last[1];
    if (chained)
        chainGain = last[2];
    _mm_store_ps (last, powers);
    outPower[0] = last[0];
    outPower[1] = last[1];
    if (chained)
    {
        chainInPower = last[2];
        chainWetPower = last[3];
    }
    _mm_store_ps (last, dcO);
    dcOut[0] = last[0];
    dcOut[1] = last[1];
    _mm_store_ps (last, dcI);
    dcIn[0] = last[0];
    dcIn[1] = last[1];
    if constexpr (GlideNext)
    {
        ahead.start = sideWeight;
        ahead.coef = wCoef;
        ahead.count = n;
    }
    if constexpr (AtRest)
    {
        envelope = _mm_cvtss_f32 (env);
        if (chained)
        {
            _mm_store_ps (last, sideMid);
            sidePower = last[0];
            midPower = last[1];
        }
    }
}

} // namespace kv
