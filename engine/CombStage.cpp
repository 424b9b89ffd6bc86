#include "engine/CombStage.h"

#include "engine/Dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The voices run four to a register with SSE4.1 (blends, rounding), part of the
// x86-64-v2 baseline the project builds for.
#if defined(__GNUC__) && ! defined(__SSE4_1__)
#error "kv::CombStage needs SSE4.1: build for x86-64-v2 (-march=x86-64-v2)"
#endif
#include <smmintrin.h>

namespace kv
{

namespace
{

constexpr int kGroups = CombStage::kNumVoices / 4;

#if defined(__GNUC__) || defined(__clang__)
#define KV_INLINE inline __attribute__((always_inline))
#define KV_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define KV_INLINE __forceinline
#define KV_NOINLINE __declspec(noinline)
#else
#define KV_INLINE inline
#define KV_NOINLINE
#endif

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

// Round half away from zero, lane-wise (std::round for every finite value).
inline __m128 roundHalfAway(__m128 a)
{
    const __m128 t = _mm_round_ps(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 absDiff = _mm_andnot_ps(signMask, _mm_sub_ps(a, t));
    const __m128 one = _mm_or_ps(_mm_set1_ps(1.0f), _mm_and_ps(signMask, a));
    return _mm_add_ps(t, _mm_and_ps(_mm_cmpge_ps(absDiff, _mm_set1_ps(0.5f)), one));
}

inline __m128 clampPs(__m128 x, __m128 lo, __m128 hi)
{
    // max first: a NaN lane becomes `lo` rather than staying NaN.
    return _mm_min_ps(_mm_max_ps(x, lo), hi);
}

inline __m128 satPs(__m128 u)
{
    const __m128 u2 = _mm_mul_ps(u, u);
    const __m128 num = _mm_mul_ps(u, _mm_add_ps(u2, _mm_set1_ps(27.0f)));
    const __m128 den = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(9.0f), u2), _mm_set1_ps(27.0f));
    return _mm_div_ps(num, den);
}

// Four voices side by side in SSE lanes, for one sub-block. Gathered from and scattered
// back to `voices`; every lane computes exactly what the voice would compute alone.
struct LaneState
{
    __m128 gain, gainTarget, delay, delayTarget, driftMul;
    __m128 apIn, apOut, lp, hp, crushHeld;
    __m128i crushCount, writePos, filled, active;
    __m128 tiltRatio, tailFactor, tailFactorTarget, panL, panR, stepL, stepR;
    __m128 hx1[8], hx2[8], hy1[8], hy2[8];
    __m128 hilbertDelay;
    float* line[4];
    int clearedBits;
};

// Per sub-block constants of the voice loop.
struct LaneConstants
{
    __m128 coefGain, fc, maxDelay, lpCoef, hpCoef, crushLevels, tailFall, tailRise;
    __m128i mask, crushHold;
    int32_t maskI;
    bool useShift, useThin, useCrush;
};

// Per sample values of the stage that the voices read.
struct SampleControl
{
    float mono, bendMul, fb, disperse, phC, phS, coupling, gritGain, gritBoost;
    bool useDisperse, useGrit;
};

const __m128 kHilbertCoef[8] = { _mm_set1_ps(CombStage::kHilbertA[0]), _mm_set1_ps(CombStage::kHilbertA[1]),
                                 _mm_set1_ps(CombStage::kHilbertA[2]), _mm_set1_ps(CombStage::kHilbertA[3]),
                                 _mm_set1_ps(CombStage::kHilbertB[0]), _mm_set1_ps(CombStage::kHilbertB[1]),
                                 _mm_set1_ps(CombStage::kHilbertB[2]), _mm_set1_ps(CombStage::kHilbertB[3]) };

inline __m128 select(__m128 mask, __m128 ifTrue, __m128 ifFalse) { return _mm_blendv_ps(ifFalse, ifTrue, mask); }
inline __m128i selectI(__m128i mask, __m128i ifTrue, __m128i ifFalse) { return _mm_blendv_epi8(ifFalse, ifTrue, mask); }

// Clears the lanes in `m` as a voice is cleared when it falls silent.
KV_NOINLINE void clearLanes(LaneState& s, __m128 m, int bits)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i mi = _mm_castps_si128(m);
    const __m128i zeroI = _mm_setzero_si128();
    s.clearedBits |= bits;
    s.filled = selectI(mi, zeroI, s.filled);
    s.crushCount = selectI(mi, zeroI, s.crushCount);
    s.crushHeld = select(m, zero, s.crushHeld);
    s.apIn = select(m, zero, s.apIn);
    s.apOut = select(m, zero, s.apOut);
    s.lp = select(m, zero, s.lp);
    s.hp = select(m, zero, s.hp);
    s.tailFactor = select(m, one, s.tailFactor);
    s.tailFactorTarget = select(m, one, s.tailFactorTarget);
    s.active = selectI(mi, zeroI, s.active);
    for (int k = 0; k < 8; ++k)
    {
        s.hx1[k] = select(m, zero, s.hx1[k]);
        s.hx2[k] = select(m, zero, s.hx2[k]);
        s.hy1[k] = select(m, zero, s.hy1[k]);
        s.hy2[k] = select(m, zero, s.hy2[k]);
    }
    s.hilbertDelay = select(m, zero, s.hilbertDelay);
    s.delay = select(m, s.delayTarget, s.delay);
}

