// The name a user preset file answers to: the name stored in it, else its file name.
#include "processor/PluginProcessor.h"
#include "processor/PresetFiles.h"

juce::String KelvaneProcessor::storedPresetName (const juce::File& file)
{
    const auto xml = PresetFiles::readDocument (file, PresetFiles::preset.rootTag);
    if (xml == nullptr)
        return {};
    return PresetFiles::storedName (*xml, file).toUpperCase();
}
