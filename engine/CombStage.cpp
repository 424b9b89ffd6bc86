#include "engine/CombStage.h"

#include "engine/Dsp.h"
#include "engine/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv
{

namespace
{

constexpr float kLn1000 = 6.9077554f;

// Clamps every field into its parameter range and replaces non-finite values by the
// factory default, so a faulty producer cannot drive the loops to NaN or out of bounds.
// Values inside the ranges pass through unchanged.
CombParams sanitised(const CombParams& in)
{
    static const CombParams defaults;
    CombParams p = in;
    auto fix = [](float& v, float lo, float hi, float def) {
        if (! isFiniteBits(v))
            v = def;
        v = clampf(v, lo, hi);
    };
    fix(p.freq, 20.0f, 20000.0f, defaults.freq);
    fix(p.feedback, -0.99f, 0.99f, defaults.feedback);
    fix(p.damping, 0.0f, 1.0f, defaults.damping);
    p.density = std::clamp<int32_t>(p.density, 1, CombStage::kNumVoices);
    fix(p.spread, 0.0f, 1.0f, defaults.spread);
    fix(p.stereo, 0.0f, 1.0f, defaults.stereo);
    fix(p.drift, 0.0f, 1.0f, defaults.drift);
    fix(p.mix, 0.0f, 1.0f, defaults.mix);
    fix(p.stretch, 1.0f, 32.0f, defaults.stretch);
    fix(p.coupling, 0.0f, 0.7f, defaults.coupling);
    fix(p.drive, 0.0f, 1.0f, defaults.drive);
    fix(p.disperse, -0.9f, 0.9f, defaults.disperse);
    fix(p.loopHp, 0.0f, 1.0f, defaults.loopHp);
    fix(p.bend, -1.0f, 1.0f, defaults.bend);
    fix(p.shift, -1.0f, 1.0f, defaults.shift);
    fix(p.crush, 0.0f, 1.0f, defaults.crush);
    fix(p.duck, 0.0f, 1.0f, defaults.duck);
    fix(p.tilt, -1.0f, 1.0f, defaults.tilt);
    for (float& v : p.voicing)
        fix(v, 0.0f, 1.0f, 1.0f);
    return p;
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

CombStage::CombStage()
{
    buildTables(1, detune, pan, driftRate, driftPhase);
}

void CombStage::buildTables(int32_t genome, float* detuneOut, float* panOut, float* rateOut, float* phaseOut)
{
    Xorshift32 rng(genomeSeed(genome));
    for (int i = 0; i < kNumVoices; ++i)
    {
        detuneOut[i] = rng.nextUnit() - 0.5f;
        const float u2 = rng.nextUnit();
        panOut[i] = (i % 2 == 0) ? -(0.35f + 0.65f * u2) : -panOut[i - 1];
        rateOut[i] = 0.05f + 0.4f * rng.nextUnit();
        phaseOut[i] = kTwoPiF * rng.nextUnit();
    }
}

void CombStage::prepare(double newSampleRate)
{
    prepare(newSampleRate, widestVectorPath());
}

void CombStage::prepare(double newSampleRate, VectorPath path)
{
    vectorPath = usableVectorPath(path);
    if (! (newSampleRate > 0.0) || ! std::isfinite(newSampleRate))
        newSampleRate = 48000.0;
    sampleRate = newSampleRate;

    const int wanted = static_cast<int>(sampleRate * 2.6) + 16;
    int length = 1;
    while (length < wanted)
        length <<= 1;
    mask = length - 1;

    for (auto& v : voices)
    {
        v.line.assign(static_cast<size_t>(length), 0.0f);
        v.writePos = 0;
        v.clearState();
    }

    coefSlow = onePoleCoef(0.035, sampleRate);
    coefFast = onePoleCoef(0.004, sampleRate);
    coefGain = onePoleCoef(0.020, sampleRate);
    envRiseCoef = onePoleCoef(0.004, sampleRate);
    envFallCoef = onePoleCoef(0.180, sampleRate);
    balanceCoef = onePoleCoef(0.400, sampleRate);
    panRampStep = static_cast<float>(1.0 / (0.02 * sampleRate));
    chainCoef = onePoleCoef(1.2, sampleRate);
    midSideCoef = onePoleCoef(0.150, sampleRate);
    tailFallCoef = onePoleCoef(0.150, sampleRate);
    tailRiseCoef = onePoleCoef(0.005, sampleRate);

    reseed = true;
    cache = SetupCache{};
}

void CombStage::wake()
{
    for (auto& v : voices)
        v.clearState();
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
    reseed = true;
}

void CombStage::reset()
{
    for (auto& v : voices)
        std::fill(v.line.begin(), v.line.end(), 0.0f);
    wake();
}

void CombStage::process(const CombParams& params, float* left, float* right, int numSamples)
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;
    if (mask <= 0)
        return; // not prepared: no delay memory, the buffers pass unchanged
    while (numSamples > kMaxBlock)
    {
        process(params, left, right, kMaxBlock);
        left += kMaxBlock;
        right += kMaxBlock;
        numSamples -= kMaxBlock;
    }

    ScopedNoDenormals noDenormals;

    const CombParams p = sanitised(params);
    const int n = numSamples;
    const double sr = sampleRate;
    const float fb = p.feedback;
    const float tail = (isFiniteBits(tailSeconds) && tailSeconds > 0.0f) ? tailSeconds : 0.0f;

    // ---------------- per sub-block set-up ----------------
    const float kc = p.envOnKnobs ? coefFast : coefSlow;
    const float fc = p.envOnFreq ? coefFast : coefSlow;

    if (p.genome != lastGenome || reseed)
    {
        buildTables(p.genome, detune, pan, driftRate, driftPhase);
        lastGenome = p.genome;
        cache = SetupCache{};
    }

    const double cutoff = std::min(20000.0 * std::pow(0.02, static_cast<double>(p.damping)), 0.45 * sr);
    const float lpCoef = static_cast<float>(1.0 - std::exp(-kTwoPi * cutoff / sr));
    const double hpCutoff = 20.0 * std::pow(100.0, static_cast<double>(p.loopHp));
    const float hpCoef = static_cast<float>(1.0 - std::exp(-kTwoPi * hpCutoff / sr));
    const double densityF = std::max(p.density, 1);
    const double fbD = fb;
    const double inputGain = std::max(1.0 - fbD * fbD, 0.0004);
    const float driftDepth = static_cast<float>(static_cast<double>(p.drift * p.drift) * 0.025);
    const double driftSpeed = static_cast<double>(p.drift) * 2.2 + 0.3;
    const float maxDelay = static_cast<float>(std::min(2.6 * sr, static_cast<double>(mask - 4)));

    // Tuning and voicing gains. The transcendental parts only depend on a few settings,
    // so they are kept from the last sub-block while those settings stay exactly equal.
    if (! cache.tuningValid || ! (cache.spread == p.spread))
    {
        for (int i = 0; i < kNumVoices; ++i)
        {
            const float m = static_cast<float>(i + 1);
            float ratio, detuneAmt;
            if (p.spread <= 0.5f)
            {
                ratio = std::pow(m, 2.0f * p.spread);
                detuneAmt = detune[i] * 0.003f;
            }
            else
            {
                const float h = (p.spread - 0.5f) * 2.0f;
                ratio = m * std::pow(m, 0.18f * h);
                detuneAmt = detune[i] * h * 0.9f;
            }
            cache.tuning[i] = (1.0f + detuneAmt) * ratio;
        }
        cache.spread = p.spread;
        cache.tuningValid = true;
        cache.gainsValid = false;
    }

    float fi[kNumVoices];
    bool gainsValid = cache.gainsValid && cache.density == p.density;
    for (int i = 0; i < kNumVoices; ++i)
    {
        const double f = static_cast<double>(cache.tuning[i]) * static_cast<double>(p.freq);
        const double fiD = f < 20.0 ? 20.0 : std::min(0.45 * sr, f);
        fi[i] = static_cast<float>(fiD);
        gainsValid = gainsValid && cache.fi[i] == fi[i];
    }
    for (int k = 0; gainsValid && k < kVoicingPoints; ++k)
        gainsValid = cache.voicing[k] == p.voicing[k];

    if (! gainsValid)
    {
        for (int i = 0; i < kNumVoices; ++i)
        {
            float gainTarget = 0.0f;
            if (i < p.density)
            {
                const float pos = std::log(fi[i] / 20.0f) / kLn1000;
                const float x = clampf(pos * 47.0f, 0.0f, 47.0f);
                const int k = std::min(static_cast<int>(x), 46);
                const float lvl = p.voicing[k] + (p.voicing[k + 1] - p.voicing[k]) * (x - static_cast<float>(k));
                gainTarget = lvl < 0.02f ? 0.0f
                                         : static_cast<float>(std::pow(10.0, static_cast<double>((1.0f - lvl) * -42.0f / 20.0f)));
            }
            cache.gainTarget[i] = gainTarget;
            cache.fi[i] = fi[i];
        }
        std::copy(std::begin(p.voicing), std::end(p.voicing), std::begin(cache.voicing));
        cache.density = p.density;
        cache.gainsValid = true;
    }

    int activeCount = 0;
    for (int i = 0; i < kNumVoices; ++i)
    {
        voices[static_cast<size_t>(i)].gainTarget = cache.gainTarget[i];
        if (cache.gainTarget[i] > 0.0f)
            ++activeCount;
    }
    if (! cache.pansValid || cache.activeCount != activeCount || ! (cache.stereo == p.stereo))
    {
        // Stereo placement of the j-th active voice.
        for (int jj = 0; jj < activeCount; ++jj)
        {
            const float position = ((activeCount % 2) == 1 && jj == activeCount - 1) ? 0.0f : clampf(pan[jj] * p.stereo, -1.0f, 1.0f);
            const double angle = (static_cast<double>(position) + 1.0) * 0.25 * kPi;
            const double sign = (jj & 2) == 0 ? 1.0 : -1.0;
            cache.panL[jj] = static_cast<float>(std::cos(angle) * 1.41421 * sign);
            cache.panR[jj] = static_cast<float>(std::sin(angle) * 1.41421 * sign);
        }
        cache.activeCount = activeCount;
        cache.stereo = p.stereo;
        cache.pansValid = true;
    }

    const float driveScale = p.drive > 0.001f
                                 ? std::min(std::fabs(fb) > 0.01f ? 0.995f / std::fabs(fb) : 99.5f, 1.0f + 0.25f * p.drive)
                                 : 1.0f;
    const float nF = static_cast<float>(n);
    int j = 0;
    for (int i = 0; i < kNumVoices; ++i)
    {
        Voice& v = voices[static_cast<size_t>(i)];
        const double stretch = std::max(p.stretch, 1.0f);
        v.delayTarget = static_cast<float>(
            std::max(3.0, std::min(static_cast<double>(maxDelay), stretch * sr / static_cast<double>(fi[i]))));

        if (fb == 0.0f || p.tilt == 0.0f || p.density < 2)
        {
            v.tiltRatio = 1.0f;
        }
        else
        {
            const float t = clampf(1.0f + (static_cast<float>(i) / static_cast<float>(p.density - 1) - 0.5f) * p.tilt * -0.5f,
                                   0.3f, 1.2f);
            v.tiltRatio = clampf(fb * t, -0.995f, 0.995f) / fb;
        }

        v.tailFactorTarget = 1.0f;
        if (tail > 0.0f)
        {
            const float loop = std::fabs(fb * v.tiltRatio) * driveScale;
            const float wantedGain = static_cast<float>(
                std::exp(static_cast<double>(v.delay) * -6.9077554 / (sr * static_cast<double>(tail))));
            if (loop > wantedGain)
                v.tailFactorTarget = wantedGain / loop;
        }

        if (v.gainTarget > 0.0f)
        {
            v.panTargetL = cache.panL[j];
            v.panTargetR = cache.panR[j];
            ++j;
        }

        if (reseed)
        {
            v.delay = v.delayTarget;
            v.gain = v.gainTarget;
            v.panL = v.panTargetL;
            v.panR = v.panTargetR;
            v.driftAngle = driftPhase[i];
        }

        v.driftAngle += static_cast<float>(static_cast<double>(driftRate[i]) * kTwoPi * driftSpeed / sr) * nF;
        if (v.driftAngle >= kTwoPiF)
            v.driftAngle -= kTwoPiF;
        v.driftMul = 1.0f + std::sin(v.driftAngle) * driftDepth;

        if (v.panTargetL == v.panL && v.panTargetR == v.panR)
        {
            v.panRamping = false;
        }
        else
        {
            const float r = std::min(panRampStep * nF, 1.0f);
            float endL = v.panL + (v.panTargetL - v.panL) * r;
            float endR = v.panR + (v.panTargetR - v.panR) * r;
            if (std::fabs(endL - v.panTargetL) <= 0.00001f && std::fabs(endR - v.panTargetR) <= 0.00001f)
            {
                endL = v.panTargetL;
                endR = v.panTargetR;
            }
            v.panStepL = (endL - v.panL) / nF;
            v.panStepR = (endR - v.panR) / nF;
            v.panEndL = endL;
            v.panEndR = endR;
            v.panRamping = true;
        }
    }

    const float inputScale = static_cast<float>(std::sqrt(inputGain) / std::sqrt(densityF));
    if (reseed)
    {
        fbSmooth = fb;
        mixSmooth = p.mix;
        inScaleSmooth = inputScale;
        couplingSmooth = p.coupling;
        driveSmooth = p.drive;
        disperseSmooth = p.disperse;
        bendSmooth = p.bend;
        duckSmooth = p.duck;
        reseed = false;
    }

    const float powerSum = outPower[0] + outPower[1];
    if (powerSum > 1e-9f)
    {
        for (int s = 0; s < 2; ++s)
        {
            const float side = std::max(outPower[s], 1e-12f);
            balanceTarget[s] = clampf(std::sqrt(powerSum / (2.0f * side)), 0.25f, 4.0f);
        }
    }

    float sideTarget = 0.0f;
    if (chained)
    {
        if (chainInPower > 1e-7f && chainWetPower > 1e-9f)
            chainGainTarget = clampf(std::sqrt(chainInPower / chainWetPower), 0.35f, 2.8f);
        if (midPower + sidePower > 1e-12f)
            sideTarget = clampf((sidePower / (midPower + sidePower) - 0.5f) / 0.4f, 0.0f, 1.0f);
    }

    {
        const float len = std::sqrt(shiftPhasor[0] * shiftPhasor[0] + shiftPhasor[1] * shiftPhasor[1]);
        if (len > 0.0f && isFiniteBits(len))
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
    const float crushLevels = static_cast<float>(std::exp2(15.0 - 11.0 * static_cast<double>(p.crush)));
    const int32_t crushHold = static_cast<int32_t>(p.crush * p.crush * 15.0f) + 1;
    const double shiftHz = 30.0 * static_cast<double>(p.shift) * std::fabs(static_cast<double>(p.shift));
    const double wShift = kTwoPi * shiftHz / sr;
    const float shiftSin = static_cast<float>(std::sin(wShift));
    const float shiftCos = static_cast<float>(std::cos(wShift));

    const bool useShift = std::fabs(p.shift) > 0.001f;
    const bool useThin = p.loopHp > 0.001f;
    const bool useCrush = p.crush > 0.001f;

    // ---------------- pass 1: the stage's per-sample control values ----------------
    VoiceSample ctl[kMaxBlock];
    float inLs[kMaxBlock], inRs[kMaxBlock], envs[kMaxBlock], mixs[kMaxBlock], inScales[kMaxBlock], ducks[kMaxBlock];
    bool anyDiffuse = false;
    {
        // Locals, not members, while the loop runs: nothing can alias them.
        float fbS = fbSmooth, mixS = mixSmooth, inScaleS = inScaleSmooth, couplingS = couplingSmooth;
        float driveS = driveSmooth, disperseS = disperseSmooth, bendS = bendSmooth, duckS = duckSmooth;
        float midP = midPower, sideP = sidePower, sideW = sideWeight, env = envelope;
        float phC = shiftPhasor[0], phS = shiftPhasor[1];
        const float cSlow = coefSlow, cMidSide = midSideCoef, cRise = envRiseCoef, cFall = envFallCoef;
        for (int t = 0; t < n; ++t)
        {
            const float inL = finiteOrZero(left[t]);
            const float inR = finiteOrZero(right[t]);
            inLs[t] = inL;
            inRs[t] = inR;

            fbS += (fb - fbS) * kc;
            mixS += (p.mix - mixS) * kc;
            inScaleS += (inputScale - inScaleS) * kc;
            couplingS += (p.coupling - couplingS) * kc;
            driveS += (p.drive - driveS) * kc;
            disperseS += (p.disperse - disperseS) * kc;
            bendS += (p.bend - bendS) * kc;
            duckS += (p.duck - duckS) * kc;

            float mono = (inL + inR) * 0.5f;
            if (chained)
            {
                const float side = (inL - inR) * 0.5f;
                midP += (mono * mono - midP) * cMidSide;
                sideP += (side * side - sideP) * cMidSide;
                sideW += (sideTarget - sideW) * cSlow;
                mono += sideW * side;
            }

            const float absMono = std::fabs(mono);
            env += (absMono - env) * (absMono > env ? cRise : cFall);

            if (useShift)
            {
                const float c = phC;
                const float sn = phS;
                phC = c * shiftCos - sn * shiftSin;
                phS = c * shiftSin + sn * shiftCos;
            }

            VoiceSample& c = ctl[t];
            c.mono = mono;
            c.bendMul = clampf(1.0f + bendS * std::min(3.0f * env, 1.0f) * 0.6f, 0.4f, 1.6f);
            c.fb = fbS;
            c.disperse = disperseS;
            c.useDisperse = std::fabs(disperseS) > 0.001f;
            c.phC = phC;
            c.phS = phS;
            c.coupling = couplingS;
            c.useGrit = driveS > 0.001f;
            c.gritGain = 1.0f + 5.0f * driveS;
            c.gritBoost = c.useGrit ? std::min(std::fabs(fbS) > 0.01f ? 0.995f / std::fabs(fbS) : 99.5f, 1.0f + 0.25f * driveS)
                                    : 1.0f;
            anyDiffuse = anyDiffuse || couplingS > 0.001f;

            envs[t] = env;
            mixs[t] = mixS;
            inScales[t] = inScaleS;
            ducks[t] = duckS;
        }
        fbSmooth = fbS;
        mixSmooth = mixS;
        inScaleSmooth = inScaleS;
        couplingSmooth = couplingS;
        driveSmooth = driveS;
        disperseSmooth = disperseS;
        bendSmooth = bendS;
        duckSmooth = duckS;
        midPower = midP;
        sidePower = sideP;
        sideWeight = sideW;
        envelope = env;
        shiftPhasor[0] = phC;
        shiftPhasor[1] = phS;
    }

    // ---------------- pass 2: the voices ----------------
    alignas(16) float sums[kMaxBlock][4];
    VoiceBlock block;
    block.n = n;
    block.samples = ctl;
    block.coefGain = coefGain;
    block.delayCoef = fc;
    block.maxDelay = maxDelay;
    block.lpCoef = lpCoef;
    block.hpCoef = hpCoef;
    block.crushLevels = crushLevels;
    block.tailFallCoef = tailFallCoef;
    block.tailRiseCoef = tailRiseCoef;
    block.crushHold = crushHold;
    block.useShift = useShift;
    block.useThin = useThin;
    block.useCrush = useCrush;
    block.anyDiffuse = anyDiffuse;
    block.sums = sums;
    vectorKernels(vectorPath).voices(*this, block);

    // ---------------- pass 3: the stage's output ----------------
    {
        float outP[2] = { outPower[0], outPower[1] }, bal[2] = { balance[0], balance[1] };
        const float balT[2] = { balanceTarget[0], balanceTarget[1] };
        float chainInP = chainInPower, chainWetP = chainWetPower, chainG = chainGain;
        const float chainGT = chainGainTarget;
        float dcO[2] = { dcOut[0], dcOut[1] }, dcI[2] = { dcIn[0], dcIn[1] };
        const float cSlow = coefSlow, cBalance = balanceCoef, cChain = chainCoef;
        for (int t = 0; t < n; ++t)
        {
            const float* sum = sums[t];
            const float inL = inLs[t], inR = inRs[t];
            const float mono = ctl[t].mono;

            // The direct part of the input inside every voice's output is re-centred.
            const float kc2 = mono * 0.5f * sum[2];
            float wet[2] = { sum[0] - kc2, sum[1] + kc2 };
            for (int sd = 0; sd < 2; ++sd)
            {
                outP[sd] += (wet[sd] * wet[sd] - outP[sd]) * cBalance;
                bal[sd] += (balT[sd] - bal[sd]) * cSlow;
            }
            const float duckGain = 1.0f - ducks[t] * std::min(4.0f * envs[t], 1.0f);
            for (int sd = 0; sd < 2; ++sd)
                wet[sd] = wet[sd] * inScales[t] * duckGain * bal[sd];

            if (chained)
            {
                chainInP += (0.5f * (inL * inL + inR * inR) - chainInP) * cChain;
                chainWetP += (0.5f * (wet[0] * wet[0] + wet[1] * wet[1]) - chainWetP) * cChain;
                chainG += (chainGT - chainG) * cSlow;
                wet[0] *= chainG;
                wet[1] *= chainG;
            }

            float y[2];
            for (int sd = 0; sd < 2; ++sd)
            {
                dcO[sd] = 0.9995f * dcO[sd] + wet[sd] - dcI[sd];
                dcI[sd] = wet[sd];
                y[sd] = 2.0f * sat(clampf(0.5f * dcO[sd], -3.0f, 3.0f));
            }
            left[t] = inL * (1.0f - mixs[t]) + y[0] * mixs[t];
            right[t] = inR * (1.0f - mixs[t]) + y[1] * mixs[t];
        }
        for (int sd = 0; sd < 2; ++sd)
        {
            outPower[sd] = outP[sd];
            balance[sd] = bal[sd];
            dcOut[sd] = dcO[sd];
            dcIn[sd] = dcI[sd];
        }
        chainInPower = chainInP;
        chainWetPower = chainWetP;
        chainGain = chainG;
    }
}

} // namespace kv
