#pragma once

// The voice loop of kv::CombStage for one sub-block, written once against a lane type
// (Sse41Lanes, Avx2Lanes, Avx512Lanes) and compiled for each instruction set by the kernel
// files. W voices sit side by side in the lanes of one vector, a "group"; each lane computes
// exactly what its voice computes alone, operation for operation, so neither the width nor the
// grouping changes a single bit. In particular a silent lane reads zeros and its cleared
// filters stay exactly +0, so silent voices may share a vector with sounding ones.
//
// Included only by the kernel files: the unnamed namespace keeps each instruction set's copy
// apart.

#include "engine/KernelFileOnly.h"

#include "engine/CombStage.h"
#include "engine/Dsp.h"
#include "engine/VectorKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <smmintrin.h>
#include <type_traits>

namespace kv
{
namespace
{

#if defined(__GNUC__) || defined(__clang__)
#define KV_LANES_INLINE inline __attribute__ ((always_inline))
#else
#define KV_LANES_INLINE inline
#endif

// Samples run one step at a time (see runSamples): at most this many.
constexpr int kRun = 16;

// What a lane that cannot sound reads: zeros, as far as a run reads ahead.
alignas (16) constexpr float kZeroRow[kRun + 8] = {};

// The state of W voices for one sub-block: loaded from the voices' states (CombStage::VoiceStates),
// stored back after.
template <class V>
struct VoiceLanes
{
    using F = typename V::F;
    using I = typename V::I;
    using M = typename V::M;

    F gain, gainTarget, delay, delayTarget, driftMul;
    F apIn, apOut, lp, hp, crushHeld;
    I crushCount, writePos, filled;
    M active;
    F tiltRatio, tailFactor, tailFactorTarget, panL, panR, stepL, stepR;
    // The shifter. Both chains take the same input, and each section's input is the output of
    // the section before it, so the input history (hx1, hx2) and the output histories of the
    // eight sections are all of its state.
    F hx1, hx2, hy1[8], hy2[8];
    F hilbertDelay;

    unsigned clearedBits; // lanes cleared during the sub-block
};

// How much of a group's state moves during a sub-block. A smoothed value whose next step would
// leave its bits unchanged stays put for the whole sub-block (its target is fixed), so the
// step can be left out without changing a bit:
//  - moving: some gain, delay, tail factor or pan still glides;
//  - steady: none does, so which lanes sound is fixed too;
//  - fixedRead: steady, and the bend is the same for every sample, so each lane reads at a
//    fixed distance behind its write position.
enum class VoiceMotion
{
    moving,
    steady,
    fixedRead,
};

// What stays fixed through the sub-block for W voices: their delay lines and, for a group at
// rest, its resting values. Kept apart from the state above, which then never has its address
// taken and can stay in registers.
template <class V>
struct VoiceLines
{
    unsigned startBits; // lanes sounding before the first sample (no other lane can sound)
    typename V::I startLanes; // -1 in those lanes, 0 elsewhere
    float* line[V::W];
    // For lanes silent from the start: a row of zeros to read and a sink to write, so that
    // every lane can take the same path while all sounding lanes read and write.
    const float* readLine[V::W];
    float* writeLine[V::W];

