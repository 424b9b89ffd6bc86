// The response computation: against a plain transcription of the model, against cases
// worked out by hand, against the comb stage's own tables and against the sound the
// stage actually makes.

#include <gtest/gtest.h>

#include "engine/CombStage.h"
#include "engine/Dsp.h"
#include "ui/screens/ResponseCurve.h"

#include "../engine/AllocationCounter.h"
#include "ResponseReference.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::vector<float> curveOf (const kv::CombParams& p, double sr = rate, double time = 0.0)
{
    std::vector<float> out;
    kvui::responseCurve (p, sr, time, out);
    return out;
}

float maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

int pointNear (double hz)
{
    return (int) std::lround (639.0 * std::log (hz / 20.0) / std::log (1000.0));
}

// The stage's impulse response (left channel), from a quiet impulse so that its
// saturators stay linear, run in sub-blocks of 64 as the engine runs it. The impulse
// comes a few samples in: a fresh voice does not read its first d + 2 samples.
std::vector<float> stageImpulse (const kv::CombParams& p, double sr, int length)
{
    kv::CombStage stage;
    stage.prepare (sr);
    std::vector<float> left ((size_t) length, 0.0f), right ((size_t) length, 0.0f);
    left[8] = right[8] = 1.0e-3f;
    for (int pos = 0; pos < length; pos += kv::kMaxBlock)
        stage.process (p, left.data() + pos, right.data() + pos, std::min (kv::kMaxBlock, length - pos));
    return left;
}

// Level in dB of a signal at every point frequency (Goertzel), relative to its loudest point.
std::vector<float> spectrumDb (const std::vector<float>& x, double sr)
{
    std::vector<float> db (kvui::responsePoints);
    for (int t = 0; t < kvui::responsePoints; ++t)
    {
        const double w = 2.0 * 3.14159265358979323846 * kvui::responseFrequency (t) / sr;
        const double k = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (float v : x)
        {
            const double s = v + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        db[(size_t) t] = (float) (10.0 * std::log10 (s1 * s1 + s2 * s2 - k * s1 * s2));
    }
    const float top = *std::max_element (db.begin(), db.end());
    for (auto& v : db)
        v -= top;
    return db;
}

std::vector<int> localMaxima (const std::vector<float>& v, float above)
{
    std::vector<int> peaks;
    for (int t = 1; t + 1 < (int) v.size(); ++t)
        if (v[(size_t) t] >= v[(size_t) t - 1] && v[(size_t) t] > v[(size_t) t + 1] && v[(size_t) t] > above)
            peaks.push_back (t);
    return peaks;
}

kv::CombParams oneVoice (float freq, float feedback)
{
    kv::CombParams p;
    p.density = 1;
    p.freq = freq;
    p.feedback = feedback;
    p.drift = 0.0f;
    p.mix = 1.0f;
    return p;
}
} // namespace

