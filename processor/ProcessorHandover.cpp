// The message thread's side of the lock-free hand-over: it turns the "UI" tree's texts and
// flags into tables the audio thread reads without parsing, locking or allocating.
#include "processor/HandoverText.h"
#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"

// When the tree has no "UI" child, this returns an invalid tree, and every getProperty on it
// yields an empty value.
juce::ValueTree KelvaneProcessor::uiTree() const
{
    static const juce::Identifier ui { UiProps::tree };
    return apvts.state.getChildWithName (ui);
}

kv::LfoShape KelvaneProcessor::lfoShape (int comb) const
{
    return HandoverText::parseLfoShape (uiTree().getProperty (ParamIDs::comb (UiProps::lfoShape, comb)).toString());
}

// Fills the write slot with the shape sampled at lfoTableSize evenly spaced phases, from 0 to 1
// inclusive. It then publishes the slot and bumps the generation counter.
void KelvaneProcessor::publishLfoTable (int comb, const kv::LfoShape& shape)
{
    auto& table = lfoTables[juce::jlimit (0, numCombs - 1, comb)].table;
    auto& slot = table.writeSlot();
    for (int i = 0; i < lfoTableSize; ++i)
        slot[(size_t) i] = kv::lfoShapeValueAt (shape, (float) i / (float) (lfoTableSize - 1));

    table.publish();
    ++lfoTableGeneration;
}

std::array<float, KelvaneProcessor::voicingLevels> KelvaneProcessor::voicing (int comb) const
{
    return HandoverText::parseVoicing (uiTree().getProperty (ParamIDs::comb (UiProps::voicing, comb)).toString());
}

// The parsed levels go into the write slot and are published in one step for the audio thread.
void KelvaneProcessor::publishVoicing (int comb)
{
    const int k = juce::jlimit (0, numCombs - 1, comb);
    auto& levels = voicingBuffers[k].levels;
    levels.writeSlot() = voicing (k);
    levels.publish();
}

// A property that is absent reads as false, meaning unipolar.
bool KelvaneProcessor::isModBipolar (int comb, const char* target) const
{
    return (bool) uiTree().getProperty (ParamIDs::comb (juce::String (UiProps::modBipolarPrefix) + target, comb),
                                        false);
}

bool KelvaneProcessor::isEnvBipolar (int comb, const char* target) const
{
    return (bool) uiTree().getProperty (ParamIDs::comb (juce::String (UiProps::envBipolarPrefix) + target, comb),
                                        false);
}

// Copies every comb's polarity flags into the atomics that combParamsFrom and modulatedOutputDb
// read.
void KelvaneProcessor::refreshModPolarity()
{
    for (int k = 0; k < numCombs; ++k)
        for (int t = 0; t < numTargets; ++t)
        {
            combRefs[k].lfoBipolar[t].exchange (isModBipolar (k, ParamIDs::lfoTargets[t]));
            combRefs[k].envBipolar[t].exchange (isEnvBipolar (k, ParamIDs::lfoTargets[t]));
        }
}
