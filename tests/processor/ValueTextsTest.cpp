/*
 * The tests check how parameter values are turned into text and read back. Each formatting
 * function is run against rows of value and expected text near its rounding boundaries. Each
 * listed parameter must show a given text at its default. Typed text must parse back to the plain
 * value it shows, clamped into range and never NaN.
 */
#include "processor/PluginProcessor.h"
#include "processor/ValueTexts.h"

#include <gtest/gtest.h>

namespace
{
struct Row
{
    float value;
    const char* text;
};

// Takes a plain function pointer, so every formatter checked here shares the (float, int)
// signature. Each is called with 100 as the second argument.
void expectTexts (juce::String (*fn) (float, int), std::initializer_list<Row> rows, const char* name)
{
    for (auto r : rows)
        EXPECT_EQ (fn (r.value, 100), r.text) << name << "(" << r.value << ")";
}
} // namespace

TEST (ValueTexts, EveryFunctionWithItsRoundingBoundaries)
{
    // Whole percents: 0.4 gives 40 and 0.004 rounds to 0.
    expectTexts (percentText,
                 { { 0.4f, "40 %" }, { 0.125f, "12 %" }, { 0.135f, "14 %" }, { -0.9f, "-90 %" }, { 0.004f, "0 %" } },
                 "percent");
    // A positive value gets a + sign even when it rounds to 0. Exactly 0 and negative values get
    // no +.
    expectTexts (signedPercentText,
                 { { 0.85f, "+85 %" }, { -0.5f, "-50 %" }, { 0.0f, "0 %" }, { 0.004f, "+0 %" }, { -1.0f, "-100 %" } },
                 "signedPercent");
    // One decimal, with a + only once the rounded text is non-zero: 0.04 stays 0.0 and 0.06 gives
    // +0.1.
    expectTexts (decibelText,
                 { { 0.0f, "0.0 dB" },
                   { 0.04f, "0.0 dB" },
                   { 0.06f, "+0.1 dB" },
                   { 3.0f, "+3.0 dB" },
                   { 12.0f, "+12.0 dB" },
                   { -24.0f, "-24.0 dB" } },
                 "decibel");
    // The precision is chosen on the unrounded value below 1000 Hz, so 99.96 gives 100.0 Hz and
    // 999.6 gives 1000 Hz. In kHz, 9995 already takes the one-decimal form, 10.0 kHz.
    expectTexts (freqText,
                 { { 20.0f, "20.0 Hz" },
                   { 55.0f, "55.0 Hz" },
                   { 99.96f, "100.0 Hz" },
                   { 110.0f, "110 Hz" },
                   { 999.6f, "1000 Hz" },
                   { 1000.0f, "1.00 kHz" },
                   { 2500.0f, "2.50 kHz" },
                   { 9994.0f, "9.99 kHz" },
                   { 9995.0f, "10.0 kHz" },
                   { 10000.0f, "10.0 kHz" } },
                 "freq");
    expectTexts (dispFreqText,
                 { { 70.0f, "70 Hz" },
                   { 999.6f, "1000 Hz" },
                   { 1000.0f, "1.0 kHz" },
                   { 1500.0f, "1.5 kHz" },
                   { 18500.0f, "18.5 kHz" } },
                 "dispFreq");
    // UNISON lies below 0.08. HARM is a share of 0.5, so 0.08 gives 16 % and 0.25 gives 50 %.
    // HARMONIC covers 0.47 to 0.53. INHARM is the share above 0.5, so 0.54 gives 8 %.
    expectTexts (spreadText,
                 { { 0.0f, "UNISON" },
                   { 0.079f, "UNISON" },
                   { 0.08f, "HARM 16 %" },
                   { 0.25f, "HARM 50 %" },
                   { 0.45f, "HARM 90 %" },
                   { 0.47f, "HARMONIC" },
                   { 0.5f, "HARMONIC" },
                   { 0.53f, "HARMONIC" },
                   { 0.54f, "INHARM 8 %" },
                   { 0.75f, "INHARM 50 %" },
                   { 1.0f, "INHARM 100 %" } },
                 "spread");
    // Two decimals below 1 Hz, so 0.999 shows 1.00 Hz while exactly 1 takes one decimal.
    expectTexts (
        lfoRateText,
        { { 0.02f, "0.02 Hz" }, { 0.5f, "0.50 Hz" }, { 0.999f, "1.00 Hz" }, { 1.0f, "1.0 Hz" }, { 20.0f, "20.0 Hz" } },
        "lfoRate");
    // One decimal below 10 ms, whole milliseconds up to 1000, then seconds with two decimals.
    expectTexts (envTimeText,
                 { { 0.5f, "0.5 ms" },
                   { 5.0f, "5.0 ms" },
                   { 9.96f, "10.0 ms" },
                   { 10.0f, "10 ms" },
                   { 300.0f, "300 ms" },
                   { 999.6f, "1000 ms" },
                   { 1000.0f, "1.00 s" },
                   { 10000.0f, "10.00 s" } },
                 "envTime");
    expectTexts (stretchText, { { 1.0f, "x1.0" }, { 32.0f, "x32.0" } }, "stretch");
    // The text is not linear in the value: 0.5 gives 7.50 Hz, a quarter of the 30 Hz shown at 1.
    expectTexts (shiftText,
                 { { 0.5f, "+7.50 Hz" }, { -1.0f, "-30.00 Hz" }, { 1.0f, "+30.00 Hz" }, { 0.0f, "0.00 Hz" } }, "shift");

    // Singular for one comb, plural otherwise.
    EXPECT_EQ (densityText (1, 100), "1 comb");
    EXPECT_EQ (densityText (6, 100), "6 combs");
    EXPECT_EQ (densityText (16, 100), "16 combs");

    EXPECT_FLOAT_EQ (dispFreqFrom0to1 (70, 18500, 0), 70.0f);
    EXPECT_NEAR (dispFreqFrom0to1 (70, 18500, 1), 18500.0f, 0.01f);
    // The mapping is logarithmic: log(1500/70) / log(18500/70) ≈ 3.065 / 5.577 ≈ 0.5495.
    EXPECT_NEAR (dispFreqTo0to1 (70, 18500, 1500), 0.5495f, 1e-4f);
}

