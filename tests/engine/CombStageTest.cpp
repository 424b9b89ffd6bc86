#include "engine/CombStage.h"
#include "engine/Dsp.h"

#include "AllocationCounter.h"
#include "CombStageReference.h"
#include "EngineSettings.h"
#include "SameBits.h"
#include "VectorPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <memory>
#include <random>
#include <vector>

namespace
{

using kv::CombParams;
using kvtest::noise;
using kvtest::rms;
using kv::CombStage;

struct Stereo
{
    std::vector<float> left, right;
};

// Runs `input` (mono, copied to both sides unless `right` is given) through the stage
// in blocks of `block` samples.
Stereo run (CombStage& stage, const CombParams& p, const std::vector<float>& left,
            const std::vector<float>* right = nullptr, int block = 64)
{
    Stereo out { left, right != nullptr ? *right : left };
    for (size_t pos = 0; pos < out.left.size(); pos += static_cast<size_t> (block))
    {
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (block), out.left.size() - pos));
        stage.process (p, out.left.data() + pos, out.right.data() + pos, n);
    }
    return out;
}

std::unique_ptr<CombStage> preparedStage (double sr, bool chained = false, kv::VectorPath path = kv::widestVectorPath())
{
    auto stage = std::make_unique<CombStage>();
    stage->prepare (sr, path);
    stage->chained = chained;
    return stage;
}

// `n` samples of `input` from `pos` (left; the right side `rightGain` times it) through the stage
// and the plain stage side by side, compared bit for bit. The plain stage takes a sub-block of
// at most 64 samples at a time.
::testing::AssertionResult sameBlock (CombStage& stage, kvtest::ReferenceComb& ref, const CombParams& p,
                                      const std::vector<float>& input, size_t pos, int n, float rightGain)
{
    std::vector<float> l (input.begin() + static_cast<std::ptrdiff_t> (pos),
                          input.begin() + static_cast<std::ptrdiff_t> (pos) + n);
    std::vector<float> r (l);
    for (float& x : r)
        x *= rightGain;
    std::vector<float> rl (l), rr (r);
    stage.process (p, l.data(), r.data(), n);
    for (int start = 0; start < n; start += 64)
        ref.process (p, rl.data() + start, rr.data() + start, std::min (64, n - start));
    return kvtest::sameBits (l, r, rl, rr, static_cast<size_t> (n), pos);
}

// Sixteen voices ringing long, with Disperse and the shifter on: the settings under which the
// runs' reads and writes are compared with the plain stage.
CombParams sixteenVoicesWith (float freq, float spread, float bend, float drift, float coupling)
{
    CombParams p;
    p.freq = freq;
    p.density = 16;
    p.feedback = 0.9f;
    p.spread = spread;
    p.bend = bend;
    p.drift = drift;
    p.coupling = coupling;
    p.disperse = 0.3f;
    p.shift = 0.2f;
    return p;
}

// Magnitude of the Hann-windowed DFT of x[start .. start+len) at frequency f (Hz).
double dftMagnitude (const std::vector<float>& x, size_t start, size_t len, double f, double sr)
{
    std::complex<double> acc = 0.0;
    const double w = -2.0 * kv::kPi * f / sr;
    for (size_t t = 0; t < len; ++t)
    {
        const double hann =
            0.5 - 0.5 * std::cos (2.0 * kv::kPi * static_cast<double> (t) / static_cast<double> (len - 1));
        acc += static_cast<double> (x[start + t]) * hann * std::polar (1.0, w * static_cast<double> (t));
    }
    return std::abs (acc);
}

// Mean power over 16 segments (Welch), to estimate the spectrum of a noise-driven output.
double welchPower (const std::vector<float>& x, size_t start, double f, double sr)
{
    const size_t len = 4096;
    double sum = 0.0;
    for (int s = 0; s < 16; ++s)
    {
        const double m = dftMagnitude (x, start + static_cast<size_t> (s) * len / 2, len, f, sr);
        sum += m * m;
    }
    return sum / 16.0;
}

double db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

// The frequency the stage gives voice 0 at spread <= 0.5: freq x (1 + detune[0] x 0.003).
double voice0Frequency (const CombParams& p)
{
    float detune[16], pan[16], rate[16], phase[16];
    CombStage::buildTables (p.genome, detune, pan, rate, phase);
    return static_cast<double> (p.freq) * (1.0 + static_cast<double> (detune[0]) * 0.003);
}

CombParams singleVoice (float freq, float feedback)
{
    CombParams p;
    p.freq = freq;
    p.feedback = feedback;
    p.density = 1;
    p.damping = 0.0f;
    p.drift = 0.0f;
    p.spread = 0.0f;
    p.mix = 1.0f;
    return p;
}

// An impulse a few samples in: a voice reads nothing during its first d + 2 samples
// after a clear, so the echo of the very first samples of a fresh stage is not heard.
constexpr size_t kImpulseAt = 8;

std::vector<float> impulse (size_t length, float amplitude = 0.1f)
{
    std::vector<float> x (length, 0.0f);
    x[kImpulseAt] = amplitude;
    return x;
}

// ---------------------------------------------------------------------------------
// Tuning: the comb rings at the harmonics of its voice frequency.

struct ToneCase
{
    float feedback;
    double sampleRate;
};

void PrintTo (const ToneCase& c, std::ostream* os)
{
    *os << "feedback " << c.feedback << " at " << c.sampleRate << " Hz";
}

class CombTone : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P (CombTone, ImpulsePeaksSitAtTheHarmonicsOrOddHalfHarmonics)
{
    const ToneCase c = GetParam();
    CombParams p = singleVoice (750.0f, c.feedback);
    auto stage = preparedStage (c.sampleRate);
    const size_t len = 16384;
    const Stereo out = run (*stage, p, impulse (len));

    // One centred voice: both sides identical.
    for (size_t i = 0; i < len; ++i)
        ASSERT_EQ (out.left[i], out.right[i]) << i;

