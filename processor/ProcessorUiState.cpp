// Accessors of the "UI" tree: every setting that is not an audio parameter. Message thread.
#include "processor/NumberText.h"
#include "processor/PluginProcessor.h"
#include "processor/HandoverText.h"
#include "processor/UiProperties.h"

#include <cmath>
#include <cstring>

namespace
{
// Pins any comb index into 0 to numCombs - 1, so -2 gives 0 and 9 gives the last comb; the
// per-comb accessors below go through it.
int clampComb (int comb)
{
    return juce::jlimit (0, ParamIDs::numCombs - 1, comb);
}
} // namespace

juce::ValueTree KelvaneProcessor::uiState()
{
    // Creates the "UI" child on first use, without an undo manager.
    return apvts.state.getOrCreateChildWithName (UiProps::tree, nullptr);
}

// The editor polls these every frame: the names are made once.
int KelvaneProcessor::selectedComb() const
{
    static const juce::Identifier key { UiProps::comb };
    // A missing property reads as comb 0; an out-of-range stored value is clamped.
    return clampComb ((int) uiTree().getProperty (key, 0));
}

bool KelvaneProcessor::isLocked (const juce::String& id) const
{
    // A lock that was never set reads as unlocked.
    return (bool) uiTree().getProperty (UiProps::lockPrefix + id, false);
}

void KelvaneProcessor::setLocked (const juce::String& id, bool locked)
{
    oneStepEdit ("lock:" + id, [&] { uiState().setProperty (UiProps::lockPrefix + id, locked, nullptr); });
}

int KelvaneProcessor::limitGenerationCount (const juce::var& stored)
{
    // Read as a double, so no text of digits can overflow on its way in.
    const double v = stored.isString() ? NumberText::leading (stored.toString()) : (double) stored;
    // NaN, infinities, zero and negatives all give 0.
    if (! std::isfinite (v) || v <= 0.0)
        return 0;
    // Compared as a double before the cast, so the cast never overflows: 3.7 gives 3, and 1e12
    // gives maxGenerationCount.
    return v >= (double) maxGenerationCount ? maxGenerationCount : (int) v;
}

int KelvaneProcessor::generationCount() const
{
    static const juce::Identifier key { UiProps::genCount };
    return limitGenerationCount (uiTree().getProperty (key, 0));
}

juce::String KelvaneProcessor::presetName() const
{
    static const juce::Identifier key { UiProps::presetName };
    static const juce::var initName { "INIT" };
    // With no name stored, the preset reads as INIT.
    return uiTree().getProperty (key, initName).toString();
}

void KelvaneProcessor::setPresetName (const juce::String& name)
{
    uiState().setProperty (UiProps::presetName, name, nullptr);
}

void KelvaneProcessor::writeParameter (const juce::String& id, float plainValue)
{
    auto* param = apvts.getParameter (id);
    // An unknown id is skipped silently.
    if (param == nullptr)
        return;
    // The begin and end gesture around the set let a host record the change as one edit.
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    param->endChangeGesture();
}

void KelvaneProcessor::setCombOn (int comb, bool on)
{
    // Writes plain 1 or 0, which the OFF/ON choice takes as index ON or OFF.
    writeParameter (ParamIDs::comb ("on", clampComb (comb)), on ? 1.0f : 0.0f);
}

void KelvaneProcessor::setModBipolar (int comb, const char* target, bool bipolar)
{
    comb = clampComb (comb);
    oneStepEdit ("bipolar:" + ParamIDs::comb (target, comb),
                 [&]
                 {
                     uiState().setProperty (ParamIDs::comb (juce::String (UiProps::modBipolarPrefix) + target, comb),
                                            bipolar, nullptr);
                     // Polarity is recomputed after the property changes, so the new flag takes
                     // effect.
                     refreshModPolarity();
                 });
}

juce::String KelvaneProcessor::voicingToString (const std::array<float, voicingLevels>& levels)
{
    // NaN compares false, so it counts as not flat.
    if (std::all_of (levels.begin(), levels.end(), [] (float v) { return v >= 0.999f; }))
        return {};
    // Otherwise every level is kept with three decimals, so levels of 1 and 0.5 are written as
    // "1.000,0.500,...".
    juce::StringArray texts;
    for (float v : levels)
        texts.add (juce::String (v, 3));
    return texts.joinIntoString (",");
}

void KelvaneProcessor::setVoicing (int comb, const std::array<float, voicingLevels>& levels)
{
    const int k = clampComb (comb);
    drawingEdit ("voicing" + juce::String (k),
                 [&]
                 {
                     const auto text = voicingToString (levels);
                     const juce::Identifier key { ParamIDs::comb (UiProps::voicing, k) };
                     // Flat voicing removes the key, so flat is stored the same way as never
                     // drawn.
                     if (text.isNotEmpty())
                         uiState().setProperty (key, text, nullptr);
                     else
                         uiState().removeProperty (key, nullptr);
                     publishVoicing (k);
                 });
}

void KelvaneProcessor::setLfoShape (int comb, const kv::LfoShape& shape)
{
    const int k = clampComb (comb);
    drawingEdit ("lfoShape" + juce::String (k),
                 [&]
                 {
                     // The shape is kept as text in the tree and also published as a table.
                     uiState().setProperty (ParamIDs::comb (UiProps::lfoShape, k), HandoverText::lfoShapeToText (shape),
                                            nullptr);
                     publishLfoTable (k, shape);
                 });
}

float KelvaneProcessor::modulatedNormalised (const char* id, int comb) const
{
    // Asked for every shown knob on every frame: the parameters, depths and polarities come
    // from the references resolved at construction, not from lookups by id.
    comb = clampComb (comb);
    int t = 0;
    // Linear search of the target names; t == numTargets means id is no target.
    while (t < numTargets && std::strcmp (id, ParamIDs::lfoTargets[t]) != 0)
        ++t;
    if (t == numTargets)
    {
        // No modulation target: the parameter's own value.
        auto* param = apvts.getParameter (ParamIDs::comb (id, comb));
        // Normalised and clamped to 0..1; an unknown parameter reads as 0.
        return param != nullptr ? juce::jlimit (0.0f, 1.0f, param->getValue()) : 0.0f;
    }

    const bool isOutput = std::strcmp (id, "output") == 0;
    // The modulated parameter comes from the comb asked for, even for output.
    auto* param = combRefs[comb].mods[t].target;
    if (param == nullptr)
        return 0.0f;

    float v = param->getValue();
    for (int k = 0; k < numCombs; ++k)
    {
        const auto& r = combRefs[k];
        // For output every comb that is on adds its modulation; for any other target only the comb
        // asked for does.
        if (isOutput ? ! (r.on->load() > 0.5f) : k != comb)
            continue;
        float l = lfoValue[k].load();
        // A bipolar LFO maps 0..1 onto -1..1, so 0.25 becomes -0.5.
        if (r.lfoBipolar[t].load())
            l = 2.0f * l - 1.0f;
        // With a value of 0.4, an LFO depth of 0.5, an LFO of 0.8 and no envelope depth, v becomes
        // 0.8.
        v += r.mods[t].depth->load() * l + r.envDepths[t]->load() * envLevel[k].load();
    }
    // The sum can leave 0..1 and is clamped, so 1.3 shows as 1.
    return juce::jlimit (0.0f, 1.0f, v);
}
