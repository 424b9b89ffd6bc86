#pragma once

// The allpass stages of kv::Disperser over a stretch of samples, written once against a lane
// type (Sse41Lanes, Avx2Lanes, Avx512Lanes) and compiled for each instruction set by the
// kernel files. The stages are in series, so they cannot simply run side by side: a vector
// holds W / 2 neighbouring stages (left and right channel of each), and stage q of a vector
// runs q samples behind stage 0, a software pipeline in which each step moves every stage's
// output one pair of lanes up, into the next stage. A group of P vectors so advances P x W / 2
// stages per step, and each lane still performs exactly the per-sample update of its stage.
//
// Included only by the kernel files: the unnamed namespace keeps each instruction set's copy
// apart.

#include "engine/KernelFileOnly.h"

#include "engine/Disperser.h"
#include "engine/LanesSse41.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kv
{
namespace
{

template <class V>
struct AllpassLanes
{
    typename V::F a1, a2, a3, k2, w;
    typename V::M wFull;
};

// Zero where |s| is below the state floor (NaN kept). Where the mask is a vector of whole-lane
// bits it clears them with one and-not: as a blend, GCC first spreads each lane's sign bit
// with an integer compare.
template <class V>
[[gnu::always_inline]] inline void floorState (typename V::F& s)
{
    const auto low = V::lt (V::abs (s), V::set (Disperser::kStateFloor));
    if constexpr (V::W == 4)
        s = _mm_andnot_ps (low, s);
    else if constexpr (V::W == 8)
        s = _mm256_andnot_ps (low, s);
    else
        s = V::select (low, V::zero(), s);
}

// The floor changes a state only when it is -0 or a nonzero value below the floor, which a
// sounding signal practically never gives. With AVX-512, a pipeline step therefore leaves its
// new states unfloored and keeps `watch`, the smallest magnitude among them that the floor
// could change; only when that is below the floor are all the group's states floored. The
// floor acts on each value alone and twice is once, so this is the per-update floor, bit for
// bit, in four instructions an update instead of six, and zeros (a silent disperser) never
// take the floor pass. The other paths floor every update: their watch would cost as much.
template <class V>
constexpr bool kFloorWatched = V::W == 16;

template <class V>
[[gnu::always_inline]] inline typename V::F watchStates (typename V::F watch, typename V::F a, typename V::F b)
{
    if constexpr (kFloorWatched<V>)
    {
        // Zeros (and infinities and NaN, which the floor keeps) count as 1. A new state is never
        // -0: with positive coefficients and the old states +0 or beyond the floor, the sums
        // that make it give +0 when they come out zero (their products are far from underflow),
        // so no zero needs the floor.
        const auto asOne = V::iset (0x11AA1AAA); // per input class: 1 or the value itself
        a = _mm512_fixupimm_ps (a, a, asOne, 0);
        b = _mm512_fixupimm_ps (b, b, asOne, 0);
        constexpr int kAbsMin = 0x0a; // the smaller magnitude, sign cleared
        return _mm512_range_ps (watch, _mm512_range_ps (a, b, kAbsMin), kAbsMin);
    }
    else
    {
        return watch;
    }
}

template <class V>
[[gnu::always_inline]] inline bool watchSawLow (typename V::F watch)
{
    return kFloorWatched<V> && V::bits (V::lt (watch, V::set (Disperser::kStateFloor))) != 0;
}

// One state-variable allpass update per lane: exactly the operations of the per-sample path
// in Disperser.cpp, in the same order; where the floor is watched (kFloorWatched), the caller
// floors.
template <class V, bool Weighted, bool Masked>
[[gnu::always_inline]] inline void allpassStep (const AllpassLanes<V>& c, typename V::F x, typename V::F& s1,
                                                typename V::F& s2, typename V::F& y, typename V::M valid,
                                                typename V::F& watch)
{
    using F = typename V::F;
    const F d = V::sub (x, s2);
    const F bp = V::add (V::mul (c.a1, s1), V::mul (c.a2, d));
    const F lp = V::add (V::add (s2, V::mul (c.a2, s1)), V::mul (c.a3, d));
    F n1 = V::sub (V::add (bp, bp), s1);
    F n2 = V::sub (V::add (lp, lp), s2);
    if constexpr (kFloorWatched<V>)
    {
        watch = watchStates<V> (watch, n1, n2);
    }
    else
    {
        floorState<V> (n1);
        floorState<V> (n2);
    }
    F out = V::sub (x, V::mul (c.k2, bp));
    if (Weighted)
        out = V::select (c.wFull, out, V::add (x, V::mul (V::sub (out, x), c.w)));
    if (Masked)
    {
        s1 = V::select (valid, n1, s1);
        s2 = V::select (valid, n2, s2);
    }
    else
    {
        s1 = n1;
        s2 = n2;
    }
    y = out;
}

// One pipeline step of a group: vector j takes the previous step's outputs of its own lower
// stages and of the last stage of vector j - 1 (or the input pair). While the pipeline fills
// and drains (Edges), a vector none of whose stages has a sample is skipped (its outputs only
// ever reach stages without a sample too), and one with some stages without a sample leaves
// their states untouched; at most one vector on each edge is partly filled, the rest run
// unmasked. The loop is unrolled so that the states stay in registers.
template <class V, int P, bool Weighted, bool Edges>
inline void allpassGroupStep (const AllpassLanes<V> (&c)[P], typename V::F (&s1)[P], typename V::F (&s2)[P],
                              typename V::F (&y)[P], typename V::F in, typename V::I laneStage, int t, int n)
{
    constexpr int S = V::W / 2;
    typename V::F watch = V::set (1.0f);
#pragma GCC unroll 16
    for (int j = P - 1; j >= 0; --j)
    {
        // Stage j x S + q runs sample t - (j x S + q): the vector's first stage runs `newest`,
        // its last `oldest`.
        const int newest = t - j * S;
        const int oldest = newest - (S - 1);
        if (Edges && (newest < 0 || oldest >= n))
            continue;
        const auto x = V::pairFromPrevious (y[j], j == 0 ? in : y[j - 1]);
        if (! Edges || (oldest >= 0 && newest < n))
        {
            allpassStep<V, Weighted, false> (c[j], x, s1[j], s2[j], y[j], typename V::M {}, watch);
            continue;
        }
        const auto sample = V::isub (V::iset (newest), laneStage);
        const auto valid = V::both (V::invert (V::ilt (sample, V::izero())), V::ilt (sample, V::iset (n)));
        allpassStep<V, Weighted, true> (c[j], x, s1[j], s2[j], y[j], valid, watch);
    }
    // All P vectors, skipped ones too: flooring a floored state changes nothing.
    if (watchSawLow<V> (watch))
        for (int j = 0; j < P; ++j)
        {
            floorState<V> (s1[j]);
            floorState<V> (s2[j]);
        }
}

// A stage's two states lie side by side in each channel's section, so the states of stages i
// and i + 1 move between the sections and four lanes each of s1 and s2 (left and right of stage
// i, then of stage i + 1) with four 8-byte loads or stores and two shuffles a way.
static_assert (offsetof (Disperser::Section, s2) == offsetof (Disperser::Section, s1) + sizeof (float));

inline __m128 statePair (const Disperser::Section& section)
{
    return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (&section.s1)));
}