    const double f0 = voice0Frequency (p);
    const double sr = c.sampleRate;
    if (c.feedback > 0.0f)
    {
        // Peaks at k x f0, troughs half-way between.
        for (int k = 1; k <= 8; ++k)
        {
            const double peak = dftMagnitude (out.left, 0, len, k * f0, sr);
            const double trough = dftMagnitude (out.left, 0, len, (k + 0.5) * f0, sr);
            const double beside = dftMagnitude (out.left, 0, len, k * f0 * 1.02, sr);
            EXPECT_GT (db (peak / trough), 20.0) << "harmonic " << k;
            EXPECT_GT (peak, beside) << "harmonic " << k;
        }
    }
    else
    {
        // Negative feedback: peaks at the odd harmonics of f0 / 2, nulls at k x f0.
        for (int k = 1; k <= 8; ++k)
        {
            const double peak = dftMagnitude (out.left, 0, len, (k - 0.5) * f0, sr);
            const double trough = dftMagnitude (out.left, 0, len, k * f0, sr);
            EXPECT_GT (db (peak / trough), 20.0) << "odd half harmonic " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (FeedbackAndRate, CombTone,
                          ::testing::Values (ToneCase { 0.9f, 48000.0 }, ToneCase { -0.9f, 48000.0 },
                                             ToneCase { 0.9f, 96000.0 }, ToneCase { -0.9f, 22050.0 },
                                             ToneCase { 0.95f, 192000.0 }));

TEST (CombStage, StretchLowersThePitchByItsFactor)
{
    CombParams p = singleVoice (1500.0f, 0.9f);
    p.stretch = 3.0f;
    auto stage = preparedStage (48000.0);
    const size_t len = 32768;
    const Stereo out = run (*stage, p, impulse (len));
    const double f0 = voice0Frequency (p) / 3.0;
    for (int k = 1; k <= 6; ++k)
        EXPECT_GT (db (dftMagnitude (out.left, 0, len, k * f0, 48000.0)
                       / dftMagnitude (out.left, 0, len, (k + 0.5) * f0, 48000.0)),
                   15.0)
            << k;
}

TEST (CombStage, BendFollowsTheInputEnvelope)
{
    // A held input level above 1/3 drives bend fully: the delay grows 1.6 times (bend +1)
    // or shrinks to 0.4 (bend -1), moving the resonances accordingly.
    for (float bend : { 1.0f, -1.0f })
    {
        CombParams p = singleVoice (600.0f, 0.7f);
        p.bend = bend;
        auto stage = preparedStage (48000.0);
        std::vector<float> in = noise (48000 * 2, 0.05f, 11);
        for (auto& s : in)
            s += 0.35f;
        const Stereo out = run (*stage, p, in);
        const double f0 = voice0Frequency (p) / (bend > 0 ? 1.6 : 0.4);
        for (int k = 1; k <= 3; ++k)
        {
            const double peak = welchPower (out.left, 48000, k * f0, 48000.0);
            const double trough = welchPower (out.left, 48000, (k + 0.5) * f0, 48000.0);
            EXPECT_GT (10.0 * std::log10 (peak / trough), 8.0) << "bend " << bend << " harmonic " << k;
        }
    }
}

// ---------------------------------------------------------------------------------
// Silence, determinism, tables.

TEST (CombStage, SilenceInGivesExactSilenceOut)
{
    for (double sr : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (bool chained : { false, true })
        {
            CombParams p;
            p.coupling = 0.5f;
            p.drive = 1.0f;
            p.shift = 0.7f;
            p.crush = 0.5f;
            p.disperse = 0.5f;
            p.loopHp = 0.5f;
            p.drift = 1.0f;
            p.density = 16;
            auto stage = preparedStage (sr, chained);
            const Stereo out = run (*stage, p, std::vector<float> (20000, 0.0f));
            for (size_t i = 0; i < out.left.size(); ++i)
            {
                ASSERT_EQ (out.left[i], 0.0f) << sr << " " << i;
                ASSERT_EQ (out.right[i], 0.0f) << sr << " " << i;
            }
        }
}

TEST (CombStage, IdenticalInputAndSettingsGiveBitIdenticalOutput)
{
    CombParams p;
    p.density = 11;
    p.drift = 0.8f;
    p.shift = -0.4f;
    p.coupling = 0.3f;
    p.crush = 0.2f;
    auto a = preparedStage (44100.0, true);
    auto b = preparedStage (44100.0, true);
    const std::vector<float> inL = noise (30000, 0.5f, 1), inR = noise (30000, 0.5f, 2);
    const Stereo oa = run (*a, p, inL, &inR, 37);
    const Stereo ob = run (*b, p, inL, &inR, 37);
    ASSERT_EQ (oa.left, ob.left);
    ASSERT_EQ (oa.right, ob.right);
}

TEST (CombStage, GenomeTablesAreSeededAndReproducible)
{
    EXPECT_EQ (kv::genomeSeed (1), 1013904234u);

    CombStage fresh;
    float d1[16], p1[16], r1[16], ph1[16];
    CombStage::buildTables (1, d1, p1, r1, ph1);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (fresh.detune[i], d1[i]);
        EXPECT_EQ (fresh.pan[i], p1[i]);
        EXPECT_EQ (fresh.driftRate[i], r1[i]);
        EXPECT_EQ (fresh.driftPhase[i], ph1[i]);
    }

    // Hand-rolled first draw of genome 1.
    uint32_t x = 1013904234u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ (d1[0], static_cast<float> (x & 0xFFFFFFu) / 16777215.0f - 0.5f);

    float d2[16], p2[16], r2[16], ph2[16];
    CombStage::buildTables (77777, d2, p2, r2, ph2);
    int differing = 0;
    for (int i = 0; i < 16; ++i)
    {
        differing += d1[i] != d2[i];
        // Ranges and the mirrored pairs.
        EXPECT_GE (d2[i], -0.5f);
        EXPECT_LE (d2[i], 0.5f);
        EXPECT_GE (r2[i], 0.05f);
        EXPECT_LE (r2[i], 0.45f);
        EXPECT_GE (ph2[i], 0.0f);
        EXPECT_LE (ph2[i], 6.2831855f);
        if (i % 2 == 0)
        {
            EXPECT_LE (p2[i], -0.35f);
            EXPECT_GE (p2[i], -1.0f);
        }
        else
            EXPECT_EQ (p2[i], -p2[i - 1]);
    }
    EXPECT_GE (differing, 14);

    // The stage picks a changed genome up at the next sub-block; the same genome again
    // gives the same tables.
    auto stage = preparedStage (48000.0);
    CombParams p;
    p.genome = 77777;
    float buf[2][8] = {};
    stage->process (p, buf[0], buf[1], 8);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (stage->detune[i], d2[i]);
    EXPECT_EQ (stage->lastGenome, 77777);
}

TEST (CombStage, DifferentGenomesSoundDifferent)
{
    CombParams p;
    p.spread = 0.9f;
    auto a = preparedStage (48000.0);
    auto b = preparedStage (48000.0);
    const std::vector<float> in = impulse (4096);
    const Stereo oa = run (*a, p, in);
    p.genome = 4242;
    const Stereo ob = run (*b, p, in);
    EXPECT_NE (oa.left, ob.left);
}

// ---------------------------------------------------------------------------------
// The vectorised stage against the plain scalar reference.

CombParams randomParams (std::mt19937& rng)
{
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    auto pick = [&] (float lo, float hi)
    {
        const float r = u (rng);
        if (r < 0.15f)
            return lo;
        if (r < 0.3f)
            return hi;
        return lo + (hi - lo) * u (rng);
    };
    CombParams p;
    p.freq = 20.0f * std::pow (1000.0f, u (rng));
    p.feedback = pick (-0.99f, 0.99f);
    p.damping = pick (0.0f, 1.0f);
    p.density = 1 + static_cast<int> (u (rng) * 16.0f) % 16;
    p.spread = pick (0.0f, 1.0f);
    p.stereo = pick (0.0f, 1.0f);
    p.drift = pick (0.0f, 1.0f);
    p.mix = pick (0.0f, 1.0f);
    p.genome = 1 + static_cast<int> (u (rng) * 5.0f);
    p.stretch = u (rng) < 0.7f ? 1.0f : pick (1.0f, 32.0f);
    p.coupling = u (rng) < 0.5f ? 0.0f : pick (0.0f, 0.7f);
    p.drive = u (rng) < 0.5f ? 0.0f : pick (0.0f, 1.0f);
    p.disperse = u (rng) < 0.5f ? 0.0f : pick (-0.9f, 0.9f);
    p.loopHp = u (rng) < 0.5f ? 0.0f : pick (0.0f, 1.0f);
    p.bend = u (rng) < 0.5f ? 0.0f : pick (-1.0f, 1.0f);
    p.shift = u (rng) < 0.5f ? 0.0f : pick (-1.0f, 1.0f);
    p.crush = u (rng) < 0.5f ? 0.0f : pick (0.0f, 1.0f);
    p.duck = u (rng) < 0.5f ? 0.0f : pick (0.0f, 1.0f);
    p.tilt = u (rng) < 0.5f ? 0.0f : pick (-1.0f, 1.0f);
    p.envOnKnobs = u (rng) < 0.3f;
    p.envOnFreq = u (rng) < 0.3f;
    const int shape = static_cast<int> (u (rng) * 4.0f);
    for (int k = 0; k < kv::kVoicingPoints; ++k)
        p.voicing[k] = shape == 0 ? 1.0f : shape == 1 ? u (rng) : shape == 2 ? (k % 12 < 6 ? 0.0f : 1.0f) : 0.01f;
    return p;
}

// Every vector path (and every lane width the widest one narrows to when few voices sound) must
// compute exactly what the plain scalar stage computes.
class CombStageOnPath : public kvtest::OnEveryPath
{
};
KV_ON_EVERY_PATH (CombStageOnPath);

TEST_P (CombStageOnPath, MatchesThePlainScalarReferenceBitForBit)
{
    std::mt19937 rng (2024);
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 192000.0 };
    for (int trial = 0; trial < 12; ++trial)
    {
        const double sr = rates[trial % 5];
        const bool chained = trial % 3 == 1;
        auto stage = preparedStage (sr, chained, GetParam());
        ASSERT_EQ (GetParam(), stage->vectorPath);
        kvtest::ReferenceComb ref;
        ref.prepare (sr);
        ref.chained = chained;

        std::uniform_int_distribution<int> blockLen (1, 64);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        CombParams p = randomParams (rng);
        long total = 0;
        for (int blockIndex = 0; total < 24000; ++blockIndex)
        {
            if (blockIndex % 40 == 39)
                p = randomParams (rng); // settings change mid-stream: glides, fades, clears
            if (blockIndex % 97 == 50)
            {
                stage->wake();
                ref.wake();
            }
            const float tail = (blockIndex / 60) % 2 == 1 ? 0.5f : 0.0f;
            stage->tailSeconds = tail;
            ref.tailSeconds = tail;

            const int n = blockLen (rng);
            float l[64], r[64], rl[64], rr[64];
            for (int t = 0; t < n; ++t)
            {
                const bool quiet = (total / 3000) % 3 == 2;
                l[t] = quiet ? 0.0f : sample (rng) * 0.5f;
                r[t] = quiet ? 0.0f : (trial % 2 ? -l[t] : sample (rng) * 0.5f);
                rl[t] = l[t];
                rr[t] = r[t];
            }
            stage->process (p, l, r, n);
            ref.process (p, rl, rr, n);
            for (int t = 0; t < n; ++t)
            {
                ASSERT_EQ (l[t], rl[t]) << "trial " << trial << " sample " << total + t;
                ASSERT_EQ (r[t], rr[t]) << "trial " << trial << " sample " << total + t;
            }
            total += n;
        }
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ (stage->voices[static_cast<size_t> (i)].delay, ref.v[i].delay);
            EXPECT_EQ (stage->voices[static_cast<size_t> (i)].gain, ref.v[i].gain);
            EXPECT_EQ (stage->voices[static_cast<size_t> (i)].filled, ref.v[i].filled);
            EXPECT_EQ (stage->voices[static_cast<size_t> (i)].active, ref.v[i].active);
        }
    }
}

// Every field of every voice, as the stage's voices read it, is the plain stage's: the voice
// loop keeps the state in its own layout, and the voices must show all of it, the shifter's
// sections included, through shifter on and off, pan ramps, fades, clears and a wake.
TEST_P (CombStageOnPath, EveryVoiceFieldReadsAsThePlainScalarReference)
{
    std::mt19937 rng (77);
    auto stage = preparedStage (48000.0, false, GetParam());
    kvtest::ReferenceComb ref;
    ref.prepare (48000.0);
    std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
    CombParams p = randomParams (rng);
    for (int block = 0; block < 1200; ++block)
    {
        if (block % 400 == 0)
        {
            // The shifter's state is kept while it is off, and cleared with its voice: most voices
            // fall silent while it is off (the stretch is long enough for them to fade out).
            p = randomParams (rng);
            const bool shifting = (block / 400) % 2 == 0;
            p.shift = shifting ? 0.6f : 0.0f;
            p.density = shifting ? 16 : 4;
            std::fill (std::begin (p.voicing), std::end (p.voicing), 1.0f);
        }
        if (block == 1000)
        {
            stage->wake();
            ref.wake();
        }
        const int n = 1 + block % 64;
        float l[64], r[64];
        for (int t = 0; t < n; ++t)
            l[t] = r[t] = (block / 150) % 3 == 2 ? 0.0f : sample (rng);
        float rl[64], rr[64];
        std::copy (l, l + n, rl);
        std::copy (r, r + n, rr);
        stage->process (p, l, r, n);
        ref.process (p, rl, rr, n);

        for (int i = 0; i < 16; ++i)
        {
            const auto& a = stage->voices[static_cast<size_t> (i)];
            const auto& b = ref.v[i];
            const auto where = ::testing::Message() << "block " << block << " voice " << i;
            const float fa[] = { a.delay,      a.delayTarget,      a.gain,    a.gainTarget, a.lp,          a.hp,
                                 a.driftAngle, a.driftMul,         a.apIn,    a.apOut,      a.crushHeld,   a.tiltRatio,
                                 a.tailFactor, a.tailFactorTarget, a.panL,    a.panR,       a.panTargetL,  a.panTargetR,
                                 a.panStepL,   a.panStepR,         a.panEndL, a.panEndR,    a.hilbertDelay };
            const float fb[] = { b.delay,      b.delayTarget,      b.gain,    b.gainTarget, b.lp,          b.hp,
                                 b.driftAngle, b.driftMul,         b.apIn,    b.apOut,      b.crushHeld,   b.tiltRatio,
                                 b.tailFactor, b.tailFactorTarget, b.panL,    b.panR,       b.panTargetL,  b.panTargetR,
                                 b.panStepL,   b.panStepR,         b.panEndL, b.panEndR,    b.hilbertDelay };
            for (size_t f = 0; f < std::size (fa); ++f)
                ASSERT_EQ (fa[f], fb[f]) << where << " float field " << f;
            const int ia[] = { a.writePos, a.filled, a.crushCount, a.active, a.panRamping };
            const int ib[] = { b.writePos, b.filled, b.crushCount, b.active, b.panRamping };
            for (size_t f = 0; f < std::size (ia); ++f)
                ASSERT_EQ (ia[f], ib[f]) << where << " whole field " << f;
            for (size_t q = 0; q < 8; ++q)
            {
                const auto& sa = a.hilbert[q];
                const auto& sb = b.hilbert[q];
                ASSERT_EQ (sa.coef, sb.coef) << where << " section " << q;
                ASSERT_EQ (sa.x1, sb.x1) << where << " section " << q;
                ASSERT_EQ (sa.x2, sb.x2) << where << " section " << q;
                ASSERT_EQ (sa.y1, sb.y1) << where << " section " << q;
                ASSERT_EQ (sa.y2, sb.y2) << where << " section " << q;
            }
        }
    }
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE (std::equal (stage->voices[static_cast<size_t> (i)].line.begin(),
                                 stage->voices[static_cast<size_t> (i)].line.end(), ref.v[i].line.begin()))
            << "voice " << i;
}

// Held settings let every glide come to rest, and the voice loop then leaves the resting
// values alone; events in the middle of such stretches (a voicing change, a wake, the loop
// filters' settings moving and coming back, a new stereo width, tilt and stretch, the tail,
// fewer voices with the tilt on, a moving bend) must still give the plain stage's numbers.
TEST_P (CombStageOnPath, HeldSettingsAndEventsMatchThePlainScalarReference)
{
    for (const int density : { 16, 5 })
    {
        auto stage = preparedStage (48000.0, false, GetParam());
        kvtest::ReferenceComb ref;
        ref.prepare (48000.0);
        CombParams p;
        p.density = density;
        p.feedback = 0.93f;
        p.drift = 0.0f;
        p.disperse = 0.3f;
        p.crush = 0.2f;
        p.shift = 0.2f;
        const std::vector<float> input = noise (64 * 2400, 0.4f, 7);
        for (int block = 0; block < 2400; ++block)
        {
            switch (block)
            {
                case 700:
                    p.voicing[10] = 0.0f;
                    p.voicing[30] = 0.3f;
                    break;
                case 900:
                    stage->wake();
                    ref.wake();
                    break;
                case 1000:
                    p.damping = 0.0f;
                    break;
                case 1050:
                    p.loopHp = 0.4f;
                    break;
                case 1100:
                    p.loopHp = 0.0f;
                    break;
                case 1200:
                    p.stereo = 1.0f;
                    break;
                case 1250:
                    p.tilt = 0.6f;
                    break;
                case 1300:
                    p.stretch = 1.5f;
                    break;
                case 1400:
                    stage->tailSeconds = ref.tailSeconds = 0.5f;
                    break;
                case 1700:
                    stage->tailSeconds = ref.tailSeconds = 0.0f;
                    break;
                case 1900:
                    p.density = density - 3;
                    break;
                case 2200:
                    p.bend = 0.8f;
                    break;
                default:
                    break;
            }
            float l[64], r[64], rl[64], rr[64];
            for (int t = 0; t < 64; ++t)
            {
                l[t] = rl[t] = input[static_cast<size_t> (block * 64 + t)];
                r[t] = rr[t] = block % 300 < 150 ? 0.5f * l[t] : 0.0f;
            }
            stage->process (p, l, r, 64);
            ref.process (p, rl, rr, 64);
            for (int t = 0; t < 64; ++t)
            {
                ASSERT_EQ (l[t], rl[t]) << "density " << density << " block " << block << " t " << t;
                ASSERT_EQ (r[t], rr[t]) << "density " << density << " block " << block << " t " << t;
            }
        }
    }
}

// Voices at rest run several samples at a time, one step of the loop for all of them, as far
// as their shortest delay allows. Delays of a few samples (runs of one to a few samples), with
// a bend that moves the delay every sample, drift, coupling and odd block lengths, must still
// give the plain stage's numbers.
TEST_P (CombStageOnPath, ShortDelaysAtRestMatchThePlainScalarReference)
{
    struct Case
    {
        float freq, spread, bend, drift, coupling;
    };
    const Case cases[] = {
        { 700.0f, 0.5f, 0.0f, 0.0f, 0.0f },
        { 300.0f, 0.8f, 0.9f, 0.0f, 0.3f },
        { 1500.0f, 0.6f, -0.9f, 1.0f, 0.0f },
        { 3000.0f, 0.3f, 0.6f, 0.5f, 0.4f },
    };
    const std::vector<float> input = noise (64 * 1500, 0.4f, 11);
    for (const Case& c : cases)
    {
        auto stage = preparedStage (48000.0, false, GetParam());
        kvtest::ReferenceComb ref;
        ref.prepare (48000.0);
        const CombParams p = sixteenVoicesWith (c.freq, c.spread, c.bend, c.drift, c.coupling);
        for (size_t pos = 0, block = 0; pos + 64 <= input.size(); ++block)
        {
            const int n = block % 5 == 4 ? 37 : 64;
            ASSERT_TRUE (sameBlock (*stage, ref, p, input, pos, n, 0.5f)) << "freq " << c.freq;
            pos += static_cast<size_t> (n);
        }
    }
}

// Runs read and write stretches of each line: where a bend moves the reads within a run, and
// where a read or a write reaches the end of a line, they must still give the plain stage's
// numbers. The input comes in bursts, so that the bend leaps with
// the envelope. Every voice starts writing a little before the end of its line, each at its own
// distance, so that the glides have come to rest by the time the reads and writes wrap: a fixed
// read, a bend, with drift and coupling, and short delays; odd block lengths.
TEST_P (CombStageOnPath, MovingReadsAndLineEndsMatchThePlainScalarReference)
{
    struct Case
    {
        float freq, bend, drift, coupling;
    };
    const Case cases[] = {
        { 200.0f, 0.0f, 0.0f, 0.0f },
        { 200.0f, 0.9f, 0.0f, 0.0f },
        { 150.0f, -0.8f, 1.0f, 0.3f },
        { 2500.0f, 0.7f, 0.5f, 0.0f },
    };
    const int blockLengths[] = { 64, 37, 1, 63, 17, 64, 2 };
    std::vector<float> input = noise (48000, 0.4f, 23);
    for (size_t t = 0; t < input.size(); ++t)
        input[t] *= (t / 3000) % 2 == 0 ? 1.0f : 0.02f;
    for (const Case& c : cases)
    {
        auto stage = preparedStage (48000.0, false, GetParam());
        kvtest::ReferenceComb ref;
        ref.prepare (48000.0);
        for (int i = 0; i < CombStage::kNumVoices; ++i)
        {
            const int start = stage->mask - 24000 - 37 * i;
            stage->voices.states.writePos[i] = start;
            ref.v[i].writePos = start;
        }
        const CombParams p = sixteenVoicesWith (c.freq, 0.7f, c.bend, c.drift, c.coupling);
        for (size_t pos = 0, block = 0; pos + 64 <= input.size(); ++block)
        {
            const int n = blockLengths[block % std::size (blockLengths)];
            ASSERT_TRUE (sameBlock (*stage, ref, p, input, pos, n, -0.5f)) << "freq " << c.freq;
            pos += static_cast<size_t> (n);
        }
        for (int i = 0; i < CombStage::kNumVoices; ++i)
            ASSERT_LT (stage->voices[static_cast<size_t> (i)].writePos, stage->mask / 2)
                << "voice " << i << " did not wrap";
    }
}

// The crusher takes a fresh value every `hold` samples and counts down in between; with a hold
// of one sample a run may skip the count, but only while no sounding voice still counts down
// a longer hold it had before. Holds that shorten and lengthen while the voices ring, at a
// fixed read and with a bend, in blocks of odd lengths, must give the plain stage's numbers.
TEST_P (CombStageOnPath, CrusherHoldsThatChangeMatchThePlainScalarReference)
{
    struct Case
    {
        float bend;
        float crush[3]; // one setting after another, each for a third of the input
    };
    const Case cases[] = {
        { 0.0f, { 0.9f, 0.2f, 0.5f } }, // hold 13, then 1 (counts left over), then 4
        { 0.7f, { 0.6f, 0.1f, 0.9f } },
        { -0.6f, { 0.2f, 0.95f, 0.05f } },
    };
    const int blockLengths[] = { 64, 37, 64, 5, 64 };
    const std::vector<float> input = noise (64 * 900, 0.4f, 31);
    for (const Case& c : cases)
    {
        auto stage = preparedStage (48000.0, false, GetParam());
        kvtest::ReferenceComb ref;
        ref.prepare (48000.0);
        CombParams p = sixteenVoicesWith (300.0f, 0.6f, c.bend, 0.5f, 0.2f);
        for (size_t pos = 0, block = 0; pos + 64 <= input.size(); ++block)
        {
            p.crush = c.crush[std::min<size_t> (2, 3 * pos / input.size())];
            const int n = blockLengths[block % std::size (blockLengths)];
            ASSERT_TRUE (sameBlock (*stage, ref, p, input, pos, n, 0.5f)) << "bend " << c.bend << " crush " << p.crush;
            pos += static_cast<size_t> (n);
            // What each voice holds and how far it has counted, as the voices show it. The held
            // value compares as a number, as the voices' other fields do: where a small
            // negative value rounds to zero the plain stage keeps std::round's -0, the vector
            // paths give +0.
            for (int i = 0; i < CombStage::kNumVoices; ++i)
            {
                const auto& v = stage->voices[static_cast<size_t> (i)];
                ASSERT_EQ (v.crushCount, ref.v[i].crushCount) << "voice " << i << " at " << pos;
                ASSERT_EQ (v.crushHeld, ref.v[i].crushHeld) << "voice " << i << " at " << pos;
            }
        }
    }
}

// Once every smoothed setting is at rest, the control values every sample shares are written
// once and kept from one sub-block to the next while they stay the same; only the envelope, the
// chained side folding and the shifter's phasor run per sample. Settings that come to rest,
// move and come back, inside host blocks of odd lengths (so the rest begins and ends between
// sub-blocks of one block, and kept values must cover a longer sub-block than they were
// written for), must give the plain stage's numbers.
TEST_P (CombStageOnPath, ControlValuesAtRestMatchThePlainScalarReference)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        bool chained;
        float bend, drive, coupling, shift, duck;
        float spike; // if not 0, a few input samples of this size while at rest
        size_t moveAt; // where the rest is left for a moment
        bool fastKnobs; // the settings glide fast from the start (back at rest sooner)
        float rightGain; // the right input, as a share of the left
    };
    // "side glide": the chained side weight is still gliding up to its top when the settings
    // move for a moment, and glides on at rest after them (the side far above the mid, its
    // target at the top all through).
    const Case cases[] = {
        { "plain", 22050.0, false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000, false, -0.5f },
        { "chained", 48000.0, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000, false, -0.5f },
        { "bend -0", 48000.0, false, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000, false, -0.5f },
        { "bend", 48000.0, true, 0.4f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000, false, -0.5f },
        { "grit, diffuse", 48000.0, false, 0.0f, 0.5f, 0.3f, 0.0f, 0.0f, 0.0f, 20000, false, -0.5f },
        { "shift", 48000.0, true, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f, 0.0f, 20000, false, -0.5f },
        { "duck", 48000.0, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.0f, 20000, false, -0.5f },
        { "spikes", 48000.0, false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0e38f, 20000, false, -0.5f },
        { "side glide", 48000.0, true, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 8000, true, -0.9f },
    };
    const int lengths[] = { 150, 37, 64, 1, 13, 90, 64, 64 };
    // Longer than the delay lines at 22.05 kHz: the fill counts reach their top.
    const std::vector<float> noiseIn = noise (70000, 0.4f, 23);
    for (const Case& c : cases)
    {
        std::vector<float> input (noiseIn);
        if (c.spike != 0.0f)
            for (size_t t = 15000; t < 15004; ++t)
                input[t] = c.spike;
        auto stage = preparedStage (c.sampleRate, c.chained, GetParam());
        kvtest::ReferenceComb ref;
        ref.prepare (c.sampleRate);
        ref.chained = c.chained;
        CombParams p;
        p.density = 16;
        p.drift = 0.0f;
        p.bend = c.bend;
        p.drive = c.drive;
        p.coupling = c.coupling;
        p.shift = c.shift;
        p.duck = c.duck;
        size_t pos = 0;
        for (int block = 0; pos < input.size(); ++block)
        {
            // Rest is reached, left (mix and drive glide, then the fast smoothers), and reached again.
            if (pos >= c.moveAt && pos < c.moveAt + 150)
            {
                p.mix = 0.8f;
                p.drive = c.drive + 0.2f;
            }
            p.envOnKnobs = c.fastKnobs || pos >= 40000;
            const int n = static_cast<int> (std::min (input.size() - pos, static_cast<size_t> (lengths[block % 8])));
            ASSERT_TRUE (sameBlock (*stage, ref, p, input, pos, n, c.rightGain)) << c.name;
            pos += static_cast<size_t> (n);
        }
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ (stage->voices[static_cast<size_t> (i)].filled, ref.v[i].filled) << c.name << " voice " << i;
            EXPECT_EQ (stage->voices[static_cast<size_t> (i)].writePos, ref.v[i].writePos) << c.name << " voice " << i;
        }
    }
}

