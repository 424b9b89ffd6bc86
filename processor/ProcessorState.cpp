#include "processor/PluginProcessor.h"

void KelvaneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void KelvaneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    {
        // No undo step reaches back into a replaced state, whatever the data.
        const juce::ScopedLock lock(undoLock);
        undoStack.clear();
        redoStack.clear();
        pendingSnapshot.reset();
        lastCheckpointLabel = {};
    }

    if (auto xml = getXmlFromBinary(data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase(apvts.state.getType().toString()))
            apvts.replaceState(juce::ValueTree::fromXml(*xml));
}
