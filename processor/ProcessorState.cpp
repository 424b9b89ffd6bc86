// Saving and restoring the whole state: the parameter tree with its "UI" child, in the
// framework's binary XML form. Older states (one disperser for the whole chain) are moved
// forward; whatever the data, the undo history is cleared and the tables republished.
#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"
#include "processor/NumberText.h"
#include "processor/PresetFiles.h"
#include "processor/SafeXml.h"

namespace
{
using PresetFiles::isNonFiniteNumber;

bool isTextProperty (const juce::String& name)
{
    return name == UiProps::presetName || name.startsWith (UiProps::lfoShape) || name.startsWith (UiProps::voicing);
}

// Numbers the framework would overflow on reading are written so that it does not, and
// non-finite numbers never reach a parameter or the "UI" tree's numbers: such a value is
// dropped, so the parameter or property takes its default.
void makeNumbersSafe (juce::XmlElement& root)
{
    for (auto* child : root.getChildIterator())
    {
        if (child->getTagName() == "PARAM")
        {
            if (child->hasAttribute ("value"))
                child->setAttribute ("value", NumberText::safe (child->getStringAttribute ("value")));
            if (isNonFiniteNumber (child->getStringAttribute ("value")))
                child->removeAttribute ("value");
        }
        else if (child->getTagName() == UiProps::tree)
        {
            for (int i = child->getNumAttributes(); --i >= 0;)
                if (! isTextProperty (child->getAttributeName (i)))
                    child->setAttribute (child->getAttributeName (i), NumberText::safe (child->getAttributeValue (i)));
            for (auto* name : UiProps::viewProperties)
                if (isNonFiniteNumber (child->getStringAttribute (name)))
                    child->removeAttribute (name);
            if (child->hasAttribute (UiProps::genCount))
                child->setAttribute (
                    UiProps::genCount,
                    KelvaneProcessor::limitGenerationCount (child->getStringAttribute (UiProps::genCount)));
        }
    }
}
} // namespace

void KelvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void KelvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Read by the checked reader, never by the framework's: a host hands back whatever bytes
    // it kept, and a hang or crash here loses the user's whole session.
    if (auto xml = SafeXml::parseStateBlock (data, sizeInBytes))
    {
        // Compared as text: the framework's tag comparison asserts on a case difference.
        if (xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        {
            bool current = false;
            for (auto* child : xml->getChildIterator())
                if (child->getStringAttribute ("id") == ParamIDs::comb ("dispAmount", 1))
                    current = true;

            makeNumbersSafe (*xml);
            apvts.replaceState (juce::ValueTree::fromXml (*xml));

            if (! current)
                migrateOldDisperser ([] (juce::RangedAudioParameter* p, float value)
                                     { p->setValueNotifyingHost (p->convertTo0to1 (value)); });
        }
    }

    {
        // No undo step reaches back into a replaced state, whatever the data.
        const juce::ScopedLock lock (undoLock);
        undoStack.clear();
        redoStack.clear();
        pendingSnapshot.reset();
        lastCheckpointLabel = {};
    }
    // The host's own state is no edit of its session.
    sessionEditNotice.cancelPendingUpdate();

    for (int k = 0; k < numCombs; ++k)
    {
        publishLfoTable (k, lfoShape (k));
        publishVoicing (k);
    }
    refreshModPolarity();
}

void KelvaneProcessor::migrateOldDisperser (const std::function<void (juce::RangedAudioParameter*, float)>& set)
{
    const auto raw = [this] (const juce::String& id) { return apvts.getRawParameterValue (id)->load(); };
    const auto on = [&raw] (int k) { return raw (ParamIDs::comb ("on", k)) > 0.5f; };

    if (raw ("dispAmount") <= 0.0f)
        return;

    // The old disperser sat before or after the whole chain: it goes to the first or the last
    // comb that is on.
    int target = -1;
    if (raw ("dispPost") > 0.5f)
        target = on (2) ? 2 : (on (1) ? 1 : -1);
    else if (! on (0))
        target = on (1) ? 1 : (on (2) ? 2 : -1);
    if (target < 0)
        return;

    for (auto* id : ParamIDs::dispParams)
    {
        auto* from = apvts.getParameter (id);
        const float value = from->convertFrom0to1 (from->getValue());
        set (apvts.getParameter (ParamIDs::comb (id, target)), value);
        set (from, from->convertFrom0to1 (from->getDefaultValue()));
    }
}