TEST (ValueTexts, ParametersShowTheirTexts)
{
    KelvaneProcessor p;
    const std::pair<const char*, const char*> shown[] = {
        { "output", "0.0 dB" },     { "freq_2", "110 Hz" },   { "feedback", "+85 %" },   { "density_3", "6 combs" },
        { "spread", "HARMONIC" },   { "lfoRate", "1.00 Hz" }, // 1 Hz through the skewed range reads back a hair below 1
        { "envRelease", "400 ms" }, { "stretch", "x1.0" },    { "shift", "0.00 Hz" },    { "dispFreq_2", "1.5 kHz" },
        { "genome", "1" },          { "wildness", "ARMED" },  { "mod_output_3", "0 %" }, { "envSustain", "50 %" },
    };
    for (auto [id, text] : shown)
        EXPECT_EQ (p.apvts.getParameter (id)->getCurrentValueAsText(), text) << id;
}

TEST (ValueTexts, TypedTextsReadBackAsTheValueTheyShow)
{
    KelvaneProcessor p;
    struct Case
    {
        const char* id;
        const char* typed;
        float plain;
        float tolerance;
    };
    // Bare numbers read in plain units ('440', '-6'), and '2' for envRelease means 2 ms. Unit
    // suffixes and names match in any letter case ('55.0hz', 'harmonic'). Choice parameters read
    // their names back as indices ('NUKE' → 2).
    const Case cases[] = {
        { "freq", "2.50 kHz", 2500.0f, 0.5f },
        { "freq", "110 Hz", 110.0f, 0.01f },
        { "freq", "440", 440.0f, 0.01f },
        { "freq", "55.0hz", 55.0f, 0.01f },
        { "dispFreq", "1.5 kHz", 1500.0f, 0.5f },
        { "feedback", "+85 %", 0.85f, 1e-5f },
        { "feedback", "-50 %", -0.5f, 1e-5f },
        { "feedback", "0.3", 0.3f, 1e-5f },
        { "mix", "40 %", 0.4f, 1e-5f },
        { "output", "+3.0 dB", 3.0f, 1e-4f },
        { "output", "-6", -6.0f, 1e-4f },
        { "spread", "HARM 50 %", 0.25f, 1e-5f },
        { "spread", "INHARM 50 %", 0.75f, 1e-5f },
        { "spread", "UNISON", 0.0f, 1e-6f },
        { "spread", "harmonic", 0.5f, 1e-6f },
        { "lfoRate", "0.50 Hz", 0.5f, 1e-4f },
        { "envAttack", "1.00 s", 1000.0f, 0.05f },
        { "envDecay", "300 ms", 300.0f, 0.05f },
        { "envRelease", "2", 2.0f, 1e-3f },
        { "stretch", "x4.0", 4.0f, 1e-4f },
        { "stretch", "4", 4.0f, 1e-4f },
        { "shift", "+7.50 Hz", 0.5f, 1e-4f },
        { "shift", "-30.00 Hz", -1.0f, 1e-4f },
        { "density", "6 combs", 6.0f, 0.0f },
        { "wildness", "NUKE", 2.0f, 0.0f },
        { "clip", "HARD", 3.0f, 0.0f },
        // Out of range and non-finite readings are clamped into the range, never NaN.
        { "freq", "99 kHz", 10000.0f, 0.5f },
        { "mix", "1e999", 1.0f, 0.0f },
        { "mix", "nan", 0.0f, 0.0f },
    };
    for (auto& c : cases)
    {
        auto* param = p.apvts.getParameter (c.id);
        // getValueForText returns a normalised value; convertFrom0to1 turns it back into plain
        // units for the comparison.
        const float normalised = param->getValueForText (c.typed);
        // A non-finite result stops the test here, before it is converted and compared.
        ASSERT_TRUE (std::isfinite (normalised)) << c.id << " " << c.typed;
        EXPECT_NEAR (param->convertFrom0to1 (normalised), c.plain, c.tolerance) << c.id << " <- \"" << c.typed << "\"";
    }
}
