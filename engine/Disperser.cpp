#include "engine/Disperser.h"

#include "engine/Dsp.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && ! defined(__SSE4_1__)
#error "kv::Disperser needs SSE4.1: build for x86-64-v2 (-march=x86-64-v2)"
#endif
#include <smmintrin.h>

namespace kv
{

namespace
{

constexpr int kRefreshInterval = 16;
// Integrator states smaller than this are flushed so that a dying tail never goes denormal.
constexpr float kStateFloor = 1e-15f;

// Clamp to 0..1 that takes NaN as 0, so a bad setting cannot reach the coefficients.
inline float unitClamp(float x)
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// One state-variable allpass update. The vector path in runStages performs exactly these
// operations in exactly this order; keep the two in step.
inline float runSection(Disperser::Section& s, float x)
{
    const float d = x - s.s2;
    const float bp = s.a1 * s.s1 + s.a2 * d;
    const float lp = s.s2 + s.a2 * s.s1 + s.a3 * d;
    const float n1 = 2.0f * bp - s.s1;
    const float n2 = 2.0f * lp - s.s2;
    s.s1 = std::fabs(n1) < kStateFloor ? 0.0f : n1;
    s.s2 = std::fabs(n2) < kStateFloor ? 0.0f : n2;
    return x - 2.0f * s.k * bp;
}

} // namespace

float Disperser::makeDownGain(float amount)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(amount) * -4.2 / 20.0));
}

void Disperser::prepare(double rate)
{
    sampleRate = rate;
    envCoef[0] = static_cast<float>(std::exp(-1.0 / (0.001 * rate)));
    envCoef[1] = static_cast<float>(std::exp(-1.0 / (0.09 * rate)));
    rampLength = std::max(1, static_cast<int>(0.03 * rate));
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
    amountValue = amountTarget = unitClamp(settings.amount);
    gain = makeDownGain(amountValue);
    rampCount = 0;
    refreshCount = 0;
    cacheStages = -1.0f;
}

void Disperser::setParams(const DisperserParams& params)
{
    settings = params;
    const float target = unitClamp(params.amount);
    if (target != amountTarget)
    {
        amountTarget = target;
        rampCount = rampLength;
        amountStep = (target - amountValue) / static_cast<float>(rampLength);
    }
}

template <class BeforeChange>
inline void Disperser::control(float l, float r, BeforeChange&& beforeChange)
{
    if (rampCount > 0)
    {
        amountValue += amountStep;
        rampCount -= 1;
        if (rampCount == 0)
            amountValue = amountTarget;
        gain = makeDownGain(amountValue);
    }

    const float e = (std::fabs(l) + std::fabs(r)) * 0.5f;
    const float c = e > envelope ? envCoef[0] : envCoef[1];
    envelope = e + (envelope - e) * c;

    const int32_t before = refreshCount;
    refreshCount -= 1;
    if (before > 1)
        return;
    refreshCount = kRefreshInterval;

    const float a = amountValue * static_cast<float>(kMaxStages);
    const float s = unitClamp(settings.spread);
    const float octaves = 5.0f * s + 0.3f;
    const float sharpness = (1.0f - s) * 2.2f + 0.6f;
    const float z = unitClamp(settings.zap) * 4.0f;
    const float centre = settings.freq * std::exp2(std::min(3.0f * envelope, 1.0f) * z);

    // The stage count derives from a alone, so a cache hit also leaves it unchanged.
    if (a == cacheStages && octaves == cacheOctaves && sharpness == cacheSharpness && centre == cacheCentre)
        return;

    beforeChange();
    activeStages = static_cast<int32_t>(std::min(std::ceil(a), static_cast<float>(kMaxStages)));
    cacheStages = a;
    cacheOctaves = octaves;
    cacheSharpness = sharpness;
    cacheCentre = centre;
    if (std::ceil(a) > 0.0f)
        computeCoefficients(a, octaves, sharpness, centre);
}

