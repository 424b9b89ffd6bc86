// The message thread's side of the lock-free hand-over: it turns the "UI" tree's texts and
// flags into tables the audio thread reads without parsing, locking or allocating.
#include "processor/HandoverText.h"
#include "processor/PluginProcessor.h"

juce::ValueTree KelvaneProcessor::uiTree() const
{
    return apvts.state.getChildWithName("UI");
}

kv::LfoShape KelvaneProcessor::lfoShape(int comb) const
{
    return HandoverText::parseLfoShape(uiTree().getProperty(ParamIDs::comb("lfoShape", comb)).toString());
}

void KelvaneProcessor::publishLfoTable(int comb, const kv::LfoShape& shape)
{
    auto& lfo = lfoTables[comb];
    float* half = lfo.table[1 - lfo.active.load()];
    for (int i = 0; i < lfoTableSize; ++i)
        half[i] = kv::lfoShapeValueAt(shape, (float) i / (float) (lfoTableSize - 1));

    lfo.active.exchange(1 - lfo.active.load());
    ++lfoTableGeneration;
}

std::array<float, KelvaneProcessor::voicingLevels> KelvaneProcessor::voicing(int comb) const
{
    return HandoverText::parseVoicing(uiTree().getProperty(ParamIDs::comb("voicing", comb)).toString());
}

void KelvaneProcessor::publishVoicing(int comb)
{
    auto& buffer = voicingBuffers[comb];
    const auto levels = voicing(comb);
    std::copy(levels.begin(), levels.end(), buffer.levels[1 - buffer.active.load()]);
    buffer.active.exchange(1 - buffer.active.load());
}

bool KelvaneProcessor::isModBipolar(int comb, const char* target) const
{
    return (bool) uiTree().getProperty(ParamIDs::comb(juce::String("modBip_") + target, comb), false);
}

bool KelvaneProcessor::isEnvBipolar(int comb, const char* target) const
{
    return (bool) uiTree().getProperty(ParamIDs::comb(juce::String("envBip_") + target, comb), false);
}

void KelvaneProcessor::refreshModPolarity()
{
    for (int k = 0; k < numCombs; ++k)
        for (int t = 0; t < numTargets; ++t)
        {
            combRefs[k].lfoBipolar[t].exchange(isModBipolar(k, ParamIDs::lfoTargets[t]));
            combRefs[k].envBipolar[t].exchange(isEnvBipolar(k, ParamIDs::lfoTargets[t]));
        }
}
