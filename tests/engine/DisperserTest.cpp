#include "engine/Disperser.h"

#include "SameBits.h"
#include "VectorPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

using kvtest::bitsOf;
using kvtest::sameBits;

kv::DisperserParams settingsWith (float amount, float freq = 1500.0f, float spread = 0.4f, float zap = 0.0f)
{
    kv::DisperserParams p;
    p.amount = amount;
    p.freq = freq;
    p.spread = spread;
    p.zap = zap;
    return p;
}

// A disperser prepared and already sitting at its amount (no ramp running).
kv::Disperser settled (double rate, const kv::DisperserParams& p, kv::VectorPath path = kv::widestVectorPath())
{
    kv::Disperser d;
    d.setParams (p);
    d.prepare (rate, path);
    return d;
}

// Centre frequency of stage i, read back from its coefficients: a2 / a1 = tan(pi f / sr).
double stageFrequency (const kv::Disperser& d, int i)
{
    const double g = static_cast<double> (d.left[i].a2) / d.left[i].a1;
    return std::atan (g) * d.sampleRate / kPi;
}

void run (kv::Disperser& d, std::vector<float>& l, std::vector<float>& r, int block = 64)
{
    for (size_t start = 0; start < l.size(); start += block)
    {
        const int n = static_cast<int> (std::min<size_t> (block, l.size() - start));
        d.processBlock (l.data() + start, r.data() + start, n);
    }
}

} // namespace

// The block path (stages run side by side) must be the per-sample algorithm, bit for bit,
// through ramps, zap sweeps, partial stage counts, clears and odd block lengths, on every
// vector path.
class DisperserOnPath : public kvtest::OnEveryPath
{
};
KV_ON_EVERY_PATH (DisperserOnPath);

TEST_P (DisperserOnPath, BlockPathMatchesPerSamplePathBitForBit)
{
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (double rate : { 22050.0, 48000.0, 96000.0, 192000.0 })
    {
        kv::Disperser ref;
        kv::Disperser fast;
        ref.prepare (rate);
        fast.prepare (rate, GetParam());
        ASSERT_EQ (GetParam(), fast.vectorPath);
        std::vector<float> l (64), r (64), l2 (64), r2 (64);
        float phase = 0.0f;
        for (int block = 0; block < 600; ++block)
        {
            if (block % 7 == 0)
            {
                kv::DisperserParams p;
                const float pick = unit (rng);
                p.amount = pick < 0.2f ? 0.0f : (pick < 0.4f ? 1.0f : unit (rng));
                p.freq = 70.0f + unit (rng) * (18500.0f - 70.0f);
                p.spread = unit (rng);
                p.zap = unit (rng) < 0.5f ? 0.0f : unit (rng);
                ref.setParams (p);
                fast.setParams (p);
            }
            if (block % 97 == 50)
            {
                ref.clear();
                fast.clear();
            }
            const int n = 1 + static_cast<int> (unit (rng) * 64.0f) % 64;
            const float level = unit (rng) < 0.3f ? 0.0f : unit (rng) * 1.5f;
            for (int t = 0; t < n; ++t)
            {
                phase += 0.05f + 0.3f * unit (rng);
                l[t] = l2[t] = level * std::sin (phase) + 0.1f * level * (unit (rng) - 0.5f);
                r[t] = r2[t] = level * std::cos (1.3f * phase);
            }
            for (int t = 0; t < n; ++t)
                ref.process (l[t], r[t]);
            fast.processBlock (l2.data(), r2.data(), n);
            ASSERT_TRUE (sameBits (l, r, l2, r2, (size_t) n)) << "rate " << rate << " block " << block;
        }
        for (int i = 0; i < kv::Disperser::kMaxStages; ++i)
        {
            EXPECT_EQ (bitsOf (ref.left[i].s1), bitsOf (fast.left[i].s1));
            EXPECT_EQ (bitsOf (ref.right[i].s2), bitsOf (fast.right[i].s2));
        }
        EXPECT_EQ (ref.activeStages, fast.activeStages);
        EXPECT_EQ (bitsOf (ref.envelope), bitsOf (fast.envelope));
    }
}