void Disperser::computeCoefficients(float a, float octaves, float sharpness, float centre)
{
    const float k = sharpness < 0.05f ? 20.0f : 1.0f / sharpness;
    if (octaves != fanOctaves)
    {
        for (int i = 0; i < kMaxStages; ++i)
            fanRatio[i] = std::exp2((static_cast<float>(i) / 47.0f - 0.5f) * octaves);
        fanOctaves = octaves;
    }

    // Limits keep the tangent finite; written so that a NaN lands on a limit.
    const float highest = static_cast<float>(0.49 * sampleRate);
    const float lowest = 5.0f;
    const int count = std::max(activeStages, 1);
    for (int i = 0; i < count; ++i)
    {
        weights[i] = clampf(a - static_cast<float>(i), 0.0f, 1.0f);
        float f = centre * fanRatio[i];
        if (!(f <= highest))
            f = highest;
        if (!(f >= lowest))
            f = lowest;
        const double g = std::tan(kPi * static_cast<double>(f) / sampleRate);
        const double a1 = 1.0 / (1.0 + g * (g + static_cast<double>(k)));
        const double a2 = g * a1;
        const double a3 = g * a2;
        for (Section* sec : { &left[i], &right[i] })
        {
            sec->a1 = static_cast<float>(a1);
            sec->a2 = static_cast<float>(a2);
            sec->a3 = static_cast<float>(a3);
            sec->k = k;
        }
    }
}

void Disperser::process(float& l, float& r)
{
    control(l, r, [] {});
    if (activeStages == 0)
        return;

    float xl = l;
    float xr = r;
    for (int i = 0; i < activeStages; ++i)
    {
        const float yl = runSection(left[i], xl);
        const float yr = runSection(right[i], xr);
        const float w = weights[i];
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

namespace
{

// A pair of neighbouring stages packed as one vector: lanes {A left, A right, B left,
// B right}. Stage B runs one sample behind stage A (a software pipeline), so within a
// group of P pairs the 2P stages all advance in one step and the serial dependency of the
// chain is spread across lanes and across independent vectors.
struct PackedPair
{
    __m128 a1, a2, a3, k2, w, wFull;
};

template <bool Weighted, bool Masked>
inline void sectionStep(const PackedPair& c, __m128 x, __m128& s1, __m128& s2, __m128& y, __m128 valid)
{
    const __m128 floor = _mm_set1_ps(kStateFloor);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));

    const __m128 d = _mm_sub_ps(x, s2);
    const __m128 bp = _mm_add_ps(_mm_mul_ps(c.a1, s1), _mm_mul_ps(c.a2, d));
    const __m128 lp = _mm_add_ps(_mm_add_ps(s2, _mm_mul_ps(c.a2, s1)), _mm_mul_ps(c.a3, d));
    __m128 n1 = _mm_sub_ps(_mm_add_ps(bp, bp), s1);
    __m128 n2 = _mm_sub_ps(_mm_add_ps(lp, lp), s2);
    n1 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n1, absMask), floor), n1);
    n2 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(n2, absMask), floor), n2);
    __m128 out = _mm_sub_ps(x, _mm_mul_ps(c.k2, bp));
    if (Weighted)
        out = _mm_blendv_ps(_mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(out, x), c.w)), out, c.wFull);
    if (Masked)
    {
        s1 = _mm_blendv_ps(s1, n1, valid);
        s2 = _mm_blendv_ps(s2, n2, valid);
    }
    else
    {
        s1 = n1;
        s2 = n2;
    }
    y = out;
}

inline __m128 laneMask(bool lowPair, bool highPair)
{
    const int lo = lowPair ? -1 : 0;
    const int hi = highPair ? -1 : 0;
    return _mm_castsi128_ps(_mm_setr_epi32(lo, lo, hi, hi));
}

// One pipeline step of a group: every pair j takes the previous step's output of pair
// j - 1 (its B lanes) for its A lanes and its own A output for its B lanes.
template <int P, bool Weighted, bool Masked>
inline void groupStep(const PackedPair (&c)[P], __m128 (&s1)[P], __m128 (&s2)[P], __m128 (&y)[P], __m128 in,
                      int t, int n)
{
    for (int j = P - 1; j >= 0; --j)
    {
        const __m128 x = j == 0 ? _mm_movelh_ps(in, y[0]) : _mm_shuffle_ps(y[j - 1], y[j], _MM_SHUFFLE(1, 0, 3, 2));
        __m128 valid = _mm_setzero_ps();
        if (Masked)
        {
            const int ta = t - 2 * j;
            const int tb = ta - 1;
            valid = laneMask(ta >= 0 && ta < n, tb >= 0 && tb < n);
        }
        sectionStep<Weighted, Masked>(c[j], x, s1[j], s2[j], y[j], valid);
    }
}

