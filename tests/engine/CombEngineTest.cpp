#include "engine/CombEngine.h"

#include "AllocationCounter.h"
#include "EngineReference.h"
#include "EngineSettings.h"
#include "VectorPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <xmmintrin.h>

namespace
{
using kvtest::heavyEngine;
using kvtest::noise;
using kvtest::rms;

constexpr double kPi = 3.14159265358979323846;

kv::EngineParams allCombsOff()
{
    kv::EngineParams p;
    p.on[0] = p.on[1] = p.on[2] = false;
    return p;
}

std::vector<float> sine (size_t n, double freq, double amp, double rate = 48000.0)
{
    std::vector<float> s (n);
    for (size_t t = 0; t < n; ++t)
        s[t] = static_cast<float> (amp * std::sin (2.0 * kPi * freq * t / rate));
    return s;
}

// An engine on the heap (it is large) with helpers that stream whole signals through it.
struct Rig
{
    std::unique_ptr<kv::CombEngine> engine = std::make_unique<kv::CombEngine>();

    explicit Rig (double rate = 48000.0, kv::VectorPath path = kv::widestVectorPath()) { engine->prepare (rate, path); }

    void run (std::vector<float>& l, std::vector<float>& r, const kv::EngineParams& p, size_t from = 0,
              size_t to = SIZE_MAX, int block = 64)
    {
        to = std::min (to, l.size());
        for (size_t start = from; start < to; start += block)
        {
            float* ch[2] = { l.data() + start, r.data() + start };
            engine->processBlock (ch, static_cast<int> (std::min<size_t> (block, to - start)), p);
        }
    }

