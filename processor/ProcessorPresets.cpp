// Factory presets and the user's preset files. Loading either is one undo step.
#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"
#include "processor/NumberText.h"
#include "processor/PresetFiles.h"

namespace
{
// One factory preset: a display name and the plain values written, in factoryIds order, to the
// first comb.
struct FactoryPreset
{
    const char* name;
    float values[19]; // freq .. genome, then the ten mutations, in plain units
};

// The 19 comb-1 parameters a factory preset sets, in the order of its values.
const char* const factoryIds[19] = { "freq", "feedback", "damping", "density",  "spread", "stereo",   "drift",
                                     "mix",  "genome",   "stretch", "coupling", "drive",  "disperse", "loopHp",
                                     "bend", "shift",    "crush",   "duck",     "tilt" };

// Each entry must hold exactly 19 values matching factoryIds; density and genome are whole numbers
// stored as floats, and writeParameter converts each plain value to its parameter's 0 to 1 range.
const FactoryPreset factoryPresets[] = {
    { "SILO 47", { 55, 0.93f, 0.35f, 8, 0.62f, 0.7f, 0.15f, 0.6f, 47, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "METAL PIPE", { 180, 0.97f, 0.15f, 4, 0.5f, 0.4f, 0.05f, 0.55f, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "HOLLOW SQUARE", { 98, -0.92f, 0.25f, 6, 0.5f, 0.5f, 0.1f, 0.5f, 11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "FLANGER GHOST", { 400, 0.8f, 0.4f, 2, 0.02f, 0.9f, 0.6f, 0.5f, 7, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "BELL SWARM", { 330, 0.96f, 0.1f, 12, 0.88f, 0.8f, 0.2f, 0.5f, 1234, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "TENTACLE CHOIR", { 65, 0.95f, 0.55f, 16, 0.3f, 1, 0.35f, 0.6f, 666, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "FALLOUT DRONE", { 36, 0.985f, 0.6f, 10, 0.75f, 0.6f, 0.4f, 0.7f, 1945, 1, 0.45f, 0.3f, 0, 0, 0, 0, 0, 0, 0 } },
    { "DEAD RADIO", { 900, -0.85f, 0.05f, 5, 0.95f, 0.3f, 0.8f, 0.45f, 404, 1, 0, 0.7f, 0, 0.55f, 0, 0, 0, 0, 0 } },
    { "SILO ECHOES", { 80, 0.9f, 0.45f, 4, 0.62f, 0.9f, 0.12f, 0.45f, 1983, 9, 0.25f, 0.2f, 0, 0, 0, 0, 0, 0, 0 } },
    { "BIOHAZARD BELL", { 260, 0.95f, 0.15f, 9, 0.8f, 0.7f, 0.15f, 0.5f, 99, 1, 0.15f, 0, 0.6f, 0, 0, 0, 0, 0, 0 } },
    { "MUTANT SWOOP",
      { 140, 0.93f, 0.3f, 6, 0.5f, 0.8f, 0.2f, 0.55f, 8008, 3, 0.2f, 0.3f, -0.4f, 0, 0.8f, 0, 0, 0, 0 } },
    { "BARBER SILO", { 110, 0.96f, 0.25f, 6, 0.45f, 0.8f, 0.1f, 0.55f, 313, 2, 0.1f, 0, 0, 0, 0, 0.35f, 0, 0, 0 } },
    { "RUSTED BLOOM",
      { 70, 0.94f, 0.35f, 8, 0.7f, 0.9f, 0.15f, 0.6f, 2077, 4, 0.3f, 0.2f, 0, 0.1f, 0, 0, 0.55f, 0.8f, 0.5f } },
    { "BUNKER HUM",
      { 21.7047f, 0.84f, 0.5483f, 11, 0, 0.4105f, 0.0337f, 0.593f, 13414, 1.8328f, 0, 0, 0, 0, 0, 0, 0, 0, 0.3029f } },
    { "SONAR WARP",
      { 29.4179f, 0.6866f, 0.3364f, 1, 0.2289f, 0, 0.1423f, 1, 94631, 15.7583f, 0.4287f, 0, 0, 0.8885f, -0.5571f, 0, 0,
        0.6712f, 0 } },
    { "LASER LEECH",
      { 22.7646f, 0.6549f, 0.2712f, 1, 0.8571f, 0, 0.3057f, 1, 61538, 1, 0, 0.7102f, 0.7389f, 0.4261f, 0.3019f, 0, 0,
        0.3769f, 0.3801f } },
    { "BROKEN BEACON",
      { 22.7646f, 0.4139f, 0.2712f, 1, 0.4426f, 0, 0.8808f, 0.7885f, 22175, 4.8926f, 0, 0.6302f, -0.4634f, 0, 0,
        0.1411f, 0.1866f, 0, 0 } },
    { "CHROME GULLET",
      { 35.2966f, 0.6674f, 0.2712f, 1, 0.8877f, 0, 0.0746f, 1, 41268, 1, 0.5432f, 0.6275f, -0.838f, 0, -0.613f, 0, 0, 0,
        0.9485f } },
};

// Bounds the index check in loadFactoryPreset.
constexpr int numFactoryPresets = (int) std::size (factoryPresets);
} // namespace

juce::StringArray KelvaneProcessor::factoryPresetNames()
{
    // Names come out in table order, so a name's position is the index loadFactoryPreset takes.
    juce::StringArray names;
    for (auto& preset : factoryPresets)
        names.add (preset.name);
    return names;
}

void KelvaneProcessor::loadFactoryPreset (int index)
{
    // An index that is negative or not below the count does nothing and leaves the state
    // untouched.
    if (! juce::isPositiveAndBelow (index, numFactoryPresets))
        return;
    const auto& preset = factoryPresets[index];
    // Lives until return, so every write and property change below falls within the one action.
    const ScopedAction action (*this);

    // A factory preset plays on the first comb alone: the other two are switched off rather than
    // left as they were.
    setCombOn (0, true);
    setCombOn (1, false);
    setCombOn (2, false);
    // Only these 19 are written; LFO, envelope, keytrack and disperser settings keep their current
    // values.
    for (int i = 0; i < 19; ++i)
        writeParameter (factoryIds[i], preset.values[i]);

    auto ui = uiState();
    for (int k = 0; k < numCombs; ++k)
    {
        // Removing the property means flat voicing, the same state setVoicing stores as no
        // property; publishVoicing then hands the change on.
        ui.removeProperty (ParamIDs::comb (UiProps::voicing, k), nullptr);
        publishVoicing (k);
    }
    setPresetName (preset.name);
}

juce::File KelvaneProcessor::userPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("TOVA")
        .getChildFile ("Kelvane")
        .getChildFile ("Presets");
}

juce::Array<juce::File> KelvaneProcessor::userPresets() const
{
    // Lists the files in the preset folder whose names match "*" followed by the preset extension.
    return PresetFiles::listFiles (userPresetFolder(), juce::String ("*") + PresetFiles::preset.extension);
}

const juce::StringArray& KelvaneProcessor::presetParams()
{
    // Built once on first call and kept; holds the 25 bases for each comb in turn, so comb 0's ids
    // come first. LFO, envelope, keytrack and modulation ids are not part of a user preset.
    static const juce::StringArray ids = []
    {
        static const char* const bases[] = { "on",         "freq",     "feedback",   "damping",  "density",
                                             "spread",     "stereo",   "drift",      "mix",      "genome",
                                             "stretch",    "coupling", "drive",      "disperse", "loopHp",
                                             "bend",       "shift",    "crush",      "duck",     "tilt",
                                             "dispAmount", "dispFreq", "dispSpread", "dispZap",  "dispPost" };
        juce::StringArray list;
        for (int k = 0; k < ParamIDs::numCombs; ++k)
            for (auto* base : bases)
                list.add (ParamIDs::comb (base, k));
        return list;
    }();
    return ids;
}

void KelvaneProcessor::writeParameterFromAttribute (const juce::XmlElement& xml, const juce::String& attribute,
                                                    const juce::String& id)
{
    auto* param = apvts.getParameter (id);
    // The fallback is the parameter's default in plain units, since saved attributes are plain
    // values too; feedback, for one, falls back to 0.85.
    const double fallback = param->convertFrom0to1 (param->getDefaultValue());
    writeParameter (id, (float) PresetFiles::numberAttribute (xml, attribute, fallback));
}

SafeFileWrite::Result KelvaneProcessor::savePreset (const juce::String& typedName)
{
    const auto name = PresetFiles::nameFromTyped (typedName);
    const auto file = PresetFiles::fileInFolder (userPresetFolder(), name, PresetFiles::preset.extension);
    // An empty File means the name could not become a file, so nothing is written.
    if (file == juce::File())
        return { SafeFileWrite::Outcome::refusedName, {} };

    auto xml = PresetFiles::newDocument (PresetFiles::preset, name);
    for (const auto& id : presetParams())
        xml.setAttribute (id, (double) apvts.getRawParameterValue (id)->load());
    for (int k = 0; k < numCombs; ++k)
        if (const auto text = voicingToString (voicing (k)); text.isNotEmpty())
            xml.setAttribute (ParamIDs::comb (UiProps::voicing, k), text);

    // A failed write returns before the checkpoint and the name change, so the session still shows
    // the old name.
    if (auto written = SafeFileWrite::replaceWithDocument (file, xml); ! written)
        return written;

    // Pre-incrementing gives each save a distinct label.
    checkpoint ("save" + juce::String (++actionCounter));
    setPresetName (name);
    // flushUndoLocked is called with undoLock held, as its name requires.
    const juce::ScopedLock lock (undoLock);
    flushUndoLocked();
    return {};
}

bool KelvaneProcessor::loadPresetFile (const juce::File& file)
{
    const auto xml = PresetFiles::readDocument (file, PresetFiles::preset.rootTag);
    if (xml == nullptr)
        return false;

    const ScopedAction action (*this);
    // Every preset id is written, so one absent from the file is set to its fallback rather than
    // kept.
    for (const auto& id : presetParams())
        writeParameterFromAttribute (*xml, id, id);

    // Before version 3 a preset had one disperser for the whole chain.
    const auto version = xml->getStringAttribute (PresetFiles::versionAttribute);
    // NumberText::safe guards the version text before it is read as an integer; a file with no
    // version attribute counts as old.
    if (! xml->hasAttribute (PresetFiles::versionAttribute) || NumberText::safe (version).getIntValue() < 3)
        migrateOldDisperser ([this] (juce::RangedAudioParameter* p, float value)
                             { writeParameter (p->getParameterID(), value); });

    auto ui = uiState();
    for (int k = 0; k < numCombs; ++k)
    {
        const auto key = ParamIDs::comb (UiProps::voicing, k);
        // Voicing is set or cleared for every comb, so a comb's drawn voicing never survives from
        // the previous preset.
        if (const auto text = xml->getStringAttribute (key); text.isNotEmpty())
            ui.setProperty (key, text, nullptr);
        else
            ui.removeProperty (key, nullptr);
        publishVoicing (k);
    }

    // Upper-cased, as storedPresetName returns it.
    setPresetName (PresetFiles::storedName (*xml, file).toUpperCase());
    return true;
}
