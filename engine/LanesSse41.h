#pragma once

// Four float lanes in one SSE register: the x86-64-v2 baseline, and the narrowest of the
// three lane types the engine's vector kernels are written against (LanesAvx2.h and
// LanesAvx512.h give the same operations eight and sixteen wide). Every operation is one
// IEEE operation per lane with the same rounding and NaN rules on every width, so a kernel
// gives the same numbers whichever lane type it runs on.
//
// Included only by the kernel files (engine/Kernels*.cpp: the voice loop's and the allpass
// chain's for each instruction set), each of which compiles it for its own instruction set: the
// unnamed namespace keeps those copies apart.

#include "engine/KernelFileOnly.h"

#include <cstdint>
#include <smmintrin.h>

namespace kv
{
namespace
{

struct Sse41Lanes
{
    static constexpr int W = 4;
    using F = __m128;
    using I = __m128i;
    using M = __m128; // all bits set in a true lane

    // ---- floats ----
    static F zero() { return _mm_setzero_ps(); }
    static F set (float x) { return _mm_set1_ps (x); }
    static F load (const float* p) { return _mm_load_ps (p); }
    static void store (float* p, F x) { _mm_store_ps (p, x); }
    static F add (F a, F b) { return _mm_add_ps (a, b); }
    static F sub (F a, F b) { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) { return _mm_mul_ps (a, b); }
    static F div (F a, F b) { return _mm_div_ps (a, b); }
    // min and max return b when a lane holds a NaN.
    static F min (F a, F b) { return _mm_min_ps (a, b); }
    static F max (F a, F b) { return _mm_max_ps (a, b); }
    static F abs (F a) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    // +-1 with the sign of a.
    static F unitWithSign (F a) { return _mm_or_ps (_mm_set1_ps (1.0f), _mm_and_ps (_mm_set1_ps (-0.0f), a)); }
    static F truncate (F a) { return _mm_round_ps (a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static F ceil (F a) { return _mm_round_ps (a, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC); }

    // ---- masks ----
    static M lt (F a, F b) { return _mm_cmplt_ps (a, b); }
    static M gt (F a, F b) { return _mm_cmpgt_ps (a, b); }
    static M ge (F a, F b) { return _mm_cmpge_ps (a, b); }
    static M eq (F a, F b) { return _mm_cmpeq_ps (a, b); }
    static M both (M a, M b) { return _mm_and_ps (a, b); }
    static M invert (M a) { return _mm_xor_ps (a, _mm_castsi128_ps (_mm_set1_epi32 (-1))); }
    static unsigned bits (M a) { return static_cast<unsigned> (_mm_movemask_ps (a)); }
    static M fromBits (unsigned b)
    {
        const __m128i lane = _mm_setr_epi32 (1, 2, 4, 8);
        return _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_set1_epi32 (static_cast<int> (b)), lane), lane));
    }
    static F select (M m, F ifTrue, F ifFalse) { return _mm_blendv_ps (ifFalse, ifTrue, m); }
    static F keep (M m, F a) { return _mm_and_ps (m, a); } // +0 where m is false
    // True when every lane of a holds the same bits as b (so -0 and +0 differ).
    static bool sameBits (F a, F b)
    {
        return _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_castps_si128 (a), _mm_castps_si128 (b))) == 0xFFFF;
    }

    // ---- 32-bit integers ----
    static I izero() { return _mm_setzero_si128(); }
    static I iset (int32_t x) { return _mm_set1_epi32 (x); }
    static I iload (const int32_t* p) { return _mm_load_si128 (reinterpret_cast<const __m128i*> (p)); }
    static void istore (int32_t* p, I x) { _mm_store_si128 (reinterpret_cast<__m128i*> (p), x); }
    static I iadd (I a, I b) { return _mm_add_epi32 (a, b); }
    static I isub (I a, I b) { return _mm_sub_epi32 (a, b); }
    static I iand (I a, I b) { return _mm_and_si128 (a, b); }
    static M ilt (I a, I b) { return _mm_castsi128_ps (_mm_cmplt_epi32 (a, b)); }
    static M igt (I a, I b) { return _mm_castsi128_ps (_mm_cmpgt_epi32 (a, b)); }
    static I imin (I a, I b) { return _mm_min_epi32 (a, b); }
    static I imax (I a, I b) { return _mm_max_epi32 (a, b); }
    static I iselect (M m, I ifTrue, I ifFalse)
    {
        return _mm_castps_si128 (_mm_blendv_ps (_mm_castsi128_ps (ifFalse), _mm_castsi128_ps (ifTrue), m));
    }
    static I toIntTruncated (F a) { return _mm_cvttps_epi32 (a); }
    static F toFloat (I a) { return _mm_cvtepi32_ps (a); }

    // ---- lanes of neighbouring vectors ----
    // {prev[W-1], cur[0], ..., cur[W-2]}
    static F fromPrevious (F cur, F prev)
    {
        return _mm_castsi128_ps (_mm_alignr_epi8 (_mm_castps_si128 (cur), _mm_castps_si128 (prev), 12));
    }
    // {cur[1], ..., cur[W-1], next[0]}
    static F fromNext (F cur, F next)
    {
        return _mm_castsi128_ps (_mm_alignr_epi8 (_mm_castps_si128 (next), _mm_castps_si128 (cur), 4));
    }
    // {prev[W-2], prev[W-1], cur[0], ..., cur[W-3]}: a pair of lanes moves up by one.
    static F pairFromPrevious (F cur, F prev) { return _mm_shuffle_ps (prev, cur, _MM_SHUFFLE (1, 0, 3, 2)); }
    // p[0], p[1] in every pair of lanes.
    static F loadPairEverywhere (const float* p)
    {
        return _mm_castpd_ps (
            _mm_movedup_pd (_mm_castsi128_pd (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)))));
    }
    // Lanes W-2 and W-1 to p[0], p[1].
    static void storeLastPair (float* p, F a) { _mm_storeh_pi (reinterpret_cast<__m64*> (p), a); }

    // ---- rows of four ----
    // y_j[l] = row(l)[j] for j = 0..3: four consecutive floats per lane, read where row(l)
    // points, turned into four vectors.
    template <class Row>
    static void loadRows (Row&& row, F& y0, F& y1, F& y2, F& y3)
    {
        y0 = _mm_loadu_ps (row (0));
        y1 = _mm_loadu_ps (row (1));
        y2 = _mm_loadu_ps (row (2));
        y3 = _mm_loadu_ps (row (3));
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
    }

    // The reverse of loadRows: row(l)[j] = x_j[l], four samples of every lane stored as each
    // lane's four in a row.
    template <class Row>
    static void storeRowsByLane (Row&& row, F x0, F x1, F x2, F x3)
    {
        _MM_TRANSPOSE4_PS (x0, x1, x2, x3);
        _mm_storeu_ps (row (0), x0);
        _mm_storeu_ps (row (1), x1);
        _mm_storeu_ps (row (2), x2);
        _mm_storeu_ps (row (3), x3);
    }

    // line(l)[pos[l]] = v[l] for every lane, straight from the registers.
    template <class Line>
    static void storeLanes (Line&& line, I pos, F v, int first = 0)
    {
        _mm_store_ss (line (first) + _mm_cvtsi128_si32 (pos), v);
        _mm_store_ss (line (first + 1) + _mm_extract_epi32 (pos, 1), _mm_movehdup_ps (v));
        _mm_store_ss (line (first + 2) + _mm_extract_epi32 (pos, 2), _mm_movehl_ps (v, v));
        _mm_store_ss (line (first + 3) + _mm_extract_epi32 (pos, 3), _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3)));
    }

    // The rows {a[l], b[l], c[l], 0} of all lanes into out[4 W]: lane 4 q + j's row at
    // out + j W + 4 q (here q = 0).
    static void storeRows (float* out, F a, F b, F c)
    {
        __m128 z = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS (a, b, c, z);
        _mm_store_ps (out, a);
        _mm_store_ps (out + 4, b);
        _mm_store_ps (out + 8, c);
        _mm_store_ps (out + 12, z);
    }
};

} // namespace
} // namespace kv