inline void takeStatePairs (const Disperser& dsp, int i, float* st1, float* st2)
{
    const __m128 a = _mm_unpacklo_ps (statePair (dsp.left[i]), statePair (dsp.right[i])); // s1 l, r; s2 l, r
    const __m128 b = _mm_unpacklo_ps (statePair (dsp.left[i + 1]), statePair (dsp.right[i + 1]));
    _mm_store_ps (st1, _mm_movelh_ps (a, b));
    _mm_store_ps (st2, _mm_movehl_ps (b, a));
}

inline void putStatePairs (Disperser& dsp, int i, const float* st1, const float* st2)
{
    const __m128 a = _mm_load_ps (st1);
    const __m128 b = _mm_load_ps (st2);
    const __m128 first = _mm_unpacklo_ps (a, b); // s1, s2 of stage i: left, then right
    const __m128 second = _mm_unpackhi_ps (a, b);
    _mm_storel_pi (reinterpret_cast<__m64*> (&dsp.left[i].s1), first);
    _mm_storeh_pi (reinterpret_cast<__m64*> (&dsp.right[i].s1), first);
    _mm_storel_pi (reinterpret_cast<__m64*> (&dsp.left[i + 1].s1), second);
    _mm_storeh_pi (reinterpret_cast<__m64*> (&dsp.right[i + 1].s1), second);
}

// What the steps of a group read and write besides the states: the pairs (in place), their
// count, and the envelope that follows the input pairs (null: it does not).
struct GroupIo
{
    float* io;
    int n;
    float* envelope;
    float env;
    const float (&envCoef)[2];

