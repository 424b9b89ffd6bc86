/*
 * These tests cover the processor's accessors over the UI property tree: their defaults, the
 * clamping of the selected comb, the voicing text, the checkpoint labels from setVoicing, and how
 * modulatedNormalised adds up modulation sources. Each test writes properties or parameters
 * directly on a fresh processor and reads them back through the accessors.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (UiState, AccessorsReadDefaultsAndClamp)
{
    KelvaneProcessor p;
    EXPECT_EQ (p.selectedComb(), 0);
    EXPECT_EQ (p.generationCount(), 0);
    EXPECT_EQ (p.presetName(), "INIT");
    EXPECT_TRUE (p.isLocked ("mix"));
    EXPECT_TRUE (p.isLocked ("mix_2"));
    EXPECT_FALSE (p.isLocked ("freq"));

    auto ui = p.uiState();
    // Stored comb values outside 0..2 are clamped, so 7 shows as 2 and -3 as 0.
    for (auto [stored, shown] : { std::pair { 7, 2 }, { -3, 0 }, { 1, 1 } })
    {
        ui.setProperty ("comb", stored, nullptr);
        EXPECT_EQ (p.selectedComb(), shown) << stored;
    }
    // Text that is not a number reads as comb 0.
    ui.setProperty ("comb", "junk", nullptr);
    EXPECT_EQ (p.selectedComb(), 0);

    p.setPresetName ("");
    EXPECT_EQ (p.presetName(), "") << "an empty stored name stays empty";
    // The name is kept exactly as stored, with no trimming of spaces.
    p.setPresetName ("  Dark Drone ");
    EXPECT_EQ (p.presetName(), "  Dark Drone ");
}

TEST (UiState, VoicingText)
{
    std::array<float, 48> levels;
    // 0.9995 in every band still counts as flat and gives empty text, so a near-unity voicing is
    // stored as nothing.
    levels.fill (0.9995f);
    EXPECT_EQ (KelvaneProcessor::voicingToString (levels), "") << "flat";

    levels.fill (1.0f);
    // One band at 0.998 is enough to write out all 48 values, each with three decimals.
    levels[3] = 0.998f;
    const auto text = KelvaneProcessor::voicingToString (levels);
    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");
    ASSERT_EQ (tokens.size(), 48);
    EXPECT_EQ (tokens[3], "0.998");
    EXPECT_EQ (tokens[0], "1.000");
    EXPECT_EQ (tokens[47], "1.000");

    levels.fill (1.0f);
    // NaN fails the flatness comparison, so the levels are written out instead of being stored as
    // empty.
    levels[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE (KelvaneProcessor::voicingToString (levels), "") << "NaN is not flat";
}

TEST (UiState, SetVoicingClampsTheCombAndLabelsTheStep)
{
    KelvaneProcessor p;
    std::array<float, 48> levels;
    levels.fill (0.5f);
    // Comb 5 clamps to index 2. The property takes the suffix _3, while the checkpoint label uses
    // the zero-based index.
    p.setVoicing (5, levels);
    EXPECT_TRUE (p.uiState().hasProperty ("voicing_3"));
    EXPECT_EQ (p.lastCheckpointLabel, "voicing2");
    EXPECT_FLOAT_EQ (p.combParamsWith (2, -1, -1).voicing[20], 0.5f);

    // -1 clamps to comb 0, whose property has no suffix.
    p.setVoicing (-1, levels);
    EXPECT_TRUE (p.uiState().hasProperty ("voicing"));
    EXPECT_EQ (p.lastCheckpointLabel, "voicing0");

    levels.fill (1.0f);
    p.setVoicing (2, levels);
    EXPECT_FALSE (p.uiState().hasProperty ("voicing_3")) << "flat removes the property";
    // Each of the three calls made its own step, including the flat one that removed the property.
    EXPECT_EQ (p.undoStack.size(), 3u);
}

TEST (UiState, ModulatedNormalisedAddsTheContributingCombs)
{
    KelvaneProcessor p;
    const auto set = [&p] (const juce::String& id, float v)
    { p.apvts.getParameter (id)->setValueNotifyingHost (p.apvts.getParameter (id)->convertTo0to1 (v)); };

    // FREQ knob at 0.8 normalised, mod_freq 0.5, unipolar LFO at 0.9: 0.8 + 0.45 clamps to 1.
    p.apvts.getParameter ("freq")->setValueNotifyingHost (0.8f);
    set ("mod_freq", 0.5f);
    p.lfoValue[0] = 0.9f;
    EXPECT_FLOAT_EQ (p.modulatedNormalised ("freq", 0), 1.0f);
    p.setModBipolar (0, "freq", true);
    p.lfoValue[0] = 0.5f;
    EXPECT_NEAR (p.modulatedNormalised ("freq", 0), 0.8f, 1e-6f) << "bipolar at 0.5 is the centre";
    p.lfoValue[0] = 0.1f;
    // Bipolar maps the LFO to -1..1 as 2·(v − 0.5). At 0.1 that gives -0.8, and times the depth of
    // 0.5 it adds -0.4 to 0.8.
    EXPECT_NEAR (p.modulatedNormalised ("freq", 0), 0.8f - 0.4f, 1e-6f);

    // Output: combs 1 and 3 on, comb 2 off; the comb argument plays no part.
    set ("on_3", 1.0f);
    set ("mod_output", 0.1f);
    set ("mod_output_2", 0.1f);
    set ("env_output_3", 0.2f);
    p.lfoValue[0] = 1.0f;
    p.lfoValue[1] = 1.0f;
    p.envLevel[2] = 0.5f;
    const float base = p.apvts.getParameter ("output")->getValue();
    // Comb 1's LFO term (0.1 × 1.0) and comb 3's envelope term (0.2 × 0.5 = 0.1) are added.
    // mod_output_2 is left out because comb 2 is off.
    EXPECT_NEAR (p.modulatedNormalised ("output", 1), base + 0.1f + 0.1f, 1e-6f);

    // Any other id: only the given comb, on or off.
    set ("mod_feedback_3", -0.5f);
    p.lfoValue[2] = 1.0f;
    const float fb = p.apvts.getParameter ("feedback_3")->getValue();
    set ("on_3", 0.0f);
    // A depth of -0.5 with LFO 3 at 1.0 subtracts 0.5, even though comb 3 is now off.
    EXPECT_NEAR (p.modulatedNormalised ("feedback", 2), fb - 0.5f, 1e-6f);
    EXPECT_NEAR (p.modulatedNormalised ("feedback", 9), fb - 0.5f, 1e-6f) << "comb index clamped";
}