// ---------------------------------------------------------------------------------
// Robustness.

TEST (CombStage, EveryExtremeStaysFiniteAndBounded)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> rate (22050.0, 192000.0);
    std::uniform_int_distribution<int> blockLen (1, 64);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    // Each mutation at both ends, then random settings.
    std::vector<CombParams> settings;
    auto extreme = [&] (auto field, float lo, float hi)
    {
        for (float v : { lo, hi })
        {
            CombParams p;
            p.feedback = 0.99f;
            p.density = 16;
            p.damping = 0.0f;
            p.*field = v;
            settings.push_back (p);
        }
    };
    extreme (&CombParams::stretch, 1.0f, 32.0f);
    extreme (&CombParams::coupling, 0.0f, 0.7f);
    extreme (&CombParams::drive, 0.0f, 1.0f);
    extreme (&CombParams::disperse, -0.9f, 0.9f);
    extreme (&CombParams::loopHp, 0.0f, 1.0f);
    extreme (&CombParams::bend, -1.0f, 1.0f);
    extreme (&CombParams::shift, -1.0f, 1.0f);
    extreme (&CombParams::crush, 0.0f, 1.0f);
    extreme (&CombParams::duck, 0.0f, 1.0f);
    extreme (&CombParams::tilt, -1.0f, 1.0f);
    extreme (&CombParams::feedback, -0.99f, 0.99f);
    extreme (&CombParams::freq, 20.0f, 20000.0f);
    extreme (&CombParams::spread, 0.0f, 1.0f);
    extreme (&CombParams::drift, 0.0f, 1.0f);
    {
        CombParams all;
        all.feedback = -0.99f;
        all.density = 16;
        all.drift = 1.0f;
        all.stretch = 32.0f;
        all.coupling = 0.7f;
        all.drive = 1.0f;
        all.disperse = 0.9f;
        all.loopHp = 1.0f;
        all.bend = 1.0f;
        all.shift = 1.0f;
        all.crush = 1.0f;
        all.duck = 1.0f;
        all.tilt = -1.0f;
        settings.push_back (all);
    }
    for (int i = 0; i < 12; ++i)
        settings.push_back (randomParams (rng));

    for (const CombParams& p : settings)
    {
        const double sr = rate (rng);
        auto stage = preparedStage (sr, rng() % 2 == 0);
        long total = 0;
        while (total < static_cast<long> (sr * 0.75))
        {
            const int n = blockLen (rng);
            float l[64], r[64];
            for (int t = 0; t < n; ++t)
            {
                l[t] = sample (rng);
                r[t] = (total / 2000) % 2 ? l[t] : sample (rng);
            }
            stage->tailSeconds = (total / 4000) % 3 == 2 ? 1.0f : 0.0f;
            stage->process (p, l, r, n);
            for (int t = 0; t < n; ++t)
            {
                // |out| <= |in| (1 - mix) + 2 mix, the wet saturator's limit being 2.
                ASSERT_TRUE (std::isfinite (l[t]) && std::isfinite (r[t])) << total + t;
                ASSERT_LE (std::fabs (l[t]), 2.0f) << total + t;
                ASSERT_LE (std::fabs (r[t]), 2.0f) << total + t;
            }
            total += n;
        }
        for (const auto& v : stage->voices)
        {
            ASSERT_TRUE (std::isfinite (v.lp) && std::isfinite (v.delay) && std::isfinite (v.gain));
            ASSERT_GE (v.delay, 3.0f);
        }
    }
}