//==============================================================================
TEST (ResponseCurve, AgreesWithThePlainTranscriptionToFloatPrecision)
{
    struct Case
    {
        const char* name;
        void (*edit) (kv::CombParams&);
        double sr, time;
    };
    const Case cases[] = {
        { "factory", [] (kv::CombParams&) {}, 48000.0, 0.0 },
        { "factory drifting at 1234 s", [] (kv::CombParams& p) { p.drift = 0.8f; }, 48000.0, 1234.567 },
        { "unison",
          [] (kv::CombParams& p)
          {
              p.spread = 0.0f;
              p.density = 16;
          },
          44100.0, 0.0 },
        { "bells",
          [] (kv::CombParams& p)
          {
              p.spread = 1.0f;
              p.density = 16;
              p.feedback = 0.97f;
          },
          96000.0, 3.0 },
        { "hollow",
          [] (kv::CombParams& p)
          {
              p.feedback = -0.99f;
              p.damping = 0.0f;
              p.density = 3;
          },
          48000.0, 0.0 },
        { "tilted",
          [] (kv::CombParams& p)
          {
              p.tilt = 1.0f;
              p.feedback = 0.99f;
              p.density = 9;
          },
          48000.0, 0.0 },
        { "mutated",
          [] (kv::CombParams& p)
          {
              p.disperse = -0.7f;
              p.loopHp = 0.6f;
              p.stretch = 7.5f;
              p.genome = 4242;
          },
          48000.0, 10.0 },
        { "long echo",
          [] (kv::CombParams& p)
          {
              p.stretch = 32.0f;
              p.freq = 20.0f;
              p.spread = 0.8f;
          },
          192000.0, 0.0 },
        { "high",
          [] (kv::CombParams& p)
          {
              p.freq = 20000.0f;
              p.density = 16;
              p.spread = 0.7f;
          },
          22050.0, 0.0 },
        { "drawn voicing",
          [] (kv::CombParams& p)
          {
              for (int k = 0; k < kv::kVoicingPoints; ++k)
                  p.voicing[k] = 0.5f + 0.5f * std::sin ((float) k * 0.4f);
              p.density = 12;
          },
          48000.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        kv::CombParams p;
        c.edit (p);
        const auto fast = curveOf (p, c.sr, c.time);
        const auto plain = responsetest::referenceResponse (p, c.sr, c.time);
        ASSERT_EQ (fast.size(), 640u);
        // The levels run to about -60 dB: float steps there are 4e-6, so this is a few steps.
        EXPECT_LT (maxDifference (fast, plain), 2e-5f);
        EXPECT_LE (*std::max_element (fast.begin(), fast.end()), 0.0f);
    }
}

TEST (ResponseCurve, HandWorkedCases)
{
    // No feedback and a flat voicing: every voice passes its input once, so every point is 0 dB.
    for (int density : { 1, 6, 16 })
    {
        kv::CombParams p;
        p.feedback = 0.0f;
        p.density = density;
        for (float v : curveOf (p))
            ASSERT_EQ (v, 0.0f);
    }

    // A uniform voicing at level 0.5 weighs every voice -21 dB.
    {
        kv::CombParams p;
        p.feedback = 0.0f;
        std::fill (std::begin (p.voicing), std::end (p.voicing), 0.5f);
        for (float v : curveOf (p))
            ASSERT_NEAR (v, -21.0f, 1e-4f);
    }

    // Every level below 0.02 silences every voice: -100 dB less the unweighted peak (six
    // voices passing once: 10 log10 6).
    {
        kv::CombParams p;
        p.feedback = 0.0f;
        std::fill (std::begin (p.voicing), std::end (p.voicing), 0.019f);
        for (float v : curveOf (p))
            ASSERT_NEAR (v, -100.0f - 10.0f * std::log10 (6.0f), 1e-4f);
    }

    // One voice at 1 kHz with a loop gain of 0.5: peaks on the harmonics of 1 kHz, troughs
    // halfway, and between them 20 log10 ((1 + g) / (1 - g)) = 9.54 dB (the damping filter
    // at its highest corner costs a few thousandths of that at these frequencies). With
    // negative feedback the peaks move to the odd multiples of 500 Hz.
    const struct
    {
        float feedback;
        double peaks[2], troughs[2];
    } tones[] = { { 0.5f, { 1000.0, 2000.0 }, { 500.0, 1500.0 } }, { -0.5f, { 500.0, 1500.0 }, { 1000.0, 2000.0 } } };
    for (const auto& tone : tones)
    {
        SCOPED_TRACE (tone.feedback);
        auto p = oneVoice (1000.0f, tone.feedback);
        p.damping = 0.0f;
        const auto curve = curveOf (p);
        const float depth = 20.0f * std::log10 (1.5f / 0.5f);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_NEAR (curve[(size_t) pointNear (tone.peaks[k])], 0.0f, 0.05f);
            EXPECT_NEAR (curve[(size_t) pointNear (tone.troughs[k])], -depth, 0.05f);
        }
    }
}

