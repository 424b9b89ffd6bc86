#include "processor/PluginProcessor.h"

void KelvaneProcessor::prepareToPlay(double, int) {}

void KelvaneProcessor::reset() {}

void KelvaneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Audio passes through unchanged; only channels without an input are cleared.
    juce::ScopedNoDenormals noDenormals;
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}