TEST (CombStage, NonFiniteInputIsTakenAsZero)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float b : bad)
    {
        CombParams p;
        p.drive = 0.3f;
        auto poisoned = preparedStage (48000.0);
        auto clean = preparedStage (48000.0);
        std::vector<float> in = noise (20000, 0.3f, 5);
        in[777] = 0.0f;
        in[778] = 0.0f;
        const Stereo ref = run (*clean, p, in);
        std::vector<float> inBadL = in, inBadR = in;
        inBadL[777] = b;
        inBadR[778] = b;
        const Stereo out = run (*poisoned, p, inBadL, &inBadR);
        for (size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_EQ (out.left[i], ref.left[i]) << i;
            ASSERT_EQ (out.right[i], ref.right[i]) << i;
        }
        for (const auto& v : poisoned->voices)
            for (float s : v.line)
                ASSERT_TRUE (std::isfinite (s));
    }
}

TEST (CombStage, OutOfRangeSettingsAreHeldInRange)
{
    CombParams wild;
    wild.freq = std::numeric_limits<float>::quiet_NaN();
    wild.feedback = 7.0f;
    wild.density = 99;
    wild.drift = std::numeric_limits<float>::infinity();
    wild.stretch = -3.0f;
    wild.voicing[3] = std::numeric_limits<float>::quiet_NaN();
    auto stage = preparedStage (48000.0);
    const Stereo out = run (*stage, wild, noise (10000, 0.5f, 3));
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::fabs (out.left[i]) <= 2.0f) << i;
}