// Each lane width cuts the chain into its own groups and hands the rest to narrower lanes:
// every stage count, with the last stage whole or partial, must still be the plain chain.
TEST_P (DisperserOnPath, EveryStageCountMatchesPerSamplePath)
{
    for (int stages = 1; stages <= kv::Disperser::kMaxStages; ++stages)
    {
        for (const float part : { 1.0f, 0.5f })
        {
            const auto p = settingsWith ((static_cast<float> (stages) - 1.0f + part) / 48.0f, 900.0f, 0.7f);
            kv::Disperser ref = settled (48000.0, p);
            kv::Disperser fast = settled (48000.0, p, GetParam());
            std::vector<float> l (200), r (200);
            for (size_t t = 0; t < l.size(); ++t)
            {
                l[t] = std::sin (0.3f * static_cast<float> (t)) * 0.5f;
                r[t] = t % 17 == 0 ? 0.8f : -0.1f;
            }
            std::vector<float> l2 = l, r2 = r;
            for (size_t t = 0; t < l.size(); ++t)
                ref.process (l[t], r[t]);
            run (fast, l2, r2, 37);
            ASSERT_EQ (stages, fast.activeStages);
            ASSERT_TRUE (sameBits (l, r, l2, r2, l.size())) << stages << " stages, part " << part;
        }
    }
}

// A burst, then silence until every state has fallen through the floor and been set to zero:
// the block path must floor exactly the updates the per-sample path floors, on every lane
// width (whole groups, whole vectors, narrower lanes, a lone stage), in blocks too short for a
// group's pipeline to fill and in blocks long enough for it to run full.
TEST_P (DisperserOnPath, StatesFallingThroughTheFloorMatchPerSamplePath)
{
    struct Case
    {
        int stages, block;
    };
    for (const auto [stages, block] :
         { Case { 48, 16 }, Case { 48, 45 }, Case { 48, 64 }, Case { 47, 16 }, Case { 47, 64 }, Case { 29, 16 },
           Case { 29, 45 }, Case { 7, 45 }, Case { 1, 45 } })
    {
        const auto p = settingsWith (static_cast<float> (stages) / 48.0f, 700.0f, 0.3f);
        kv::Disperser ref = settled (48000.0, p);
        kv::Disperser fast = settled (48000.0, p, GetParam());
        std::mt19937 rng (static_cast<uint32_t> (stages));
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::vector<float> l (48000, 0.0f), r (48000, 0.0f);
        for (size_t t = 0; t < 300; ++t)
        {
            l[t] = unit (rng);
            r[t] = 0.5f * unit (rng);
        }
        std::vector<float> l2 = l, r2 = r;
        for (size_t t = 0; t < l.size(); ++t)
            ref.process (l[t], r[t]);
        run (fast, l2, r2, block);
        ASSERT_EQ (stages, fast.activeStages);
        ASSERT_TRUE (sameBits (l, r, l2, r2, l.size())) << stages << " stages, blocks of " << block;
        for (int i = 0; i < stages; ++i)
        {
            // The fixture reaches the floor: the reference's states are all zero by the end.
            EXPECT_EQ (0u, bitsOf (ref.left[i].s1) | bitsOf (ref.left[i].s2) | bitsOf (ref.right[i].s2));
            EXPECT_EQ (bitsOf (ref.left[i].s1), bitsOf (fast.left[i].s1)) << stages << " stages, stage " << i;
            EXPECT_EQ (bitsOf (ref.left[i].s2), bitsOf (fast.left[i].s2)) << stages << " stages, stage " << i;
            EXPECT_EQ (bitsOf (ref.right[i].s1), bitsOf (fast.right[i].s1)) << stages << " stages, stage " << i;
            EXPECT_EQ (bitsOf (ref.right[i].s2), bitsOf (fast.right[i].s2)) << stages << " stages, stage " << i;
        }
    }
}

