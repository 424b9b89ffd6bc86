#pragma once

// Sixteen float lanes in one AVX-512 register: the same operations as Sse41Lanes (see
// there), sixteen wide, with masks in mask registers. Compiled only inside the kernel file
// built for AVX-512 (F, BW, DQ, VL).

#include "engine/KernelFileOnly.h"

#include "engine/LanesAvx2.h"

#include <cstdint>
#include <immintrin.h>

namespace kv
{
namespace
{

struct Avx512Lanes
{
    static constexpr int W = 16;
    using F = __m512;
    using I = __m512i;
    using M = __mmask16;
    using Narrower = Avx2Lanes;

    // ---- floats ----
    static F zero() { return _mm512_setzero_ps(); }
    static F set (float x) { return _mm512_set1_ps (x); }
    static F load (const float* p) { return _mm512_load_ps (p); }
    static void store (float* p, F x) { _mm512_store_ps (p, x); }
    static F add (F a, F b) { return _mm512_add_ps (a, b); }
    static F sub (F a, F b) { return _mm512_sub_ps (a, b); }
    static F mul (F a, F b) { return _mm512_mul_ps (a, b); }
    static F div (F a, F b) { return _mm512_div_ps (a, b); }
    static F min (F a, F b) { return _mm512_min_ps (a, b); }
    static F max (F a, F b) { return _mm512_max_ps (a, b); }
    static F abs (F a) { return _mm512_andnot_ps (_mm512_set1_ps (-0.0f), a); }
    static F unitWithSign (F a)
    {
        return _mm512_or_ps (_mm512_set1_ps (1.0f), _mm512_and_ps (_mm512_set1_ps (-0.0f), a));
    }
    static F truncate (F a) { return _mm512_roundscale_ps (a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static F ceil (F a) { return _mm512_roundscale_ps (a, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC); }

    // ---- masks ----
    static M lt (F a, F b) { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OS); }
    static M gt (F a, F b) { return _mm512_cmp_ps_mask (a, b, _CMP_GT_OS); }
    static M ge (F a, F b) { return _mm512_cmp_ps_mask (a, b, _CMP_GE_OS); }
    static M eq (F a, F b) { return _mm512_cmp_ps_mask (a, b, _CMP_EQ_OQ); }
    static M both (M a, M b) { return static_cast<M> (a & b); }
    static M invert (M a) { return static_cast<M> (~a); }
    static unsigned bits (M a) { return a; }
    static M fromBits (unsigned b) { return static_cast<M> (b); }
    static F select (M m, F ifTrue, F ifFalse) { return _mm512_mask_blend_ps (m, ifFalse, ifTrue); }
    static F keep (M m, F a) { return _mm512_maskz_mov_ps (m, a); }
    static bool sameBits (F a, F b)
    {
        return _mm512_cmpeq_epi32_mask (_mm512_castps_si512 (a), _mm512_castps_si512 (b)) == 0xFFFF;
    }

    // ---- 32-bit integers ----
    static I izero() { return _mm512_setzero_si512(); }
    static I iset (int32_t x) { return _mm512_set1_epi32 (x); }
    static I iload (const int32_t* p) { return _mm512_load_si512 (p); }
    static void istore (int32_t* p, I x) { _mm512_store_si512 (p, x); }
    static I iadd (I a, I b) { return _mm512_add_epi32 (a, b); }
    static I isub (I a, I b) { return _mm512_sub_epi32 (a, b); }
    static I iand (I a, I b) { return _mm512_and_si512 (a, b); }
    static M ilt (I a, I b) { return _mm512_cmplt_epi32_mask (a, b); }
    static M igt (I a, I b) { return _mm512_cmpgt_epi32_mask (a, b); }
    static I imin (I a, I b) { return _mm512_min_epi32 (a, b); }
    static I imax (I a, I b) { return _mm512_max_epi32 (a, b); }
    static I iselect (M m, I ifTrue, I ifFalse) { return _mm512_mask_blend_epi32 (m, ifFalse, ifTrue); }
    static I toIntTruncated (F a) { return _mm512_cvttps_epi32 (a); }
    static F toFloat (I a) { return _mm512_cvtepi32_ps (a); }

    // ---- lanes of neighbouring vectors ----
    static F fromPrevious (F cur, F prev)
    {
        return _mm512_castsi512_ps (_mm512_alignr_epi32 (_mm512_castps_si512 (cur), _mm512_castps_si512 (prev), 15));
    }
    static F fromNext (F cur, F next)
    {
        return _mm512_castsi512_ps (_mm512_alignr_epi32 (_mm512_castps_si512 (next), _mm512_castps_si512 (cur), 1));
    }
    static F pairFromPrevious (F cur, F prev)
    {
        return _mm512_castsi512_ps (_mm512_alignr_epi32 (_mm512_castps_si512 (cur), _mm512_castps_si512 (prev), 14));
    }
    static F loadPairEverywhere (const float* p)
    {
        return _mm512_castpd_ps (
            _mm512_broadcastsd_pd (_mm_castsi128_pd (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)))));
    }
    static void storeLastPair (float* p, F a)
    {
        _mm_storeh_pi (reinterpret_cast<__m64*> (p), _mm512_extractf32x4_ps (a, 3));
    }