// Each voicing point is taken on its own, wherever it sits: a non-finite point reads as 1, a
// finite one keeps its value (its sign and bits too), and the sanitised settings then hold it
// to 0..1.
TEST (CombStage, VoicingPointsAreMadeFiniteAndHeldInRangeOneByOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float odd[] = { nan,       -nan,      inf,     -inf, -0.0f,
                          denormal,  -denormal, 0.5f,    1.0f, std::nextafter (1.0f, 2.0f),
                          -1.0e-30f, 3.0e38f,   -3.0e38f };
    const auto bits = kvtest::bitsOf;
    for (size_t shift = 0; shift < std::size (odd); ++shift)
    {
        CombParams in;
        for (int k = 0; k < kv::kVoicingPoints; ++k)
            in.voicing[k] = odd[(static_cast<size_t> (k) + shift) % std::size (odd)];
        const CombParams finite = kv::finiteCombParams (in);
        const CombParams held = kv::sanitisedCombParams (in);
        for (int k = 0; k < kv::kVoicingPoints; ++k)
        {
            const float v = in.voicing[k];
            const float f = std::isfinite (v) ? v : 1.0f;
            EXPECT_EQ (bits (f), bits (finite.voicing[k])) << "point " << k << " value " << v;
            EXPECT_EQ (bits (std::clamp (f, 0.0f, 1.0f)), bits (held.voicing[k])) << "point " << k << " value " << v;
        }
    }
}

