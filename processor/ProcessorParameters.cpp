/*
 * Builds the plugin's whole parameter layout: six global settings first, then one disperser block
 * for every comb, then one comb block for every comb, so a host lists all dispersers before any
 * comb parameter. Every parameter passes through addFloat, addInt or addChoice, which wrap the
 * JUCE parameter types and give each id a version hint. Float parameters also get a Texts pair, so
 * the host shows and parses their values as text. Per-comb ids come from ParamIDs::comb with the
 * comb index, while display names carry a one-based prefix such as "C2 " for k = 1.
 */
#include "processor/PluginProcessor.h"
#include "processor/ValueTexts.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Index 0 is OFF and index 1 is ON, so a plain value of 1 on such a choice means on; setCombOn
// writes 1 or 0 on this basis.
const juce::StringArray offOn { "OFF", "ON" };

// A float parameter's value text and its reading back.
struct Texts
{
    // Formats a float for display; the int is the maximum text length, as the JUCE attribute's
    // function type expects.
    juce::String (*toText) (float, int);
    float (*fromText) (const juce::String&);
};

// Each pair joins a formatter with the parser that reads its text back; signedPercent reuses the
// percent parser, and both frequency pairs share one parser.
const Texts percent { percentText, valueFromPercentText };
const Texts signedPercent { signedPercentText, valueFromPercentText };
const Texts decibels { decibelText, valueFromDecibelText };
const Texts frequency { freqText, valueFromFreqText };
const Texts dispFrequency { dispFreqText, valueFromFreqText };
const Texts spreadWords { spreadText, valueFromSpreadText };
const Texts lfoRate { lfoRateText, valueFromLfoRateText };
const Texts envTime { envTimeText, valueFromEnvTimeText };
const Texts stretchFactor { stretchText, valueFromStretchText };
const Texts shiftHz { shiftText, valueFromShiftText };

// Version hints go to the host with each id; nothing here reads them back.
namespace Version
{
// Each id carries one of these; the first comb and the first disperser keep first, while the on
// switch, keytrack, envelope and tail ids use their own hint on every comb.
constexpr int first = 1, laterComb = 2, autogainBypass = 3, keytrack = 4, envelope = 5, tail = 6, laterDisperser = 7;
}

void addFloat (Layout& layout, const juce::String& id, int version, const juce::String& name,
               juce::NormalisableRange<float> range, float defaultValue, const Texts& texts)
{
    // Only text conversion is set here; range and default come from the caller.
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction (texts.toText)
                                .withValueFromStringFunction (texts.fromText);
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, version }, name, range,
                                                             defaultValue, attributes));
}

void addLinear (Layout& layout, const juce::String& id, int version, const juce::String& name, float start, float end,
                float defaultValue, const Texts& texts)
{
    // A two-value range is continuous and unskewed, so knob position maps straight onto the value.
    addFloat (layout, id, version, name, { start, end }, defaultValue, texts);
}

void addSkewed (Layout& layout, const juce::String& id, int version, const juce::String& name, float start, float end,
                float skew, float defaultValue, const Texts& texts)
{
    // Interval 0 keeps the range continuous, and a skew below 1 gives the low end more travel: for
    // the LFO rate (0.02 to 20, skew 0.3) the knob's centre is 0.02 + 19.98 × 0.5^(1/0.3) ≈ 2 Hz.
    addFloat (layout, id, version, name, { start, end, 0.0f, skew }, defaultValue, texts);
}

void addInt (Layout& layout, const juce::String& id, int version, const juce::String& name, int min, int max,
             int defaultValue, juce::String (*toText) (int, int) = nullptr)
{
    auto attributes = juce::AudioParameterIntAttributes();
    // Without a formatter the framework's default integer text is used.
    if (toText != nullptr)
        attributes = attributes.withStringFromValueFunction (toText);
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, version }, name, min, max,
                                                           defaultValue, attributes));
}

void addChoice (Layout& layout, const juce::String& id, int version, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, version }, name, choices, defaultIndex));
}

