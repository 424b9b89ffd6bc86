// kelvane_bench_state: writes a plug-in state into the standalone application's settings
// file, so that a measured run starts in a known state without driving the panel.
//
//     kelvane_bench_state FILE [ID=VALUE | ui.PROP=VALUE]...
//
// A fresh processor (the default preset) takes each parameter's plain value (drift_2=0.6) and
// each "UI" property (ui.uiScale=1.75), and its state replaces the file's "filterState"; the
// file's other settings (the audio device) stay as they are. Exit status 2 on a wrong
// argument or an unwritable file, with one line on stderr.

#include "processor/PluginProcessor.h"

#include <iostream>

namespace
{
bool apply (KelvaneProcessor& processor, const juce::String& assignment)
{
    const auto name = assignment.upToFirstOccurrenceOf ("=", false, false);
    const auto value = assignment.fromFirstOccurrenceOf ("=", false, false);
    if (name.isEmpty() || ! assignment.containsChar ('='))
        return false;

    if (name.startsWith ("ui."))
    {
        const auto property = name.fromFirstOccurrenceOf ("ui.", false, false);
        auto ui = processor.apvts.state.getOrCreateChildWithName ("UI", nullptr);
        // Numbers stay numbers, as the editor stores them.
        if (value.containsOnly ("0123456789.-"))
            ui.setProperty (property, value.getDoubleValue(), nullptr);
        else
            ui.setProperty (property, value, nullptr);
        return true;
    }

    auto* parameter = processor.apvts.getParameter (name);
    if (parameter == nullptr)
        return false;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value.getFloatValue()));
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    if (argc < 2)
    {
        std::cerr << "usage: kelvane_bench_state FILE [ID=VALUE | ui.PROP=VALUE]...\n";
        return 2;
    }

    KelvaneProcessor processor;
    for (int i = 2; i < argc; ++i)
        if (! apply (processor, juce::String (argv[i])))
        {
            std::cerr << "kelvane_bench_state: no parameter or property in '" << argv[i] << "'\n";
            return 2;
        }

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (juce::File (juce::String (argv[1])), options);
    settings.setValue ("filterState", state.toBase64Encoding());
    if (! settings.save())
    {
        std::cerr << "kelvane_bench_state: cannot write " << argv[1] << "\n";
        return 2;
    }
    return 0;
}