TEST (CombStage, ProcessAllocatesNothing)
{
    CombParams heavy;
    heavy.density = 16;
    heavy.drift = 1.0f;
    heavy.coupling = 0.5f;
    heavy.drive = 0.5f;
    heavy.disperse = 0.5f;
    heavy.loopHp = 0.5f;
    heavy.bend = 0.5f;
    heavy.shift = 0.5f;
    heavy.crush = 0.5f;
    heavy.duck = 0.5f;
    heavy.tilt = 0.5f;
    auto stage = preparedStage (48000.0, true);
    std::vector<float> l = noise (64, 0.5f, 1), r = noise (64, 0.5f, 2);
    kvtest::AllocationScope scope;
    for (int i = 0; i < 200; ++i)
    {
        heavy.genome = 1 + i % 3;
        stage->tailSeconds = (i % 50) > 25 ? 1.0f : 0.0f;
        stage->process (heavy, l.data(), r.data(), 1 + i % 64);
        if (i == 100)
            stage->wake();
    }
    stage->process (heavy, l.data(), r.data(), 0);
    EXPECT_EQ (scope.allocations(), 0u);
}

TEST (CombStage, OddBlockSizesAreSafe)
{
    CombParams p;
    auto stage = preparedStage (48000.0);
    std::vector<float> l (5000, 0.25f), r (5000, 0.25f);
    stage->process (p, l.data(), r.data(), 0); // nothing happens
    EXPECT_EQ (l[0], 0.25f);
    stage->process (p, l.data(), r.data(), 5000); // cut into sub-blocks
    for (float s : l)
        ASSERT_TRUE (std::isfinite (s));

    // An unprepared stage leaves the buffers alone instead of touching missing memory.
    CombStage unprepared;
    float a[4] = { 0.1f, 0.2f, 0.3f, 0.4f }, b[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    unprepared.process (p, a, b, 4);
    EXPECT_EQ (a[3], 0.4f);
}

// ---------------------------------------------------------------------------------
// Voices, placement, lifecycle.

TEST (CombStage, DelayLinesArePowersOfTwoHolding26Seconds)
{
    const std::pair<double, int> cases[] = {
        { 44100.0, 131072 }, { 48000.0, 131072 }, { 96000.0, 262144 }, { 22050.0, 65536 }, { 192000.0, 524288 }
    };
    for (const auto& [sr, length] : cases)
    {
        CombStage stage;
        stage.prepare (sr);
        EXPECT_EQ (stage.mask, length - 1) << sr;
        EXPECT_EQ (stage.voices[15].line.size(), static_cast<size_t> (length));
        EXPECT_TRUE (stage.reseed);
    }
}

TEST (CombStage, SingleVoiceSitsCentredWithPositivePolarity)
{
    CombParams p;
    p.density = 1;
    p.tilt = 1.0f;
    p.stereo = 1.0f;
    auto stage = preparedStage (48000.0);
    float l[16] = {}, r[16] = {};
    stage->process (p, l, r, 16);
    const auto& v = stage->voices[0];
    EXPECT_NEAR (v.panL, 1.0f, 1e-5f);
    EXPECT_NEAR (v.panR, 1.0f, 1e-5f);
    EXPECT_EQ (v.tiltRatio, 1.0f);
    EXPECT_EQ (stage->voices[1].gainTarget, 0.0f);
}

TEST (CombStage, PairsAreMirroredAndEveryOtherPairInverted)
{
    CombParams p;
    p.density = 8;
    p.stereo = 1.0f;
    auto stage = preparedStage (48000.0);
    float l[16] = {}, r[16] = {};
    stage->process (p, l, r, 16);
    for (int i = 0; i < 8; i += 2)
    {
        const auto& a = stage->voices[static_cast<size_t> (i)];
        const auto& b = stage->voices[static_cast<size_t> (i + 1)];
        const float sign = (i / 2) % 2 == 0 ? 1.0f : -1.0f;
        // Even voice on the left, its partner mirrored on the right.
        EXPECT_GT (std::fabs (a.panTargetL), std::fabs (a.panTargetR)) << i;
        EXPECT_NEAR (a.panTargetL, b.panTargetR, 1e-6f) << i;
        EXPECT_NEAR (a.panTargetR, b.panTargetL, 1e-6f) << i;
        EXPECT_GT (a.panTargetL * sign, 0.0f) << i;
        EXPECT_NEAR (a.panTargetL * a.panTargetL + a.panTargetR * a.panTargetR, 2.0f, 1e-4f) << i;
    }
}

TEST (CombStage, TuningFollowsSpread)
{
    struct Case
    {
        float spread;
        double (*ratio) (int m, float detune);
    };
    const Case cases[] = {
        { 0.0f, [] (int, float d) { return 1.0 + d * 0.003; } },
        { 0.5f, [] (int m, float d) { return m * (1.0 + d * 0.003); } },
        { 1.0f, [] (int m, float d) { return m * std::pow (m, 0.18) * (1.0 + d * 0.9); } },
    };
    for (const Case& c : cases)
    {
        CombParams p;
        p.freq = 100.0f;
        p.density = 16;
        p.spread = c.spread;
        auto stage = preparedStage (48000.0);
        float l[4] = {}, r[4] = {};
        stage->process (p, l, r, 4);
        for (int i = 0; i < 16; ++i)
        {
            const double f = std::min (100.0 * c.ratio (i + 1, stage->detune[i]), 0.45 * 48000.0);
            EXPECT_NEAR (stage->voices[static_cast<size_t> (i)].delayTarget, 48000.0 / std::max (f, 20.0), 1e-3)
                << "spread " << c.spread << " voice " << i;
        }
    }
}

TEST (CombStage, FrequenciesAndDelaysAreHeldToTheirLimits)
{
    CombParams p;
    p.density = 16;
    p.spread = 1.0f;
    p.freq = 20000.0f;
    auto stage = preparedStage (44100.0);
    float l[4] = {}, r[4] = {};
    stage->process (p, l, r, 4);
    for (const auto& v : stage->voices)
        EXPECT_EQ (v.delayTarget, 3.0f); // 0.45 x sample rate would be 2.2 samples: held at 3

    p.freq = 20.0f;
    p.spread = 0.0f;
    p.stretch = 32.0f;
    auto low = preparedStage (44100.0);
    low->process (p, l, r, 4);
    // Below 20 Hz the voice is held at 20 Hz: 32 x 44100 / 20 samples, 1.6 s.
    EXPECT_NEAR (low->voices[0].delayTarget, 32.0f * 44100.0f / 20.0f, 0.5f);
}

TEST (CombStage, QuietVoicingSilencesVoicesWhichReturnFromSilence)
{
    CombParams p;
    p.density = 4;
    p.drift = 0.0f;
    auto stage = preparedStage (48000.0);
    std::vector<float> in = noise (9600, 0.5f, 9);
    run (*stage, p, in);
    EXPECT_TRUE (stage->voices[0].active);
    EXPECT_GT (stage->voices[0].filled, 9000);

    // Voicing below 0.02 everywhere: the gains fade out (20 ms), then the voices clear.
    for (float& v : p.voicing)
        v = 0.01f;
    run (*stage, p, std::vector<float> (4800, 0.0f));
    EXPECT_TRUE (stage->voices[0].active); // still fading
    run (*stage, p, std::vector<float> (9600, 0.0f));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FALSE (stage->voices[static_cast<size_t> (i)].active) << i;
        EXPECT_EQ (stage->voices[static_cast<size_t> (i)].filled, 0) << i;
        EXPECT_EQ (stage->voices[static_cast<size_t> (i)].gainTarget, 0.0f) << i;
    }

    // Back with silent input: the old ring is never read again, the output stays silent.
    std::fill (std::begin (p.voicing), std::end (p.voicing), 1.0f);
    // (Only the DC blocker's last memory is still fading, far below the old ring.)
    const Stereo out = run (*stage, p, std::vector<float> (9600, 0.0f));
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_LT (std::fabs (out.left[i]), 1e-5f) << i;
    EXPECT_TRUE (stage->voices[0].active);
}