void addDisperser (Layout& layout, int k)
{
    const auto id = [k] (const char* base) { return ParamIDs::comb (base, k); };
    // Names are one-based for display: k = 0 gives "C1 ".
    const juce::String prefix = "C" + juce::String (k + 1) + " ";
    const int v = k == 0 ? Version::first : Version::laterDisperser;

    addLinear (layout, id ("dispAmount"), v, prefix + "Disperser Amount", 0.0f, 1.0f, 0.0f, percent);
    // The knob maps through dispFreqFrom0to1 and dispFreqTo0to1 instead of a linear or skewed
    // curve, within 70 Hz to 18.5 kHz.
    addFloat (layout, id ("dispFreq"), v, prefix + "Disperser Freq",
              { 70.0f, 18500.0f, dispFreqFrom0to1, dispFreqTo0to1 }, 1500.0f, dispFrequency);
    addLinear (layout, id ("dispSpread"), v, prefix + "Disperser Spread", 0.0f, 1.0f, 0.4f, percent);
    addLinear (layout, id ("dispZap"), v, prefix + "Disperser Zap", 0.0f, 1.0f, 0.0f, percent);
    // PRE is index 0 and POST index 1; a stored value above 0.5 reads as POST.
    addChoice (layout, id ("dispPost"), v, prefix + "Disperser Position", { "PRE", "POST" }, 0);
}