// Read pass of one sample for four voices: gain glide, silence and clearing, delay glide,
// the cubic read and the loop filters. Returns the lanes' loop outputs (0 where silent)
// and the mask of the lanes that sounded.
KV_INLINE __m128 readLanes(LaneState& s, const LaneConstants& k, const SampleControl& c, __m128& liveM, int& liveBits)
{
    const __m128 zero = _mm_setzero_ps();
    s.gain = _mm_add_ps(s.gain, _mm_mul_ps(_mm_sub_ps(s.gainTarget, s.gain), k.coefGain));
    const __m128 silent = _mm_and_ps(_mm_cmpeq_ps(s.gainTarget, zero), _mm_cmplt_ps(s.gain, _mm_set1_ps(0.0001f)));
    const __m128 clear = _mm_and_ps(silent, _mm_castsi128_ps(s.active));
    const int clearBits = _mm_movemask_ps(clear);
    if (clearBits != 0)
        clearLanes(s, clear, clearBits);
    liveBits = ~_mm_movemask_ps(silent) & 0xF;
    liveM = _mm_cmpeq_ps(silent, zero);
    if (liveBits == 0)
        return zero;
    s.active = _mm_castps_si128(liveM);

    s.delay = select(liveM, _mm_add_ps(s.delay, _mm_mul_ps(_mm_sub_ps(s.delayTarget, s.delay), k.fc)), s.delay);
    __m128 d = _mm_mul_ps(_mm_mul_ps(s.delay, _mm_set1_ps(c.bendMul)), s.driftMul);
    d = _mm_min_ps(_mm_max_ps(d, _mm_set1_ps(3.0f)), k.maxDelay); // max first: NaN becomes 3

    // Read position writePos - d, split exactly into an integer tap and a fraction.
    const __m128 readOk = _mm_cmplt_ps(_mm_add_ps(d, _mm_set1_ps(2.0f)), _mm_cvtepi32_ps(s.filled));
    const __m128i di = _mm_cvttps_epi32(d);
    const __m128 frac = _mm_sub_ps(d, _mm_cvtepi32_ps(di));
    const __m128 hasFrac = _mm_cmpgt_ps(frac, zero);
    const __m128i ip = _mm_add_epi32(_mm_sub_epi32(s.writePos, di), _mm_castps_si128(hasFrac));
    const __m128 x = _mm_and_ps(hasFrac, _mm_sub_ps(_mm_set1_ps(1.0f), frac));
    alignas(16) int32_t tap[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(tap), _mm_and_si128(_mm_sub_epi32(ip, _mm_set1_epi32(1)), k.mask));
    const int readBits = _mm_movemask_ps(readOk) & liveBits;

    __m128 r0 = zero, r1 = zero, r2 = zero, r3 = zero;
    auto row = [&](int l) {
        const float* line = s.line[l];
        const int32_t t = tap[l];
        if (t <= k.maskI - 3)
            return _mm_loadu_ps(line + t);
        return _mm_setr_ps(line[t], line[(t + 1) & k.maskI], line[(t + 2) & k.maskI], line[(t + 3) & k.maskI]);
    };
    if (readBits & 1)
        r0 = row(0);
    if (readBits & 2)
        r1 = row(1);
    if (readBits & 4)
        r2 = row(2);
    if (readBits & 8)
        r3 = row(3);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 y0 = r0, y1 = r1, y2 = r2, y3 = r3;
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(y2, y0));
    const __m128 c2 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(y0, _mm_mul_ps(_mm_set1_ps(2.5f), y1)), _mm_mul_ps(_mm_set1_ps(2.0f), y2)),
                                 _mm_mul_ps(half, y3));
    const __m128 c3 = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(y3, y0)), _mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(y1, y2)));
    __m128 v = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, x), c2), x), c1), x), y1);

    // Silent lanes read 0 with cleared memories, so their filters stay at exactly 0 and
    // need no masking; only the crusher's counter and held value are masked.
    if (c.useDisperse)
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(c.disperse), _mm_sub_ps(v, s.apOut)), s.apIn);
        s.apIn = v;
        s.apOut = y;
        v = y;
    }

    s.lp = _mm_add_ps(s.lp, _mm_mul_ps(_mm_sub_ps(v, s.lp), k.lpCoef));
    v = s.lp;

    if (k.useThin)
    {
        s.hp = _mm_add_ps(s.hp, _mm_mul_ps(_mm_sub_ps(v, s.hp), k.hpCoef));
        v = _mm_sub_ps(v, s.hp);
    }

    if (k.useShift)
    {
        __m128 a = v, bb = v;
        for (int q = 0; q < 8; ++q)
        {
            __m128& io = q < 4 ? a : bb;
            const __m128 o = _mm_sub_ps(_mm_mul_ps(kHilbertCoef[q], _mm_add_ps(io, s.hy2[q])), s.hx2[q]);
            s.hx2[q] = s.hx1[q];
            s.hx1[q] = io;
            s.hy2[q] = s.hy1[q];
            s.hy1[q] = o;
            io = o;
        }
        v = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(c.phC), s.hilbertDelay), _mm_mul_ps(_mm_set1_ps(c.phS), bb));
        s.hilbertDelay = a;
    }

    if (k.useCrush)
    {
        const __m128i liveI = _mm_castps_si128(liveM);
        const __m128i take = _mm_cmplt_epi32(s.crushCount, _mm_set1_epi32(2)); // the count was 1 or less
        const __m128i next = selectI(take, k.crushHold, _mm_sub_epi32(s.crushCount, _mm_set1_epi32(1)));
        s.crushCount = selectI(liveI, next, s.crushCount);
        const __m128 fresh = _mm_div_ps(roundHalfAway(_mm_mul_ps(v, k.crushLevels)), k.crushLevels);
        s.crushHeld = select(_mm_and_ps(_mm_castsi128_ps(take), liveM), fresh, s.crushHeld);
        v = s.crushHeld;
    }
    return _mm_and_ps(v, liveM);
}

