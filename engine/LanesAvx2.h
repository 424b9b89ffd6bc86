/*
 * Wraps AVX2 intrinsics as static functions over one 256-bit register, so a kernel templated on a
 * lane type gets the same operations as Sse41Lanes, eight floats or 32-bit integers wide. Masks
 * are float vectors with every bit set in a true lane. AVX2 byte alignments and float shuffles act
 * on each 128-bit half on its own, so the operations that move lanes across vectors first build a
 * mixed vector with a 128-bit permute. The row operations pair lane k with lane k + 4 across the
 * two halves, and per-lane stores go to Sse41Lanes one half at a time.
 */
#pragma once

// Eight float lanes in one AVX2 register: the same operations as Sse41Lanes (see there),
// eight wide. Compiled only inside the kernel files built for AVX2 or wider.

#include "engine/KernelFileOnly.h"

#include "engine/LanesSse41.h"

#include <cstdint>
#include <immintrin.h>

namespace kv
{
namespace
{

struct Avx2Lanes
{
    static constexpr int W = 8;
    using F = __m256;
    using I = __m256i;
    using M = __m256;
    using Narrower = Sse41Lanes;

    // ---- floats ----
    static F zero() { return _mm256_setzero_ps(); }
    static F set (float x) { return _mm256_set1_ps (x); }
    // Both need p on a 32-byte boundary, as do the other aligned loads and stores here.
    static F load (const float* p) { return _mm256_load_ps (p); }
    static void store (float* p, F x) { _mm256_store_ps (p, x); }
    static F add (F a, F b) { return _mm256_add_ps (a, b); }
    static F sub (F a, F b) { return _mm256_sub_ps (a, b); }
    static F mul (F a, F b) { return _mm256_mul_ps (a, b); }
    static F div (F a, F b) { return _mm256_div_ps (a, b); }
    static F min (F a, F b) { return _mm256_min_ps (a, b); }
    static F max (F a, F b) { return _mm256_max_ps (a, b); }
    static F abs (F a) { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    static F unitWithSign (F a)
    {
        // Or-ing 1.0f with nothing but a's sign bit gives +1 or -1: a = -0.0f gives -1, a = 3
        // gives +1.
        return _mm256_or_ps (_mm256_set1_ps (1.0f), _mm256_and_ps (_mm256_set1_ps (-0.0f), a));
    }
    static F truncate (F a) { return _mm256_round_ps (a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static F ceil (F a) { return _mm256_round_ps (a, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC); }

    // ---- masks ----
    static M lt (F a, F b) { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
    // These ordered compares, like lt and eq, are false in any lane where either operand is NaN.
    static M gt (F a, F b) { return _mm256_cmp_ps (a, b, _CMP_GT_OS); }
    static M ge (F a, F b) { return _mm256_cmp_ps (a, b, _CMP_GE_OS); }
    static M eq (F a, F b) { return _mm256_cmp_ps (a, b, _CMP_EQ_OQ); }
    static M both (M a, M b) { return _mm256_and_ps (a, b); }
    static M invert (M a) { return _mm256_xor_ps (a, _mm256_castsi256_ps (_mm256_set1_epi32 (-1))); }
    static unsigned bits (M a) { return static_cast<unsigned> (_mm256_movemask_ps (a)); }
    static M fromBits (unsigned b)
    {
        // Each lane tests its own bit: b = 5 (binary 101) leaves lanes 0 and 2 all ones and the
        // rest zero.
        const __m256i lane = _mm256_setr_epi32 (1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_castsi256_ps (
            _mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_set1_epi32 (static_cast<int> (b)), lane), lane));
    }
    static F select (M m, F ifTrue, F ifFalse) { return _mm256_blendv_ps (ifFalse, ifTrue, m); }
    static F keep (M m, F a) { return _mm256_and_ps (m, a); }
    static bool sameBits (F a, F b)
    {
        // movemask_epi8 gives one bit per byte, 32 in all, so equal everywhere reads back as -1 in
        // an int.
        return _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (_mm256_castps_si256 (a), _mm256_castps_si256 (b))) == -1;
    }

    // ---- 32-bit integers ----
    static I izero() { return _mm256_setzero_si256(); }
    static I iset (int32_t x) { return _mm256_set1_epi32 (x); }
    static I iload (const int32_t* p) { return _mm256_load_si256 (reinterpret_cast<const __m256i*> (p)); }
    static void istore (int32_t* p, I x) { _mm256_store_si256 (reinterpret_cast<__m256i*> (p), x); }
    static I iadd (I a, I b) { return _mm256_add_epi32 (a, b); }
    static I isub (I a, I b) { return _mm256_sub_epi32 (a, b); }
    static I iand (I a, I b) { return _mm256_and_si256 (a, b); }
    // AVX2 has only a greater-than compare for 32-bit integers, so a < b is computed as b > a.
    static M ilt (I a, I b) { return _mm256_castsi256_ps (_mm256_cmpgt_epi32 (b, a)); }
    static M igt (I a, I b) { return _mm256_castsi256_ps (_mm256_cmpgt_epi32 (a, b)); }
    static I imin (I a, I b) { return _mm256_min_epi32 (a, b); }
    static I imax (I a, I b) { return _mm256_max_epi32 (a, b); }
    static I iselect (M m, I ifTrue, I ifFalse)
    {
        // Integer masks share the float mask type, so the blend goes through casts; blendv picks
        // by each lane's top bit.
        return _mm256_castps_si256 (_mm256_blendv_ps (_mm256_castsi256_ps (ifFalse), _mm256_castsi256_ps (ifTrue), m));
    }
    static I toIntTruncated (F a) { return _mm256_cvttps_epi32 (a); }
    static F toFloat (I a) { return _mm256_cvtepi32_ps (a); }

    // ---- lanes of neighbouring vectors ----
    static F fromPrevious (F cur, F prev)
    {
        // mid is {prev[4..7], cur[0..3]}; shifting cur over mid by 12 bytes in each half gives
        // {prev[7], cur[0..2]} low and {cur[3..6]} high.
        const __m256i mid = _mm256_permute2x128_si256 (_mm256_castps_si256 (prev), _mm256_castps_si256 (cur), 0x21);
        return _mm256_castsi256_ps (_mm256_alignr_epi8 (_mm256_castps_si256 (cur), mid, 12));
    }
    static F fromNext (F cur, F next)
    {
        const __m256i mid = _mm256_permute2x128_si256 (_mm256_castps_si256 (cur), _mm256_castps_si256 (next), 0x21);
        // mid is {cur[4..7], next[0..3]}; the 4-byte shift in each half gives {cur[1..4]} low and
        // {cur[5..7], next[0]} high.
        return _mm256_castsi256_ps (_mm256_alignr_epi8 (mid, _mm256_castps_si256 (cur), 4));
    }
    static F pairFromPrevious (F cur, F prev)
    {
        const __m256 mid = _mm256_permute2f128_ps (prev, cur, 0x21);
        // mid is {prev[4..7], cur[0..3]}; each half takes floats 2 and 3 of mid, then 0 and 1 of
        // cur: {prev[6], prev[7], cur[0], cur[1]} low and {cur[2..5]} high.
        return _mm256_shuffle_ps (mid, cur, _MM_SHUFFLE (1, 0, 3, 2));
    }
    static F loadPairEverywhere (const float* p)
    {
        // The 64-bit pair is broadcast as one double, so it fills all four pairs of lanes.
        return _mm256_castpd_ps (
            _mm256_broadcastsd_pd (_mm_castsi128_pd (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)))));
    }
    static void storeLastPair (float* p, F a)
    {
        // The upper half's lanes 2 and 3 are lanes 6 and 7 of the register.
        _mm_storeh_pi (reinterpret_cast<__m64*> (p), _mm256_extractf128_ps (a, 1));
    }