inline __m128 loadPair(const float* p)
{
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}

template <int P, bool Weighted>
void runGroup(Disperser& dsp, int first, float* io, int n)
{
    PackedPair c[P];
    __m128 s1[P], s2[P], y[P];
    for (int j = 0; j < P; ++j)
    {
        const Disperser::Section& al = dsp.left[first + 2 * j];
        const Disperser::Section& ar = dsp.right[first + 2 * j];
        const Disperser::Section& bl = dsp.left[first + 2 * j + 1];
        const Disperser::Section& br = dsp.right[first + 2 * j + 1];
        c[j].a1 = _mm_setr_ps(al.a1, ar.a1, bl.a1, br.a1);
        c[j].a2 = _mm_setr_ps(al.a2, ar.a2, bl.a2, br.a2);
        c[j].a3 = _mm_setr_ps(al.a3, ar.a3, bl.a3, br.a3);
        c[j].k2 = _mm_setr_ps(2.0f * al.k, 2.0f * ar.k, 2.0f * bl.k, 2.0f * br.k);
        const float wa = dsp.weights[first + 2 * j];
        const float wb = dsp.weights[first + 2 * j + 1];
        c[j].w = _mm_setr_ps(wa, wa, wb, wb);
        c[j].wFull = _mm_cmpge_ps(c[j].w, _mm_set1_ps(1.0f));
        s1[j] = _mm_setr_ps(al.s1, ar.s1, bl.s1, br.s1);
        s2[j] = _mm_setr_ps(al.s2, ar.s2, bl.s2, br.s2);
        y[j] = _mm_setzero_ps();
    }

    // Output of the last stage for sample t - lag leaves at step t.
    constexpr int lag = 2 * P - 1;
    const int steps = n + lag;
    const int fillEnd = std::min(lag, steps);
    const int steadyEnd = std::max(n, lag);
    int t = 0;
    for (; t < fillEnd; ++t)
    {
        const __m128 in = t < n ? loadPair(io + 2 * t) : _mm_setzero_ps();
        groupStep<P, Weighted, true>(c, s1, s2, y, in, t, n);
        if (t >= lag)
            _mm_storeh_pi(reinterpret_cast<__m64*>(io + 2 * (t - lag)), y[P - 1]);
    }
    for (; t < steadyEnd; ++t)
    {
        groupStep<P, Weighted, false>(c, s1, s2, y, loadPair(io + 2 * t), t, n);
        _mm_storeh_pi(reinterpret_cast<__m64*>(io + 2 * (t - lag)), y[P - 1]);
    }
    for (; t < steps; ++t)
    {
        groupStep<P, Weighted, true>(c, s1, s2, y, _mm_setzero_ps(), t, n);
        _mm_storeh_pi(reinterpret_cast<__m64*>(io + 2 * (t - lag)), y[P - 1]);
    }

    alignas(16) float st1[4 * P], st2[4 * P];
    for (int j = 0; j < P; ++j)
    {
        _mm_store_ps(st1 + 4 * j, s1[j]);
        _mm_store_ps(st2 + 4 * j, s2[j]);
    }
    for (int j = 0; j < P; ++j)
    {
        Disperser::Section* secs[4] = { &dsp.left[first + 2 * j], &dsp.right[first + 2 * j],
                                        &dsp.left[first + 2 * j + 1], &dsp.right[first + 2 * j + 1] };
        for (int lane = 0; lane < 4; ++lane)
        {
            secs[lane]->s1 = st1[4 * j + lane];
            secs[lane]->s2 = st2[4 * j + lane];
        }
    }
}