void addComb (Layout& layout, int k)
{
    const auto id = [k] (const juce::String& base) { return ParamIDs::comb (base, k); };
    const juce::String prefix = "C" + juce::String (k + 1) + " ";
    const int v = k == 0 ? Version::first : Version::laterComb;

    // Only the first comb starts switched on; the on switch has the laterComb hint on every comb.
    addChoice (layout, id ("on"), Version::laterComb, prefix + "On", offOn, k == 0 ? 1 : 0);
    addChoice (layout, id ("keytrack"), Version::keytrack, prefix + "Keytrack", offOn, 0);

    // Skew 0.22841826 puts 500 Hz at the centre of the knob.
    addSkewed (layout, id ("freq"), v, prefix + "Freq", 20.0f, 10000.0f, 0.22841826f, 110.0f, frequency);
    // Stops short of ±1 on both sides; negative values use the signed percent text.
    addLinear (layout, id ("feedback"), v, prefix + "Feedback", -0.99f, 0.99f, 0.85f, signedPercent);
    addLinear (layout, id ("damping"), v, prefix + "Damping", 0.0f, 1.0f, 0.3f, percent);
    // Integer from 1 to 16, default 6, shown through densityText.
    addInt (layout, id ("density"), v, prefix + "Density", 1, 16, 6, densityText);
    addLinear (layout, id ("spread"), v, prefix + "Spread", 0.0f, 1.0f, 0.5f, spreadWords);
    addLinear (layout, id ("stereo"), v, prefix + "Stereo", 0.0f, 1.0f, 0.5f, percent);
    addLinear (layout, id ("drift"), v, prefix + "Drift", 0.0f, 1.0f, 0.1f, percent);
    addLinear (layout, id ("mix"), v, prefix + "Mix", 0.0f, 1.0f, 0.5f, percent);
    addInt (layout, id ("genome"), v, prefix + "Genome", 1, 99999, 1);

    addSkewed (layout, id ("lfoRate"), v, prefix + "LFO Rate", 0.02f, 20.0f, 0.3f, 1.0f, lfoRate);
    addChoice (layout, id ("lfoSync"), v, prefix + "LFO Sync", { "FREE", "SYNC" }, 1);
    addChoice (layout, id ("lfoDiv"), v, prefix + "LFO Note", kv::lfoDivisionNames(), 3);
    addChoice (layout, id ("lfoType"), v, prefix + "LFO Type", { "STRAIGHT", "DOTTED", "TRIPLET" }, 0);
    // One depth from -1 to 1 per entry of ParamIDs::lfoTargets, named with the target in capitals
    // after "LFO > ".
    for (const char* target : ParamIDs::lfoTargets)
        addLinear (layout, id (juce::String ("mod_") + target), v,
                   prefix + "LFO > " + juce::String (target).toUpperCase(), -1.0f, 1.0f, 0.0f, signedPercent);

    // All four envelope stages carry the envelope hint on every comb; skew 0.25 gives short times
    // more of the knob.
    addSkewed (layout, id ("envAttack"), Version::envelope, prefix + "ENV Attack", 0.5f, 5000.0f, 0.25f, 5.0f, envTime);
    addSkewed (layout, id ("envDecay"), Version::envelope, prefix + "ENV Decay", 1.0f, 5000.0f, 0.25f, 300.0f, envTime);
    addLinear (layout, id ("envSustain"), Version::envelope, prefix + "ENV Sustain", 0.0f, 1.0f, 0.5f, percent);
    addSkewed (layout, id ("envRelease"), Version::envelope, prefix + "ENV Release", 1.0f, 10000.0f, 0.25f, 400.0f,
               envTime);
    // Envelope depths cover the same target list as the LFO depths, with the same -1 to 1 range.
    for (const char* target : ParamIDs::lfoTargets)
        addLinear (layout, id (juce::String ("env_") + target), Version::envelope,
                   prefix + "ENV > " + juce::String (target).toUpperCase(), -1.0f, 1.0f, 0.0f, signedPercent);

    // From 1 to 32 with skew 0.35; the default 1 is the range's start.
    addSkewed (layout, id ("stretch"), v, prefix + "Mutation Echo", 1.0f, 32.0f, 0.35f, 1.0f, stretchFactor);
    addLinear (layout, id ("coupling"), v, prefix + "Mutation Diffuse", 0.0f, 0.7f, 0.0f, percent);
    addLinear (layout, id ("drive"), v, prefix + "Mutation Grit", 0.0f, 1.0f, 0.0f, percent);
    addLinear (layout, id ("disperse"), v, prefix + "Mutation Disperse", -0.9f, 0.9f, 0.0f, percent);
    addLinear (layout, id ("loopHp"), v, prefix + "Mutation Thin", 0.0f, 1.0f, 0.0f, percent);
    addLinear (layout, id ("bend"), v, prefix + "Mutation Bend", -1.0f, 1.0f, 0.0f, percent);
    addLinear (layout, id ("shift"), v, prefix + "Mutation Spiral", -1.0f, 1.0f, 0.0f, shiftHz);
    addLinear (layout, id ("crush"), v, prefix + "Mutation Rust", 0.0f, 1.0f, 0.0f, percent);
    addLinear (layout, id ("duck"), v, prefix + "Mutation Bloom", 0.0f, 1.0f, 0.0f, percent);
    addLinear (layout, id ("tilt"), v, prefix + "Mutation Tilt", -1.0f, 1.0f, 0.0f, percent);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout KelvaneProcessor::createLayout()
{
    Layout layout;

    // Global parameters use plain ids, unlike the per-comb ones built by ParamIDs::comb.
    addLinear (layout, "output", Version::first, "Output", -24.0f, 12.0f, 0.0f, decibels);
    addChoice (layout, "wildness", Version::first, "Wildness", { "SAFE", "ARMED", "NUKE" }, 1);
    addChoice (layout, "clip", Version::first, "Clip", { "OFF", "SOFT", "MID", "HARD" }, 0);
    addChoice (layout, "autogain", Version::autogainBypass, "Auto Gain", offOn, 0);
    addChoice (layout, "bypass", Version::autogainBypass, "Bypass", offOn, 0);
    addChoice (layout, "tail", Version::tail, "Tail", { "OFF", "LONG", "SHORT" }, 0);

    // Two loops instead of one: every disperser is added before any comb, which sets the order the
    // host lists them in.
    for (int k = 0; k < numCombs; ++k)
        addDisperser (layout, k);
    for (int k = 0; k < numCombs; ++k)
        addComb (layout, k);

    return layout;
}
