/*
 * Tests the text handover between the UI tree and the audio side. It covers parsing LFO-shape and
 * voicing strings, with their fallbacks and clamps, and rasterising shapes into LFO tables. It
 * checks that publishing never writes the table a reader holds. It also checks that voicing and
 * polarity flags reach the per-comb state only when a publish or refresh copies them.
 */
#include "processor/HandoverText.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Renders each point as "x y curve", joined by " | ", so parsed shapes compare as text; whole
// floats print without decimals ("0", "1").
juce::String describe (const kv::LfoShape& s)
{
    juce::StringArray parts;
    for (auto& p : s.points)
        parts.add (juce::String (p.x) + " " + juce::String (p.y) + " " + juce::String (p.curve));
    return parts.joinIntoString (" | ");
}

// The default shape written at four decimals; it is checked in both directions, written and
// parsed.
const juce::String defaultText = "0.0000,0.0000,0.0000;0.5000,1.0000,0.4500;1.0000,0.0000,-0.4500";
} // namespace

TEST (LfoShapeText, ParsesPointsAndFallsBackToTheDefaultShape)
{
    const auto def = describe (kv::LfoShape::defaultShape());
    struct Case
    {
        const char* text;
        juce::String expected;
    };
    // Malformed input falls back to the default shape: fewer than two points, or points without
    // exactly three parts. Points with non-finite numbers are dropped. Y clamps to 0..1 and curve
    // to -1..1, so -3 becomes 0, 7 becomes 1, 5 becomes 1 and -9 becomes -1.
    const Case cases[] = {
        { "", def },
        { "0.1,0.2;0.5,0.6", def }, // two parts each
        { "0,0,0,0;1,1,1,1", def }, // four parts each
        { "0.3,0.4,0", def }, // a single point
        { "0.2,0.3,0;0.8,0.9,0", "0 0.3 0 | 1 0.9 0" }, // outer x forced to 0 and 1
        { "0,0,0;;0.5,1,0;1,0,0;", "0 0 0 | 0.5 1 0 | 1 0 0" }, // empty tokens skipped
        { "0,0,0;0.7,1,0;0.3,0.5,0;1,0,0", "0 0 0 | 0.7 1 0 | 0.3 0.5 0 | 1 0 0" }, // order kept
        { " 0.25abc,1,0;1,0,0", "0 1 0 | 1 0 0" }, // lenient number reading
        // Non-finite numbers are malformed; y and curve stay in the editable range.
        { "0,0,0;0.5,nan,0;0.6,inf,0;0.7,1e999,0;0.8,0,-inf;1,1,0", "0 0 0 | 1 1 0" },
        { "0,-3,0;0.5,7,5;1,0.5,-9", "0 0 0 | 0.5 1 1 | 1 0.5 -1" },
    };
    for (auto& c : cases)
        EXPECT_EQ (describe (HandoverText::parseLfoShape (c.text)), c.expected) << c.text;

    EXPECT_EQ (HandoverText::lfoShapeToText (kv::LfoShape::defaultShape()), defaultText);
    EXPECT_EQ (describe (HandoverText::parseLfoShape (defaultText)), def);
}

TEST (LfoShapeText, VoicingNeedsExactly48FiniteLevels)
{
    // Builds count comma-separated levels; the first is set by first and the rest are 0.25, so one
    // bad value can be tested alone.
    const auto text = [] (int count, const char* first = "0.5")
    {
        juce::StringArray a;
        a.add (first);
        for (int i = 1; i < count; ++i)
            a.add ("0.25");
        return a.joinIntoString (",");
    };
    // Any count but 48, including an empty string, yields all levels at 1.0.
    for (int count : { 0, 1, 47, 49 })
        for (float level : HandoverText::parseVoicing (count == 0 ? juce::String() : text (count)))
            EXPECT_EQ (level, 1.0f) << count << " levels";

    auto v = HandoverText::parseVoicing (text (48));
    EXPECT_FLOAT_EQ (v[0], 0.5f);
    EXPECT_FLOAT_EQ (v[47], 0.25f);
    // Out-of-range levels clamp into 0..1: 1.5 becomes 1 and -0.2 becomes 0.
    EXPECT_FLOAT_EQ (HandoverText::parseVoicing (text (48, "1.5"))[0], 1.0f);
    EXPECT_FLOAT_EQ (HandoverText::parseVoicing (text (48, "-0.2"))[0], 0.0f);
    // One non-finite level rejects the whole voicing, so entry 1 reads 1.0 instead of 0.25.
    for (const char* bad : { "nan", "inf", "-inf", "1e999" })
        EXPECT_FLOAT_EQ (HandoverText::parseVoicing (text (48, bad))[1], 1.0f) << bad;
}

class Handover : public ::testing::Test
{
protected:
    KelvaneProcessor p;
    juce::ValueTree ui = p.apvts.state.getChildWithName ("UI");
    // Reads the newest published table without acquiring it, as the message thread sees it.
    const float* table (int k) { return p.lfoTables[k].table.latest().data(); }
};