TEST (ResponseCurve, VoicesRepeatTheStagesTuningGainsAndTilt)
{
    struct Case
    {
        float freq, spread, feedback, tilt, stretch;
        int density, genome;
        float voicingSlope;
    };
    const Case cases[] = {
        { 110.0f, 0.5f, 0.85f, 0.0f, 1.0f, 6, 1, 0.0f },
        { 20.0f, 0.0f, 0.9f, 1.0f, 3.0f, 16, 77, 0.02f },
        { 440.0f, 1.0f, -0.95f, -0.6f, 1.0f, 16, 99999, -0.015f },
        { 9000.0f, 0.8f, 0.99f, 1.0f, 1.0f, 11, 12345, 0.01f },
        { 2500.0f, 0.3f, 0.0f, 0.5f, 32.0f, 2, 3, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "freq " << c.freq << " spread " << c.spread << " density " << c.density);
        kv::CombParams p;
        p.freq = c.freq;
        p.spread = c.spread;
        p.feedback = c.feedback;
        p.tilt = c.tilt;
        p.stretch = c.stretch;
        p.density = c.density;
        p.genome = c.genome;
        p.drift = 0.0f;
        for (int k = 0; k < kv::kVoicingPoints; ++k)
            p.voicing[k] = std::clamp (0.9f + c.voicingSlope * (float) (k - 24), 0.0f, 1.0f);

        // The random tables the curve uses are the stage's, and both follow the documented draws.
        float detune[16], pan[16], rateTable[16], phase[16];
        kv::CombStage::buildTables (c.genome, detune, pan, rateTable, phase);
        const auto reference = responsetest::referenceTables (c.genome);
        for (int i = 0; i < 16; ++i)
        {
            ASSERT_EQ (detune[i], reference.detune[i]);
            ASSERT_EQ (pan[i], reference.pan[i]);
            ASSERT_EQ (rateTable[i], reference.driftRate[i]);
            ASSERT_EQ (phase[i], reference.driftPhase[i]);
        }

        kv::CombStage stage;
        stage.prepare (rate);
        float l[kv::kMaxBlock] = {}, r[kv::kMaxBlock] = {};
        stage.process (p, l, r, kv::kMaxBlock);

        const auto voices = kvui::responseVoices (p, rate, 0.0);
        ASSERT_EQ (voices.count, c.density);
        for (int i = 0; i < voices.count; ++i)
        {
            const auto& v = stage.voices[(size_t) i];
            const float gain = v.gainTarget;
            EXPECT_EQ (voices.weight[i], gain * gain) << "voice " << i;
            // The stage holds its delays at 3 samples and more; the model does not.
            EXPECT_NEAR (std::max (voices.delay[i], 3.0), v.delayTarget, v.delayTarget * 2e-7) << "voice " << i;
            EXPECT_NEAR (voices.feedback[i], c.feedback * v.tiltRatio, 1e-6f) << "voice " << i;
        }
    }
}

TEST (ResponseCurve, LoopFilterThresholds)
{
    kv::CombParams p;
    const auto plain = curveOf (p);

    p.loopHp = 0.001f;
    EXPECT_EQ (curveOf (p), plain);
    EXPECT_FALSE (kvui::responseLoopFilter (p, rate).useHighPass);
    p.loopHp = 0.0011f;
    EXPECT_NE (curveOf (p), plain);

    p.loopHp = 0.0f;
    for (float d : { 0.001f, -0.001f })
    {
        p.disperse = d;
        EXPECT_EQ (curveOf (p), plain);
    }
    p.disperse = -0.0011f;
    EXPECT_NE (curveOf (p), plain);

    // Thin takes the lows out of the loop: with its corner at 2 kHz the fundamental's
    // peak and trough flatten out.
    kv::CombParams thin;
    thin.loopHp = 1.0f;
    auto contrast = [] (const std::vector<float>& v)
    {
        const auto from = v.begin() + pointNear (80.0), to = v.begin() + pointNear (160.0);
        return *std::max_element (from, to) - *std::min_element (from, to);
    };
    EXPECT_GT (contrast (plain), 10.0f);
    EXPECT_LT (contrast (curveOf (thin)), 3.0f);
}

