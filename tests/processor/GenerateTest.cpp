/*
 * Tests generate(k), which draws new values for comb k's knobs and mutations within ranges set by
 * the "wildness" parameter (0, 1 or 2). It skips knobs locked in uiState, switches the comb on,
 * raises genCount, names the preset "GEN-" plus the count and records one undo step. The fixture
 * seeds p.random with 1234, so a second juce::Random with the same seed can replay the draws and
 * predict targets. Comb 0's IDs are the bare names; comb index k above 0 has a suffix, as "on_2"
 * for k = 1 shows.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
// Fixture around a processor `p` whose random source is always seeded 1234. lockAll sets "lock_"
// plus the comb's parameter ID in uiState for each knob of comb k. values() snapshots every
// parameter as a normalised value.
class Generate : public ::testing::Test
{
protected:
    KelvaneProcessor p;

    void SetUp() override { p.random.setSeed (1234); }
    float plain (const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }
    void setWildness (int w) { p.writeParameter ("wildness", (float) w); }
    void lockAll (int k)
    {
        for (auto* knob : ParamIDs::knobs)
            p.uiState().setProperty ("lock_" + ParamIDs::comb (knob, k), true, nullptr);
    }
    std::map<juce::String, float> values() { return normalisedValues (p); }
};

// True for any base name in the knob or mutation lists, plus "genome" and "on"; these are the only
// names generate may change.
bool isKnobOrMutation (const juce::String& base)
{
    for (auto* id : ParamIDs::knobs)
        if (base == id)
            return true;
    for (auto* id : ParamIDs::mutations)
        if (base == id)
            return true;
    return base == "genome" || base == "on";
}
} // namespace

TEST_F (Generate, SafeWithEverythingLockedDrawsNothing)
{
    setWildness (0);
    lockAll (1);
    const auto before = values();
    const auto stepsBefore = p.undoStack.size();
    p.generate (1);

    // If generate drew nothing, the next number from p.random matches the first draw of a fresh
    // source with the same seed.
    juce::Random reference (1234);
    EXPECT_EQ (p.random.nextInt (1000000), reference.nextInt (1000000)) << "the random source did not advance";
    const auto after = values();
    for (auto& [id, v] : before)
        if (id != "on_2")
        {
            EXPECT_EQ (after.at (id), v) << id;
        }
    // generate switches comb index 1 ("on_2") on even when it draws nothing for it.
    EXPECT_EQ (plain ("on_2"), 1.0f) << "the comb is switched on";
    EXPECT_EQ (p.generationCount(), 1);
    EXPECT_EQ (p.presetName(), "GEN-0001");
    EXPECT_EQ (p.undoStack.size(), stepsBefore + 1);
}

TEST_F (Generate, TouchesOnlyTheChosenCombsKnobsAndMutations)
{
    // All nine runs reuse one processor, so each run starts from the previous run's results.
    for (int wild : { 0, 1, 2 })
        for (int k : { 0, 1, 2 })
        {
            SCOPED_TRACE ("wildness " + std::to_string (wild) + " comb " + std::to_string (k));
            setWildness (wild);
            const auto before = values();
            const auto uiBefore = p.uiState().createCopy();
            p.generate (k);
            const auto after = values();
            for (auto& [id, v] : before)
            {
                if (after.at (id) == v)
                    continue;
                // For comb 0 the ID is the base name; otherwise the part after the last "_" is
                // dropped, so "freq_3" gives "freq". That base must map back to the same ID and be
                // a knob or mutation.
                const juce::String base = k == 0 ? id : id.upToLastOccurrenceOf ("_", false, false);
                EXPECT_TRUE (ParamIDs::comb (base, k) == id && isKnobOrMutation (base)) << id << " changed";
                if (wild == 0)
                {
                    // At wildness 0 the genome, stretch and all coupling parameters are never
                    // changed.
                    EXPECT_TRUE (base != "genome" && base != "stretch" && ! base.startsWith ("coupling")) << id;
                }
            }
            // Locks, polarities, voicings and shapes are left; only the count and name change.
            for (int i = 0; i < uiBefore.getNumProperties(); ++i)
            {
                const auto name = uiBefore.getPropertyName (i);
                if (name.toString() != "genCount" && name.toString() != "presetName")
                {
                    EXPECT_EQ (p.uiState().getProperty (name), uiBefore.getProperty (name)) << name.toString();
                }
            }
            // Mix stays at its 0.5 default because it is locked unless a test unlocks it.
            EXPECT_NEAR (plain (ParamIDs::comb ("mix", k)), 0.5f, 1e-6f) << "mix is locked by default";
        }
}

// Each round builds a fresh processor seeded with the round number; round % 3 cycles the wildness,
// so each level gets 20 rounds.
TEST (GenerateRanges, FromTheDefaultsEachWildnessStaysInItsRanges)
{
    for (int round = 0; round < 60; ++round)
    {
        const int wild = round % 3;
        KelvaneProcessor p;
        p.random.setSeed (round);
        const auto plain = [&p] (const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); };
        p.writeParameter ("wildness", (float) wild);
        p.generate (0);
        SCOPED_TRACE ("round " + std::to_string (round));
        EXPECT_GE (plain ("freq"), 20.0f);
        EXPECT_LE (plain ("freq"), wild == 2 ? 2000.0f : 1200.0f);
        EXPECT_LE (std::abs (plain ("feedback")), 0.99f);
        EXPECT_GE (plain ("density"), 1.0f);
        EXPECT_LE (plain ("density"), 16.0f);
        // Density must land on a whole number between 1 and 16.
        EXPECT_EQ (plain ("density"), std::floor (plain ("density")));
        EXPECT_LE (plain ("damping"), wild == 2 ? 1.0f : 0.8f + 1e-6f);
        EXPECT_GE (plain ("stretch"), 1.0f);
        EXPECT_LE (plain ("stretch"), wild == 1 ? 8.0f : 32.0f);
        if (wild == 2)
        {
            // Under NUKE every mutation that did not jump is 0 and a stretch that did not jump is 1.
            for (int j = 1; j < 10; ++j)
            {
                const float v = plain (ParamIDs::mutations[j]);
                EXPECT_TRUE (v == 0.0f || std::abs (v) >= 0.1f || juce::String (ParamIDs::mutations[j]) == "disperse"
                             || juce::String (ParamIDs::mutations[j]) == "bend"
                             || juce::String (ParamIDs::mutations[j]) == "shift"
                             || juce::String (ParamIDs::mutations[j]) == "tilt")
                    << ParamIDs::mutations[j] << " " << v;
            }
            EXPECT_TRUE (plain ("stretch") == 1.0f || plain ("stretch") >= 1.5f);
            if (plain ("stretch") > 2.0f)
            {
                EXPECT_GE (std::abs (plain ("feedback")), 0.75f) << "long echoes get their feedback push";
            }
        }
    }
}

// Thirty generations at wildness 0 keep feedback negative and move density by at most 2 each time,
// never below 1.
TEST_F (Generate, SafeNudgesDensityAndKeepsTheFeedbackSign)
{
    setWildness (0);
    p.writeParameter ("feedback", -0.5f);
    p.writeParameter ("density", 1.0f);
    for (int i = 0; i < 30; ++i)
    {
        const float density = plain ("density");
        p.generate (0);
        EXPECT_LT (plain ("feedback"), 0.0f);
        EXPECT_LE (std::abs (plain ("density") - density), 2.0f);
        EXPECT_GE (plain ("density"), 1.0f);
    }
}

// q gets the same seed and wildness as p, so generate(2) must give every parameter the same
// normalised value in both.
TEST_F (Generate, SameSeedSameResultAndUndoRestoresAllButTheCount)
{
    KelvaneProcessor q;
    q.random.setSeed (1234);
    p.writeParameter ("wildness", 2.0f);
    q.writeParameter ("wildness", 2.0f);
    const auto before = values();
    p.generate (2);
    q.generate (2);
    for (auto* param : p.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (param);
        EXPECT_EQ (r->getValue(), q.apvts.getParameter (r->getParameterID())->getValue()) << r->getParameterID();
    }

    // A single undo restores every parameter and the name "INIT", but genCount stays at 1 because
    // it is a view setting outside the undo history.
    ASSERT_TRUE (p.undo());
    for (auto& [id, v] : values())
        EXPECT_EQ (v, before.at (id)) << id;
    EXPECT_EQ (p.presetName(), "INIT");
    EXPECT_EQ (p.generationCount(), 1) << "the count is a view setting";
}

TEST_F (Generate, NamesCountFromTheStoredCount)
{
    // The next number is the stored count plus one, so 10 gives "GEN-0011"; from 9999 the name
    // widens to five digits, and generate(-1) still counts.
    p.uiState().setProperty ("genCount", 10, nullptr);
    p.generate (0);
    EXPECT_EQ (p.presetName(), "GEN-0011");
    p.uiState().setProperty ("genCount", 9999, nullptr);
    p.generate (-1);
    EXPECT_EQ (p.presetName(), "GEN-10000");
}

TEST_F (Generate, NukeLandsUnlockedKnobsOnTheirTargets)
{
    setWildness (2);
    // Unlocking mix lets it be drawn too, so its target can be checked in the replay.
    p.uiState().setProperty ("lock_mix", false, nullptr);
    // Replay the draws to know the targets.
    juce::Random r (1234);
    p.generate (0);
    // Draws are replayed in order: freq, feedback magnitude, feedback sign, damping, density,
    // spread, stereo, drift, mix, genome. Freq is spread evenly in log space from 20 to 2000 Hz,
    // so rf = 0.5 gives 200 Hz.
    const float rf = r.nextFloat();
    EXPECT_NEAR (plain ("freq"), std::exp (std::log (20.0f) + rf * (std::log (2000.0f) - std::log (20.0f))), 0.05f);
    const float r1 = r.nextFloat(), r2 = r.nextFloat();
    const float m = 0.3f + 0.695f * r1;
    const float pushed = plain ("feedback");
    // The feedback target is checked only when stretch is 2 or less; longer stretches get their
    // feedback pushed away from the drawn value.
    if (plain ("stretch") <= 2.0f)
    {
        EXPECT_NEAR (pushed, r2 < 0.5f ? -m : m, 1e-4f);
    }
    EXPECT_NEAR (plain ("damping"), r.nextFloat(), 1e-5f);
    // Density rounds 1 + 15.99r to the nearest whole number, for example r = 0.5 gives
    // floor(9.495) = 9.
    EXPECT_EQ (plain ("density"), std::floor (1.0f + 15.99f * r.nextFloat() + 0.5f));
    EXPECT_NEAR (plain ("spread"), r.nextFloat(), 1e-5f);
    EXPECT_NEAR (plain ("stereo"), 0.2f + 0.8f * r.nextFloat(), 1e-5f);
    EXPECT_NEAR (plain ("drift"), r.nextFloat(), 1e-5f);
    EXPECT_NEAR (plain ("mix"), 0.3f + 0.7f * r.nextFloat(), 1e-5f);
    EXPECT_EQ (plain ("genome"), (float) (r.nextInt (99999) + 1));
}