    void runMono (std::vector<float>& l, const kv::EngineParams& p, int block = 64)
    {
        for (size_t start = 0; start < l.size(); start += block)
        {
            float* ch[2] = { l.data() + start, nullptr };
            engine->processBlock (ch, static_cast<int> (std::min<size_t> (block, l.size() - start)), p);
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Basics: silence, determinism, mono, block lengths, bad input.

TEST (CombEngine, SilenceInGivesExactSilenceOut)
{
    for (const kv::EngineParams& p : { kv::EngineParams {}, heavyEngine (0.5f) })
    {
        Rig rig;
        std::vector<float> l (48000, 0.0f), r (48000, 0.0f);
        rig.run (l, r, p);
        for (size_t t = 0; t < l.size(); ++t)
            ASSERT_TRUE (l[t] == 0.0f && r[t] == 0.0f) << t;
    }
}

TEST (CombEngine, IdenticalInputAndSettingsGiveBitIdenticalOutput)
{
    Rig a, b;
    std::vector<float> l = noise (48000, 0.5f, 1), r = noise (48000, 0.5f, 2);
    std::vector<float> l2 = l, r2 = r;
    std::mt19937 rng (3);
    kv::EngineParams p = heavyEngine (0.5f);
    size_t pos = 0;
    while (pos < l.size())
    {
        const size_t n = std::min<size_t> (1 + rng() % 64, l.size() - pos);
        float* ca[2] = { l.data() + pos, r.data() + pos };
        float* cb[2] = { l2.data() + pos, r2.data() + pos };
        a.engine->processBlock (ca, static_cast<int> (n), p);
        b.engine->processBlock (cb, static_cast<int> (n), p);
        pos += n;
    }
    EXPECT_EQ (0, std::memcmp (l.data(), l2.data(), l.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (r.data(), r2.data(), r.size() * sizeof (float)));
    EXPECT_GT (rms (l, 24000, 48000), 0.01);
}

// With no right channel the left input feeds both sides, and only the left is written:
// the result is the left channel of a stereo run with the input on both sides.
TEST (CombEngine, MonoProcessesLeftAsBothSidesAndWritesOnlyLeft)
{
    kv::EngineParams p = heavyEngine (0.5f);
    p.comb[0].stereo = 1.0f;
    Rig mono, stereo;
    std::vector<float> m = noise (24000, 0.4f, 5);
    std::vector<float> l = m, r = m;
    mono.runMono (m, p);
    stereo.run (l, r, p);
    EXPECT_EQ (0, std::memcmp (m.data(), l.data(), m.size() * sizeof (float)));
    EXPECT_NE (0, std::memcmp (l.data(), r.data(), l.size() * sizeof (float))); // really stereo inside
}

TEST (CombEngine, BlockLengthsZeroAndLongAreSafe)
{
    Rig rig;
    kv::EngineParams p = heavyEngine (0.5f);
    std::vector<float> l = noise (4096 + 77, 0.3f, 9), r = noise (4096 + 77, 0.3f, 10);
    std::vector<float> l2 = l, r2 = r;

    // 0 samples: nothing is read, written or changed.
    float* ch[2] = { l.data(), r.data() };
    rig.engine->processBlock (ch, 0, p);
    rig.engine->processBlock (ch, -5, p);
    EXPECT_TRUE (rig.engine->firstBlock);
    EXPECT_EQ (0, std::memcmp (l.data(), l2.data(), l.size() * sizeof (float)));

    // A block longer than 64 runs as consecutive sub-blocks of 64.
    Rig chunked;
    rig.engine->processBlock (ch, static_cast<int> (l.size()), p);
    chunked.run (l2, r2, p, 0, SIZE_MAX, 64);
    EXPECT_EQ (0, std::memcmp (l.data(), l2.data(), l.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (r.data(), r2.data(), r.size() * sizeof (float)));
}

// A NaN or infinite input sample is taken as 0: the output is exactly that of an engine fed
// 0 there, and nothing is poisoned. A huge finite sample is limited and poisons nothing either.
TEST (CombEngine, NonFiniteAndHugeInputCannotPoisonTheEngine)
{
    kv::EngineParams p = heavyEngine (0.5f);
    std::vector<float> clean = noise (48000, 0.3f, 11);
    std::vector<float> bad = clean;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (size_t t : { 100u, 5000u, 5001u, 20000u })
        bad[t] = (t % 2 == 0) ? nan : -inf;
    bad[30000] = inf;
    for (size_t t : { 100u, 5000u, 5001u, 20000u, 30000u })
        clean[t] = 0.0f;

    Rig a, b;
    std::vector<float> badR = bad, cleanR = clean;
    a.run (bad, badR, p);
    b.run (clean, cleanR, p);
    EXPECT_EQ (0, std::memcmp (bad.data(), clean.data(), bad.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (badR.data(), cleanR.data(), badR.size() * sizeof (float)));

    // One absurd finite sample, then ordinary audio: the output and every follower stay finite
    // and the engine keeps sounding.
    Rig c;
    std::vector<float> l = noise (96000, 0.3f, 12), r = noise (96000, 0.3f, 13);
    l[1000] = 3.0e38f;
    r[1001] = -1.0e30f;
    c.run (l, r, p);
    for (size_t t = 0; t < l.size(); ++t)
        ASSERT_TRUE (std::isfinite (l[t]) && std::isfinite (r[t])) << t;
    EXPECT_TRUE (std::isfinite (c.engine->inPowerSlow) && std::isfinite (c.engine->outPowerSlow));
    EXPECT_TRUE (std::isfinite (c.engine->autoGainTarget));
    EXPECT_GT (rms (l, 72000, 96000), 0.01);
}

// Every kind of odd input sample, at every position of blocks of every length from 1 to 64
// (so in the four-wide part of the input taking and in its tail), stereo and mono, is taken
// as the plain transcription takes it: non-finite as 0, beyond the limit as the limit, the
// rest as it is.
TEST (CombEngine, OddInputSamplesAreTakenAsThePlainTranscriptionTakesThem)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = { nan,
                          -nan,
                          inf,
                          -inf,
                          3.0e38f,
                          -3.0e38f,
                          std::nextafter (kv::CombEngine::kInputLimit, inf),
                          -kv::CombEngine::kInputLimit,
                          -0.0f,
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::min() };
    kv::EngineParams p = heavyEngine (0.0f);
    p.autogain = true;
    Rig rig;
    auto ref = std::make_unique<kvtest::EngineReference>();
    ref->prepare (48000.0);
    std::mt19937 rng (5);
    std::vector<float> l (64), r (64), l2 (64), r2 (64);
    size_t next = 0;
    for (int n = 1; n <= 64; ++n)
    {
        for (int t = 0; t < n; ++t)
        {
            const float x = 0.3f * std::sin (0.01f * static_cast<float> (n * 64 + t));
            l[t] = l2[t] = x;
            r[t] = r2[t] = -x;
        }
        // Two odd samples a block, moving through every position and every kind.
        for (int j = 0; j < 2; ++j)
        {
            const int t = static_cast<int> (rng() % static_cast<uint32_t> (n));
            const float v = odd[next++ % std::size (odd)];
            (j == 0 ? l[t] : r[t]) = v;
            (j == 0 ? l2[t] : r2[t]) = v;
        }
        const bool mono = n % 5 == 0;
        float* ch[2] = { l.data(), mono ? nullptr : r.data() };
        rig.engine->processBlock (ch, n, p);
        ref->process (l2.data(), mono ? nullptr : r2.data(), n, p);
        for (int t = 0; t < n; ++t)
        {
            ASSERT_EQ (l2[t], l[t]) << "block length " << n << " t " << t;
            if (! mono)
            {
                ASSERT_EQ (r2[t], r[t]) << "block length " << n << " t " << t;
            }
        }
    }
    EXPECT_EQ (ref->inPowerSlow, rig.engine->inPowerSlow);
    EXPECT_EQ (ref->inPowerFast, rig.engine->inPowerFast);
    EXPECT_EQ (ref->peak, rig.engine->peak);
}

TEST (CombEngine, ProcessBlockAllocatesNothingOnAnyPath)
{
    Rig rig (44100.0);
    std::vector<float> l = noise (44100, 0.5f, 21), r = noise (44100, 0.5f, 22);
    std::vector<float> quiet (44100 * 6, 0.0f), quietR (44100 * 6, 0.0f);
    kv::EngineParams p = heavyEngine (0.5f);
    p.tailSeconds = 1.0f;

    kvtest::AllocationScope scope;
    rig.run (l, r, p); // everything running
    p.on[1] = false; // a fade out and skip
    p.clipMode = 3; // a clip crossfade
    p.disp[0].post = true; // dispersers swap sides
    rig.run (l, r, p);
    p.on[1] = true; // wake and fade in
    rig.run (l, r, p, 0, 4800);
    rig.run (quiet, quietR, p); // tail: gate closes, engine idles
    float* ch[2] = { l.data(), nullptr }; // mono, long block
    rig.engine->processBlock (ch, 4096, p);
    EXPECT_EQ (0u, scope.allocations());
}

// A ring dying away for many seconds never leaves a denormal in the output (they are flushed
// inside the call), and the caller's floating-point mode comes back unchanged.
TEST (CombEngine, ProcessBlockFlushesDenormalsAndRestoresTheCallersMode)
{
    const unsigned before = _mm_getcsr();
    _mm_setcsr (before & ~0x8040u);
    Rig rig;
    kv::EngineParams p;
    p.comb[0].feedback = 0.99f;
    p.comb[0].damping = 1.0f;
    p.disp[0].amount = 0.5f;
    std::vector<float> l = noise (48000 * 30, 0.5f, 31), r = noise (48000 * 30, 0.5f, 32);
    std::fill (l.begin() + 4800, l.end(), 0.0f);
    std::fill (r.begin() + 4800, r.end(), 0.0f);
    rig.run (l, r, p);
    // Compare the mode bits only: the low six bits are sticky exception flags that any
    // inexact arithmetic in the test itself may raise.
    EXPECT_EQ (before & ~0x8040u & ~0x3fu, _mm_getcsr() & ~0x3fu);
    _mm_setcsr (before);
    for (size_t t = 0; t < l.size(); ++t)
        ASSERT_TRUE (std::fpclassify (l[t]) != FP_SUBNORMAL && std::fpclassify (r[t]) != FP_SUBNORMAL) << t;
}

// The engine's fused loops, steady-state output path, vector lanes and block-wise dispersers
// must be the plain sample-by-sample algorithm, bit for bit, through every feature and
// transition, on every vector path.
class CombEngineOnPath : public kvtest::OnEveryPath
{
};
KV_ON_EVERY_PATH (CombEngineOnPath);

TEST_P (CombEngineOnPath, MatchesThePlainTranscriptionBitForBit)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        std::mt19937 rng (77);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        Rig rig (rate, GetParam());
        ASSERT_EQ (GetParam(), rig.engine->vectorPath);
        auto ref = std::make_unique<kvtest::EngineReference>();
        ref->prepare (rate);
        kv::EngineParams p = heavyEngine (0.5f);
        p.tailSeconds = 1.0f;
        std::vector<float> l (64), r (64), l2 (64), r2 (64);
        float phase = 0.0f;
        int gatedBlocks = 0;
        const int period = static_cast<int> (rate / 20.0); // about 1.6 s of blocks
        for (int block = 0; block < 4 * period; ++block)
        {
            if (block % 50 == 0)
            {
                const int what = static_cast<int> (rng() % 8);
                const int k = static_cast<int> (rng() % 3);
                switch (what)
                {
                    case 0:
                        p.on[k] = ! p.on[k];
                        break;
                    case 1:
                        p.clipMode = static_cast<int32_t> (rng() % 4);
                        break;
                    case 2:
                        p.autogain = ! p.autogain;
                        break;
                    case 3:
                        p.outputDb = u (rng) < 0.5f ? 0.0f : -24.0f + 36.0f * u (rng);
                        break;
                    case 4:
                        p.tailSeconds = static_cast<float> (rng() % 3 == 0 ? 0 : 1);
                        break;
                    case 5:
                        p.disp[k].post = ! p.disp[k].post;
                        break;
                    case 6:
                        p.disp[k].amount = u (rng) < 0.3f ? 0.0f : u (rng);
                        break;
                    default:
                        p.comb[k].feedback = -0.99f + 1.98f * u (rng);
                        break;
                }
            }
            const int n = 1 + static_cast<int> (rng() % 64);
            const bool silent = (block / period) % 2 == 1; // long silences let the gate close
            for (int t = 0; t < n; ++t)
            {
                phase += 0.05f;
                l[t] = l2[t] = silent ? 0.0f : 0.4f * std::sin (phase) + 0.1f * (u (rng) - 0.5f);
                r[t] = r2[t] = silent ? 0.0f : 0.3f * std::cos (0.7f * phase);
            }
            const bool mono = block % 13 == 0;
            float* ch[2] = { l.data(), mono ? nullptr : r.data() };
            rig.engine->processBlock (ch, n, p);
            ref->process (l2.data(), mono ? nullptr : r2.data(), n, p);
            gatedBlocks += rig.engine->gated ? 1 : 0;
            for (int t = 0; t < n; ++t)
            {
                ASSERT_EQ (l2[t], l[t]) << "rate " << rate << " block " << block << " t " << t;
                ASSERT_EQ (r2[t], r[t]) << "rate " << rate << " block " << block << " t " << t;
            }
        }
        EXPECT_GT (gatedBlocks, 100);
        EXPECT_EQ (ref->outPowerSlow, rig.engine->outPowerSlow);
        EXPECT_EQ (ref->inPowerSlow, rig.engine->inPowerSlow);
        EXPECT_EQ (ref->autoGain, rig.engine->autoGain);
    }
}

// prepare() puts every stage and disperser on the widest path the processor has, unless a path
// is forced; a forced path the processor lacks falls back to the widest one it has.
TEST (CombEngine, PrepareChoosesTheWidestVectorPathUnlessOneIsForced)
{
    const kv::VectorPath widest = kv::widestVectorPath();
    EXPECT_TRUE (kv::vectorPathSupported (widest));
    EXPECT_TRUE (kv::vectorPathSupported (kv::VectorPath::sse41));
    auto onPath = [] (const kv::CombEngine& e, kv::VectorPath path)
    {
        bool all = e.vectorPath == path;
        for (int k = 0; k < kv::CombEngine::kNumCombs; ++k)
            all = all && e.stages[k].vectorPath == path && e.pre[k].vectorPath == path && e.post[k].vectorPath == path;
        return all;
    };
    auto engine = std::make_unique<kv::CombEngine>();
    engine->prepare (48000.0);
    EXPECT_TRUE (onPath (*engine, widest));
    for (int i = 0; i < kv::kNumVectorPaths; ++i)
    {
        const auto path = static_cast<kv::VectorPath> (i);
        engine->prepare (48000.0, path);
        EXPECT_TRUE (onPath (*engine, kv::vectorPathSupported (path) ? path : widest)) << kv::vectorPathName (path);
        EXPECT_EQ (kv::vectorPathSupported (path), static_cast<int> (path) <= static_cast<int> (widest));
    }
    engine->prepare (48000.0, static_cast<kv::VectorPath> (7));
    EXPECT_TRUE (onPath (*engine, widest));
    engine->prepare (48000.0);
    EXPECT_TRUE (onPath (*engine, widest));
}

// The 48 delay lines are written at the same index in the same sample: they must not all start
// in one level-1 cache set (64 sets of 64 bytes every 4 KB), nor each in its own, but a few to a
// set; each holds its whole zeroed length, at every rate and after a second prepare.
TEST (CombEngine, DelayLinesAreSpreadOverCacheSetsAFewToASet)
{
    auto engine = std::make_unique<kv::CombEngine>();
    for (const double rate : { 48000.0, 192000.0, 22050.0 })
    {
        engine->prepare (rate);
        int perSet[64] = {};
        for (const auto& stage : engine->stages)
            for (const auto& v : stage.voices)
            {
                const auto address = reinterpret_cast<uintptr_t> (v.line.data());
                EXPECT_EQ (address % 64, 0u) << rate;
                ++perSet[(address % 4096) / 64];
                ASSERT_EQ (v.line.size(), static_cast<size_t> (stage.mask) + 1) << rate;
                EXPECT_TRUE (std::all_of (v.line.begin(), v.line.end(), [] (float x) { return x == 0.0f; })) << rate;
            }
        const int used =
            static_cast<int> (std::count_if (std::begin (perSet), std::end (perSet), [] (int c) { return c > 0; }));
        EXPECT_EQ (used, 12) << rate;
        EXPECT_EQ (*std::max_element (std::begin (perSet), std::end (perSet)), 4) << rate;
    }
}

// ---------------------------------------------------------------------------------------
// Output level, clipper, automatic gain (with every comb off the chain is a plain wire).

TEST (CombEngine, OutputLevelStartsAtItsTargetThenGlides)
{
    Rig rig;
    kv::EngineParams p = allCombsOff();
    p.outputDb = -24.0f;
    std::vector<float> l (64, 0.5f), r (64, -0.5f);
    rig.run (l, r, p);
    EXPECT_NEAR (0.0631, rig.engine->outputGain, 1e-4);
    EXPECT_NEAR (0.5 * 0.0631, l[0], 1e-4);
    EXPECT_NEAR (-0.5 * 0.0631, r[63], 1e-4);

    // A 35 ms one-pole glide back to 0 dB.
    p.outputDb = 0.0f;
    std::vector<float> l2 (1680, 0.5f), r2 (1680, 0.5f);
    rig.run (l2, r2, p);
    const double expected = 1.0 - (1.0 - 0.0631) * std::exp (-1.0);
    EXPECT_NEAR (expected, rig.engine->outputGain, 2e-3);
    EXPECT_NEAR (0.5 * expected, l2.back(), 1e-3);
}

TEST (CombEngine, ClipCurvesAtChosenPoints)
{
    struct Case
    {
        int mode;
        float x;
        float y;
    };
    const Case cases[] = {
        { 0, 1.7f, 1.7f },           { 0, -0.3f, -0.3f },    { 1, 0.001f, 0.00141f }, { 1, 10.0f, 1.0f },
        { 1, -3.0f / 1.41f, -1.0f }, { 1, 0.5f, 0.61593f },  { 2, 0.001f, 0.002f },   { 2, 0.75f, 1.0f },
        { 2, -5.0f, -1.0f },         { 2, 0.25f, 0.4815f },  { 3, 0.01f, 0.028f },    { 3, 0.9f / 2.8f, 0.9f },
        { 3, 100.0f, 0.97f },        { 3, -100.0f, -0.97f }, { 3, 0.33f, 0.92320f },  { 3, 0.5f, 0.97f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR (c.y, kv::CombEngine::clip (c.mode, c.x), 2e-4) << "mode " << c.mode << " x " << c.x;

    // Every curve is odd, monotonic and bounded by its limit.
    for (int mode = 1; mode <= 3; ++mode)
    {
        float last = -2.0f;
        for (float x = -4.0f; x <= 4.0f; x += 0.001f)
        {
            const float y = kv::CombEngine::clip (mode, x);
            EXPECT_GE (y, last - 1e-6f);
            EXPECT_LE (std::fabs (y), 1.0f + 1e-6f);
            EXPECT_EQ (-y, kv::CombEngine::clip (mode, -x));
            last = y;
        }
    }

    // Through the engine: the chosen mode shapes the output.
    Rig rig;
    kv::EngineParams p = allCombsOff();
    p.clipMode = 2;
    std::vector<float> l (1024, 0.25f), r (1024, 10.0f);
    rig.run (l, r, p); // a fresh engine starts at OFF and crossfades to the mode in 20 ms
    EXPECT_NEAR (0.4815f, l[1023], 2e-4);
    EXPECT_NEAR (1.0f, r[1023], 1e-6);
}

// A mode change mid-signal glides from the old curve to the new over 20 ms: no click.
TEST (CombEngine, ClipModeChangeCrossfadesOver20ms)
{
    Rig rig;
    kv::EngineParams p = allCombsOff();
    std::vector<float> in = sine (9600, 200.0, 0.8);
    std::vector<float> l = in, r = in;
    rig.run (l, r, p, 0, 4800);
    p.clipMode = 3;
    rig.run (l, r, p, 4800);
    const float step = rig.engine->clipFadeStep;
    for (int k : { 0, 100, 480, 959 })
    {
        const float x = in[4800 + k];
        const float fade = std::min (step * static_cast<float> (k + 1), 1.0f);
        EXPECT_NEAR (x + (kv::CombEngine::clip (3, x) - x) * fade, l[4800 + k], 1e-4) << k;
    }
    EXPECT_FLOAT_EQ (kv::CombEngine::clip (3, in[5800]), l[5800]);
    // A 200 Hz sine at 0.8 through HARD moves at most ~0.06 per sample; a click would jump.
    float maxStep = 0.0f;
    for (size_t t = 1; t < l.size(); ++t)
        maxStep = std::max (maxStep, std::fabs (l[t] - l[t - 1]));
    EXPECT_LT (maxStep, 0.07f);
}

// The automatic gain brings the combs' output to the input's level, within -18..+12 dB.
TEST (CombEngine, AutomaticGainMatchesOutputToInputLevel)
{
    for (float mix : { 1.0f, 0.3f })
    {
        Rig rig;
        kv::EngineParams p;
        p.autogain = true;
        p.comb[0].mix = mix;
        p.comb[0].feedback = 0.95f;
        p.comb[0].damping = 0.0f;
        std::vector<float> l = noise (48000 * 5, 0.17f, 41), r = noise (48000 * 5, 0.17f, 42); // about -20 dB
        const std::vector<float> in = l;
        rig.run (l, r, p);
        Rig plain;
        kv::EngineParams q = p;
        q.autogain = false;
        std::vector<float> l2 = in, r2 = noise (48000 * 5, 0.17f, 42);
        plain.run (l2, r2, q);
        const double inDb = 20.0 * std::log10 (rms (in, 192000, 240000));
        EXPECT_NEAR (inDb, 20.0 * std::log10 (rms (l, 192000, 240000)), 1.0) << mix;
        // It really had something to correct.
        EXPECT_GT (std::fabs (inDb - 20.0 * std::log10 (rms (l2, 192000, 240000))), 1.0) << mix;
    }
}

TEST (CombEngine, AutomaticGainTargetIsClampedAndHeld)
{
    // -20 dB in, -30 dB out: about +10 dB.
    Rig rig;
    kv::EngineParams p = allCombsOff();
    p.autogain = true;
    rig.engine->inPowerSlow = rig.engine->inPowerFast = 0.01f;
    rig.engine->outPowerSlow = 0.001f;
    std::vector<float> l (1, 0.1f), r (1, 0.1f);
    rig.run (l, r, p);
    EXPECT_NEAR (std::sqrt (10.0), rig.engine->autoGainTarget, 0.01);

    // Output 40 dB louder than the input: the target stops at -18 dB.
    rig.engine->outPowerSlow = 100.0f;
    rig.run (l, r, p);
    EXPECT_EQ (0.125f, rig.engine->autoGainTarget);
    // 40 dB quieter: it stops at +12 dB.
    rig.engine->outPowerSlow = 1e-6f;
    rig.run (l, r, p);
    EXPECT_EQ (4.0f, rig.engine->autoGainTarget);

    // An input that falls more than 6 dB below its one-second average holds the target,
    // and so does silence.
    rig.engine->inPowerSlow = 0.01f;
    rig.engine->inPowerFast = 0.002f;
    rig.engine->outPowerSlow = 0.001f;
    rig.engine->autoGainTarget = 2.0f;
    rig.run (l, r, p);
    EXPECT_EQ (2.0f, rig.engine->autoGainTarget);
    std::vector<float> z (48000, 0.0f), z2 (48000, 0.0f);
    rig.run (z, z2, p);
    EXPECT_EQ (2.0f, rig.engine->autoGainTarget);

    // Switched off: unity, approached over about 250 ms.
    p.autogain = false;
    rig.engine->autoGain = 2.0f;
    rig.run (z, z2, p, 0, 12000);
    EXPECT_EQ (1.0f, rig.engine->autoGainTarget);
    EXPECT_NEAR (1.0 + (2.0 - 1.0) * std::exp (-1.0), rig.engine->autoGain, 0.02);
}

TEST (CombEngine, AutomaticGainHoldsWhenTheInputDrops)
{
    Rig rig;
    kv::EngineParams p;
    p.autogain = true;
    p.comb[0].mix = 1.0f;
    std::vector<float> l = noise (48000 * 3, 0.17f, 51), r = noise (48000 * 3, 0.17f, 52);
    rig.run (l, r, p);
    // The input falls by 20 dB: once the 50 ms follower has fallen past -6 dB of the
    // one-second average the target no longer moves.
    std::vector<float> soft = noise (48000 * 2, 0.017f, 53), softR = noise (48000 * 2, 0.017f, 54);
    rig.run (soft, softR, p, 0, 4800);
    const float held = rig.engine->autoGainTarget;
    rig.run (soft, softR, p, 4800, 96000);
    EXPECT_EQ (held, rig.engine->autoGainTarget);
}

// ---------------------------------------------------------------------------------------
// Comb switching.

// A comb on from the first sub-block sounds at once; switched off it fades out in about
// 20 ms and is then skipped (the signal passes unchanged, exactly as if it had never run);
// switched on again it starts from silence and fades in.
TEST (CombEngine, CombSwitchingFadesSkipsAndWakes)
{
    kv::EngineParams p;
    p.on[1] = true;
    p.comb[1].freq = 330.0f;
    Rig rig;
    std::vector<float> l = noise (48000, 0.3f, 61), r = noise (48000, 0.3f, 62);
    rig.run (l, r, p, 0, 64);
    EXPECT_EQ (1.0f, rig.engine->onGain[1]);
    rig.run (l, r, p, 64, 9600);

    // Off: a 20 ms one-pole fade, then skipped with a wake pending.
    p.on[1] = false;
    rig.run (l, r, p, 9600, 9600 + 960);
    EXPECT_NEAR (std::exp (-1.0), rig.engine->onGain[1], 0.01);
    rig.run (l, r, p, 9600 + 960, 24000);
    EXPECT_EQ (0.0f, rig.engine->onGain[1]);
    EXPECT_TRUE (rig.engine->needsWake[1]);

    // Skipped means exactly transparent: from here the output equals that of an engine
    // where comb 2 was never on.
    kv::EngineParams only1 = p;
    Rig reference;
    std::vector<float> lr = noise (48000, 0.3f, 61), rr = noise (48000, 0.3f, 62);
    reference.run (lr, rr, only1, 0, 24000);
    std::vector<float> a = noise (24000, 0.2f, 63), aR = noise (24000, 0.2f, 64);
    std::vector<float> b = a, bR = aR;
    rig.run (a, aR, p);
    reference.run (b, bR, only1);
    EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (aR.data(), bR.data(), aR.size() * sizeof (float)));

    // On again: woken, dispersers cleared, a fade from 0 that reaches full level.
    p.on[1] = true;
    std::vector<float> back = noise (9600, 0.3f, 65), backR = noise (9600, 0.3f, 66);
    rig.run (back, backR, p, 0, 64);
    EXPECT_FALSE (rig.engine->needsWake[1]);
    EXPECT_GT (rig.engine->onGain[1], 0.0f);
    EXPECT_LT (rig.engine->onGain[1], 0.1f);
    rig.run (back, backR, p, 64, 9600);
    EXPECT_EQ (1.0f, rig.engine->onGain[1]);
}

// Switching a ringing comb on and off mid-signal never jumps: the fade crossfades the dry
// signal against the comb's output.
TEST (CombEngine, CombSwitchingIsClickFree)
{
    kv::EngineParams p;
    p.comb[0].mix = 1.0f;
    p.comb[0].feedback = 0.97f;
    Rig rig;
    std::vector<float> in = sine (48000, 220.0, 0.3);
    std::vector<float> l = in, r = in;
    for (size_t start = 0; start < l.size(); start += 64)
    {
        p.on[0] = (start / 4800) % 2 == 0;
        rig.run (l, r, p, start, start + 64);
    }
    float maxStep = 0.0f, peakOut = 0.0f;
    for (size_t t = 1; t < l.size(); ++t)
    {
        maxStep = std::max (maxStep, std::fabs (l[t] - l[t - 1]));
        peakOut = std::max (peakOut, std::fabs (l[t]));
    }
    // A click is a jump comparable to the signal's amplitude.
    EXPECT_LT (maxStep, 0.15f * peakOut);
}

// ---------------------------------------------------------------------------------------
// Tail control.

kv::EngineParams ringing (float tailSeconds)
{
    kv::EngineParams p;
    p.comb[0].feedback = 0.99f;
    p.comb[0].damping = 0.0f;
    p.comb[0].mix = 1.0f;
    p.tailSeconds = tailSeconds;
    return p;
}

// A half-second noise burst, then silence, through a single long-ringing voice.
struct RingOut
{
    std::vector<float> l, r;
    size_t tailStart = 0; // first sample of the block in which the stage got the tail time

    RingOut (float tailSeconds, double seconds)
    {
        kv::EngineParams p = ringing (tailSeconds);
        p.comb[0].density = 1;
        const size_t n = static_cast<size_t> (seconds * 48000.0);
        l = noise (n, 0.5f, 71);
        r = noise (n, 0.5f, 72);
        std::fill (l.begin() + 24000, l.end(), 0.0f);
        std::fill (r.begin() + 24000, r.end(), 0.0f);
        Rig rig;
        for (size_t start = 0; start < n; start += 64)
        {
            rig.run (l, r, p, start, start + 64);
            if (tailStart == 0 && rig.engine->stages[0].tailSeconds > 0.0f)
                tailStart = start;
        }
    }

    // Decay in dB per second between two 50 ms windows, seconds after the tail began.
    double decayRate (double from, double to) const
    {
        auto level = [&] (double at)
        {
            const size_t t = (tailStart == 0 ? 24000 + 33600 : tailStart) + static_cast<size_t> (at * 48000.0);
            return 20.0 * std::log10 (rms (l, t, t + 2400));
        };
        return (level (from) - level (to)) / (to - from);
    }
};

// The tail control lets the feedback go once the input peak has stayed at or below -60 dB
// for 0.2 s: the ring then decays 60 dB in about the tail time (or faster, if it already did).
TEST (CombEngine, TailShortensTheRingOnceTheInputHasBeenQuiet)
{
    const RingOut off (0.0f, 4.0), shortTail (1.0f, 4.0), longTail (4.0f, 4.0);
    EXPECT_EQ (0u, off.tailStart);
    // The peak falls from about 0.5 to 0.001 in about 0.31 s, then 0.2 s of quiet.
    EXPECT_NEAR (static_cast<double> (longTail.tailStart), 24000.0 + 0.51 * 48000.0, 1200.0);
    EXPECT_EQ (shortTail.tailStart, longTail.tailStart);
    // Until then all three are the same sound.
    EXPECT_EQ (0, std::memcmp (off.l.data(), shortTail.l.data(), longTail.tailStart * sizeof (float)));

    const double freeRate = off.decayRate (0.3, 1.3);
    const double longRate = longTail.decayRate (0.3, 1.3);
    const double shortRate = shortTail.decayRate (0.25, 0.45);
    // The cap sets the loop gain for 60 dB in the tail time; the loop filter's own losses
    // (what makes free ringing lose about 1.5 dB/s more than its feedback says) come on top.
    EXPECT_LT (freeRate, 13.0);
    EXPECT_GT (longRate, freeRate + 3.0);
    EXPECT_NEAR (longRate, 15.0, 2.5);
    EXPECT_NEAR (shortRate, 60.0, 6.0);
}

// SHORT: 1 s after the last loud sample the gate closes in 50 ms, the engine clears and
// outputs exact zeros; the first sample above -60 dB brings it back at once.
TEST (CombEngine, TailGateClosesAfterTheTailTimeAndReopensAtOnce)
{
    Rig rig;
    kv::EngineParams p = ringing (1.0f);
    std::vector<float> l = noise (24000, 0.5f, 81), r = noise (24000, 0.5f, 82);
    rig.run (l, r, p);
    size_t last = 0;
    for (size_t t = 0; t < l.size(); ++t)
        last = (std::fabs (l[t]) > 0.001f || std::fabs (r[t]) > 0.001f) ? t : last;

    // Feed silence sample by sample to watch the gate.
    std::vector<float> z (48000 * 2, 0.0f), z2 (48000 * 2, 0.0f);
    size_t closedAt = 0, fallingAt = 0;
    for (size_t t = 0; t < z.size(); ++t)
    {
        rig.run (z, z2, p, t, t + 1);
        if (fallingAt == 0 && rig.engine->gate < 1.0f)
            fallingAt = t;
        if (closedAt == 0 && rig.engine->gated)
            closedAt = t;
    }
    // The silence count starts after the last input sample above -60 dB.
    EXPECT_LE (fallingAt, 48000u);
    EXPECT_GE (fallingAt + (23999 - last), 48000u - 1);
    EXPECT_NEAR (static_cast<double> (closedAt - fallingAt), 2400.0, 2.0);
    for (size_t t = closedAt + 1; t < z.size(); ++t)
        ASSERT_EQ (0.0f, z[t]) << t;
    EXPECT_EQ (0.0f, rig.engine->gate);

    // Quiet but not silent stays gated; a sample above 0.001 reopens it at once, with the
    // combs cleared: the output equals a fresh engine's for the same new input.
    std::vector<float> crumbs (64, 0.0009f), crumbsR (64, -0.0009f);
    rig.run (crumbs, crumbsR, p);
    EXPECT_TRUE (rig.engine->gated);
    EXPECT_EQ (0.0f, crumbs[10]);

    std::vector<float> again = sine (4800, 440.0, 0.2), againR = again;
    Rig fresh;
    std::vector<float> fl = again, fr = again;
    rig.run (again, againR, p);
    fresh.run (fl, fr, p);
    EXPECT_FALSE (rig.engine->gated);
    EXPECT_EQ (1.0f, rig.engine->gate);
    EXPECT_NE (0.0f, again[1]);
    for (size_t t = 0; t < again.size(); ++t)
        ASSERT_NEAR (fl[t], again[t], 1e-6) << t;
}

TEST (CombEngine, TailOffNeverGatesAndReopensAClosedGate)
{
    Rig rig;
    kv::EngineParams p = ringing (0.0f);
    std::vector<float> l = noise (48000 * 12, 0.5f, 73), r = noise (48000 * 12, 0.5f, 74);
    std::fill (l.begin() + 24000, l.end(), 0.0f);
    std::fill (r.begin() + 24000, r.end(), 0.0f);
    rig.run (l, r, p);
    EXPECT_EQ (1.0f, rig.engine->gate);
    EXPECT_FALSE (rig.engine->gated);
    EXPECT_EQ (0.0f, rig.engine->stages[0].tailSeconds);
    EXPECT_GT (rms (l, 48000 * 4, 48000 * 5), 1e-4); // still ringing

    // Close it with SHORT, then switch the tail OFF: open at once.
    p.tailSeconds = 1.0f;
    std::vector<float> z (48000 * 2, 0.0f), z2 = z;
    rig.run (z, z2, p);
    EXPECT_TRUE (rig.engine->gated);
    p.tailSeconds = 0.0f;
    std::vector<float> one (1, 0.0f), oneR (1, 0.0f);
    rig.run (one, oneR, p);
    EXPECT_FALSE (rig.engine->gated);
    EXPECT_EQ (1.0f, rig.engine->gate);
}

// ---------------------------------------------------------------------------------------
// Soak: random settings inside every range, random block lengths, every rate, on every vector
// path: the output stays finite and bounded and is the plain transcription's, bit for bit.

TEST_P (CombEngineOnPath, RandomisedSoakStaysFiniteBoundedAndPlain)
{
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    auto range = [&] (float lo, float hi) { return lo + (hi - lo) * u (rng); };
    size_t subBlocks = 0;
    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        Rig rig (rate, GetParam());
        auto ref = std::make_unique<kvtest::EngineReference>();
        ref->prepare (rate);
        kv::EngineParams p;
        std::vector<float> l (64), r (64), l2 (64), r2 (64);
        float phase = 0.0f;
        for (int block = 0; block < 1500; ++block, ++subBlocks)
        {
            if (block % 40 == 0)
            {
                for (int k = 0; k < 3; ++k)
                {
                    kv::CombParams& c = p.comb[k];
                    c.freq = std::clamp (std::exp (range (std::log (20.0f), std::log (20000.0f))), 20.0f, 20000.0f);
                    c.feedback = range (-0.99f, 0.99f);
                    c.damping = u (rng);
                    c.density = 1 + static_cast<int> (rng() % 16);
                    c.spread = u (rng);
                    c.stereo = u (rng);
                    c.drift = u (rng);
                    c.mix = u (rng);
                    c.genome = 1 + static_cast<int> (rng() % 99999);
                    c.stretch = range (1.0f, 32.0f);
                    c.coupling = range (0.0f, 0.7f);
                    c.drive = u (rng);
                    c.disperse = range (-0.9f, 0.9f);
                    c.loopHp = u (rng);
                    c.bend = range (-1.0f, 1.0f);
                    c.shift = range (-1.0f, 1.0f);
                    c.crush = u (rng);
                    c.duck = u (rng);
                    c.tilt = range (-1.0f, 1.0f);
                    c.envOnKnobs = rng() % 2 == 0;
                    c.envOnFreq = rng() % 2 == 0;
                    for (float& v : c.voicing)
                        v = u (rng);
                    p.on[k] = rng() % 4 != 0;
                    p.disp[k].amount = u (rng) < 0.3f ? 0.0f : u (rng);
                    p.disp[k].freq = range (70.0f, 18500.0f);
                    p.disp[k].spread = u (rng);
                    p.disp[k].zap = u (rng);
                    p.disp[k].post = rng() % 2 == 0;
                }
                p.outputDb = range (-24.0f, 12.0f);
                p.clipMode = static_cast<int32_t> (rng() % 4);
                p.autogain = rng() % 2 == 0;
                const float tails[] = { 0.0f, 1.0f, 4.0f };
                p.tailSeconds = tails[rng() % 3];
            }
            const int n = 1 + static_cast<int> (rng() % 64);
            const int kind = (block / 25) % 4; // loud, silent, moderate, loud square
            for (int t = 0; t < n; ++t)
            {
                phase += 0.07f;
                switch (kind)
                {
                    case 0:
                        l[t] = range (-1.0f, 1.0f);
                        r[t] = range (-1.0f, 1.0f);
                        break;
                    case 1:
                        l[t] = r[t] = 0.0f;
                        break;
                    case 2:
                        l[t] = 0.2f * std::sin (phase);
                        r[t] = 0.2f * std::cos (phase);
                        break;
                    default:
                        l[t] = r[t] = std::sin (phase) > 0.0f ? 1.0f : -1.0f;
                        break;
                }
            }
            const bool mono = block % 9 == 0;
            float* ch[2] = { l.data(), mono ? nullptr : r.data() };
            std::copy (l.begin(), l.begin() + n, l2.begin());
            std::copy (r.begin(), r.begin() + n, r2.begin());
            const bool steadyClip =
                p.clipMode != 0 && rig.engine->clipFade >= 1.0f && rig.engine->clipCurrent == p.clipMode;
            rig.engine->processBlock (ch, n, p);
            ref->process (l2.data(), mono ? nullptr : r2.data(), n, p);
            for (int t = 0; t < n; ++t)
            {
                ASSERT_EQ (l2[t], l[t]) << "rate " << rate << " block " << block << " t " << t;
                ASSERT_EQ (r2[t], r[t]) << "rate " << rate << " block " << block << " t " << t;
                ASSERT_TRUE (std::isfinite (l[t]) && std::isfinite (r[t])) << "rate " << rate << " block " << block;
                ASSERT_LE (std::fabs (l[t]), 1000.0f) << "rate " << rate << " block " << block;
                if (steadyClip)
                {
                    ASSERT_LE (std::fabs (l[t]), 1.0f + 1e-6f) << "rate " << rate << " block " << block;
                }
            }
        }
    }
    EXPECT_EQ (9000u, subBlocks);
}