// A non-finite input sample turns the envelope into NaN, and from then on every refresh
// recomputes the coefficients (the centre is NaN, so it lands on a limit): a block that looked
// steady before the bad sample must not skip those refreshes.
TEST_P (DisperserOnPath, NonFiniteInputRefreshesLikeThePerSamplePath)
{
    for (const float bad : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN() })
    {
        const auto p = settingsWith (1.0f, 900.0f, 0.5f);
        kv::Disperser ref = settled (48000.0, p);
        kv::Disperser fast = settled (48000.0, p, GetParam());
        std::vector<float> l (64 * 4), r (64 * 4);
        for (size_t t = 0; t < l.size(); ++t)
        {
            l[t] = 0.3f * std::sin (0.05f * static_cast<float> (t));
            r[t] = -l[t];
        }
        l[64 + 3] = bad;
        std::vector<float> l2 = l, r2 = r;
        for (int start = 0; start < 256; start += 64)
        {
            for (int t = start; t < start + 64; ++t)
                ref.process (l[t], r[t]);
            fast.processBlock (l2.data() + start, r2.data() + start, 64);
            // The refreshes taken so far show in the cache and the coefficients.
            EXPECT_EQ (std::isnan (ref.envelope), std::isnan (fast.envelope)) << "block at " << start;
            EXPECT_EQ (bitsOf (ref.cacheCentre), bitsOf (fast.cacheCentre)) << "block at " << start;
            EXPECT_EQ (ref.refreshCount, fast.refreshCount) << "block at " << start;
            EXPECT_EQ (bitsOf (ref.left[0].a1), bitsOf (fast.left[0].a1)) << "block at " << start;
        }
        EXPECT_TRUE (std::isnan (fast.envelope));
        for (size_t t = 0; t < 64 + 3; ++t)
            ASSERT_EQ (bitsOf (l[t]), bitsOf (l2[t])) << "t " << t;
    }
}