// Write pass of one sample for four voices: Grit, the tail factor, the loop write and
// the voices' contributions, added to `sums` (left, right, centre) in voice order.
KV_INLINE void writeLanes(LaneState& s, const LaneConstants& k, const SampleControl& c, __m128 v, __m128 liveM, int liveBits,
                       float mono, __m128& sums)
{
    if (c.useGrit)
    {
        const __m128 g = _mm_set1_ps(c.gritGain);
        const __m128 u = clampPs(_mm_mul_ps(v, g), _mm_set1_ps(-3.0f), _mm_set1_ps(3.0f));
        v = _mm_mul_ps(_mm_div_ps(satPs(u), g), _mm_set1_ps(c.gritBoost));
    }

    const __m128 tt = s.tailFactorTarget;
    const __m128 tailCoef = select(_mm_cmpgt_ps(s.tailFactor, tt), k.tailFall, k.tailRise);
    __m128 tf = _mm_add_ps(s.tailFactor, _mm_mul_ps(_mm_sub_ps(tt, s.tailFactor), tailCoef));
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    tf = select(_mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(tf, tt), absMask), _mm_set1_ps(0.000001f)), tt, tf);
    s.tailFactor = select(liveM, tf, s.tailFactor);

    const __m128 clamped = clampPs(v, _mm_set1_ps(-4.0f), _mm_set1_ps(4.0f));
    const __m128 w = _mm_add_ps(
        _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(clamped, _mm_set1_ps(c.fb)), s.tiltRatio), s.tailFactor), _mm_set1_ps(mono));

    alignas(16) float wl[4];
    alignas(16) int32_t pos[4];
    _mm_store_ps(wl, w);
    _mm_store_si128(reinterpret_cast<__m128i*>(pos), s.writePos);
    if (liveBits & 1)
        s.line[0][pos[0]] = wl[0];
    if (liveBits & 2)
        s.line[1][pos[1]] = wl[1];
    if (liveBits & 4)
        s.line[2][pos[2]] = wl[2];
    if (liveBits & 8)
        s.line[3][pos[3]] = wl[3];

    const __m128i liveI = _mm_castps_si128(liveM);
    s.writePos = selectI(liveI, _mm_and_si128(_mm_add_epi32(s.writePos, _mm_set1_epi32(1)), k.mask), s.writePos);
    s.filled = _mm_sub_epi32(s.filled, _mm_and_si128(_mm_cmplt_epi32(s.filled, k.mask), liveI));

    s.panL = select(liveM, _mm_add_ps(s.panL, s.stepL), s.panL);
    s.panR = select(liveM, _mm_add_ps(s.panR, s.stepR), s.panR);

    const __m128 wg = _mm_mul_ps(w, s.gain);
    __m128 cl = _mm_and_ps(_mm_mul_ps(wg, s.panL), liveM);
    __m128 cr = _mm_and_ps(_mm_mul_ps(wg, s.panR), liveM);
    __m128 cc = _mm_and_ps(_mm_mul_ps(_mm_sub_ps(s.panL, s.panR), s.gain), liveM);
    __m128 c0 = _mm_setzero_ps();
    // One row per voice (left, right, centre, 0), added in voice order; a masked lane
    // adds +0, which changes nothing.
    _MM_TRANSPOSE4_PS(cl, cr, cc, c0);
    sums = _mm_add_ps(sums, cl);
    sums = _mm_add_ps(sums, cr);
    sums = _mm_add_ps(sums, cc);
    sums = _mm_add_ps(sums, c0);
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
    SampleControl ctl[kMaxBlock];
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

            SampleControl& c = ctl[t];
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
    LaneConstants k;
    k.coefGain = _mm_set1_ps(coefGain);
    k.fc = _mm_set1_ps(fc);
    k.maxDelay = _mm_set1_ps(maxDelay);
    k.lpCoef = _mm_set1_ps(lpCoef);
    k.hpCoef = _mm_set1_ps(hpCoef);
    k.crushLevels = _mm_set1_ps(crushLevels);
    k.tailFall = _mm_set1_ps(tailFallCoef);
    k.tailRise = _mm_set1_ps(tailRiseCoef);
    k.mask = _mm_set1_epi32(mask);
    k.crushHold = _mm_set1_epi32(crushHold);
    k.maskI = mask;
    k.useShift = useShift;
    k.useThin = useThin;
    k.useCrush = useCrush;

    auto gatherF = [this](float Voice::*m, int b) {
        return _mm_setr_ps(voices[static_cast<size_t>(b)].*m, voices[static_cast<size_t>(b + 1)].*m,
                           voices[static_cast<size_t>(b + 2)].*m, voices[static_cast<size_t>(b + 3)].*m);
    };
    auto gatherI = [this](int32_t Voice::*m, int b) {
        return _mm_setr_epi32(voices[static_cast<size_t>(b)].*m, voices[static_cast<size_t>(b + 1)].*m,
                              voices[static_cast<size_t>(b + 2)].*m, voices[static_cast<size_t>(b + 3)].*m);
    };

    LaneState lanes[kGroups];
    bool groupLive[kGroups];
    int liveGroups[kGroups];
    int numLive = 0;
    for (int g = 0; g < kGroups; ++g)
    {
        const int b = 4 * g;
        LaneState& st = lanes[g];
        st.gain = gatherF(&Voice::gain, b);
        st.gainTarget = gatherF(&Voice::gainTarget, b);
        st.delay = gatherF(&Voice::delay, b);
        st.delayTarget = gatherF(&Voice::delayTarget, b);
        st.clearedBits = 0;
        // A group that is silent before its first sample stays silent for the sub-block
        // (zero targets, gains only falling): only its gains glide.
        const __m128 silent = _mm_and_ps(_mm_cmpeq_ps(st.gainTarget, _mm_setzero_ps()),
                                         _mm_cmplt_ps(st.gain, _mm_set1_ps(0.0001f)));
        groupLive[g] = _mm_movemask_ps(silent) != 0xF;
        if (! groupLive[g])
        {
            for (int l = 0; l < 4; ++l)
            {
                Voice& v = voices[static_cast<size_t>(b + l)];
                if (v.active)
                {
                    // It went silent with the first sample: cleared now.
                    v.clearState();
                    v.delay = v.delayTarget;
                }
            }
            continue;
        }
        liveGroups[numLive++] = g;
        st.driftMul = gatherF(&Voice::driftMul, b);
        st.apIn = gatherF(&Voice::apIn, b);
        st.apOut = gatherF(&Voice::apOut, b);
        st.lp = gatherF(&Voice::lp, b);
        st.hp = gatherF(&Voice::hp, b);
        st.crushHeld = gatherF(&Voice::crushHeld, b);
        st.crushCount = gatherI(&Voice::crushCount, b);
        st.writePos = gatherI(&Voice::writePos, b);
        st.filled = gatherI(&Voice::filled, b);
        st.tiltRatio = gatherF(&Voice::tiltRatio, b);
        st.tailFactor = gatherF(&Voice::tailFactor, b);
        st.tailFactorTarget = gatherF(&Voice::tailFactorTarget, b);
        st.panL = gatherF(&Voice::panL, b);
        st.panR = gatherF(&Voice::panR, b);
        alignas(16) float stepL[4], stepR[4];
        alignas(16) int32_t active[4];
        for (int l = 0; l < 4; ++l)
        {
            const Voice& v = voices[static_cast<size_t>(b + l)];
            stepL[l] = v.panRamping ? v.panStepL : 0.0f; // a voice that does not ramp holds its gains
            stepR[l] = v.panRamping ? v.panStepR : 0.0f;
            active[l] = v.active ? -1 : 0;
            st.line[l] = voices[static_cast<size_t>(b + l)].line.data();
        }
        st.stepL = _mm_load_ps(stepL);
        st.stepR = _mm_load_ps(stepR);
        st.active = _mm_load_si128(reinterpret_cast<const __m128i*>(active));
        if (useShift)
        {
            for (int q = 0; q < 8; ++q)
            {
                const auto qs = static_cast<size_t>(q);
                st.hx1[q] = _mm_setr_ps(voices[static_cast<size_t>(b)].hilbert[qs].x1, voices[static_cast<size_t>(b + 1)].hilbert[qs].x1,
                                        voices[static_cast<size_t>(b + 2)].hilbert[qs].x1, voices[static_cast<size_t>(b + 3)].hilbert[qs].x1);
                st.hx2[q] = _mm_setr_ps(voices[static_cast<size_t>(b)].hilbert[qs].x2, voices[static_cast<size_t>(b + 1)].hilbert[qs].x2,
                                        voices[static_cast<size_t>(b + 2)].hilbert[qs].x2, voices[static_cast<size_t>(b + 3)].hilbert[qs].x2);
                st.hy1[q] = _mm_setr_ps(voices[static_cast<size_t>(b)].hilbert[qs].y1, voices[static_cast<size_t>(b + 1)].hilbert[qs].y1,
                                        voices[static_cast<size_t>(b + 2)].hilbert[qs].y1, voices[static_cast<size_t>(b + 3)].hilbert[qs].y1);
                st.hy2[q] = _mm_setr_ps(voices[static_cast<size_t>(b)].hilbert[qs].y2, voices[static_cast<size_t>(b + 1)].hilbert[qs].y2,
                                        voices[static_cast<size_t>(b + 2)].hilbert[qs].y2, voices[static_cast<size_t>(b + 3)].hilbert[qs].y2);
            }
            st.hilbertDelay = gatherF(&Voice::hilbertDelay, b);
        }
        else
        {
            for (int q = 0; q < 8; ++q)
                st.hx1[q] = st.hx2[q] = st.hy1[q] = st.hy2[q] = _mm_setzero_ps();
            st.hilbertDelay = _mm_setzero_ps();
        }
    }

    __m128 sums[kMaxBlock];
    for (int t = 0; t < n; ++t)
        sums[t] = _mm_setzero_ps();

    if (! anyDiffuse)
    {
        // Without Diffuse the voices do not see each other: each group of four runs through
        // the whole sub-block with its state in registers.
        // Two groups at a time give the processor two independent chains to overlap;
        // their sums are still added in voice order.
        int li = 0;
        for (; li + 1 < numLive; li += 2)
        {
            LaneState a = lanes[liveGroups[li]];
            LaneState b = lanes[liveGroups[li + 1]];
            for (int t = 0; t < n; ++t)
            {
                __m128 liveA, liveB;
                int bitsA, bitsB;
                const __m128 va = readLanes(a, k, ctl[t], liveA, bitsA);
                const __m128 vb = readLanes(b, k, ctl[t], liveB, bitsB);
                if (bitsA != 0)
                    writeLanes(a, k, ctl[t], va, liveA, bitsA, ctl[t].mono, sums[t]);
                if (bitsB != 0)
                    writeLanes(b, k, ctl[t], vb, liveB, bitsB, ctl[t].mono, sums[t]);
            }
            lanes[liveGroups[li]] = a;
            lanes[liveGroups[li + 1]] = b;
        }
        if (li < numLive)
        {
            LaneState a = lanes[liveGroups[li]];
            for (int t = 0; t < n; ++t)
            {
                __m128 liveA;
                int bitsA;
                const __m128 va = readLanes(a, k, ctl[t], liveA, bitsA);
                if (bitsA != 0)
                    writeLanes(a, k, ctl[t], va, liveA, bitsA, ctl[t].mono, sums[t]);
            }
            lanes[liveGroups[li]] = a;
        }
    }
    else
    {
        // Diffuse blends each voice with its neighbours: all voices read before any writes.
        for (int t = 0; t < n; ++t)
        {
            const SampleControl& c = ctl[t];
            alignas(16) float outPad[20] = {}; // out[i] at outPad[i + 1], wrap-around neighbours at both ends
            __m128 outs[kGroups], liveMs[kGroups];
            int liveBits[kGroups];
            int activeNow = 0;
            for (int li = 0; li < numLive; ++li)
            {
                const int g = liveGroups[li];
                outs[g] = readLanes(lanes[g], k, c, liveMs[g], liveBits[g]);
                activeNow += __builtin_popcount(static_cast<unsigned>(liveBits[g]));
                _mm_storeu_ps(outPad + 1 + 4 * g, outs[g]);
            }
            outPad[0] = outPad[16];
            outPad[17] = outPad[1];
            const bool useDiffuse = c.coupling > 0.001f && activeNow >= 2;
            const __m128 keep = _mm_set1_ps(1.0f - c.coupling);
            const __m128 share = _mm_set1_ps(c.coupling * 0.5f);
            for (int li = 0; li < numLive; ++li)
            {
                const int g = liveGroups[li];
                if (liveBits[g] == 0)
                    continue;
                __m128 v = outs[g];
                if (useDiffuse)
                {
                    const __m128 nb = _mm_add_ps(_mm_loadu_ps(outPad + 4 * g), _mm_loadu_ps(outPad + 4 * g + 2));
                    v = _mm_add_ps(_mm_mul_ps(keep, v), _mm_mul_ps(share, nb));
                }
                writeLanes(lanes[g], k, c, v, liveMs[g], liveBits[g], c.mono, sums[t]);
            }
        }
    }

    // Groups silent for the whole sub-block: only their gains glide (all groups in one
    // loop, so that the chains overlap).
    __m128 deadGain[kGroups], deadTarget[kGroups];
    for (int g = 0; g < kGroups; ++g)
    {
        deadGain[g] = lanes[g].gain;
        deadTarget[g] = groupLive[g] ? lanes[g].gain : lanes[g].gainTarget;
    }
    if (numLive < kGroups)
        for (int t = 0; t < n; ++t)
            for (int g = 0; g < kGroups; ++g)
                deadGain[g] = _mm_add_ps(deadGain[g], _mm_mul_ps(_mm_sub_ps(deadTarget[g], deadGain[g]), k.coefGain));

    // ---------------- scatter the lanes back ----------------
    for (int g = 0; g < kGroups; ++g)
    {
        const int b = 4 * g;
        const LaneState& st = lanes[g];
        alignas(16) float f[4];
        alignas(16) int32_t iv[4];
        if (! groupLive[g])
        {
            _mm_store_ps(f, deadGain[g]);
            for (int l = 0; l < 4; ++l)
                voices[static_cast<size_t>(b + l)].gain = f[l];
        }
        else
        {
            auto scatterF = [&](float Voice::*m, __m128 x) {
                _mm_store_ps(f, x);
                for (int l = 0; l < 4; ++l)
                    voices[static_cast<size_t>(b + l)].*m = f[l];
            };
            auto scatterI = [&](int32_t Voice::*m, __m128i x) {
                _mm_store_si128(reinterpret_cast<__m128i*>(iv), x);
                for (int l = 0; l < 4; ++l)
                    voices[static_cast<size_t>(b + l)].*m = iv[l];
            };
            scatterF(&Voice::gain, st.gain);
            scatterF(&Voice::delay, st.delay);
            scatterF(&Voice::apIn, st.apIn);
            scatterF(&Voice::apOut, st.apOut);
            scatterF(&Voice::lp, st.lp);
            scatterF(&Voice::hp, st.hp);
            scatterF(&Voice::crushHeld, st.crushHeld);
            scatterI(&Voice::crushCount, st.crushCount);
            scatterI(&Voice::writePos, st.writePos);
            scatterI(&Voice::filled, st.filled);
            scatterF(&Voice::tailFactor, st.tailFactor);
            scatterF(&Voice::tailFactorTarget, st.tailFactorTarget);
            scatterF(&Voice::panL, st.panL);
            scatterF(&Voice::panR, st.panR);
            _mm_store_si128(reinterpret_cast<__m128i*>(iv), st.active);
            for (int l = 0; l < 4; ++l)
                voices[static_cast<size_t>(b + l)].active = iv[l] != 0;
            if (useShift || st.clearedBits != 0)
            {
                // Without the shifter the lanes carry no shifter state, only its clears.
                for (int q = 0; q < 8; ++q)
                {
                    alignas(16) float x1[4], x2[4], y1[4], y2[4];
                    _mm_store_ps(x1, st.hx1[q]);
                    _mm_store_ps(x2, st.hx2[q]);
                    _mm_store_ps(y1, st.hy1[q]);
                    _mm_store_ps(y2, st.hy2[q]);
                    for (int l = 0; l < 4; ++l)
                    {
                        if (! useShift && (st.clearedBits & (1 << l)) == 0)
                            continue;
                        auto& sec = voices[static_cast<size_t>(b + l)].hilbert[static_cast<size_t>(q)];
                        sec.x1 = x1[l];
                        sec.x2 = x2[l];
                        sec.y1 = y1[l];
                        sec.y2 = y2[l];
                    }
                }
                _mm_store_ps(f, st.hilbertDelay);
                for (int l = 0; l < 4; ++l)
                    if (useShift || (st.clearedBits & (1 << l)) != 0)
                        voices[static_cast<size_t>(b + l)].hilbertDelay = f[l];
            }
        }
        for (int l = 0; l < 4; ++l)
        {
            // The ramp lands exactly, whether or not the voice sounded.
            Voice& v = voices[static_cast<size_t>(b + l)];
            if (v.panRamping)
            {
                v.panL = v.panEndL;
                v.panR = v.panEndR;
            }
        }
    }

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
            alignas(16) float sum[4];
            _mm_store_ps(sum, sums[t]);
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
