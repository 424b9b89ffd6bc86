#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

// What a host reads before it loads the plug-in: the built LV2 bundle's description must
// name the plug-in by its own URI and list every parameter with its name and range.
namespace
{
const juce::File bundle { KELVANE_LV2_BUNDLE_DIR };

struct Described
{
    juce::String symbol, name;
    int index = -1;
    double defaultValue = 0, minimum = 0, maximum = 0;
};

// The control input ports of dsp.ttl in file order: blocks "a lv2:InputPort , lv2:ControlPort ;"
// up to their closing bracket. The host's own ports (free wheeling, enabled) have designations.
std::vector<Described> describedParameterPorts()
{
    std::vector<Described> result;
    juce::StringArray lines;
    lines.addLines (bundle.getChildFile ("dsp.ttl").loadFileAsString());
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].trim() != "a lv2:InputPort , lv2:ControlPort ;")
            continue;
        Described d;
        bool designated = false;
        for (int j = i + 1; j < lines.size() && ! lines[j].trim().startsWith ("]"); ++j)
        {
            const auto line = lines[j].trim();
            const auto value = line.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ;", false, false);
            if (line.startsWith ("lv2:symbol"))
                d.symbol = value.unquoted();
            else if (line.startsWith ("lv2:name"))
                d.name = value.unquoted();
            else if (line.startsWith ("lv2:index"))
                d.index = value.getIntValue();
            else if (line.startsWith ("lv2:default"))
                d.defaultValue = value.getDoubleValue();
            else if (line.startsWith ("lv2:minimum"))
                d.minimum = value.getDoubleValue();
            else if (line.startsWith ("lv2:maximum"))
                d.maximum = value.getDoubleValue();
            else if (line.startsWith ("lv2:designation"))
                designated = true;
        }
        if (! designated)
            result.push_back (d);
    }
    return result;
}
} // namespace

TEST (PluginDescription, Lv2ManifestNamesThePluginsOwnUri)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    ASSERT_TRUE (manifest.isNotEmpty()) << bundle.getFullPathName();
    EXPECT_TRUE (manifest.contains ("<https://tova.audio/plugins/kelvane>\n\ta lv2:Plugin"));
    EXPECT_FALSE (manifest.contains ("<Kelvane>"));

    const auto dsp = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    EXPECT_TRUE (dsp.contains ("midi:MidiEvent")) << "MIDI input";
    EXPECT_FALSE (dsp.contains ("InstrumentPlugin")) << "an effect, not a synth";
    EXPECT_TRUE (dsp.contains ("\ta lv2:FilterPlugin , lv2:Plugin ;")) << "filed under its class";
    EXPECT_FALSE (dsp.contains ("foaf:mbox <>")) << "no empty address (hosts read it as a file path)";
    EXPECT_FALSE (dsp.contains ("patch:writable")) << "parameters are ports, not properties";
    EXPECT_TRUE (dsp.contains ("lv2:designation lv2:enabled")) << "the host's own bypass";
    // Choices are labelled at the plain values a host sends, not at normalised ones.
    EXPECT_TRUE (dsp.contains ("rdfs:label \"NUKE\" ;\n\t\t\trdf:value 2 ;"));
    EXPECT_TRUE (dsp.contains ("rdfs:label \"HARD\" ;\n\t\t\trdf:value 3 ;"));
    EXPECT_FALSE (dsp.contains ("rdf:value 0.5 ;"));

    const auto ui = bundle.getChildFile ("ui.ttl").loadFileAsString();
    EXPECT_TRUE (ui.contains ("ui:touch")) << "the editor's gestures reach the host as touch";
}

TEST (PluginDescription, Lv2ListsEveryParameterAsAPortWithItsNameAndRange)
{
    KelvaneProcessor processor;
    const auto& params = processor.getParameters();
    const auto described = describedParameterPorts();
    ASSERT_EQ ((int) described.size(), params.size());

    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        const auto& d = described[(size_t) i];
        SCOPED_TRACE (p->getParameterID().toStdString());
        EXPECT_EQ (d.symbol, p->getParameterID());
        EXPECT_EQ (d.name, p->getName (100));
        EXPECT_EQ (d.index, described[0].index + i) << "ports in parameter order";
        if (dynamic_cast<juce::AudioParameterChoice*> (p) == nullptr)
        {
            const auto& range = p->getNormalisableRange();
            EXPECT_NEAR (d.minimum, range.start, 1e-4 * (range.end - range.start));
            EXPECT_NEAR (d.maximum, range.end, 1e-4 * (range.end - range.start));
            EXPECT_NEAR (d.defaultValue, range.convertFrom0to1 (p->getDefaultValue()),
                         1e-3 * (range.end - range.start));
        }
        else
        {
            EXPECT_EQ (d.maximum, p->getNumSteps() - 1);
        }
    }
}

TEST (PluginDescription, Lv2ListsNoNamelessPreset)
{
    // The processor keeps its single program with an empty name; hosts would show a preset
    // made of it as a blank entry, so the description lists none.
    KelvaneProcessor processor;
    ASSERT_EQ (processor.getNumPrograms(), 1);
    ASSERT_EQ (processor.getProgramName (0), juce::String());

    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    ASSERT_TRUE (manifest.isNotEmpty());
    EXPECT_FALSE (manifest.contains ("rdfs:label \"\"")) << manifest;
    EXPECT_FALSE (manifest.contains ("a pset:Preset")) << manifest;
    EXPECT_TRUE (manifest.contains ("a ui:X11UI")) << "the rest of the description stays";
}
