// Comb units: one comb's sound and movement saved on its own under base ids, so a unit saved
// from one comb loads into any comb.
#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"
#include "processor/PresetFiles.h"

namespace
{
// Base ids of every per-comb parameter a unit holds. The list is built once on the first call and
// kept in a static, and the same list drives both save and load.
const juce::StringArray& combUnitParams()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray list {
            "freq", "feedback", "damping", "density", "spread", "stereo", "drift", "mix", "genome"
        };
        for (auto* m : ParamIDs::mutations)
            list.add (m);
        list.addArray ({ "keytrack", "lfoRate", "lfoSync", "lfoDiv", "lfoType" });
        for (auto* t : ParamIDs::lfoTargets)
            list.add (juce::String ("mod_") + t);
        for (auto* e : ParamIDs::envelope)
            list.add (e);
        for (auto* t : ParamIDs::lfoTargets)
            list.add (juce::String ("env_") + t);
        for (auto* d : ParamIDs::dispParams)
            list.add (d);
        return list;
    }();
    return ids;
}

// Each target adds two flag names, one for the LFO and one for the envelope, after the two text
// properties.
juce::StringArray combUnitUiProps()
{
    juce::StringArray names { UiProps::lfoShape, UiProps::voicing };
    for (auto* t : ParamIDs::lfoTargets)
    {
        names.add (juce::String (UiProps::modBipolarPrefix) + t);
        names.add (juce::String (UiProps::envBipolarPrefix) + t);
    }
    return names;
}

// Only these two properties are stored as text; every other unit UI property is a flag.
bool isTextProperty (const juce::String& name)
{
    return name == UiProps::lfoShape || name == UiProps::voicing;
}
} // namespace

juce::File KelvaneProcessor::combUnitFolder()
{
    return userPresetFolder().getChildFile ("Combs");
}

juce::Array<juce::File> KelvaneProcessor::combUnits() const
{
    return PresetFiles::listFiles (combUnitFolder(), juce::String ("*") + PresetFiles::combUnit.extension);
}

SafeFileWrite::Result KelvaneProcessor::saveCombUnit (int comb, const juce::String& typedName)
{
    // An out-of-range comb is clamped, so -1 saves comb 0.
    const int k = juce::jlimit (0, numCombs - 1, comb);
    const auto name = PresetFiles::nameFromTyped (typedName);
    const auto file = PresetFiles::fileInFolder (combUnitFolder(), name, PresetFiles::combUnit.extension);
    // An empty cleaned name, or one that would leave the folder, is refused before anything is
    // written.
    if (file == juce::File())
        return { SafeFileWrite::Outcome::refusedName, {} };

    auto xml = PresetFiles::newDocument (PresetFiles::combUnit, name);
    for (const auto& base : combUnitParams())
        xml.setAttribute (base, (double) apvts.getRawParameterValue (ParamIDs::comb (base, k))->load());

    // Only properties present in the tree are written. The "ui_" prefix keeps them apart from the
    // parameter attributes.
    if (const auto ui = uiTree(); ui.isValid())
        for (const auto& p : combUnitUiProps())
            if (const juce::Identifier key { ParamIDs::comb (p, k) }; ui.hasProperty (key))
                // Flags are written as "1" or "0", the only texts that read back as written.
                xml.setAttribute ("ui_" + p,
                                  isTextProperty (p) ? ui.getProperty (key).toString()
                                                     : juce::String ((bool) ui.getProperty (key) ? "1" : "0"));

    // The write result is returned to the caller unchanged.
    return SafeFileWrite::replaceWithDocument (file, xml);
}

bool KelvaneProcessor::loadCombUnit (int comb, const juce::File& file)
{
    const auto xml = PresetFiles::readDocument (file, PresetFiles::combUnit.rootTag);
    if (xml == nullptr)
        return false;
    const int k = juce::jlimit (0, numCombs - 1, comb);

    const ScopedAction action (*this);
    for (const auto& base : combUnitParams())
        writeParameterFromAttribute (*xml, base, ParamIDs::comb (base, k));

    auto ui = uiState();
    for (const auto& p : combUnitUiProps())
    {
        const juce::Identifier key { ParamIDs::comb (p, k) };
        const auto attribute = "ui_" + p;
        // A property missing from the file is removed, so nothing of the comb's previous UI state
        // survives the load.
        if (! xml->hasAttribute (attribute))
            ui.removeProperty (key, nullptr);
        else if (const auto text = xml->getStringAttribute (attribute); isTextProperty (p))
            ui.setProperty (key, text, nullptr);
        else
            ui.setProperty (key, text == "1" || text.equalsIgnoreCase ("true"), nullptr);
    }

    // These steps run after the UI properties are written, so lfoShape and the voicing tables read
    // the loaded values before they are published to the audio thread.
    setCombOn (k, true);
    publishLfoTable (k, lfoShape (k));
    publishVoicing (k);
    refreshModPolarity();
    return true;
}