TEST (CombStage, WakeMakesOldAudioUnreachable)
{
    CombParams p;
    p.feedback = 0.99f;
    auto stage = preparedStage (48000.0);
    run (*stage, p, noise (20000, 0.8f, 4));
    stage->wake();
    EXPECT_TRUE (stage->reseed);
    // The lines still hold the ring, but nothing of it comes out.
    bool lineHoldsAudio = false;
    for (float s : stage->voices[0].line)
        lineHoldsAudio |= s != 0.0f;
    EXPECT_TRUE (lineHoldsAudio);
    const Stereo out = run (*stage, p, std::vector<float> (20000, 0.0f));
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], 0.0f) << i;

    // reset() also zeroes the memory.
    run (*stage, p, noise (2000, 0.8f, 4));
    stage->reset();
    for (const auto& v : stage->voices)
        for (float s : v.line)
            ASSERT_EQ (s, 0.0f);
}

TEST (CombStage, FeedbackZeroPassesTheInputOnce)
{
    CombParams p = singleVoice (300.0f, 0.0f);
    auto stage = preparedStage (48000.0);
    const Stereo out = run (*stage, p, impulse (2000, 0.01f));
    // A wire apart from the DC blocker (pole 0.9995) and the soft saturator.
    EXPECT_NEAR (out.left[kImpulseAt], 0.01f, 1e-6f);
    for (size_t i = kImpulseAt + 1; i < 2000; ++i)
        ASSERT_NEAR (out.left[i], 0.0f, 1e-5f) << i;
}