template <int P>
void runGroupAnyWeight(Disperser& dsp, int first, float* io, int n)
{
    bool weighted = false;
    for (int i = first; i < first + 2 * P; ++i)
        weighted = weighted || !(dsp.weights[i] >= 1.0f);
    if (weighted)
        runGroup<P, true>(dsp, first, io, n);
    else
        runGroup<P, false>(dsp, first, io, n);
}

// A lone stage (odd stage counts): both channels side by side, no pipeline.
void runSingle(Disperser& dsp, int i, float* io, int n)
{
    const Disperser::Section& l = dsp.left[i];
    const Disperser::Section& r = dsp.right[i];
    PackedPair c;
    c.a1 = _mm_setr_ps(l.a1, r.a1, l.a1, r.a1);
    c.a2 = _mm_setr_ps(l.a2, r.a2, l.a2, r.a2);
    c.a3 = _mm_setr_ps(l.a3, r.a3, l.a3, r.a3);
    c.k2 = _mm_setr_ps(2.0f * l.k, 2.0f * r.k, 2.0f * l.k, 2.0f * r.k);
    c.w = _mm_set1_ps(dsp.weights[i]);
    c.wFull = _mm_cmpge_ps(c.w, _mm_set1_ps(1.0f));
    __m128 s1 = _mm_setr_ps(l.s1, r.s1, 0.0f, 0.0f);
    __m128 s2 = _mm_setr_ps(l.s2, r.s2, 0.0f, 0.0f);
    __m128 y;
    const bool weighted = !(dsp.weights[i] >= 1.0f);
    for (int t = 0; t < n; ++t)
    {
        const __m128 x = loadPair(io + 2 * t);
        if (weighted)
            sectionStep<true, false>(c, x, s1, s2, y, x);
        else
            sectionStep<false, false>(c, x, s1, s2, y, x);
        _mm_storel_pi(reinterpret_cast<__m64*>(io + 2 * t), y);
    }
    alignas(16) float st1[4], st2[4];
    _mm_store_ps(st1, s1);
    _mm_store_ps(st2, s2);
    dsp.left[i].s1 = st1[0];
    dsp.right[i].s1 = st1[1];
    dsp.left[i].s2 = st2[0];
    dsp.right[i].s2 = st2[1];
}

} // namespace

void Disperser::runStages(float* io, int n)
{
    int first = 0;
    const int count = activeStages;
    while (count - first >= 8)
    {
        runGroupAnyWeight<4>(*this, first, io, n);
        first += 8;
    }
    const int rest = count - first;
    if (rest >= 6)
        runGroupAnyWeight<3>(*this, first, io, n), first += 6;
    else if (rest >= 4)
        runGroupAnyWeight<2>(*this, first, io, n), first += 4;
    else if (rest >= 2)
        runGroupAnyWeight<1>(*this, first, io, n), first += 2;
    if (first < count)
        runSingle(*this, first, io, n);
}

void Disperser::processBlock(float* l, float* r, int numSamples)
{
    alignas(16) float io[2 * kMaxBlock];
    float gains[kMaxBlock];

    for (int start = 0; start < numSamples; start += kMaxBlock)
    {
        float* bl = l + start;
        float* br = r + start;
        const int n = std::min(kMaxBlock, numSamples - start);

        // Runs the stages as they stand over [from, to), then the per-sample gain.
        auto flush = [&](int from, int to) {
            if (to <= from || activeStages == 0)
                return;
            const int m = to - from;
            for (int t = 0; t < m; ++t)
            {
                io[2 * t] = bl[from + t];
                io[2 * t + 1] = br[from + t];
            }
            runStages(io, m);
            for (int t = 0; t < m; ++t)
            {
                bl[from + t] = io[2 * t] * gains[from + t];
                br[from + t] = io[2 * t + 1] * gains[from + t];
            }
        };

        // The control path runs sample by sample; the audio between two coefficient
        // changes runs stage by stage.
        int segmentStart = 0;
        for (int t = 0; t < n; ++t)
        {
            control(bl[t], br[t], [&] {
                flush(segmentStart, t);
                segmentStart = t;
            });
            gains[t] = gain;
        }
        flush(segmentStart, n);
    }
}

} // namespace kv