TEST_F (Handover, DefaultShapeRasterisesToARoundedHump)
{
    const float* t = table (0);
    EXPECT_FLOAT_EQ (t[0], 0.0f);
    // Index 256 is x = 0.5, the hump's peak, and 512 is x = 1; comparing i with 512 - i checks
    // symmetry.
    EXPECT_FLOAT_EQ (t[256], 1.0f);
    EXPECT_NEAR (t[512], 0.0f, 1e-6f);
    const std::pair<int, float> points[] = { { 64, 0.610f }, { 128, 0.858f }, { 192, 0.959f } };
    for (auto [i, v] : points)
    {
        EXPECT_NEAR (t[i], v, 0.001f) << i;
        EXPECT_NEAR (t[512 - i], v, 0.001f) << 512 - i;
    }
}

TEST_F (Handover, PublishingNeverWritesTheTableTheAudioThreadHoldsAndCounts)
{
    const int generation = p.lfoTableGeneration.load();
    // The reader keeps this reference across both publications below. The copy in before proves
    // neither publication wrote into it.
    const auto& held = p.lfoTables[1].table.acquire(); // as the audio callback holds it
    const auto before = held;
    ASSERT_FLOAT_EQ (held[256], 1.0f);

    // Two publications in a row (a drag, then a restore) while the reader still holds its table.
    p.publishLfoTable (1, {});
    // A single point publishes a flat table at its y; an empty shape, as at 264, gives a flat
    // zero.
    p.publishLfoTable (1, kv::LfoShape { { { 0.3f, 0.4f, 0.0f } } });
    EXPECT_EQ (p.lfoTableGeneration.load(), generation + 2);
    EXPECT_EQ (held, before) << "the table the audio thread was reading is untouched";
    EXPECT_FLOAT_EQ (table (1)[256], 0.4f);
    EXPECT_FLOAT_EQ (p.lfoTables[1].table.acquire()[256], 0.4f) << "the next read takes the newest";

    // Out-of-range combs are clamped, as the accessors clamp them.
    p.publishLfoTable (7, {});
    EXPECT_EQ (table (2)[256], 0.0f);
    p.publishLfoTable (-3, {});
    EXPECT_EQ (table (0)[256], 0.0f);
    // The voicing keys are numbered from 1, so voicing_3 belongs to comb index 2.
    ui.setProperty ("voicing_3", "0.5" + juce::String::repeatedString (",0.5", 47), nullptr);
    p.publishVoicing (9);
    EXPECT_FLOAT_EQ (p.combParamsWith (2, -1.0f, -1.0f).voicing[0], 0.5f);
    p.publishVoicing (-1);

    p.publishLfoTable (1, kv::LfoShape { { { 0.3f, 0.7f, 0.0f } } });
    for (int i = 0; i < KelvaneProcessor::lfoTableSize; ++i)
        ASSERT_EQ (table (1)[i], 0.7f);

    // Out-of-order points follow the segment search: x = 0.5 lies in the first segment ending at or after it.
    p.publishLfoTable (2, HandoverText::parseLfoShape ("0,0,0;0.75,1,0;0.25,0,0;1,1,0"));
    // Points (0,0), (0.75,1), (0.25,0), (1,1): x = 0.5 falls in segment 0..0.75 with curve 0,
    // giving 0.5 / 0.75 = 2/3.
    EXPECT_NEAR (table (2)[256], 2.0f / 3.0f, 1e-5f);
}

TEST_F (Handover, VoicingAndPolarityComeFromTheUiTree)
{
    juce::StringArray levels;
    for (int i = 0; i < 48; ++i)
        levels.add (juce::String (i / 47.0f, 3));
    ui.setProperty ("voicing_3", levels.joinIntoString (","), nullptr);
    // Passing -1 for LFO and envelope means unmodulated. The voicing stays 1.0 until
    // publishVoicing copies the UI string.
    EXPECT_FLOAT_EQ (p.combParamsWith (2, -1, -1).voicing[0], 1.0f) << "not yet published";
    p.publishVoicing (2);
    const auto c = p.combParamsWith (2, -1, -1);
    EXPECT_FLOAT_EQ (c.voicing[0], 0.0f);
    EXPECT_FLOAT_EQ (c.voicing[47], 1.0f);

    // modBip_mix_2 is comb 1's LFO flag for mix, at target 7. envBip_freq_3 is comb 2's envelope
    // flag for freq, at target 0. The string "yes" reads as true.
    ui.setProperty ("modBip_mix_2", true, nullptr);
    ui.setProperty ("envBip_freq_3", "yes", nullptr); // how flags come back from a saved state
    // isModBipolar reads the tree directly, while the atomic arrays change only in
    // refreshModPolarity.
    EXPECT_TRUE (p.isModBipolar (1, "mix"));
    EXPECT_FALSE (p.combRefs[1].lfoBipolar[7].load()) << "only after a refresh";
    p.refreshModPolarity();
    for (int k = 0; k < 3; ++k)
        for (int t = 0; t < 9; ++t)
        {
            EXPECT_EQ (p.combRefs[k].lfoBipolar[t].load(), k == 1 && t == 7) << k << "/" << t;
            EXPECT_EQ (p.combRefs[k].envBipolar[t].load(), k == 2 && t == 0) << k << "/" << t;
        }
}