    // ---- rows of four ----
    // Vector k holds the rows of lanes k, k + 4, k + 8 and k + 12 in its four quarters; the
    // transpose then runs inside each quarter.
    template <class Row>
    static void loadRows (Row&& row, F& y0, F& y1, F& y2, F& y3)
    {
        F r[4];
        for (int k = 0; k < 4; ++k)
        {
            F v = _mm512_castps128_ps512 (_mm_loadu_ps (row (k)));
            v = _mm512_insertf32x4 (v, _mm_loadu_ps (row (k + 4)), 1);
            v = _mm512_insertf32x4 (v, _mm_loadu_ps (row (k + 8)), 2);
            r[k] = _mm512_insertf32x4 (v, _mm_loadu_ps (row (k + 12)), 3);
        }
        transposeQuarters (r, y0, y1, y2, y3);
    }

    // loadRows of eight floats per lane (y[j][l] = row (l)[j], j = 0 .. 7): half the loads, each
    // of a lane's eight, sorted into the two sets of rows with one shuffle of quarters each.
    template <class Row>
    static void loadRowsOfEight (Row&& row, F* y)
    {
        auto pair = [&] (int l)
        {
            const __m512d first = _mm512_castpd256_pd512 (_mm256_castps_pd (_mm256_loadu_ps (row (l))));
            return _mm512_castpd_ps (_mm512_insertf64x4 (first, _mm256_castps_pd (_mm256_loadu_ps (row (l + 4))), 1));
        };
        F lo[4], hi[4];
        for (int k = 0; k < 4; ++k)
        {
            // Quarters: lane k's first four and last four, then lane k + 4's (a), k + 8's and k + 12's (b).
            const F a = pair (k);
            const F b = pair (k + 8);
            lo[k] = _mm512_shuffle_f32x4 (a, b, _MM_SHUFFLE (2, 0, 2, 0));
            hi[k] = _mm512_shuffle_f32x4 (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        }
        transposeQuarters (lo, y[0], y[1], y[2], y[3]);
        transposeQuarters (hi, y[4], y[5], y[6], y[7]);
    }

    // r[k]'s quarters hold four floats of lanes k, k + 4, k + 8 and k + 12: y_j[l] takes float j
    // of lane l.
    static void transposeQuarters (const F (&r)[4], F& y0, F& y1, F& y2, F& y3)
    {
        const F t0 = _mm512_unpacklo_ps (r[0], r[1]);
        const F t1 = _mm512_unpacklo_ps (r[2], r[3]);
        const F t2 = _mm512_unpackhi_ps (r[0], r[1]);
        const F t3 = _mm512_unpackhi_ps (r[2], r[3]);
        y0 = _mm512_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0));
        y1 = _mm512_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2));
        y2 = _mm512_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0));
        y3 = _mm512_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2));
    }

    // The reverse of loadRows: four samples of every lane, x0 .. x3 side by side, stored as each
    // lane's four in a row at row (l), through registers.
    template <class Row>
    static void storeRowsByLane (Row&& row, F x0, F x1, F x2, F x3)
    {
        // The transpose inside each quarter is its own reverse: quarter m of r[k] then holds lane
        // 4m + k's four samples.
        F r[4];
        transposeQuarters ({ x0, x1, x2, x3 }, r[0], r[1], r[2], r[3]);
        for (int k = 0; k < 4; ++k)
        {
            _mm_storeu_ps (row (k), _mm512_castps512_ps128 (r[k]));
            _mm_storeu_ps (row (k + 4), _mm512_extractf32x4_ps (r[k], 1));
            _mm_storeu_ps (row (k + 8), _mm512_extractf32x4_ps (r[k], 2));
            _mm_storeu_ps (row (k + 12), _mm512_extractf32x4_ps (r[k], 3));
        }
    }

    template <class Line>
    static void storeLanes (Line&& line, I pos, F v)
    {
        Sse41Lanes::storeLanes (line, _mm512_castsi512_si128 (pos), _mm512_castps512_ps128 (v), 0);
        Sse41Lanes::storeLanes (line, _mm512_extracti32x4_epi32 (pos, 1), _mm512_extractf32x4_ps (v, 1), 4);
        Sse41Lanes::storeLanes (line, _mm512_extracti32x4_epi32 (pos, 2), _mm512_extractf32x4_ps (v, 2), 8);
        Sse41Lanes::storeLanes (line, _mm512_extracti32x4_epi32 (pos, 3), _mm512_extractf32x4_ps (v, 3), 12);
    }

    // Four samples' sums (left, right, centre, 0 each, side by side) plus the rows of `groups`
    // groups, row (i, k) those of group i at sample k as storeRows leaves them, in the order in
    // which a sample's rows are added one chunk at a time: group by group, and in a group chunk q
    // of each of its four vectors j, q outer. A 4 x 4 transpose of quarters puts the four
    // samples' chunks side by side, so that one add takes all four.
    template <class Row>
    static void addRowsOfFour (float* sums, int groups, Row&& row)
    {
        F sum = _mm512_loadu_ps (sums);
        for (int i = 0; i < groups; ++i)
        {
            F chunk[4][4]; // [q][j]
            for (int j = 0; j < 4; ++j)
            {
                const F a0 = _mm512_load_ps (row (i, 0) + 16 * j);
                const F a1 = _mm512_load_ps (row (i, 1) + 16 * j);
                const F a2 = _mm512_load_ps (row (i, 2) + 16 * j);
                const F a3 = _mm512_load_ps (row (i, 3) + 16 * j);
                const F t0 = _mm512_shuffle_f32x4 (a0, a1, _MM_SHUFFLE (1, 0, 1, 0));
                const F t1 = _mm512_shuffle_f32x4 (a2, a3, _MM_SHUFFLE (1, 0, 1, 0));
                const F t2 = _mm512_shuffle_f32x4 (a0, a1, _MM_SHUFFLE (3, 2, 3, 2));
                const F t3 = _mm512_shuffle_f32x4 (a2, a3, _MM_SHUFFLE (3, 2, 3, 2));
                chunk[0][j] = _mm512_shuffle_f32x4 (t0, t1, _MM_SHUFFLE (2, 0, 2, 0));
                chunk[1][j] = _mm512_shuffle_f32x4 (t0, t1, _MM_SHUFFLE (3, 1, 3, 1));
                chunk[2][j] = _mm512_shuffle_f32x4 (t2, t3, _MM_SHUFFLE (2, 0, 2, 0));
                chunk[3][j] = _mm512_shuffle_f32x4 (t2, t3, _MM_SHUFFLE (3, 1, 3, 1));
            }
            for (int q = 0; q < 4; ++q)
                for (int j = 0; j < 4; ++j)
                    sum = _mm512_add_ps (sum, chunk[q][j]);
        }
        _mm512_storeu_ps (sums, sum);
    }

    static void storeRows (float* out, F a, F b, F c)
    {
        const F z = _mm512_setzero_ps();
        const F t0 = _mm512_unpacklo_ps (a, b);
        const F t1 = _mm512_unpacklo_ps (c, z);
        const F t2 = _mm512_unpackhi_ps (a, b);
        const F t3 = _mm512_unpackhi_ps (c, z);
        _mm512_store_ps (out, _mm512_shuffle_ps (t0, t1, _MM_SHUFFLE (1, 0, 1, 0)));
        _mm512_store_ps (out + 16, _mm512_shuffle_ps (t0, t1, _MM_SHUFFLE (3, 2, 3, 2)));
        _mm512_store_ps (out + 32, _mm512_shuffle_ps (t2, t3, _MM_SHUFFLE (1, 0, 1, 0)));
        _mm512_store_ps (out + 48, _mm512_shuffle_ps (t2, t3, _MM_SHUFFLE (3, 2, 3, 2)));
    }
};

} // namespace
} // namespace kv