TEST (CombStage, TailShortensTheRingTo60DbInTheTailTime)
{
    CombParams p = singleVoice (200.0f, 0.99f);
    auto stage = preparedStage (48000.0);
    std::vector<float> in = impulse (48000 * 3, 0.5f);
    stage->tailSeconds = 1.0f;
    const Stereo out = run (*stage, p, in);

    // Past the 150 ms glide of the tail factor, the ring falls 60 dB per second.
    const double early = rms (out.left, 24000, 28800);
    const double late = rms (out.left, 72000, 76800);
    EXPECT_NEAR (db (late / early), -60.0, 3.0);

    // Without the tail a 0.99 loop with this damping rings far longer.
    auto untailed = preparedStage (48000.0);
    const Stereo ring = run (*untailed, p, in);
    EXPECT_GT (db (rms (ring.left, 72000, 76800) / rms (ring.left, 24000, 28800)), -30.0);

    // The factor rises back to 1 within a few 5 ms time constants once the tail ends.
    // The factor that makes this loop fall 60 dB in one second.
    const float wanted = std::exp (stage->voices[0].delay * -6.9077554f / 48000.0f);
    // (A float one-pole this slow stops a few 1e-4 short of its target.)
    EXPECT_NEAR (stage->voices[0].tailFactor, wanted / 0.99f, 1e-3f);
    stage->tailSeconds = 0.0f;
    run (*stage, p, std::vector<float> (48 * 40, 0.0f));
    EXPECT_NEAR (stage->voices[0].tailFactor, 1.0f, 1e-4f);
}

TEST (CombStage, UnchainedStageIgnoresAntiPhaseInputWhileChainedFoldsTheSideIn)
{
    CombParams p;
    p.mix = 1.0f;
    const std::vector<float> l = noise (48000 * 2, 0.3f, 8);
    std::vector<float> r = l;
    for (auto& s : r)
        s = -s;

    auto first = preparedStage (48000.0, false);
    const Stereo a = run (*first, p, l, &r);
    for (size_t i = 0; i < a.left.size(); ++i)
        ASSERT_EQ (a.left[i], 0.0f) << i;

    auto chained = preparedStage (48000.0, true);
    const Stereo b = run (*chained, p, l, &r);
    EXPECT_NEAR (chained->sideWeight, 1.0f, 0.01f);
    EXPECT_GT (rms (b.left, 48000, 96000), 0.05);
}

TEST (CombStage, ChainedStageMatchesItsInputLoudness)
{
    CombParams p;
    p.mix = 1.0f;
    p.feedback = 0.9f;
    p.damping = 0.0f;
    const size_t len = 48000 * 6, from = 48000 * 4;
    const std::vector<float> l = noise (len, 0.1f, 21), r = noise (len, 0.1f, 22);
    auto level = [&] (const Stereo& o)
    { return std::sqrt (0.5 * (std::pow (rms (o.left, from, len), 2) + std::pow (rms (o.right, from, len), 2))); };
    const double in = level (Stereo { l, r });

    auto chained = preparedStage (48000.0, true);
    const double wet = level (run (*chained, p, l, &r));
    auto first = preparedStage (48000.0, false);
    const double unmatched = level (run (*first, p, l, &r));

    // This comb alone is several dB quieter than its input; chained, it is brought to it.
    EXPECT_LT (db (unmatched / in), -4.0);
    EXPECT_NEAR (db (wet / in), 0.0, 0.5) << chained->chainGainTarget;
    EXPECT_NEAR (chained->chainGain, chained->chainGainTarget, 0.01f);
}

TEST (CombStage, BalanceEvensTheSides)
{
    CombParams p;
    p.mix = 1.0f;
    p.density = 3;
    p.stereo = 1.0f;
    auto stage = preparedStage (48000.0);
    const std::vector<float> in = noise (48000 * 5, 0.2f, 30);
    const Stereo out = run (*stage, p, in);
    EXPECT_NEAR (db (rms (out.left, 48000 * 4, 48000 * 5) / rms (out.right, 48000 * 4, 48000 * 5)), 0.0, 1.0);
}

TEST (CombStage, DuckLowersTheWetWhileTheInputIsLoud)
{
    CombParams p;
    p.mix = 1.0f;
    auto plain = preparedStage (48000.0);
    auto ducked = preparedStage (48000.0);
    const std::vector<float> in = noise (24000, 0.5f, 12);
    const Stereo a = run (*plain, p, in);
    p.duck = 1.0f;
    const Stereo b = run (*ducked, p, in);
    // The envelope of this input stays above 1/4: the wet is fully ducked.
    EXPECT_LT (rms (b.left, 12000, 24000), 0.1 * rms (a.left, 12000, 24000));
}

} // namespace

namespace
{

TEST (CombStage, EnvelopeFlagsChooseTheFastSmoothers)
{
    // 4 ms instead of 35 ms: after 20 ms a fast follower has all but arrived, a slow one
    // is still under half-way.
    struct Case
    {
        bool envOnKnobs, envOnFreq;
    };
    for (const Case c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        CombParams p;
        p.density = 1;
        p.drift = 0.0f;
        auto stage = preparedStage (48000.0);
        run (*stage, p, std::vector<float> (960, 0.0f));
        const float delayBefore = stage->voices[0].delay;

        p.feedback = -0.5f;
        p.freq = 220.0f;
        p.envOnKnobs = c.envOnKnobs;
        p.envOnFreq = c.envOnFreq;
        run (*stage, p, noise (960, 0.1f, 1)); // 20 ms, voice sounding

        const float fbProgress = (stage->fbSmooth - 0.85f) / (-0.5f - 0.85f);
        const float delayProgress =
            (stage->voices[0].delay - delayBefore) / (stage->voices[0].delayTarget - delayBefore);
        if (c.envOnKnobs)
            EXPECT_GT (fbProgress, 0.99f);
        else
            EXPECT_LT (fbProgress, 0.5f);
        if (c.envOnFreq)
            EXPECT_GT (delayProgress, 0.99f);
        else
            EXPECT_LT (delayProgress, 0.5f);
    }
}

TEST (CombStage, RustHoldsAndQuantisesTheLoop)
{
    CombParams p;
    p.crush = 1.0f; // 2^4 = 16 levels, held for 16 samples
    p.density = 3;
    auto stage = preparedStage (48000.0);
    std::vector<float> in = noise (4800, 0.5f, 17);
    for (size_t pos = 0; pos < in.size(); pos += 37)
    {
        float l[37], r[37];
        const int n = static_cast<int> (std::min<size_t> (37, in.size() - pos));
        std::copy (in.begin() + static_cast<long> (pos), in.begin() + static_cast<long> (pos) + n, l);
        std::copy (l, l + n, r);
        stage->process (p, l, r, n);
        for (int i = 0; i < 3; ++i)
        {
            const auto& v = stage->voices[static_cast<size_t> (i)];
            const float steps = v.crushHeld * 16.0f;
            ASSERT_EQ (steps, std::round (steps)) << i;
            ASSERT_GE (v.crushCount, 0);
            ASSERT_LE (v.crushCount, 16);
        }
    }
}

} // namespace