    // For a group at rest (see VoiceMotion): what stays the same through the sub-block.
    typename V::M liveM;
    unsigned liveBits;
    typename V::F centre; // each lane's (panL - panR) x gain, where sounding
    // With the read delay fixed as well:
    typename V::I readBack; // writePos - readBack is the read tap ip
    typename V::F readFrac; // the interpolation fraction x
    typename V::F readNeed; // d + 2: the lane reads once `filled` exceeds it
    VoiceMotion motion;
};

// Per sub-block constants, as vectors.
template <class V>
struct VoiceConstants
{
    typename V::F coefGain, delayCoef, maxDelay, lpCoef, hpCoef, crushLevels, tailFall, tailRise;
    typename V::I mask, crushHold;
    float bendLo, bendHi; // the bend's bounds over the sub-block (NaN when it is not finite)
    bool bendFixed; // the same bend for every sample
    int32_t maskI;
    bool useShift, useThin, useCrush;
    bool crushEverySample; // the crusher's hold is one sample
    bool dampingOnly; // of the loop filters only the damping runs, in every sample
};

template <class V>
KV_LANES_INLINE typename V::F clampLanes (typename V::F x, float lo, float hi)
{
    // max first: a NaN lane becomes lo.
    return V::min (V::max (x, V::set (lo)), V::set (hi));
}

template <class V>
KV_LANES_INLINE typename V::F satLanes (typename V::F u)
{
    const auto u2 = V::mul (u, u);
    const auto num = V::mul (u, V::add (u2, V::set (27.0f)));
    const auto den = V::add (V::mul (V::set (9.0f), u2), V::set (27.0f));
    return V::div (num, den);
}

// Round half away from zero (std::round for every finite value).
template <class V>
KV_LANES_INLINE typename V::F roundHalfAwayLanes (typename V::F a)
{
    const auto t = V::truncate (a);
    const auto absDiff = V::abs (V::sub (a, t));
    return V::add (t, V::keep (V::ge (absDiff, V::set (0.5f)), V::unitWithSign (a)));
}

// Clears the lanes in m as a voice is cleared when it falls silent.
template <class V>
KV_LANES_INLINE void clearLanes (VoiceLanes<V>& s, typename V::M m)
{
    const auto zero = V::zero();
    const auto one = V::set (1.0f);
    s.clearedBits |= V::bits (m);
    s.filled = V::iselect (m, V::izero(), s.filled);
    s.crushCount = V::iselect (m, V::izero(), s.crushCount);
    s.crushHeld = V::select (m, zero, s.crushHeld);
    s.apIn = V::select (m, zero, s.apIn);
    s.apOut = V::select (m, zero, s.apOut);
    s.lp = V::select (m, zero, s.lp);
    s.hp = V::select (m, zero, s.hp);
    s.tailFactor = V::select (m, one, s.tailFactor);
    s.tailFactorTarget = V::select (m, one, s.tailFactorTarget);
    s.active = V::both (s.active, V::invert (m));
    s.hx1 = V::select (m, zero, s.hx1);
    s.hx2 = V::select (m, zero, s.hx2);
    for (int q = 0; q < 8; ++q)
    {
        s.hy1[q] = V::select (m, zero, s.hy1[q]);
        s.hy2[q] = V::select (m, zero, s.hy2[q]);
    }
    s.hilbertDelay = V::select (m, zero, s.hilbertDelay);
    s.delay = V::select (m, s.delayTarget, s.delay);
}

// Gain glide, silence and clearing, and the delay glide of one sample of a moving group.
// Sets the sounding lanes; false when none sounds.
template <class V>
KV_LANES_INLINE bool glideLanes (VoiceLanes<V>& s, const VoiceConstants<V>& k, typename V::M& liveM, unsigned& liveBits)
{
    const auto zero = V::zero();
    s.gain = V::add (s.gain, V::mul (V::sub (s.gainTarget, s.gain), k.coefGain));
    const auto silent = V::both (V::eq (s.gainTarget, zero), V::lt (s.gain, V::set (0.0001f)));
    const auto clear = V::both (silent, s.active);
    if (V::bits (clear) != 0)
        clearLanes<V> (s, clear);
    liveM = V::invert (silent);
    liveBits = V::bits (liveM);
    if (liveBits == 0)
        return false;
    s.active = liveM;
    s.delay = V::select (liveM, V::add (s.delay, V::mul (V::sub (s.delayTarget, s.delay), k.delayCoef)), s.delay);
    return true;
}

// Cubic interpolation between y1 and y2 at fraction x.
template <class V>
KV_LANES_INLINE typename V::F cubicLanes (typename V::F y0, typename V::F y1, typename V::F y2, typename V::F y3,
                                          typename V::F x)
{
    using F = typename V::F;
    const F half = V::set (0.5f);
    const F c1 = V::mul (half, V::sub (y2, y0));
    const F c2 =
        V::sub (V::add (V::sub (y0, V::mul (V::set (2.5f), y1)), V::mul (V::set (2.0f), y2)), V::mul (half, y3));
    const F c3 = V::add (V::mul (half, V::sub (y3, y0)), V::mul (V::set (1.5f), V::sub (y1, y2)));
    return V::add (V::mul (V::add (V::mul (V::add (V::mul (c3, x), c2), x), c1), x), y1);
}

// Where the lanes read at a bend: the delay d (held in 3 .. maxDelay), the whole samples back
// from the write position (the read tap is writePos - back) and the interpolation fraction x.
template <class V>
struct ReadAt
{
    typename V::F d;
    typename V::I back;
    typename V::F x;
};

template <class V>
KV_LANES_INLINE ReadAt<V> readAt (typename V::F delay, float bend, typename V::F driftMul, const VoiceConstants<V>& k)
{
    using F = typename V::F;
    ReadAt<V> r;
    F d = V::mul (V::mul (delay, V::set (bend)), driftMul);
    r.d = V::min (V::max (d, V::set (3.0f)), k.maxDelay); // max first: NaN becomes 3
    // Split exactly into whole samples and a fraction: back = d rounded up, x = back - d. With
    // d >= 3 both are exact, and x is what 1 - (d - trunc d) gives where d has a fraction,
    // and +0 where it has none.
    const F up = V::ceil (r.d);
    r.back = V::toIntTruncated (up);
    r.x = V::sub (up, r.d);
    return r;
}

// The cubic read of one sample, at the lanes' write position and fill count of that sample.
template <class V, VoiceMotion Motion>
KV_LANES_INLINE typename V::F tapLanes (const VoiceLanes<V>& s, typename V::I writePos, typename V::I filled,
                                        const VoiceLines<V>& ln, const VoiceConstants<V>& k, const VoiceSample& c,
                                        unsigned liveBits)
{
    using F = typename V::F;
    using I = typename V::I;

    typename V::M readOk;
    I ip;
    F x;
    if constexpr (Motion == VoiceMotion::fixedRead)
    {
        readOk = V::lt (ln.readNeed, V::toFloat (filled));
        ip = V::isub (writePos, ln.readBack);
        x = ln.readFrac;
    }
    else
    {
        const ReadAt<V> at = readAt<V> (s.delay, c.bendMul, s.driftMul, k);
        readOk = V::lt (V::add (at.d, V::set (2.0f)), V::toFloat (filled));
        ip = V::isub (writePos, at.back);
        x = at.x;
    }

    const I tapV = V::iand (V::iand (V::isub (ip, V::iset (1)), k.mask), ln.startLanes);
    alignas (64) int32_t tap[V::W];
    V::istore (tap, tapV);
    const unsigned readBits = V::bits (readOk) & liveBits;
    const unsigned wrapBits = V::bits (V::igt (tapV, V::iset (k.maskI - 3)));

    F y0, y1, y2, y3;
    if (readBits == ln.startBits && wrapBits == 0)
    {
        // Every lane that can sound reads, none at the end of its line.
        V::loadRows ([&] (int l) { return ln.readLine[l] + tap[l]; }, y0, y1, y2, y3);
    }
    else
    {
        alignas (16) float wrapped[V::W][4];
        V::loadRows (
            [&] (int l) -> const float*
            {
                if (((readBits >> l) & 1u) == 0)
                    return kZeroRow; // not enough written since the last clear: reads 0
                const int32_t t = tap[l];
                if (t <= k.maskI - 3)
                    return ln.line[l] + t;
                for (int j = 0; j < 4; ++j)
                    wrapped[l][j] = ln.line[l][(t + j) & k.maskI];
                return wrapped[l];
            },
            y0, y1, y2, y3);
    }
    return cubicLanes<V> (y0, y1, y2, y3, x);
}

// The damping low-pass of one sample.
template <class V>
KV_LANES_INLINE typename V::F lowPassLanes (VoiceLanes<V>& s, const VoiceConstants<V>& k, typename V::F v)
{
    s.lp = V::add (s.lp, V::mul (V::sub (v, s.lp), k.lpCoef));
    return s.lp;
}

// The loop filters, one sample of one filter at a time: Disperse, damping and Thin (recurrences
// of a few operations), the shifter, the crusher. Silent lanes read 0 with cleared memories,
// so their filters stay at exactly +0 and need no masking; only the crusher's counter and held
// value are masked.
template <class V>
KV_LANES_INLINE typename V::F dampLanes (VoiceLanes<V>& s, const VoiceConstants<V>& k, const VoiceSample& c,
                                         typename V::F v)
{
    if (c.useDisperse)
    {
        const auto y = V::add (V::mul (V::set (c.smoothed[VoiceSample::disperse]), V::sub (v, s.apOut)), s.apIn);
        s.apIn = v;
        s.apOut = y;
        v = y;
    }

    v = lowPassLanes<V> (s, k, v);

    if (k.useThin)
    {
        s.hp = V::add (s.hp, V::mul (V::sub (v, s.hp), k.hpCoef));
        v = V::sub (v, s.hp);
    }
    return v;
}

template <class V>
KV_LANES_INLINE typename V::F shiftLanes (VoiceLanes<V>& s, const VoiceSample& c, typename V::F v)
{
    using F = typename V::F;
    // Section q: out = coef x (in + y2[q]) - x2[q], where x2[q] is the previous section's y2.
    F out[8];
    for (int chain = 0; chain < 8; chain += 4)
    {
        F in = v;
        F x2 = s.hx2;
        for (int q = chain; q < chain + 4; ++q)
        {
            const float coef = q < 4 ? CombStage::kHilbertA[q] : CombStage::kHilbertB[q - 4];
            out[q] = V::sub (V::mul (V::set (coef), V::add (in, s.hy2[q])), x2);
            x2 = s.hy2[q];
            in = out[q];
        }
    }
    s.hx2 = s.hx1;
    s.hx1 = v;
    for (int q = 0; q < 8; ++q)
    {
        s.hy2[q] = s.hy1[q];
        s.hy1[q] = out[q];
    }
    v = V::sub (V::mul (V::set (c.phC), s.hilbertDelay), V::mul (V::set (c.phS), out[7]));
    s.hilbertDelay = out[3];
    return v;
}

// x as computed, in a register of its own: keeps the compiler from merging a blend into the
// instruction that computes x (AVX-512's merge masking), which would make that instruction
// wait for the value the blend keeps, and a pointer from being split back into its base and
// index (two registers where one does).
template <class F>
KV_LANES_INLINE F computedApart (F x)
{
#if defined(__GNUC__) || defined(__clang__)
    if constexpr (std::is_pointer_v<F>)
        asm("" : "+r"(x));
    else
        asm("" : "+v"(x));
#endif
    return x;
}

// The crusher's fresh value of v.
template <class V>
KV_LANES_INLINE typename V::F crushFresh (const VoiceConstants<V>& k, typename V::F v)
{
    return V::div (roundHalfAwayLanes<V> (V::mul (v, k.crushLevels)), k.crushLevels);
}

// The crusher (when on), then the lanes' loop outputs (+0 where silent).
template <class V>
KV_LANES_INLINE typename V::F crushLanes (VoiceLanes<V>& s, const VoiceConstants<V>& k, typename V::F v,
                                          typename V::M liveM)
{
    using I = typename V::I;
    if (k.useCrush)
    {
        const auto take = V::ilt (s.crushCount, V::iset (2)); // the count was 1 or less
        const I next = V::iselect (take, k.crushHold, V::isub (s.crushCount, V::iset (1)));
        s.crushCount = V::iselect (liveM, next, s.crushCount);
        // Apart: the divide of one sample then need not wait for the last sample's.
        const auto fresh = computedApart (crushFresh<V> (k, v));
        s.crushHeld = V::select (V::both (take, liveM), fresh, s.crushHeld);
        v = s.crushHeld;
    }
    return V::keep (liveM, v);
}

// The crusher of a run, as crushLanes for each sample. With a hold of one sample and no
// sounding lane's count above one, every sounding lane takes a fresh value at every sample,
// so nothing passes from one sample to the next but the last sample's value and count.
template <class V>
KV_LANES_INLINE void crushRun (VoiceLanes<V>& s, const VoiceConstants<V>& k, typename V::F* v, int len,
                               typename V::M liveM)
{
    const auto one = V::iset (1);
    if (k.useCrush && k.crushEverySample && (V::bits (V::igt (s.crushCount, one)) & V::bits (liveM)) == 0)
    {
        for (int j = 0; j < len; ++j)
            v[j] = V::keep (liveM, crushFresh<V> (k, v[j]));
        s.crushCount = V::iselect (liveM, one, s.crushCount);
        s.crushHeld = V::select (liveM, v[len - 1], s.crushHeld);
        return;
    }
    for (int j = 0; j < len; ++j)
        v[j] = crushLanes<V> (s, k, v[j], liveM);
}

// The loop filters of one sample, from the read value v. Returns the lanes' loop outputs (+0
// where silent).
template <class V>
KV_LANES_INLINE typename V::F filterLanes (VoiceLanes<V>& s, const VoiceConstants<V>& k, const VoiceSample& c,
                                           typename V::F v, typename V::M liveM)
{
    v = dampLanes<V> (s, k, c, v);
    if (k.useShift)
        v = shiftLanes<V> (s, c, v);
    return crushLanes<V> (s, k, v, liveM);
}

// The loop filters of a run of len samples, from the read values v[0..len) in place: one
// filter for every sample before the next filter, so that each sample's long chain through
// all of them does not hold the processor's window while the filters' own short recurrences
// could run ahead. Each filter sees its samples in order, so every lane computes what
// filterLanes computes.
template <class V>
KV_LANES_INLINE void filterRun (VoiceLanes<V>& s, const VoiceConstants<V>& k, const VoiceSample* c, typename V::F* v,
                                int len, typename V::M liveM)
{
    for (int j = 0; j < len; ++j)
        v[j] = dampLanes<V> (s, k, c[j], v[j]);
    if (k.useShift)
        for (int j = 0; j < len; ++j)
            v[j] = shiftLanes<V> (s, c[j], v[j]);
    crushRun<V> (s, k, v, len, liveM);
}

// Read pass of one sample: for a moving group the glides first, then the read and the loop
// filters. Returns the lanes' loop outputs (+0 where silent) and the sounding lanes.
template <class V, VoiceMotion Motion>
KV_LANES_INLINE typename V::F readLanes (VoiceLanes<V>& s, const VoiceLines<V>& ln, const VoiceConstants<V>& k,
                                         const VoiceSample& c, typename V::M& liveM, unsigned& liveBits)
{
    if constexpr (Motion == VoiceMotion::moving)
    {
        if (! glideLanes<V> (s, k, liveM, liveBits))
            return V::zero();
    }
    else
    {
        liveM = ln.liveM;
        liveBits = ln.liveBits;
    }
    const auto v = tapLanes<V, Motion> (s, s.writePos, s.filled, ln, k, c, liveBits);
    return filterLanes<V> (s, k, c, v, liveM);
}

// The tail factor's next value: it follows its target, falling and rising at their own rates,
// and snaps to it once within 0.000001.
template <class V>
KV_LANES_INLINE typename V::F tailStep (const VoiceLanes<V>& s, const VoiceConstants<V>& k)
{
    const auto tt = s.tailFactorTarget;
    const auto tailCoef = V::select (V::gt (s.tailFactor, tt), k.tailFall, k.tailRise);
    const auto tf = V::add (s.tailFactor, V::mul (V::sub (tt, s.tailFactor), tailCoef));
    return V::select (V::lt (V::abs (V::sub (tf, tt)), V::set (0.000001f)), tt, tf);
}

// The write position and fill count after a sample's write.
template <class V>
KV_LANES_INLINE void advanceLanes (typename V::I& writePos, typename V::I& filled, const VoiceConstants<V>& k,
                                   typename V::M liveM)
{
    writePos = V::iselect (liveM, V::iand (V::iadd (writePos, V::iset (1)), k.mask), writePos);
    filled = V::iselect (V::both (V::ilt (filled, k.mask), liveM), V::iadd (filled, V::iset (1)), filled);
}

// The write position and fill count after `len` writes at once: the position wraps with the
// mask, and the count, never above the mask, stops there.
template <class V>
KV_LANES_INLINE void advanceLanesBy (typename V::I& writePos, typename V::I& filled, const VoiceConstants<V>& k,
                                     typename V::M liveM, int len)
{
    const auto step = V::iset (len);
    writePos = V::iselect (liveM, V::iand (V::iadd (writePos, step), k.mask), writePos);
    const auto more = V::iadd (filled, step);
    filled = V::iselect (liveM, V::iselect (V::ilt (more, k.mask), more, k.mask), filled);
}

// Grit of one sample's loop outputs, when on.
template <class V>
KV_LANES_INLINE typename V::F gritLanes (const VoiceSample& c, typename V::F v)
{
    if (! c.useGrit)
        return v;
    const auto g = V::set (c.gritGain);
    const auto u = clampLanes<V> (V::mul (v, g), -3.0f, 3.0f);
    return V::mul (V::div (satLanes<V> (u), g), V::set (c.gritBoost));
}

// Write pass of one sample after Grit: the tail factor, the loop write and the voices'
// contributions, as rows (left, right, centre, 0) stored to `rows` (see storeRows).
// With `deferred`, the loop write is left there for the caller (see writeRun), who also
// advances the write position and fill count (advanceLanesBy).
template <class V, VoiceMotion Motion>
KV_LANES_INLINE void writeLanes (VoiceLanes<V>& s, const VoiceLines<V>& ln, const VoiceConstants<V>& k,
                                 const VoiceSample& c, typename V::F v, typename V::M liveM, unsigned liveBits,
                                 float* rows, typename V::F* deferred = nullptr)
{
    using F = typename V::F;

    if constexpr (Motion == VoiceMotion::moving)
        s.tailFactor = V::select (liveM, tailStep<V> (s, k), s.tailFactor);

    const F clamped = clampLanes<V> (v, -4.0f, 4.0f);
    const F w =
        V::add (V::mul (V::mul (V::mul (clamped, V::set (c.smoothed[VoiceSample::fb])), s.tiltRatio), s.tailFactor),
                V::set (c.mono));

    if (deferred != nullptr)
    {
        *deferred = w;
    }
    else if (liveBits == ln.startBits)
    {
        V::storeLanes ([&] (int l) { return ln.writeLine[l]; }, V::iand (s.writePos, ln.startLanes), w);
    }
    else
    {
        alignas (64) float wl[V::W];
        alignas (64) int32_t pos[V::W];
        V::store (wl, w);
        V::istore (pos, s.writePos);
        for (int l = 0; l < V::W; ++l)
            if ((liveBits >> l) & 1u)
                ln.line[l][pos[l]] = wl[l];
    }

    if (deferred == nullptr)
        advanceLanes<V> (s.writePos, s.filled, k, liveM);

    F cc;
    if constexpr (Motion == VoiceMotion::moving)
    {
        s.panL = V::select (liveM, V::add (s.panL, s.stepL), s.panL);
        s.panR = V::select (liveM, V::add (s.panR, s.stepR), s.panR);
        cc = V::keep (liveM, V::mul (V::sub (s.panL, s.panR), s.gain));
    }
    else
    {
        cc = ln.centre;
    }

    const F wg = V::mul (w, s.gain);
    const F cl = V::keep (liveM, V::mul (wg, s.panL));
    const F cr = V::keep (liveM, V::mul (wg, s.panR));
    V::storeRows (rows, cl, cr, cc);
}

// Diffuse: each sounding group's loop outputs mix with their neighbours' (the voices wrap
// around the sixteen; silent ones count as 0).
template <class V, int B>
KV_LANES_INLINE void coupleLanes (typename V::F* out, const unsigned* liveBits, const int* groupOf,
                                  const VoiceSample& c)
{
    using F = typename V::F;
    constexpr int G = CombStage::kNumVoices / V::W;
    int activeNow = 0;
    for (int i = 0; i < B; ++i)
        activeNow += __builtin_popcount (liveBits[i]);
    if (! (c.smoothed[VoiceSample::coupling] > kOffBelow && activeNow >= 2))
        return;
    F all[G];
    for (int g = 0; g < G; ++g)
        all[g] = V::zero();
    for (int i = 0; i < B; ++i)
        all[B == G ? i : groupOf[i]] = out[i];
    const F keep = V::set (1.0f - c.smoothed[VoiceSample::coupling]);
    const F share = V::set (c.smoothed[VoiceSample::coupling] * 0.5f);
    for (int i = 0; i < B; ++i)
    {
        if (liveBits[i] == 0)
            continue;
        const int g = B == G ? i : groupOf[i];
        const F nb = V::add (V::fromPrevious (all[g], all[(g + G - 1) % G]), V::fromNext (all[g], all[(g + 1) % G]));
        out[i] = V::add (V::mul (keep, out[i]), V::mul (share, nb));
    }
}

// Each group's write pass of one sample, from its loop outputs after Grit.
template <class V, int B, VoiceMotion Motion>
KV_LANES_INLINE void writeGroups (VoiceLanes<V>* s, const VoiceLines<V>* const* lines, const VoiceConstants<V>& k,
                                  const VoiceSample& c, const typename V::F* out, const typename V::M* live,
                                  const unsigned* liveBits, float (*rows)[4 * V::W])
{
    for (int i = 0; i < B; ++i)
    {
        if (liveBits[i] != 0)
            writeLanes<V, Motion> (s[i], *lines[i], k, c, out[i], live[i], liveBits[i], rows[i]);
        else
            V::storeRows (rows[i], V::zero(), V::zero(), V::zero()); // adds +0: nothing
    }
}

// The rest of a sample from the groups' loop outputs: coupling, Grit, then each group's write.
template <class V, int B, bool Diffuse, VoiceMotion Motion>
KV_LANES_INLINE void finishSample (VoiceLanes<V>* s, const VoiceLines<V>* const* lines, const int* groupOf,
                                   const VoiceConstants<V>& k, const VoiceSample& c, typename V::F* out,
                                   const typename V::M* live, const unsigned* liveBits, float (*rows)[4 * V::W])
{
    if (Diffuse)
        coupleLanes<V, B> (out, liveBits, groupOf, c);
    for (int i = 0; i < B; ++i)
        if (liveBits[i] != 0)
            out[i] = gritLanes<V> (c, out[i]);
    writeGroups<V, B, Motion> (s, lines, k, c, out, live, liveBits, rows);
}

// How many samples in a row a batch at rest can read before writing any of them. A read at
// whole delay D reaches forward to the sample written D - 2 samples before it, so a run of
// D - 2 samples reads only what was written before the run, whatever order its reads and
// writes take. 1 when a run cannot be longer than a sample.
template <class V, int B, VoiceMotion Motion>
int runLimit (const VoiceLanes<V>* s, const VoiceLines<V>* const* lines, const VoiceConstants<V>& k)
{
    using I = typename V::I;
    if constexpr (Motion == VoiceMotion::moving)
    {
        return 1;
    }
    else
    {
        int shortest = kRun + 2;
        for (int i = 0; i < B; ++i)
        {
            const VoiceLines<V>& ln = *lines[i];
            I whole;
            if constexpr (Motion == VoiceMotion::fixedRead)
            {
                whole = ln.readBack;
            }
            else
            {
                // The delay is monotonic in the bend, so its least value lies at a bound.
                auto delayAt = [&] (float bend)
                {
                    const typename V::F d = V::mul (V::mul (s[i].delay, V::set (bend)), s[i].driftMul);
                    return V::min (V::max (d, V::set (3.0f)), k.maxDelay);
                };
                whole = V::toIntTruncated (V::min (delayAt (k.bendLo), delayAt (k.bendHi)));
            }
            alignas (64) int32_t lane[V::W];
            V::istore (lane, whole);
            for (int l = 0; l < V::W; ++l)
                if ((ln.liveBits >> l) & 1u)
                    shortest = std::min (shortest, lane[l]);
        }
        return std::max (1, shortest - 2);
    }
}

// Each lane's stretch of `count` points from tap `first` (masked), four samples to a load of
// rows, into y. False (nothing read) when a lane's stretch would reach the end of its line.
template <class V>
KV_LANES_INLINE bool loadStretch (const VoiceLines<V>& ln, const VoiceConstants<V>& k, typename V::I first, int count,
                                  typename V::F* y)
{
    if (V::bits (V::igt (first, V::iset (k.maskI - (kRun + 8)))) != 0)
        return false;
    alignas (64) int32_t tap[V::W];
    V::istore (tap, first);
    // Each lane's start found once, not once a load.
    const float* from[V::W];
    for (int l = 0; l < V::W; ++l)
        from[l] = computedApart (ln.readLine[l] + tap[l]);
    int m = 0;
    if constexpr (V::W == 16)
        for (; m + 8 <= count; m += 8)
            V::loadRowsOfEight ([&] (int l) { return from[l] + m; }, y + m);
    for (; m < count; m += 4)
        V::loadRows ([&] (int l) { return from[l] + m; }, y[m], y[m + 1], y[m + 2], y[m + 3]);
    return true;
}

// The reads of a run for a group at a fixed read position, when every lane that can sound
// reads throughout and no lane's reads reach the end of its line: each lane reads one stretch
// of its line, four samples to a load of rows, and each sample's four points are neighbouring
// values of that stretch. False (nothing read) otherwise.
template <class V>
KV_LANES_INLINE bool readRun (const VoiceLanes<V>& s, const VoiceLines<V>& ln, const VoiceConstants<V>& k, int len,
                              typename V::F* v)
{
    using F = typename V::F;
    using I = typename V::I;
    if (ln.liveBits != ln.startBits
        || (V::bits (V::lt (ln.readNeed, V::toFloat (s.filled))) & ln.liveBits) != ln.startBits)
        return false;
    const I tapV = V::iand (V::iand (V::isub (V::isub (s.writePos, ln.readBack), V::iset (1)), k.mask), ln.startLanes);
    F y[kRun + 8];
    if (! loadStretch<V> (ln, k, tapV, len + 3, y))
        return false;
    for (int j = 0; j < len; ++j)
        v[j] = cubicLanes<V> (y[j], y[j + 1], y[j + 2], y[j + 3], ln.readFrac);
    return true;
}

// The reads of a run for a group whose bend glides (steady motion): each sample's read is
// placed exactly as tapLanes places it, and where every lane that can sound reads throughout,
// no lane's reads reach the end of its line and each lane's whole read-back stays within a
// sample of the run's first, each lane reads one stretch of its line, four samples to a load of
// rows, and each sample takes its four points from that stretch, a sample on where the read-back
// moved. False (nothing read) otherwise.
template <class V>
KV_LANES_INLINE bool readRunGliding (const VoiceLanes<V>& s, const VoiceLines<V>& ln, const VoiceConstants<V>& k,
                                     const VoiceSample* c, int len, typename V::F* v)
{
    using F = typename V::F;
    using I = typename V::I;
    using M = typename V::M;
    if (ln.liveBits != ln.startBits)
        return false;
    F x[kRun];
    I back[kRun];
    const I back0 = readAt<V> (s.delay, c[0].bendMul, s.driftMul, k).back;
    F longest = V::zero();
    I fewest = back0, most = back0;
    for (int j = 0; j < len; ++j)
    {
        const ReadAt<V> at = readAt<V> (s.delay, c[j].bendMul, s.driftMul, k);
        longest = V::max (longest, at.d);
        fewest = V::imin (fewest, at.back);
        most = V::imax (most, at.back);
        back[j] = at.back;
        x[j] = at.x;
    }
    // How far the read-back of the lanes that can sound moved from the first sample's, each way.
    const I further = V::iand (V::isub (most, back0), ln.startLanes);
    const I nearer = V::iand (V::isub (back0, fewest), ln.startLanes);
    const auto one = V::iset (1);
    const unsigned far = V::bits (V::igt (further, one)) | V::bits (V::igt (nearer, one));
    const unsigned moved = V::bits (V::igt (further, V::izero())) | V::bits (V::igt (nearer, V::izero()));
    // Every lane reads at every sample of the run: the fill count only grows.
    if (far != 0
        || (V::bits (V::lt (V::add (longest, V::set (2.0f)), V::toFloat (s.filled))) & ln.liveBits) != ln.startBits)
        return false;
    // One point before the first sample's, in case the read-back grows by one.
    const I baseV = V::iand (V::iand (V::isub (V::isub (s.writePos, back0), V::iset (2)), k.mask), ln.startLanes);
    F y[kRun + 8];
    if (! loadStretch<V> (ln, k, baseV, len + 5, y))
        return false;
    if (moved == 0)
    {
        for (int j = 0; j < len; ++j)
            v[j] = cubicLanes<V> (y[j + 1], y[j + 2], y[j + 3], y[j + 4], x[j]);
        return true;
    }
    for (int j = 0; j < len; ++j)
    {
        // Lanes reading a sample further back / nearer than the first sample.
        const I shift = V::iand (V::isub (back[j], back0), ln.startLanes);
        const M later = V::igt (shift, V::izero());
        const M sooner = V::ilt (shift, V::izero());
        auto point = [&] (int q)
        { return V::select (later, y[j + q], V::select (sooner, y[j + q + 2], y[j + q + 1])); };
        v[j] = cubicLanes<V> (point (0), point (1), point (2), point (3), x[j]);
    }
    return true;
}

// Whether a group's loop writes of a run can wait for writeRun: every lane that can sound
// writes throughout, and none reaches the end of its line.
template <class V>
KV_LANES_INLINE bool canWriteRun (const VoiceLanes<V>& s, const VoiceLines<V>& ln, const VoiceConstants<V>& k, int len)
{
    return ln.liveBits == ln.startBits
        && V::bits (V::igt (V::iand (s.writePos, ln.startLanes), V::iset (k.maskI - len + 1))) == 0;
}

// The loop writes w[0..len) of a group from write position writePos: four samples of each lane
// to a store, turned from samples side by side into each lane's four in a row.
template <class V>
KV_LANES_INLINE void writeRun (const VoiceLines<V>& ln, typename V::I writePos, const typename V::F* w, int len)
{
    constexpr int W = V::W;
    alignas (64) int32_t pos[W];
    V::istore (pos, writePos);
    // Locals, so that the stores into the lines cannot make the compiler read them again; each
    // lane's first write found once, and lanes that cannot sound write to a scratch row
    // instead, so that no store needs a test.
    float scratch[kRun];
    float* to[W];
    for (int l = 0; l < W; ++l)
        to[l] = ((ln.startBits >> l) & 1u) != 0 ? ln.line[l] + pos[l] : scratch;
    int j = 0;
    for (; j + 4 <= len; j += 4)
        V::storeRowsByLane ([&] (int l) { return to[l] + j; }, w[j], w[j + 1], w[j + 2], w[j + 3]);
    for (; j < len; ++j)
    {
        alignas (64) float last[W];
        V::store (last, w[j]);
        for (int l = 0; l < W; ++l)
            to[l][j] = last[l];
    }
}

// A run of `len` samples of a batch at rest, from sample t, one step at a time: every read,
// then every loop filter, then coupling and the rest, then the loop writes. Each lane does
// the same operations in the same order as sample by sample; the steps are short enough for
// the processor to overlap the samples. Needs len <= runLimit. DampingOnly: k.dampingOnly holds.
template <class V, int B, bool Diffuse, VoiceMotion Motion, bool DampingOnly>
KV_LANES_INLINE void runSamples (VoiceLanes<V>* s, const VoiceLines<V>* const* lines, const int* groupOf,
                                 const VoiceConstants<V>& k, const VoiceBlock& b, int t, int len,
                                 float (*rows)[B][4 * V::W])
{
    using F = typename V::F;
    using I = typename V::I;
    using M = typename V::M;

    F v[B][kRun]; // each group's loop values, sample by sample
    M live[B];
    unsigned liveBits[B];
    for (int i = 0; i < B; ++i)
    {
        live[i] = lines[i]->liveM;
        liveBits[i] = lines[i]->liveBits;
    }

    for (int i = 0; i < B; ++i)
    {
        bool wasRead = false;
        if constexpr (Motion == VoiceMotion::fixedRead)
            wasRead = readRun<V> (s[i], *lines[i], k, len, v[i]);
        else if constexpr (Motion == VoiceMotion::steady)
            wasRead = readRunGliding<V> (s[i], *lines[i], k, b.samples + t, len, v[i]);
        if (wasRead)
            continue;
        I writePos = s[i].writePos, filled = s[i].filled;
        for (int j = 0; j < len; ++j)
        {
            v[i][j] = tapLanes<V, Motion> (s[i], writePos, filled, *lines[i], k, b.samples[t + j], liveBits[i]);
            advanceLanes<V> (writePos, filled, k, live[i]);
        }
    }

    if constexpr (DampingOnly)
    {
        // What filterRun does with only the damping on, without its tests and state.
        for (int i = 0; i < B; ++i)
            for (int j = 0; j < len; ++j)
                v[i][j] = V::keep (live[i], lowPassLanes<V> (s[i], k, v[i][j]));
    }
    else
    {
        for (int i = 0; i < B; ++i)
            filterRun<V> (s[i], k, b.samples + t, v[i], len, live[i]);
    }

    // Coupling for every sample before Grit and the writes: it reads every group's loop
    // outputs and no state that the writes change.
    if (Diffuse)
    {
        for (int j = 0; j < len; ++j)
        {
            F out[B];
            for (int i = 0; i < B; ++i)
                out[i] = v[i][j];
            coupleLanes<V, B> (out, liveBits, groupOf, b.samples[t + j]);
            for (int i = 0; i < B; ++i)
                v[i][j] = out[i];
        }
    }
    // Grit in a loop of its own: its divides would hold up the writes' loop.
    for (int i = 0; i < B; ++i)
        if (liveBits[i] != 0)
            for (int j = 0; j < len; ++j)
                v[i][j] = gritLanes<V> (b.samples[t + j], v[i][j]);
    // The writes of one group for every sample before the next group's: from here on the
    // groups share nothing, so each group's values and settings stay in registers.
    for (int i = 0; i < B; ++i)
    {
        const VoiceSample* c = b.samples + t;
        if (liveBits[i] == 0)
        {
            for (int j = 0; j < len; ++j)
                V::storeRows (rows[t + j][i], V::zero(), V::zero(), V::zero()); // adds +0: nothing
            continue;
        }
        if (! canWriteRun<V> (s[i], *lines[i], k, len))
        {
            for (int j = 0; j < len; ++j)
                writeLanes<V, Motion> (s[i], *lines[i], k, c[j], v[i][j], live[i], liveBits[i], rows[t + j][i]);
            continue;
        }
        F w[kRun];
        const I startPos = s[i].writePos;
        for (int j = 0; j < len; ++j)
            writeLanes<V, Motion> (s[i], *lines[i], k, c[j], v[i][j], live[i], liveBits[i], rows[t + j][i], &w[j]);
        writeRun<V> (*lines[i], startPos, w, len);
        advanceLanesBy<V> (s[i].writePos, s[i].filled, k, live[i], len);
    }
}

// The voices' rows of n samples added to their sums in voice order, each sample its own chain, so
// that the chains of neighbouring samples overlap; with sixteen lanes, four samples' chains side
// by side in one vector. A sum is never -0, so adding a +0 row changes nothing.
template <class V, int B>
KV_LANES_INLINE void addRows (const float (*rows)[B][4 * V::W], float (*sums)[4], int n)
{
    int t = 0;
    if constexpr (V::W == 16)
        for (; t + 4 <= n; t += 4)
            V::addRowsOfFour (sums[t], B, [&] (int i, int k) { return rows[t + k][i]; });
    for (; t < n; ++t)
    {
        __m128 sum = _mm_load_ps (sums[t]);
        for (int i = 0; i < B; ++i)
            for (int q = 0; q < V::W / 4; ++q)
                for (int j = 0; j < 4; ++j)
                    sum = _mm_add_ps (sum, _mm_load_ps (rows[t][i] + j * V::W + 4 * q));
        _mm_store_ps (sums[t], sum);
    }
}

template <class V>
void loadLanes (const CombStage::VoiceStates& s, const VoiceBlock& b, int first, VoiceLanes<V>& st);
template <class V>
void storeLanes (CombStage::VoiceStates& s, const VoiceBlock& b, int first, const VoiceLanes<V>& st);

// Runs B groups through the whole sub-block with their state in locals. Without Diffuse the
// groups do not see each other; with it every sounding group must be in the batch, since all
// voices read before any writes. `groupOf[i]` is the group index of batch member i.
template <class V, int B, bool Diffuse, VoiceMotion Motion, bool DampingOnly = false>
void runBatch (CombStage::VoiceStates& states, const VoiceLines<V>* const* lines, const int* groupOf,
               const VoiceConstants<V>& k, const VoiceBlock& b)
{
    using F = typename V::F;
    using M = typename V::M;

    VoiceLanes<V> s[B];
    for (int i = 0; i < B; ++i)
        loadLanes<V> (states, b, groupOf[i] * V::W, s[i]);
    alignas (64) float rows[kMaxBlock][B][4 * V::W];

    // Runs of whole fours where the limit allows: a run's reads and writes then go four samples
    // to a load or store of rows, with no sample left over for the slower per-lane path.
    const int safe = std::min (kRun, runLimit<V, B, Motion> (s, lines, k));
    const int limit = safe >= 4 ? safe & ~3 : safe;
    for (int t = 0; t < b.n;)
    {
        if (limit >= 2 && b.n - t >= 2)
        {
            const int len = std::min (limit, b.n - t);
            runSamples<V, B, Diffuse, Motion, DampingOnly> (s, lines, groupOf, k, b, t, len, rows);
            t += len;
            continue;
        }
        const VoiceSample& c = b.samples[t];
        // Set by readLanes; initialised for GCC 12, which cannot see that.
        F out[B] = {};
        M live[B] = {};
        unsigned liveBits[B] = {};
        for (int i = 0; i < B; ++i)
            out[i] = readLanes<V, Motion> (s[i], *lines[i], k, c, live[i], liveBits[i]);
        finishSample<V, B, Diffuse, Motion> (s, lines, groupOf, k, c, out, live, liveBits, rows[t]);
        ++t;
    }

    for (int i = 0; i < B; ++i)
        storeLanes<V> (states, b, groupOf[i] * V::W, s[i]);
    addRows<V, B> (rows, b.sums, b.n);
}

// The batch's motion is that of its most moving group.
template <class V, int B, bool Diffuse>
void runBatchMoving (VoiceMotion motion, CombStage::VoiceStates& states, const VoiceLines<V>* const* lines,
                     const int* groupOf, const VoiceConstants<V>& k, const VoiceBlock& b)
{
    for (int i = 0; i < B; ++i)
        motion = std::min (motion, lines[i]->motion);
    switch (motion)
    {
        case VoiceMotion::fixedRead:
            // Plain voices at rest get a build of their own that runs only the damping, so that
            // the other filters' tests and state leave the runs (and no other build changes).
            if (k.dampingOnly)
                runBatch<V, B, Diffuse, VoiceMotion::fixedRead, true> (states, lines, groupOf, k, b);
            else
                runBatch<V, B, Diffuse, VoiceMotion::fixedRead> (states, lines, groupOf, k, b);
            break;
        case VoiceMotion::steady:
            runBatch<V, B, Diffuse, VoiceMotion::steady> (states, lines, groupOf, k, b);
            break;
        default:
            runBatch<V, B, Diffuse, VoiceMotion::moving> (states, lines, groupOf, k, b);
            break;
    }
}

template <class V, bool Diffuse, int B = 1>
void runBatchOf (int count, CombStage::VoiceStates& states, const VoiceLines<V>* const* lines, const int* groupOf,
                 const VoiceConstants<V>& k, const VoiceBlock& b)
{
    if constexpr (B < CombStage::kNumVoices / V::W)
    {
        if (count > B)
        {
            runBatchOf<V, Diffuse, B + 1> (count, states, lines, groupOf, k, b);
            return;
        }
    }
    runBatchMoving<V, B, Diffuse> (VoiceMotion::fixedRead, states, lines, groupOf, k, b);
}

// The per-voice state the voice loop carries through a sub-block: loaded into the lanes
// before it, stored back after (a new state field is added here and nowhere else in this
// file, besides what the loop does with it).
template <class V, class Each>
void forEachCarried (Each&& each)
{
    using L = VoiceLanes<V>;
    using S = CombStage::VoiceStates;
    each (&S::delay, &L::delay);
    each (&S::apIn, &L::apIn);
    each (&S::apOut, &L::apOut);
    each (&S::lp, &L::lp);
    each (&S::hp, &L::hp);
    each (&S::crushHeld, &L::crushHeld);
    each (&S::crushCount, &L::crushCount);
    each (&S::writePos, &L::writePos);
    each (&S::filled, &L::filled);
    each (&S::tailFactor, &L::tailFactor);
    each (&S::tailFactorTarget, &L::tailFactorTarget);
    each (&S::panL, &L::panL);
    each (&S::panR, &L::panR);
}

// The per-voice values the loop only reads.
template <class V, class Each>
void forEachGiven (Each&& each)
{
    using L = VoiceLanes<V>;
    using S = CombStage::VoiceStates;
    each (&S::delayTarget, &L::delayTarget);
    each (&S::driftMul, &L::driftMul);
    each (&S::tiltRatio, &L::tiltRatio);
}

// Lanes that sound before the first sample of the sub-block.
inline unsigned soundingVoices (const CombStage::VoiceStates& s)
{
    unsigned bits = 0;
    for (int i = 0; i < CombStage::kNumVoices; ++i)
        if (! (s.gainTarget[i] == 0.0f && s.gain[i] < 0.0001f))
            bits |= 1u << i;
    return bits;
}

// The sub-block's constants as vectors, and the bend's bounds.
template <class V>
VoiceConstants<V> voiceConstants (const CombStage& stage, const VoiceBlock& b)
{
    VoiceConstants<V> k;
    k.coefGain = V::set (b.coefGain);
    k.delayCoef = V::set (b.delayCoef);
    k.maxDelay = V::set (b.maxDelay);
    k.lpCoef = V::set (b.lpCoef);
    k.hpCoef = V::set (b.hpCoef);
    k.crushLevels = V::set (b.crushLevels);
    k.tailFall = V::set (b.tailFallCoef);
    k.tailRise = V::set (b.tailRiseCoef);
    k.mask = V::iset (stage.mask);
    k.crushHold = V::iset (b.crushHold);
    k.maskI = stage.mask;
    k.useShift = b.useShift;
    k.useThin = b.useThin;
    k.useCrush = b.useCrush;
    k.crushEverySample = b.crushHold == 1;

    // In locals: the compiler cannot tell that `k` is not written through the samples.
    uint32_t firstBits;
    std::memcpy (&firstBits, &b.samples[0].bendMul, sizeof (float));
    bool bendFixed = true;
    bool bendFinite = true;
    bool disperse = false;
    float bendLo = b.samples[0].bendMul, bendHi = bendLo;
    const int distinct = b.sharedControl ? 1 : b.n;
    for (int t = 0; t < distinct; ++t)
    {
        const float bend = b.samples[t].bendMul;
        uint32_t bits;
        std::memcpy (&bits, &bend, sizeof (float));
        bendFixed = bendFixed && bits == firstBits;
        bendFinite = bendFinite && isFiniteBits (bend);
        bendLo = std::min (bendLo, bend);
        bendHi = std::max (bendHi, bend);
        disperse = disperse || b.samples[t].useDisperse;
    }
    if (! bendFinite)
        bendLo = bendHi = std::numeric_limits<float>::quiet_NaN(); // runs fall back to one sample
    k.bendFixed = bendFixed;
    k.dampingOnly = ! k.useThin && ! k.useShift && ! k.useCrush && ! disperse;
    k.bendLo = bendLo;
    k.bendHi = bendHi;
    return k;
}

// Field m of voices first .. first + W - 1, side by side.
template <class V, class T>
KV_LANES_INLINE auto loadField (const CombStage::VoiceStates& s, T (CombStage::VoiceStates::*m)[CombStage::kNumVoices],
                                int first)
{
    if constexpr (std::is_same_v<T, float>)
        return V::load ((s.*m) + first);
    else
        return V::iload ((s.*m) + first);
}

template <class V, class T, class X>
KV_LANES_INLINE void storeField (CombStage::VoiceStates& s, T (CombStage::VoiceStates::*m)[CombStage::kNumVoices],
                                 int first, X x)
{
    if constexpr (std::is_same_v<T, float>)
        V::store ((s.*m) + first, x);
    else
        V::istore ((s.*m) + first, x);
}

// The W bits of voices first .. first + W - 1 in `bits`.
template <class V>
KV_LANES_INLINE unsigned laneBits (uint32_t bits, int first)
{
    return (bits >> first) & ((1u << V::W) - 1u);
}

// Which of voices first .. first + W - 1 are active: the lanes in `active`.
template <class V>
KV_LANES_INLINE void setActive (CombStage::VoiceStates& s, int first, typename V::M active)
{
    s.activeBits = (s.activeBits & ~(((1u << V::W) - 1u) << first)) | (V::bits (active) << first);
}

// A group silent before its first sample stays silent throughout (zero targets, gains only
// falling): only its gains glide. A voice that fell silent just now is cleared.
template <class V>
void takeSilentGroup (CombStage::VoiceStates& s, int first)
{
    for (int i = first; i < first + V::W; ++i)
    {
        if ((s.activeBits >> i) & 1u)
        {
            s.clear (i);
            s.delay[i] = s.delayTarget[i];
        }
    }
}

// Loads the state of voices first .. first + W - 1 into lanes.
template <class V>
void loadLanes (const CombStage::VoiceStates& s, const VoiceBlock& b, int first, VoiceLanes<V>& st)
{
    using S = CombStage::VoiceStates;
    st.clearedBits = 0;
    st.gain = loadField<V> (s, &S::gain, first);
    st.gainTarget = loadField<V> (s, &S::gainTarget, first);
    auto load = [&] (auto stateField, auto laneField) { st.*laneField = loadField<V> (s, stateField, first); };
    forEachCarried<V> (load);
    forEachGiven<V> (load);
    // A voice that does not ramp holds its gains.
    const auto ramping = V::fromBits (laneBits<V> (s.panRampingBits, first));
    st.stepL = V::keep (ramping, loadField<V> (s, &S::panStepL, first));
    st.stepR = V::keep (ramping, loadField<V> (s, &S::panStepR, first));
    st.active = V::fromBits (laneBits<V> (s.activeBits, first));

    if (b.useShift)
    {
        st.hx1 = V::load (s.hx1 + first);
        st.hx2 = V::load (s.hx2 + first);
        for (int q = 0; q < 8; ++q)
        {
            st.hy1[q] = V::load (s.hy1[q] + first);
            st.hy2[q] = V::load (s.hy2[q] + first);
        }
        st.hilbertDelay = V::load (s.hilbertDelay + first);
    }
    else
    {
        st.hx1 = st.hx2 = st.hilbertDelay = V::zero();
        for (int q = 0; q < 8; ++q)
            st.hy1[q] = st.hy2[q] = V::zero();
    }
}

// Stores the lanes of a group that had sounding lanes back into the voices' states.
template <class V>
void storeLanes (CombStage::VoiceStates& s, const VoiceBlock& b, int first, const VoiceLanes<V>& st)
{
    storeField<V> (s, &CombStage::VoiceStates::gain, first, st.gain);
    forEachCarried<V> ([&] (auto stateField, auto laneField) { storeField<V> (s, stateField, first, st.*laneField); });
    setActive<V> (s, first, st.active);
    if (b.useShift || st.clearedBits != 0)
    {
        // Without the shifter the lanes carry no shifter state, only its clears (zeros).
        const auto keep = b.useShift ? V::fromBits ((1u << V::W) - 1u) : V::fromBits (st.clearedBits);
        auto put = [&] (float* field, typename V::F x) { V::store (field, V::select (keep, x, V::load (field))); };
        put (s.hx1 + first, st.hx1);
        put (s.hx2 + first, st.hx2);
        for (int q = 0; q < 8; ++q)
        {
            put (s.hy1[q] + first, st.hy1[q]);
            put (s.hy2[q] + first, st.hy2[q]);
        }
        put (s.hilbertDelay + first, st.hilbertDelay);
    }
}

// Where a group with sounding lanes (startBits) reads and writes; silent lanes read zeros and
// write to `sink`.
template <class V>
void takeLines (CombStage& stage, int first, unsigned startBits, float* sink, VoiceLines<V>& ln)
{
    constexpr int W = V::W;
    ln.startBits = startBits;
    alignas (64) int32_t lanesOn[W];
    for (int l = 0; l < W; ++l)
    {
        const bool on = ((startBits >> l) & 1u) != 0;
        lanesOn[l] = on ? -1 : 0;
        float* line = stage.voices.line (first + l).data();
        ln.line[l] = line;
        ln.readLine[l] = on ? line : kZeroRow;
        ln.writeLine[l] = on ? line : sink;
    }
    ln.startLanes = V::iload (lanesOn);
}

// Finds how much of a loaded group moves (VoiceMotion) and, for a group at rest, does what
// its first sample does and fixes its resting values. Lanes that stay silent keep their delay,
// tail factor and pans; their gains still fall and glide after the batch (glideSilent).
template <class V>
void settleGroup (const VoiceBlock& b, const VoiceConstants<V>& k, VoiceLanes<V>& st, VoiceLines<V>& ln)
{
    using F = typename V::F;
    ln.motion = VoiceMotion::moving;
    const auto silent = V::both (V::eq (st.gainTarget, V::zero()), V::lt (st.gain, V::set (0.0001f)));
    const auto sounding = V::invert (silent);
    auto atRest = [&] (F value, F next) { return V::sameBits (V::select (sounding, next, value), value); };
    if (! (atRest (st.gain, V::add (st.gain, V::mul (V::sub (st.gainTarget, st.gain), k.coefGain)))
           && atRest (st.delay, V::add (st.delay, V::mul (V::sub (st.delayTarget, st.delay), k.delayCoef)))
           && atRest (st.tailFactor, tailStep<V> (st, k)) && atRest (st.panL, V::add (st.panL, st.stepL))
           && atRest (st.panR, V::add (st.panR, st.stepR))))
        return;

    // What the first sample does: the lanes that fall silent are cleared; after that nothing
    // changes which lanes sound.
    const auto clear = V::both (silent, st.active);
    if (V::bits (clear) != 0)
        clearLanes<V> (st, clear);
    ln.liveM = sounding;
    ln.liveBits = V::bits (sounding);
    st.active = sounding;
    ln.centre = V::keep (ln.liveM, V::mul (V::sub (st.panL, st.panR), st.gain));
    ln.motion = VoiceMotion::steady;
    if (k.bendFixed)
    {
        // The read of every sample, split once.
        const ReadAt<V> at = readAt<V> (st.delay, b.samples[0].bendMul, st.driftMul, k);
        ln.readBack = at.back;
        ln.readFrac = at.x;
        ln.readNeed = V::add (at.d, V::set (2.0f));
        ln.motion = VoiceMotion::fixedRead;
    }
}

// Runs the sounding groups through the sub-block into b.sums.
template <class V>
void runGroups (CombStage::VoiceStates& states, int numLive, const VoiceLines<V>* const* liveLines,
                const int* liveGroup, const VoiceConstants<V>& k, const VoiceBlock& b)
{
    constexpr int G = CombStage::kNumVoices / V::W;
    std::memset (b.sums, 0, sizeof (float[4]) * static_cast<size_t> (b.n));
    if (numLive == 0)
        return;
    if (b.anyDiffuse)
    {
        runBatchOf<V, true> (numLive, states, liveLines, liveGroup, k, b);
        return;
    }
    // Pairs of groups give the processor two independent chains to overlap; their sums are
    // still added in voice order.
    constexpr int kPair = G >= 2 ? 2 : 1;
    int i = 0;
    for (; i + kPair <= numLive; i += kPair)
        runBatchMoving<V, kPair, false> (VoiceMotion::fixedRead, states, liveLines + i, liveGroup + i, k, b);
    if (i < numLive)
        runBatchMoving<V, 1, false> (VoiceMotion::fixedRead, states, liveLines + i, liveGroup + i, k, b);
}

// Groups silent for the whole sub-block, and the silent lanes of groups at rest: their gains
// glide here (for the sounding lanes of a group at rest this changes nothing), in one loop so
// that the chains overlap, and not at all once one more step would change no bit.
template <class V>
void glideSilent (CombStage::VoiceStates& s, const VoiceLines<V>* lines, unsigned sounding, const VoiceConstants<V>& k,
                  int n)
{
    using F = typename V::F;
    using S = CombStage::VoiceStates;
    constexpr int G = CombStage::kNumVoices / V::W;
    F gain[G], target[G];
    int glide[G];
    int numGlide = 0;
    for (int g = 0; g < G; ++g)
    {
        if (laneBits<V> (sounding, g * V::W) != 0 && lines[g].motion == VoiceMotion::moving)
            continue;
        const F now = loadField<V> (s, &S::gain, g * V::W);
        const F to = loadField<V> (s, &S::gainTarget, g * V::W);
        if (V::sameBits (V::add (now, V::mul (V::sub (to, now), k.coefGain)), now))
            continue;
        gain[numGlide] = now;
        target[numGlide] = to;
        glide[numGlide++] = g;
    }
    if (numGlide == 0)
        return;
    for (int t = 0; t < n; ++t)
        for (int i = 0; i < numGlide; ++i)
            gain[i] = V::add (gain[i], V::mul (V::sub (target[i], gain[i]), k.coefGain));
    for (int i = 0; i < numGlide; ++i)
        storeField<V> (s, &S::gain, glide[i] * V::W, gain[i]);
}

// The pan ramps of voices first .. first + W - 1 land exactly, whether or not the voices sounded.
template <class V>
void landPans (CombStage::VoiceStates& s, int first)
{
    using S = CombStage::VoiceStates;
    const auto ramping = V::fromBits (laneBits<V> (s.panRampingBits, first));
    storeField<V> (s, &S::panL, first,
                   V::select (ramping, loadField<V> (s, &S::panEndL, first), loadField<V> (s, &S::panL, first)));
    storeField<V> (s, &S::panR, first,
                   V::select (ramping, loadField<V> (s, &S::panEndR, first), loadField<V> (s, &S::panR, first)));
}

// The voice loop at lane width W: settle the sounding groups, run them, glide the silent
// ones' gains. The voices' state stays in place (VoiceStates); each batch loads its groups
// into lanes and stores them back.
template <class V>
void voiceLoopAt (CombStage& stage, const VoiceBlock& b, unsigned sounding)
{
    constexpr int W = V::W;
    constexpr int G = CombStage::kNumVoices / W;
    const VoiceConstants<V> k = voiceConstants<V> (stage, b);
    CombStage::VoiceStates& states = stage.voices.states;

    float sink[1];
    VoiceLines<V> lines[G];
    const VoiceLines<V>* liveLines[G];
    int liveGroup[G];
    int numLive = 0;
    for (int g = 0; g < G; ++g)
    {
        const int first = g * W;
        const unsigned startBits = laneBits<V> (sounding, first);
        if (startBits == 0)
        {
            takeSilentGroup<V> (states, first);
            continue;
        }
        takeLines<V> (stage, first, startBits, sink, lines[g]);
        VoiceLanes<V> st;
        loadLanes<V> (states, b, first, st);
        settleGroup<V> (b, k, st, lines[g]);
        if (lines[g].motion != VoiceMotion::moving)
        {
            // What the first sample of a group at rest did: its clears, which lanes are active.
            if (st.clearedBits != 0)
                storeLanes<V> (states, b, first, st);
            else
                setActive<V> (states, first, st.active);
        }
        liveLines[numLive] = &lines[g];
        liveGroup[numLive++] = g;
    }

    runGroups<V> (states, numLive, liveLines, liveGroup, k, b);
    glideSilent<V> (states, lines, sounding, k, b.n);
    for (int g = 0; g < G; ++g)
        landPans<V> (states, g * W);
}

// A vector of W lanes costs the same whether its lanes sound or not, but every lane that may
// sound costs its own reads and writes: when the sounding voices fit a narrower vector, that
// one runs (with the same result, see above).
template <class V>
void voiceLoopFitting (CombStage& stage, const VoiceBlock& b, unsigned sounding)
{
    if constexpr (V::W > 4)
    {
        using Narrower = typename V::Narrower;
        if ((sounding >> Narrower::W) == 0)
        {
            voiceLoopFitting<Narrower> (stage, b, sounding);
            return;
        }
    }
    voiceLoopAt<V> (stage, b, sounding);
}

template <class V>
void voiceLoop (CombStage& stage, const VoiceBlock& b)
{
    voiceLoopFitting<V> (stage, b, soundingVoices (stage.voices.states));
}

} // namespace
} // namespace kv