TEST (Disperser, BlockLongerThanSixtyFourMatchesSubBlocks)
{
    kv::Disperser a = settled (44100.0, settingsWith (0.8f, 900.0f, 0.7f, 0.5f));
    kv::Disperser b = a;
    std::vector<float> l (4100), r (4100);
    for (size_t t = 0; t < l.size(); ++t)
    {
        l[t] = std::sin (0.01f * t) * (t % 1000 < 500 ? 1.0f : 0.01f);
        r[t] = -l[t];
    }
    std::vector<float> l2 = l, r2 = r;
    a.processBlock (l.data(), r.data(), static_cast<int> (l.size()));
    run (b, l2, r2, 64);
    EXPECT_EQ (0, std::memcmp (l.data(), l2.data(), l.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (r.data(), r2.data(), r.size() * sizeof (float)));
}

struct StageCase
{
    float amount;
    int stages;
    float lastWeight;
};

// Amount x 48 stages run, the last one partially, and the make-down gain is 4.2 dB x amount.
TEST (Disperser, StageCountWeightsAndGainFollowTheAmount)
{
    const StageCase cases[] = {
        { 0.25f, 12, 1.0f }, { 0.26f, 13, 0.48f }, { 0.5f, 24, 1.0f }, { 1.0f, 48, 1.0f }, { 0.01f, 1, 0.48f },
    };
    for (const StageCase& c : cases)
    {
        kv::Disperser d = settled (48000.0, settingsWith (c.amount));
        float l = 0.0f, r = 0.0f;
        d.process (l, r);
        EXPECT_EQ (c.stages, d.activeStages) << c.amount;
        for (int i = 0; i < c.stages - 1; ++i)
            EXPECT_EQ (1.0f, d.weights[i]) << c.amount << " stage " << i;
        EXPECT_NEAR (c.lastWeight, d.weights[c.stages - 1], 1e-4) << c.amount;
        EXPECT_NEAR (20.0 * std::log10 (d.gain), -4.2 * c.amount, 1e-4) << c.amount;
    }
}

// The fan: stage 0 at the bottom (centre x 2^(-octaves / 2)), stage 47 at the top; a partial
// amount uses the lower part. Spread sets the width and the sharpness of each stage.
TEST (Disperser, FanSpansTheOctavesAroundTheCentre)
{
    struct Case
    {
        float spread;
        double octaves;
        double q;
    };
    for (const Case& c : { Case { 0.0f, 0.3, 2.8 }, Case { 0.4f, 2.3, 1.92 }, Case { 1.0f, 5.3, 0.6 } })
    {
        kv::Disperser d = settled (48000.0, settingsWith (1.0f, 1000.0f, c.spread));
        float l = 0.0f, r = 0.0f;
        d.process (l, r);
        EXPECT_NEAR (stageFrequency (d, 0), 1000.0 * std::pow (2.0, -c.octaves / 2), 0.01) << c.spread;
        EXPECT_NEAR (stageFrequency (d, 47), 1000.0 * std::pow (2.0, c.octaves / 2), 0.05) << c.spread;
        EXPECT_NEAR (1.0 / d.left[10].k, c.q, 1e-5) << c.spread;
    }

    kv::Disperser half = settled (48000.0, settingsWith (0.5f, 1000.0f, 0.4f));
    float l = 0.0f, r = 0.0f;
    half.process (l, r);
    EXPECT_NEAR (stageFrequency (half, 0), 1000.0 * std::pow (2.0, -1.15), 0.01);
    EXPECT_LT (stageFrequency (half, 23), 1000.0);
    EXPECT_GT (stageFrequency (half, 23), 950.0);

    // Stages above the Nyquist guard are held at 0.49 x rate.
    kv::Disperser top = settled (22050.0, settingsWith (1.0f, 18500.0f, 1.0f));
    top.process (l, r);
    EXPECT_NEAR (stageFrequency (top, 47), 0.49 * 22050.0, 0.5);
    EXPECT_TRUE (std::isfinite (top.left[47].a1));
}

// An allpass: every frequency leaves with the make-down gain alone, whatever the settings.
TEST (Disperser, MagnitudeIsFlatApartFromTheMakeDownGain)
{
    for (float amount : { 0.25f, 0.5f, 1.0f })
    {
        for (float spread : { 0.0f, 0.4f, 1.0f })
        {
            const double expected = -4.2 * amount;
            for (double freq : { 60.0, 400.0, 1500.0, 6000.0, 16000.0 })
            {
                kv::Disperser d = settled (48000.0, settingsWith (amount, 1500.0f, spread));
                const int settle = 24000, measure = 48000;
                std::vector<float> l (settle + measure), r (settle + measure);
                for (size_t t = 0; t < l.size(); ++t)
                {
                    l[t] = 0.5f * static_cast<float> (std::sin (2.0 * kPi * freq * t / 48000.0));
                    r[t] = 0.5f * static_cast<float> (std::cos (2.0 * kPi * freq * t / 48000.0));
                }
                std::vector<float> inL = l;
                run (d, l, r, 37);
                double inE = 0.0, outE = 0.0;
                for (size_t t = settle; t < l.size(); ++t)
                {
                    inE += static_cast<double> (inL[t]) * inL[t];
                    outE += static_cast<double> (l[t]) * l[t];
                }
                EXPECT_NEAR (10.0 * std::log10 (outE / inE), expected, 0.02)
                    << "amount " << amount << " spread " << spread << " freq " << freq;
            }
        }
    }

    // White noise keeps its energy too (both channels), and the signal is really changed.
    kv::Disperser d = settled (44100.0, settingsWith (1.0f, 800.0f, 0.6f));
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> l (44100 * 4), r (44100 * 4);
    for (size_t t = 0; t < l.size(); ++t)
    {
        l[t] = noise (rng);
        r[t] = noise (rng);
    }
    const std::vector<float> inL = l, inR = r;
    run (d, l, r);
    double inE = 0.0, outE = 0.0, diffE = 0.0;
    for (size_t t = 0; t < l.size(); ++t)
    {
        inE += static_cast<double> (inL[t]) * inL[t] + static_cast<double> (inR[t]) * inR[t];
        outE += static_cast<double> (l[t]) * l[t] + static_cast<double> (r[t]) * r[t];
        diffE += (static_cast<double> (l[t]) - inL[t] * d.gain) * (l[t] - inL[t] * d.gain);
    }
    EXPECT_NEAR (10.0 * std::log10 (outE / inE), -4.2, 0.05);
    EXPECT_GT (diffE, 0.3 * inE / 2.0); // dispersed, not passed through
}

// Coefficients are looked at every 16 samples and recomputed only when an input changed.
TEST (Disperser, CoefficientCacheAndRefreshInterval)
{
    kv::Disperser d = settled (48000.0, settingsWith (0.5f, 1500.0f));
    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    d.processBlock (l.data(), r.data(), 64);
    const float a1 = d.left[3].a1;
    const float sentinel = 0.123f;
    d.left[3].a1 = sentinel;
    d.processBlock (l.data(), r.data(), 64); // nothing changed: cache hit
    EXPECT_EQ (sentinel, d.left[3].a1);

    // Refreshes fall on every 16th sample (0, 16, ..., 128); a new frequency set after
    // sample 128 takes effect at sample 144, not before.
    d.processBlock (l.data(), r.data(), 1);
    EXPECT_EQ (sentinel, d.left[3].a1);
    d.setParams (settingsWith (0.5f, 2000.0f));
    d.processBlock (l.data(), r.data(), 15);
    EXPECT_EQ (sentinel, d.left[3].a1);
    d.processBlock (l.data(), r.data(), 1);
    EXPECT_NE (sentinel, d.left[3].a1);
    EXPECT_NE (a1, d.left[3].a1);
    EXPECT_NEAR (stageFrequency (d, 0), 2000.0 * std::pow (2.0, -1.15), 0.02);
    EXPECT_FLOAT_EQ (d.cacheCentre, 2000.0f);

    // clear() invalidates the cache: the first sample after it recomputes.
    d.left[3].a1 = sentinel;
    d.clear();
    float x = 0.0f, y = 0.0f;
    d.process (x, y);
    EXPECT_NE (sentinel, d.left[3].a1);
}

// 0 -> 1 takes 30 ms, linearly; the stage count follows in steps of at most 16 samples.
TEST (Disperser, AmountRampsLinearlyOver30ms)
{
    kv::Disperser d = settled (48000.0, settingsWith (0.0f));
    EXPECT_FALSE (d.isRunning());
    EXPECT_EQ (1440, d.rampLength);
    d.setParams (settingsWith (1.0f));
    EXPECT_TRUE (d.isRunning());
    std::vector<float> l (1440, 0.1f), r (1440, 0.1f);
    d.processBlock (l.data(), r.data(), 720);
    EXPECT_NEAR (0.5f, d.amountValue, 1e-4);
    EXPECT_NEAR (24, d.activeStages, 1);
    EXPECT_NEAR (20.0 * std::log10 (d.gain), -2.1, 0.01);
    d.processBlock (l.data(), r.data(), 720);
    EXPECT_EQ (1.0f, d.amountValue);
    d.processBlock (l.data(), r.data(), 16);
    EXPECT_EQ (48, d.activeStages);

    // Retargeting mid-ramp starts from wherever the amount is.
    d.setParams (settingsWith (0.0f));
    d.processBlock (l.data(), r.data(), 360);
    EXPECT_NEAR (0.75f, d.amountValue, 1e-4);
    d.setParams (settingsWith (0.5f));
    d.processBlock (l.data(), r.data(), 1440);
    EXPECT_EQ (0.5f, d.amountValue);

    // Out-of-range amounts are clamped; clear() jumps to the settings at once.
    d.setParams (settingsWith (3.0f));
    EXPECT_EQ (1.0f, d.amountTarget);
    d.clear();
    EXPECT_EQ (1.0f, d.amountValue);
    EXPECT_EQ (0, d.rampCount);
}

// A ramp through the partial stages stays continuous: the weights move once per 16-sample
// refresh, so the output may step by a fraction of the entering stage's difference signal,
// which stays far below a click.
TEST (Disperser, AmountRampIsClickFree)
{
    kv::Disperser d = settled (48000.0, settingsWith (0.0f, 300.0f, 0.2f));
    std::vector<float> l (4800), r (4800);
    for (size_t t = 0; t < l.size(); ++t)
        l[t] = r[t] = 0.5f * static_cast<float> (std::sin (2.0 * kPi * 200.0 * t / 48000.0));
    for (size_t t = 0; t < l.size(); ++t)
    {
        if (t == 1203)
            d.setParams (settingsWith (1.0f, 300.0f, 0.2f));
        d.process (l[t], r[t]);
    }
    // A 200 Hz sine at 0.5 moves at most 0.0131 per sample.
    float maxStep = 0.0f;
    for (size_t t = 1; t < l.size(); ++t)
        maxStep = std::max (maxStep, std::fabs (l[t] - l[t - 1]));
    EXPECT_LT (maxStep, 0.06f);
}

// Zap: a loud input sweeps the fan up by four octaves within about 1 ms; the fan falls back
// with a 90 ms release.
TEST (Disperser, ZapSweepsTheFanWithTheInputEnvelope)
{
    kv::Disperser d = settled (48000.0, settingsWith (0.5f, 500.0f, 0.4f, 1.0f));
    std::vector<float> l (480, 0.5f), r (480, 0.5f); // envelope settles at 0.5 > 1/3
    d.processBlock (l.data(), r.data(), 480);
    EXPECT_NEAR (d.envelope, 0.5f, 1e-3);
    EXPECT_FLOAT_EQ (d.cacheCentre, 500.0f * 16.0f);
    EXPECT_NEAR (stageFrequency (d, 0), 8000.0 * std::pow (2.0, -1.15), 0.5);

    // Half-way zap sweeps two octaves.
    kv::Disperser half = settled (48000.0, settingsWith (0.5f, 500.0f, 0.4f, 0.5f));
    half.processBlock (l.data(), r.data(), 480);
    EXPECT_FLOAT_EQ (half.cacheCentre, 2000.0f);

    // Silence: after 90 ms the envelope has fallen to about 1/e of its level.
    std::vector<float> z (4320, 0.0f), z2 (4320, 0.0f);
    d.processBlock (z.data(), z2.data(), 4320);
    EXPECT_NEAR (d.envelope, 0.5f * std::exp (-1.0f), 0.01f);
    EXPECT_LT (d.cacheCentre, 8000.0f);
    EXPECT_GT (d.cacheCentre, 500.0f);

    // Limited at 0.49 x rate.
    kv::Disperser high = settled (48000.0, settingsWith (1.0f, 5000.0f, 1.0f, 1.0f));
    high.processBlock (l.data(), r.data(), 480);
    EXPECT_NEAR (stageFrequency (high, 47), 0.49 * 48000.0, 1.0);
}

// clear(): the states go, the settings' amount is taken at once, and the next process
// recomputes the coefficients; bad settings stay finite.
TEST (Disperser, ClearAndBadSettingsAreSafe)
{
    kv::Disperser d = settled (48000.0, settingsWith (1.0f));
    std::vector<float> l (256, 0.7f), r (256, -0.7f);
    d.processBlock (l.data(), r.data(), 256);
    d.clear();
    for (int i = 0; i < kv::Disperser::kMaxStages; ++i)
    {
        EXPECT_EQ (0.0f, d.left[i].s1);
        EXPECT_EQ (0.0f, d.right[i].s2);
    }
    EXPECT_EQ (0.0f, d.envelope);
    EXPECT_EQ (-1.0f, d.cacheStages);

    kv::DisperserParams bad = settingsWith (1.0f, std::nanf (""), std::nanf (""), std::nanf (""));
    d.setParams (bad);
    std::vector<float> a (640), b (640);
    for (size_t t = 0; t < a.size(); ++t)
        a[t] = b[t] = std::sin (0.1f * t);
    d.processBlock (a.data(), b.data(), 640);
    for (size_t t = 0; t < a.size(); ++t)
        ASSERT_TRUE (std::isfinite (a[t]) && std::isfinite (b[t]));
}