TEST (ResponseCurve, VoiceFrequenciesAreHeldBetween20HzAndTheTopOfTheBand)
{
    kv::CombParams low;
    low.freq = 20.0f;
    low.spread = 0.0f;
    low.drift = 0.0f;
    low.density = 16;
    const auto lowVoices = kvui::responseVoices (low, rate, 0.0);
    int held = 0;
    for (int i = 0; i < lowVoices.count; ++i)
    {
        EXPECT_LE (lowVoices.delay[i], rate / 20.0);
        held += lowVoices.delay[i] == rate / 20.0 ? 1 : 0;
    }
    EXPECT_GT (held, 0); // the voices detuned below 20 Hz sit on it

    kv::CombParams high;
    high.freq = 20000.0f;
    high.drift = 0.0f;
    high.density = 16;
    const auto highVoices = kvui::responseVoices (high, rate, 0.0);
    for (int i = 1; i < highVoices.count; ++i) // every voice above the first is an overtone
        EXPECT_EQ (highVoices.delay[i], rate / (0.45 * rate));
}

TEST (ResponseCurve, DriftMovesOnlyTheDelaysAndGenomesAreReproducible)
{
    kv::CombParams still;
    still.drift = 0.0f;
    EXPECT_EQ (curveOf (still, rate, 1.0), curveOf (still, rate, 987.25));

    kv::CombParams drifting;
    drifting.drift = 0.7f;
    const auto a = kvui::responseVoices (drifting, rate, 1.0);
    const auto b = kvui::responseVoices (drifting, rate, 2.5);
    for (int i = 0; i < a.count; ++i)
    {
        EXPECT_NE (a.delay[i], b.delay[i]);
        EXPECT_EQ (a.feedback[i], b.feedback[i]);
        EXPECT_EQ (a.weight[i], b.weight[i]);
    }
    EXPECT_NE (curveOf (drifting, rate, 1.0), curveOf (drifting, rate, 2.5));
    // Depth drift^2 x 2.5 %: the delays wander within it.
    const auto base = kvui::responseVoices (still, rate, 0.0);
    for (int i = 0; i < a.count; ++i)
        EXPECT_NEAR (a.delay[i] / base.delay[i], 1.0, 0.7 * 0.7 * 0.025 + 1e-12);

    // The same record gives the same curve; another genome another one.
    kv::CombParams g1, g2;
    g2.genome = 2;
    EXPECT_EQ (curveOf (g1, rate, 5.0), curveOf (kv::CombParams {}, rate, 5.0));
    EXPECT_NE (curveOf (g1, rate, 5.0), curveOf (g2, rate, 5.0));
}