    void follow (int t)
    {
        if (envelope != nullptr)
            env = Disperser::followEnvelope (env, io[2 * t], io[2 * t + 1], envCoef);
    }
};

// Steps [from, to) of a group in which vectors [Lo, Hi) have a sample at every step and the
// rest none (a skipped vector's outputs only ever reach stages without a sample too); every
// vector but `Edge` (-1: none) is full. Each run has code of its own, inlined into the group's
// function, so that no step branches on which vectors are live and the states stay in
// registers from one run to the next. `Input`: the steps take input pairs; `Output`: the last
// stage's output leaves at every step.
template <class V, int P, bool Weighted, int Lo, int Hi, int Edge, bool Input, bool Output>
[[gnu::always_inline]] inline void allpassRun (const AllpassLanes<V> (&c)[P], typename V::F (&s1)[P],
                                               typename V::F (&s2)[P], typename V::F (&y)[P], GroupIo& g,
                                               typename V::I laneStage, int from, int to)
{
    using F = typename V::F;
    constexpr int S = V::W / 2;
    constexpr int lag = P * S - 1;
    for (int t = from; t < to; ++t)
    {
        F in = V::zero();
        if constexpr (Input)
        {
            in = V::loadPairEverywhere (g.io + 2 * t);
            g.follow (t);
        }
        F watch = V::set (1.0f);
#pragma GCC unroll 16
        for (int j = Hi - 1; j >= Lo; --j)
        {
            const auto x = V::pairFromPrevious (y[j], j == 0 ? in : y[j - 1]);
            if (j == Edge)
            {
                // Stage j x S + q runs sample t - (j x S + q).
                const auto sample = V::isub (V::iset (t - j * S), laneStage);
                const auto valid = V::both (V::invert (V::ilt (sample, V::izero())), V::ilt (sample, V::iset (g.n)));
                allpassStep<V, Weighted, true> (c[j], x, s1[j], s2[j], y[j], valid, watch);
            }
            else
            {
                allpassStep<V, Weighted, false> (c[j], x, s1[j], s2[j], y[j], typename V::M {}, watch);
            }
        }
        if (watchSawLow<V> (watch))
            for (int j = 0; j < P; ++j)
            {
                floorState<V> (s1[j]);
                floorState<V> (s2[j]);
            }
        if constexpr (Output)
            V::storeLastPair (g.io + 2 * (t - lag), y[P - 1]);
    }
}

// The pipeline fills: in run K (steps K x S to the lag) vectors [0, K] have a sample, and
// vector K's last stages not yet.
template <class V, int P, bool Weighted, int K = 0>
[[gnu::always_inline]] inline void allpassFill (const AllpassLanes<V> (&c)[P], typename V::F (&s1)[P],
                                                typename V::F (&s2)[P], typename V::F (&y)[P], GroupIo& g,
                                                typename V::I laneStage)
{
    constexpr int S = V::W / 2;
    allpassRun<V, P, Weighted, 0, K + 1, K, true, false> (c, s1, s2, y, g, laneStage, K * S,
                                                          std::min ((K + 1) * S, P * S - 1));
    if constexpr (K + 1 < P)
        allpassFill<V, P, Weighted, K + 1> (c, s1, s2, y, g, laneStage);
}

// The pipeline drains: in run K (steps n + K x S on) vectors [K, P) have a sample, and vector
// K's first stages no longer.
template <class V, int P, bool Weighted, int K = 0>
[[gnu::always_inline]] inline void allpassDrain (const AllpassLanes<V> (&c)[P], typename V::F (&s1)[P],
                                                 typename V::F (&s2)[P], typename V::F (&y)[P], GroupIo& g,
                                                 typename V::I laneStage)
{
    constexpr int S = V::W / 2;
    allpassRun<V, P, Weighted, K, P, K, false, true> (c, s1, s2, y, g, laneStage, g.n + K * S,
                                                      g.n + std::min ((K + 1) * S, P * S - 1));
    if constexpr (K + 1 < P)
        allpassDrain<V, P, Weighted, K + 1> (c, s1, s2, y, g, laneStage);
}