    // ---- rows of four ----
    // Vector k holds the rows of lanes k and k + 4 in its two halves; the transpose then
    // runs inside each half.
    template <class Row>
    static void loadRows (Row&& row, F& y0, F& y1, F& y2, F& y3)
    {
        F r[4];
        for (int k = 0; k < 4; ++k)
            r[k] =
                _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (row (k))), _mm_loadu_ps (row (k + 4)), 1);
        // y_j then holds row (l)[j] in lane l, with lanes 0..3 in the low half and 4..7 in the
        // high.
        transposeHalves (r, y0, y1, y2, y3);
    }

    // A 4 x 4 transpose inside each half: y_j's half m takes float j of r[0..3]'s half m. Its
    // own reverse.
    static void transposeHalves (const F (&r)[4], F& y0, F& y1, F& y2, F& y3)
    {
        const F t0 = _mm256_unpacklo_ps (r[0], r[1]);
        const F t1 = _mm256_unpacklo_ps (r[2], r[3]);
        const F t2 = _mm256_unpackhi_ps (r[0], r[1]);
        const F t3 = _mm256_unpackhi_ps (r[2], r[3]);
        // Trace for half 0: t0 = {r0[0], r1[0], r0[1], r1[1]} and t1 is the same of r2, r3, so y0
        // = {r0[0], r1[0], r2[0], r3[0]}.
        y0 = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0));
        y1 = _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2));
        y2 = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0));
        y3 = _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2));
    }

    // The reverse of loadRows: four samples of every lane, x0 .. x3 side by side, stored as each
    // lane's four in a row at row (l), through registers.
    template <class Row>
    static void storeRowsByLane (Row&& row, F x0, F x1, F x2, F x3)
    {
        // Half m of r[k] holds lane 4m + k's four samples.
        F r[4];
        transposeHalves ({ x0, x1, x2, x3 }, r[0], r[1], r[2], r[3]);
        for (int k = 0; k < 4; ++k)
        {
            _mm_storeu_ps (row (k), _mm256_castps256_ps128 (r[k]));
            _mm_storeu_ps (row (k + 4), _mm256_extractf128_ps (r[k], 1));
        }
    }

    // Lanes are stored in order 0..7, so when two lanes name the same place, the higher lane's
    // value is the one that stays.
    template <class Line>
    static void storeLanes (Line&& line, I pos, F v)
    {
        Sse41Lanes::storeLanes (line, _mm256_castsi256_si128 (pos), _mm256_castps256_ps128 (v), 0);
        Sse41Lanes::storeLanes (line, _mm256_extracti128_si256 (pos, 1), _mm256_extractf128_ps (v, 1), 4);
    }

    // Writes 32 floats to a 32-byte aligned out: lane 4q + j's row {a, b, c, 0} lands at out + 8j
    // + 4q, so lane 4's row directly follows lane 0's.
    static void storeRows (float* out, F a, F b, F c)
    {
        const F z = _mm256_setzero_ps();
        const F t0 = _mm256_unpacklo_ps (a, b);
        const F t1 = _mm256_unpacklo_ps (c, z);
        const F t2 = _mm256_unpackhi_ps (a, b);
        const F t3 = _mm256_unpackhi_ps (c, z);
        _mm256_store_ps (out, _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0)));
        _mm256_store_ps (out + 8, _mm256_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2)));
        _mm256_store_ps (out + 16, _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0)));
        _mm256_store_ps (out + 24, _mm256_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2)));
    }
};

} // namespace
} // namespace kv
