/*
 * Implements the four fuzz targets; each reads its first byte as a selector and the rest as the
 * payload, hands that to one of the plug-in's readers, then calls check, which aborts on any
 * broken invariant. The processor targets share one Bench that is built lazily by freshProcessor,
 * which restores the baseline state before every input. scratchFolder gives each run its own
 * temporary folder for the files and the fake home. seeds builds starting inputs from the
 * plug-in's own writers, through savedFile and savedStateText, plus a few hand-written documents.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "processor/HandoverText.h"
#include "processor/NumberText.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetFiles.h"
#include "processor/SafeXml.h"
#include "processor/ValueTexts.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace fuzz
{
namespace
{
// Failures go through abort rather than a return value, so the fuzzer and the replay tool both see
// a crash.
void check (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

juce::MemoryBlock stateOf (KelvaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::File scratchFolder()
{
    // The static lambda runs once per process; the time stamp and the random number keep the
    // folders of separate runs apart.
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kelvane-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                    + juce::String (juce::Random::getSystemRandom().nextInt()));
        f.createDirectory();
        return f;
    }();
    return folder;
}

// One processor for the whole run, prepared as a host prepares it and brought back to the
// same parameters and settings before every input, so that an input's outcome does not depend
// on the inputs before it (the delay lines keep ringing: clearing them costs more than the rest).
struct Bench
{
    // It is declared before processor, so the framework is initialised before the processor is
    // built and shut down only after the processor is destroyed.
    juce::ScopedJuceInitialiser_GUI framework;
    KelvaneProcessor processor;
    juce::MemoryBlock baseline;

    Bench()
    {
        // The rate and buffer size are set before prepareToPlay, as a host sets them.
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        // The baseline is taken after preparing, so each restore returns to a prepared processor's
        // settings.
        baseline = stateOf (processor);
    }
};

KelvaneProcessor& freshProcessor()
{
    // The bench is built on the first call only; every later call reuses the same processor.
    static Bench bench;
    bench.processor.setStateInformation (bench.baseline.getData(), (int) bench.baseline.getSize());
    return bench.processor;
}

// A few blocks of a ringing input with a note played: every sample out must be finite, and so
// must the records the editor would draw from.
void checkPlaysFiniteAudio (KelvaneProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 256);
    // The noise comes from a fixed seed, so every input hears the same three blocks.
    juce::uint32 noise = 12345;
    for (int block = 0; block < 3; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // This is a linear congruential step on 32 bits, which wraps on overflow because
                // the type is unsigned.
                noise = noise * 1664525u + 1013904223u;
                // The top 24 bits over 2^24 give 0..1, and subtracting 0.5 centres that: for
                // example, 16777215 gives about 0.49999994.
                buffer.setSample (ch, i, (float) (noise >> 8) / 16777216.0f - 0.5f);
            }
        juce::MidiBuffer midi;
        // The note-on goes only into the first block, at sample 10, so the envelope has started
        // before the modulation records below are read.
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 10);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                check (std::isfinite (buffer.getSample (ch, i)), "the processor plays a sample that is not finite");
    }
    for (int k = 0; k < KelvaneProcessor::numCombs; ++k)
    {
        const float lfo = p.lfoValue[k].load();
        check (std::isfinite (lfo) && std::isfinite (p.envLevel[k].load()), "a modulation value is not finite");
        // The comb record is rebuilt from the same LFO and envelope values that were just checked,
        // which is what the editor would draw.
        const auto c = p.combParamsWith (k, lfo, p.envLevel[k].load());
        check (std::isfinite (c.freq) && std::isfinite (c.feedback), "a comb record is not finite");
        for (float v : c.voicing)
            check (v >= 0.0f && v <= 1.0f, "a voicing level outside 0..1");
    }
}

// Every parameter's normalised value and every "UI" property as text, in no particular order.
using Observed = std::pair<std::map<juce::String, float>, std::map<juce::String, juce::String>>;

// Parameters are keyed by ID and UI properties by name, so comparing two observations ignores the
// order of enumeration.
Observed observe (KelvaneProcessor& p)
{
    Observed o;
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param))
            o.first[r->getParameterID()] = r->getValue();
    const auto ui = p.apvts.state.getChildWithName ("UI");
    for (int i = 0; i < ui.getNumProperties(); ++i)
        o.second[ui.getPropertyName (i).toString()] = ui.getProperty (ui.getPropertyName (i)).toString();
    return o;
}

// What the plug-in saves, it must read back.
void checkSavedStateReads (KelvaneProcessor& p)
{
    const auto saved = stateOf (p);
    check (SafeXml::parseStateBlock (saved.getData(), (int) saved.getSize()) != nullptr,
           "a state the plug-in saved is refused by its own reader");
}

void checkGenerateStaysInRange (KelvaneProcessor& p)
{
    // Whatever generate does with -1, the count read back afterwards must stay within
    // 1..maxGenerationCount.
    p.generate (-1);
    const int count = p.generationCount();
    check (count >= 1 && count <= KelvaneProcessor::maxGenerationCount, "the generation count left its range");
    check (! p.presetName().startsWith ("GEN--"), "the generation count overflowed");
}

bool isDocumentOfRoot (const juce::MemoryBlock& block, const char* tag)
{
    // A block that does not parse gives null, and so counts as no document of any root.
    const auto root = SafeXml::parseStateBlock (block.getData(), (int) block.getSize());
    return root != nullptr && root->getTagName().equalsIgnoreCase (tag);
}

juce::MemoryBlock stateBlockOf (const void* text, size_t size)
{
    juce::MemoryOutputStream out;
    // The block is an 8-byte header (a marker int and then the text length), then the text, then
    // one zero byte, so it comes to the text size plus 9; savedStateText and the state seeds rely
    // on exactly this layout.
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

void runState (const std::uint8_t* data, size_t size)
{
    // An empty input has no selector byte, so there is nothing to run.
    if (size == 0)
        return;
    auto& p = freshProcessor();
    // An even first byte wraps the payload as XML text; an odd one hands it over as the whole raw
    // block, header included.
    const auto block = (data[0] & 1) == 0 ? stateBlockOf (data + 1, size - 1) : juce::MemoryBlock (data + 1, size - 1);
    const auto before = stateOf (p);

    p.setStateInformation (block.getData(), (int) block.getSize());
    // Only a block whose root is not Kelvane must leave the state alone; a Kelvane document may be
    // accepted and change it.
    if (! isDocumentOfRoot (block, "Kelvane"))
        check (stateOf (p) == before, "a refused state changed the processor");
    // Accepted or refused, a restore must leave no undo or redo history.
    check (! p.canUndo() && ! p.canRedo(), "a restore left an undo history");

    checkSavedStateReads (p);
    checkPlaysFiniteAudio (p);
    checkGenerateStaysInRange (p);
    // generate is one undoable step, so this undo leads the processor back, and it must still play
    // finite audio afterwards.
    p.undo();
    checkPlaysFiniteAudio (p);
}

void runFile (const std::uint8_t* data, size_t size, bool unit)
{
    if (size == 0)
        return;
    auto& p = freshProcessor();
    // The extension follows the target, so each loader sees the kind of file name it expects.
    const auto file = scratchFolder().getChildFile (unit ? "input.comb" : "input.kelvane");
    check (file.replaceWithData (data + 1, size - 1), "the scratch file cannot be written");
    // data[0] % 5 lies in 0..4, so comb runs from -1 to 3: a first byte of 7 gives 7 % 5 - 1 = 1.
    const int comb = (int) (data[0] % 5) - 1; // -1 and 3 as well: the loader clamps

    const auto before = stateOf (p);
    // The observation is taken before the load, so the undo below can be compared with it.
    const auto observed = observe (p);
    const bool loaded = unit ? p.loadCombUnit (comb, file) : p.loadPresetFile (file);
    // A refused file must leave the saved state byte for byte as it was.
    if (! loaded)
        check (stateOf (p) == before, "a refused file changed the processor");

    checkSavedStateReads (p);
    checkPlaysFiniteAudio (p);
    // A load is one undo step (none when it changed nothing), and undoing it gives back
    // every parameter and setting that was there.
    if (loaded && p.undo())
    {
        // Both maps must match exactly, parameter values included, not just within a tolerance.
        check (observe (p) == observed, "undoing a load does not give back what was there");
        checkPlaysFiniteAudio (p);
    }
}

void runPreset (const std::uint8_t* data, size_t size)
{
    runFile (data, size, false);
}
void runCombUnit (const std::uint8_t* data, size_t size)
{
    runFile (data, size, true);
}

// Walks the whole tree recursively, so every tag and attribute at any depth must be valid UTF-8.
void checkAllValid (const juce::XmlElement& e)
{
    check (SafeXml::isValidUtf8 (e.getTagName()), "a tag name is not valid UTF-8");
    for (int i = 0; i < e.getNumAttributes(); ++i)
        check (SafeXml::isValidUtf8 (e.getAttributeName (i)) && SafeXml::isValidUtf8 (e.getAttributeValue (i)),
               "an attribute is not valid UTF-8");
    for (auto* child : e.getChildIterator())
        checkAllValid (*child);
}

void runText (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // The payload starts after the selector and has no terminating zero; every reader is given its
    // length explicitly.
    const auto* text = reinterpret_cast<const char*> (data + 1);
    const size_t length = size - 1;

    if (data[0] % 4 == 0)
    {
        // The XML reader: what it accepts is valid throughout, and reads back the same once
        // the framework has written it.
        const auto root = SafeXml::parse (text, length);
        // The reader may refuse any input; only what it accepts is held to the checks.
        if (root == nullptr)
            return;
        checkAllValid (*root);
        const auto written = root->toString().toStdString();
        const auto again = SafeXml::parse (written.data(), written.size());
        // The second argument of isEquivalentTo is false, so the attribute order must also survive
        // the round trip.
        check (again != nullptr && again->isEquivalentTo (root.get(), false),
               "a document does not read back as written");
        return;
    }

    // The other readers take the framework's strings, which are valid UTF-8 by construction.
    if (! SafeXml::isValidUtf8 (text, length) || std::memchr (text, 0, length) != nullptr)
        return;
    const auto s = juce::String::fromUTF8 (text, (int) length);

    if (data[0] % 4 == 1)
    {
        const auto shape = HandoverText::parseLfoShape (s);
        // Whatever the text, the parsed shape needs at least two points, starting at x 0 and
        // ending at x 1.
        check (shape.points.size() >= 2 && shape.points.front().x == 0.0f && shape.points.back().x == 1.0f,
               "a parsed LFO shape lacks its end points");
        for (const auto& point : shape.points)
            check (std::isfinite (point.x) && point.y >= 0.0f && point.y <= 1.0f && point.curve >= -1.0f
                       && point.curve <= 1.0f,
                   "a parsed LFO point is out of range");
        for (float level : HandoverText::parseVoicing (s))
            check (level >= 0.0f && level <= 1.0f, "a parsed voicing level is out of range");
    }
    else if (data[0] % 4 == 2)
    {
        // The readers' results are discarded: here they need only return without crashing.
        for (auto* read : { valueFromFreqText, valueFromPercentText, valueFromDecibelText, valueFromSpreadText,
                            valueFromLfoRateText, valueFromEnvTimeText, valueFromStretchText, valueFromShiftText })
            (void) read (s);
        // The number read from the start of the text is fed to every writer, so odd values such as
        // NaN or huge magnitudes reach them too.
        const auto v = (float) NumberText::leading (s);
        for (auto* write : { percentText, signedPercentText, decibelText, freqText, dispFreqText, spreadText,
                             lfoRateText, envTimeText, stretchText, shiftText })
            check (SafeXml::isValidUtf8 (write (v, 8)), "a value text is not valid UTF-8");
    }
    else
    {
        const auto name = PresetFiles::nameFromTyped (s);
        // The name that comes out must be at most 200 bytes of valid UTF-8, whatever was typed.
        check (name.getNumBytesAsUTF8() <= 200 && SafeXml::isValidUtf8 (name),
               "a preset name is too long or not UTF-8");
        const auto folder = scratchFolder().getChildFile ("Presets");
        const auto file = PresetFiles::fileInFolder (folder, name, ".kelvane");
        // A default File counts as a refusal; any other result must sit directly inside the
        // Presets folder, and the text seed "  ~my/../preset " tries to climb out of it.
        check (file == juce::File() || file.getParentDirectory() == folder, "a typed name leaves the preset folder");
    }
}

std::vector<std::uint8_t> bytes (std::uint8_t first, const std::string& rest)
{
    // The vector is filled with the selector and then overwritten from index 1 on, so only element
    // 0 keeps it.
    std::vector<std::uint8_t> v (rest.size() + 1, first);
    std::copy (rest.begin(), rest.end(), v.begin() + 1);
    return v;
}

// Saves through the plug-in's own writers into a scratch home and returns the file's bytes.
std::string savedFile (bool unit)
{
    const auto home = scratchFolder().getChildFile ("home");
    home.createDirectory();
    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // HOME points at the scratch home only for the save below and is set back afterwards.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    auto& p = freshProcessor();
    // An LFO shape, a voicing ramp and a bipolar modulation give the saved file settings that
    // differ from the defaults for the fuzzer to mutate.
    p.uiState().setProperty ("lfoShape_2", "0.0000,0.2000,0.0000;0.4000,0.9000,0.5000;1.0000,0.1000,-0.3000", nullptr);
    p.setVoicing (1,
                  []
                  {
                      std::array<float, KelvaneProcessor::voicingLevels> v;
                      for (size_t i = 0; i < v.size(); ++i)
                          v[i] = (float) i / (float) v.size();
                      return v;
                  }());
    p.setModBipolar (1, "mix", true);
    const bool saved = (unit ? p.saveCombUnit (1, "Seed") : p.savePreset ("Seed")).ok();
    const auto file = unit ? KelvaneProcessor::combUnitFolder().getChildFile ("SEED.comb")
                           : KelvaneProcessor::userPresetFolder().getChildFile ("SEED.kelvane");
    // A failed save gives an empty payload, so the seed is then only its selector byte.
    const auto text = saved ? file.loadFileAsString().toStdString() : std::string();

    setenv ("HOME", oldHome.toRawUTF8(), 1);
    return text;
}

std::string savedStateText()
{
    auto& p = freshProcessor();
    p.generate (1);
    p.setVoicing (2, {});
    p.uiState().setProperty ("lfoShape", "0.0000,1.0000,0.0000;1.0000,0.0000,0.9000", nullptr);
    const auto block = stateOf (p);
    // Skips the 8-byte header and drops the trailing zero, which leaves just the XML text of the
    // state.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}
} // namespace

const std::vector<Target>& targets()
{
    // The names match KELVANE_FUZZ_TARGET in the fuzzing build and the corpus folder names in the
    // replay tool.
    static const std::vector<Target> all = {
        { "state", runState }, { "preset", runPreset }, { "combunit", runCombUnit }, { "text", runText }
    };
    return all;
}

std::vector<std::vector<std::uint8_t>> seeds (const char* target)
{
    const std::string name (target);
    if (name == "state")
    {
        const auto text = savedStateText();
        // There are three state seeds: the text with an even selector, the same text wrapped as a
        // full block (size plus 9) with an odd selector, and a UI genCount at the largest int.
        return { bytes (0, text),
                 bytes (1,
                        std::string (static_cast<const char*> (stateBlockOf (text.data(), text.size()).getData()),
                                     text.size() + 9)),
                 bytes (0, "<Kelvane><UI genCount=\"2147483647\"/></Kelvane>") };
    }
    if (name == "preset")
        return { bytes (0, savedFile (false)) };
    if (name == "combunit")
        return { bytes (1, savedFile (true)), bytes (3, savedFile (true)) };
    // There is one text seed per selector 0..3: an XML document with entities and a comment, an
    // LFO shape, a typed frequency and a preset name with a path in it.
    return { bytes (0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b=\"&#233;&amp;\"><!-- c --><c d='1'/></a>"),
             bytes (1, "0.0000,0.0000,0.0000;0.5000,1.0000,0.4500;1.0000,0.0000,-0.4500"), bytes (2, "2.50 kHz"),
             bytes (3, "  ~my/../preset ") };
}

} // namespace fuzz