// Stages [first, first + P x W / 2) over n pairs of io, in place. With `envelope`, the
// disperser's envelope follows the input pairs step by step on the way: its chain of latency
// then overlaps the steps' work.
template <class V, int P, bool Weighted>
void allpassGroup (Disperser& dsp, int first, float* io, int n, float* envelope)
{
    using F = typename V::F;
    constexpr int W = V::W;
    constexpr int S = W / 2;

    AllpassLanes<V> c[P];
    F s1[P], s2[P], y[P];
    for (int j = 0; j < P; ++j)
    {
        // `first` is a whole number of vectors, so each load is aligned.
        const int lane = 2 * (first + j * S);
        c[j].a1 = V::load (dsp.lanes.a1 + lane);
        c[j].a2 = V::load (dsp.lanes.a2 + lane);
        c[j].a3 = V::load (dsp.lanes.a3 + lane);
        c[j].k2 = V::load (dsp.lanes.k2 + lane);
        c[j].w = V::load (dsp.lanes.w + lane);
        c[j].wFull = V::ge (c[j].w, V::set (1.0f));
        alignas (64) float st1[W], st2[W];
        for (int q = 0; q < S; q += 2)
            takeStatePairs (dsp, first + j * S + q, st1 + 2 * q, st2 + 2 * q);
        s1[j] = V::load (st1);
        s2[j] = V::load (st2);
        y[j] = V::zero();
    }
    alignas (64) int32_t stageOfLane[W];
    for (int l = 0; l < W; ++l)
        stageOfLane[l] = l / 2;
    const auto laneStage = V::iload (stageOfLane);

    // The last stage's output for sample t - lag leaves at step t.
    constexpr int lag = P * S - 1;
    if (n >= lag)
    {
        // Long enough that every vector is full at some step: the fill, the full steps and the
        // drain each in runs of their own.
        GroupIo g { io, n, envelope, envelope != nullptr ? *envelope : 0.0f, dsp.envCoef };
        allpassFill<V, P, Weighted> (c, s1, s2, y, g, laneStage);
        allpassRun<V, P, Weighted, 0, P, -1, true, true> (c, s1, s2, y, g, laneStage, lag, n);
        if (envelope != nullptr)
            *envelope = g.env;
        allpassDrain<V, P, Weighted> (c, s1, s2, y, g, laneStage);
    }
    else
    {
        const int steps = n + lag;
        const int fillEnd = std::min (lag, steps);
        const int steadyEnd = std::max (n, lag);
        float env = envelope != nullptr ? *envelope : 0.0f;
        auto follow = [&] (int at)
        {
            if (envelope != nullptr)
                env = Disperser::followEnvelope (env, io[2 * at], io[2 * at + 1], dsp.envCoef);
        };
        int t = 0;
        for (; t < fillEnd; ++t)
        {
            F in = V::zero();
            if (t < n)
            {
                in = V::loadPairEverywhere (io + 2 * t);
                follow (t);
            }
            allpassGroupStep<V, P, Weighted, true> (c, s1, s2, y, in, laneStage, t, n);
        }
        for (; t < steadyEnd; ++t)
        {
            follow (t);
            allpassGroupStep<V, P, Weighted, false> (c, s1, s2, y, V::loadPairEverywhere (io + 2 * t), laneStage, t, n);
            V::storeLastPair (io + 2 * (t - lag), y[P - 1]);
        }
        if (envelope != nullptr)
            *envelope = env;
        for (; t < steps; ++t)
        {
            allpassGroupStep<V, P, Weighted, true> (c, s1, s2, y, V::zero(), laneStage, t, n);
            V::storeLastPair (io + 2 * (t - lag), y[P - 1]);
        }
    }

    for (int j = 0; j < P; ++j)
    {
        alignas (64) float st1[W], st2[W];
        V::store (st1, s1[j]);
        V::store (st2, s2[j]);
        for (int q = 0; q < S; q += 2)
            putStatePairs (dsp, first + j * S + q, st1 + 2 * q, st2 + 2 * q);
    }
}

template <class V, int P>
void allpassGroupAnyWeight (Disperser& dsp, int first, float* io, int n, float* envelope = nullptr)
{
    bool weighted = false;
    for (int i = first; i < first + P * V::W / 2; ++i)
        weighted = weighted || ! (dsp.weights[i] >= 1.0f);
    if (weighted)
        allpassGroup<V, P, true> (dsp, first, io, n, envelope);
    else
        allpassGroup<V, P, false> (dsp, first, io, n, envelope);
}