TEST (ResponseCurve, PeaksAreWhereTheStageRings)
{
    // One voice: the stage's impulse response has the model's whole shape (the stage's
    // output DC blocker only acts far below the band compared).
    struct Case
    {
        const char* name;
        void (*edit) (kv::CombParams&);
    };
    const Case cases[] = {
        { "bright", [] (kv::CombParams& p) { p.feedback = 0.9f; } },
        { "hollow",
          [] (kv::CombParams& p)
          {
              p.feedback = -0.9f;
              p.damping = 0.6f;
          } },
        { "dispersed and thin",
          [] (kv::CombParams& p)
          {
              p.feedback = 0.8f;
              p.disperse = 0.6f;
              p.loopHp = 0.7f;
          } },
        { "echo",
          [] (kv::CombParams& p)
          {
              p.feedback = 0.7f;
              p.stretch = 3.0f;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // 48 samples of delay exactly, so that the stage's interpolated read is exact.
        const auto tables = responsetest::referenceTables (1);
        kv::CombParams p = oneVoice (1000.0f / (1.0f + tables.detune[0] * 0.003f), 0.0f);
        c.edit (p);
        const auto model = curveOf (p);
        const auto sound = spectrumDb (stageImpulse (p, rate, 1 << 15), rate);

        float worst = 0.0f;
        for (int t = pointNear (50.0); t < 640; ++t)
            worst = std::max (worst, std::abs (model[(size_t) t] - sound[(size_t) t]));
        EXPECT_LT (worst, 0.05f);
    }

    // Many voices sum with their own signs in the stage and as powers on the screen, so
    // only the peaks are compared: every strong peak of the sound is a peak of the curve.
    kv::CombParams p;
    p.density = 4;
    p.feedback = 0.95f;
    p.drift = 0.0f;
    p.mix = 1.0f;
    p.freq = 220.0f;
    const auto model = curveOf (p);
    const auto sound = spectrumDb (stageImpulse (p, rate, 1 << 16), rate);
    const auto peaks = localMaxima (sound, -12.0f);
    ASSERT_GE (peaks.size(), 4u);
    for (int t : peaks)
    {
        bool found = false;
        for (int m : localMaxima (model, -30.0f))
            found = found || std::abs (m - t) <= 1;
        EXPECT_TRUE (found) << "sound peak at " << kvui::responseFrequency (t) << " Hz";
    }
}

TEST (ResponseCurve, HandMadeRecordsStayInsideTheTables)
{
    const kv::CombParams factory;
    const auto expected = curveOf (factory);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // The density is held to 1..16 as the stage holds it.
    for (int density : { -5, 0, 17, 1000000 })
    {
        kv::CombParams p;
        p.density = density;
        kv::CombParams held;
        held.density = density < 1 ? 1 : 16;
        EXPECT_EQ (curveOf (p), curveOf (held)) << density;
    }

    // Non-finite fields read as the stage reads them: the factory value.
    {
        kv::CombParams p;
        p.freq = nan;
        p.feedback = inf;
        p.spread = -inf;
        p.voicing[5] = nan;
        EXPECT_EQ (curveOf (p), expected);
    }

    // A voice frequency that works out as NaN (a zero frequency times an endless stretch
    // of the tuning) is evaluated at 20 Hz.
    {
        kv::CombParams p;
        p.freq = 0.0f;
        p.spread = 1e30f;
        p.drift = 0.0f;
        const auto v = kvui::responseVoices (p, rate, 0.0);
        for (int i = 0; i < v.count; ++i)
            EXPECT_EQ (v.delay[i], rate / 20.0);
        for (float level : curveOf (p))
            ASSERT_TRUE (std::isfinite (level));
    }

    EXPECT_EQ (kvui::voicingLevelAt (factory.voicing, nan), 1.0f);
    EXPECT_EQ (kvui::voicingLevelAt (factory.voicing, inf), 1.0f);

    // No rate or no time: 48 kHz and time 0.
    EXPECT_EQ (curveOf (factory, 0.0), curveOf (factory, 48000.0));
    EXPECT_EQ (curveOf (factory, std::nan ("")), curveOf (factory, 48000.0));
    kv::CombParams drifting;
    drifting.drift = 1.0f;
    EXPECT_EQ (curveOf (drifting, rate, std::nan ("")), curveOf (drifting, rate, 0.0));
}

TEST (ResponseCurve, SizesItsOutputAndAllocatesNothingOnceSized)
{
    kv::CombParams p;
    p.density = 16;
    p.drift = 1.0f;

    std::vector<float> out (5000, 3.0f);
    const auto* storage = out.data();
    {
        kvtest::AllocationScope scope;
        kvui::responseCurve (p, rate, 1.0, out);
        kvui::responseCurve (p, rate, 2.0, out);
        EXPECT_EQ (scope.allocations(), 0u);
    }
    EXPECT_EQ (out.size(), 640u);
    EXPECT_EQ (out.data(), storage);

    std::vector<float> empty;
    kvui::responseCurve (p, rate, 2.0, empty);
    EXPECT_EQ (empty, out);
}