// A lone stage (an odd stage count): both channels side by side, no pipeline.
inline void allpassSingle (Disperser& dsp, int i, float* io, int n)
{
    using V = Sse41Lanes;
    const Disperser::Section& l = dsp.left[i];
    const Disperser::Section& r = dsp.right[i];
    AllpassLanes<V> c;
    c.a1 = _mm_setr_ps (l.a1, r.a1, l.a1, r.a1);
    c.a2 = _mm_setr_ps (l.a2, r.a2, l.a2, r.a2);
    c.a3 = _mm_setr_ps (l.a3, r.a3, l.a3, r.a3);
    c.k2 = _mm_setr_ps (2.0f * l.k, 2.0f * r.k, 2.0f * l.k, 2.0f * r.k);
    c.w = _mm_set1_ps (dsp.weights[i]);
    c.wFull = _mm_cmpge_ps (c.w, _mm_set1_ps (1.0f));
    __m128 s1 = _mm_setr_ps (l.s1, r.s1, 0.0f, 0.0f);
    __m128 s2 = _mm_setr_ps (l.s2, r.s2, 0.0f, 0.0f);
    __m128 y;
    __m128 watch = _mm_setzero_ps(); // unused: a lone stage floors every update
    const bool weighted = ! (dsp.weights[i] >= 1.0f);
    for (int t = 0; t < n; ++t)
    {
        const __m128 x = V::loadPairEverywhere (io + 2 * t);
        if (weighted)
            allpassStep<V, true, false> (c, x, s1, s2, y, x, watch);
        else
            allpassStep<V, false, false> (c, x, s1, s2, y, x, watch);
        _mm_storel_pi (reinterpret_cast<__m64*> (io + 2 * t), y);
    }
    alignas (16) float st1[4], st2[4];
    _mm_store_ps (st1, s1);
    _mm_store_ps (st2, s2);
    dsp.left[i].s1 = st1[0];
    dsp.right[i].s1 = st1[1];
    dsp.left[i].s2 = st2[0];
    dsp.right[i].s2 = st2[1];
}

// Vectors per group: more overlap more work per step, and since empty vectors are skipped
// while the pipeline fills and drains, a wider group costs no more steps in all; the
// registers set the limit (measured: 6 on AVX-512 and AVX2, twice the former widths).
template <class V>
constexpr int kAllpassGroupVectors = V::W >= 8 ? 6 : 4;

template <class V, int P = 1>
void allpassWholeVectors (int vectors, Disperser& dsp, int first, float* io, int n)
{
    if constexpr (P < kAllpassGroupVectors<V>)
    {
        if (vectors > P)
        {
            allpassWholeVectors<V, P + 1> (vectors, dsp, first, io, n);
            return;
        }
    }
    allpassGroupAnyWeight<V, P> (dsp, first, io, n);
}

// Stages [first, activeStages): whole groups, then whole vectors, then the rest on narrower
// lanes.
template <class V>
void allpassStagesFrom (Disperser& dsp, int first, float* io, int n)
{
    constexpr int S = V::W / 2;
    constexpr int groupStages = kAllpassGroupVectors<V> * S;
    const int count = dsp.activeStages;
    while (count - first >= groupStages)
    {
        allpassGroupAnyWeight<V, kAllpassGroupVectors<V>> (dsp, first, io, n);
        first += groupStages;
    }
    const int vectors = (count - first) / S;
    if (vectors > 0)
    {
        allpassWholeVectors<V> (vectors, dsp, first, io, n);
        first += vectors * S;
    }
    if (first < count)
    {
        if constexpr (V::W > 4)
            allpassStagesFrom<typename V::Narrower> (dsp, first, io, n);
        else
            allpassSingle (dsp, first, io, n);
    }
}

// The envelope follows inside the first group where there is a whole one, before the stages
// otherwise.
template <class V>
void allpassStages (Disperser& dsp, float* io, int n, bool followInput)
{
    constexpr int groupStages = kAllpassGroupVectors<V> * V::W / 2;
    if (followInput && dsp.activeStages >= groupStages)
    {
        allpassGroupAnyWeight<V, kAllpassGroupVectors<V>> (dsp, 0, io, n, &dsp.envelope);
        allpassStagesFrom<V> (dsp, groupStages, io, n);
        return;
    }
    if (followInput)
        for (int t = 0; t < n; ++t)
            dsp.envelope = Disperser::followEnvelope (dsp.envelope, io[2 * t], io[2 * t + 1], dsp.envCoef);
    allpassStagesFrom<V> (dsp, 0, io, n);
}

} // namespace
} // namespace kv
