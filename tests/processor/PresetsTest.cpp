/*
 * Tests preset and comb-unit files end to end through the processor. It covers factory presets,
 * saving and listing user presets, turning typed names into file names, reading loose or older
 * files, rejecting bad ones, and copying one comb's settings to another through a .comb unit. The
 * fixture points home at a temporary folder, which contains userPresetFolder, and adds helpers
 * that set parameters in plain units and write files there. Most checks pair a load with the undo
 * stack: a successful load adds one step, undo restores everything, and a failed load adds none.
 */
#include "ProcessorFixture.h"
#include "processor/PresetFiles.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
class Presets : public ::testing::Test
{
protected:
    // Members are built in declaration order and destroyed in reverse, so the temporary home
    // exists before p is constructed and outlives it.
    TemporaryHome home;
    KelvaneProcessor p;

    // Reads the current plain value directly from the parameter state.
    float plain (const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }
    // Takes a plain value, converts it with the parameter's own range, and sets it with listeners
    // notified.
    void set (const juce::String& id, float v)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    }
    juce::File presetFile (const juce::String& fileName)
    {
        return KelvaneProcessor::userPresetFolder().getChildFile (fileName);
    }
    // Creates the preset folder first, since the fresh home may not have it, and returns the file
    // so a test can load it.
    juce::File write (const juce::String& fileName, const juce::String& text)
    {
        auto f = presetFile (fileName);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }
    std::map<juce::String, float> values() { return normalisedValues (p); }
};
} // namespace

TEST_F (Presets, FactoryTableLoadsAsOneStep)
{
    const auto names = KelvaneProcessor::factoryPresetNames();
    // There are 18 factory presets, so valid indices are 0 to 17.
    ASSERT_EQ (names.size(), 18);
    EXPECT_EQ (names[0], "SILO 47");
    EXPECT_EQ (names[8], "SILO ECHOES");
    EXPECT_EQ (names[17], "CHROME GULLET");

    // Changes some settings the preset leaves alone (LFO rate, comb 2 freq) and some it overrides
    // (comb 2 on, comb 3 voicing), so the checks below can tell the two apart.
    set ("on_2", 1.0f);
    set ("lfoRate", 5.0f);
    set ("freq_2", 700.0f);
    std::array<float, 48> levels;
    levels.fill (0.3f);
    p.setVoicing (2, levels);
    const auto before = values();
    const auto steps = p.undoStack.size();

    p.loadFactoryPreset (0);
    // Loading the whole table counts as one undo step.
    EXPECT_EQ (p.undoStack.size(), steps + 1);
    EXPECT_NEAR (plain ("freq"), 55.0f, 0.01f);
    EXPECT_NEAR (plain ("feedback"), 0.93f, 1e-5f);
    EXPECT_EQ (plain ("density"), 8.0f);
    EXPECT_EQ (plain ("genome"), 47.0f);
    EXPECT_NEAR (plain ("mix"), 0.6f, 1e-6f) << "locks play no part";
    EXPECT_NEAR (plain ("stretch"), 1.0f, 1e-5f);
    for (auto* m : ParamIDs::mutations)
        if (juce::String (m) != "stretch")
        {
            EXPECT_EQ (plain (m), 0.0f) << m;
        }
    EXPECT_EQ (plain ("on"), 1.0f);
    // The preset switches combs 2 and 3 off but leaves their other settings, as freq_2 shows
    // below.
    EXPECT_EQ (plain ("on_2"), 0.0f);
    EXPECT_EQ (plain ("on_3"), 0.0f);
    EXPECT_EQ (p.presetName(), "SILO 47");
    // Comb 3's stored voicing is removed, and comb 3 then plays a flat voicing of 1.
    EXPECT_FALSE (p.uiState().hasProperty ("voicing_3"));
    EXPECT_FLOAT_EQ (p.combParamsWith (2, -1, -1).voicing[0], 1.0f);
    EXPECT_NEAR (plain ("lfoRate"), 5.0f, 1e-4f) << "LFO untouched";
    EXPECT_NEAR (plain ("freq_2"), 700.0f, 0.05f) << "comb 2 untouched but for on";

    p.loadFactoryPreset (17);
    EXPECT_NEAR (plain ("freq"), 35.2966f, 0.01f);
    EXPECT_NEAR (plain ("disperse"), -0.838f, 1e-5f);
    EXPECT_NEAR (plain ("tilt"), 0.9485f, 1e-5f);
    EXPECT_EQ (plain ("genome"), 41268.0f);

    // Two undos reverse both presets and bring back every normalised value, comb 3's voicing and
    // the INIT name.
    p.undo();
    p.undo();
    for (auto& [id, v] : values())
        EXPECT_EQ (v, before.at (id)) << id;
    EXPECT_TRUE (p.uiState().hasProperty ("voicing_3"));
    EXPECT_EQ (p.presetName(), "INIT");

    const auto count = p.undoStack.size();
    // Indices past either end are ignored and add no undo step.
    p.loadFactoryPreset (18);
    p.loadFactoryPreset (-1);
    EXPECT_EQ (p.undoStack.size(), count);
}

TEST_F (Presets, SaveListAndLoadRoundTrip)
{
    // Seed 3 makes the random values repeatable. Every preset parameter is set, and comb 2's
    // voicing is a ramp from 0 to 1 in steps of 1/47.
    juce::Random r (3);
    for (const auto& id : KelvaneProcessor::presetParams())
        p.apvts.getParameter (id)->setValueNotifyingHost (r.nextFloat());
    std::array<float, 48> levels;
    for (int i = 0; i < 48; ++i)
        levels[(size_t) i] = (float) i / 47.0f;
    p.setVoicing (1, levels);

    const auto steps = p.undoStack.size();
    // The typed name is trimmed, stripped of the slash and upper-cased to DARKDRONE, which also
    // names the file.
    ASSERT_TRUE (p.savePreset ("  dark/drone  "));
    const auto file = presetFile ("DARKDRONE.kelvane");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (p.presetName(), "DARKDRONE");
    EXPECT_EQ (p.undoStack.size(), steps + 1);
    ASSERT_TRUE (p.savePreset ("darkdrone"));
    EXPECT_EQ (p.undoStack.size(), steps + 1) << "same name: no step";

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KelvanePreset");
    // Attribute order is fixed: name, then version, then parameters starting at on, with
    // dispPost_3 at attribute 76.
    EXPECT_EQ (xml->getAttributeName (0), "name");
    EXPECT_EQ (xml->getAttributeName (1), "version");
    EXPECT_EQ (xml->getAttributeName (2), "on");
    EXPECT_EQ (xml->getAttributeName (76), "dispPost_3");
    EXPECT_EQ (xml->getStringAttribute ("version"), "3");
    // Only combs with a stored voicing write one: comb 1 has none here, and comb 2's was set
    // above.
    EXPECT_FALSE (xml->hasAttribute ("voicing"));
    EXPECT_TRUE (xml->hasAttribute ("voicing_2"));
    // The file is written with CRLF line endings.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    KelvaneProcessor q;
    ASSERT_TRUE (q.loadPresetFile (file));
    for (const auto& id : KelvaneProcessor::presetParams())
        EXPECT_NEAR (q.apvts.getParameter (id)->getValue(), p.apvts.getParameter (id)->getValue(), 1e-6f) << id;
    EXPECT_EQ (q.presetName(), "DARKDRONE");
    EXPECT_NEAR (q.combParamsWith (1, -1, -1).voicing[47], 1.0f, 1e-6f);
    // Stored voicing levels come back within 0.0005; for example, 10/47 ≈ 0.2128.
    EXPECT_NEAR (q.combParamsWith (1, -1, -1).voicing[10], 10.0f / 47.0f, 0.0005f);
    EXPECT_FALSE (q.uiState().hasProperty ("voicing"));
    // After the load, q's undo stack holds exactly one step.
    EXPECT_EQ (q.undoStack.size(), 1u);

    // The listing keeps only preset-extension files directly in the folder, so notes.txt and
    // sub/d.kelvane are left out. Names sort ignoring case, so C comes between b and DARKDRONE.
    write ("a.kelvane", "<KelvanePreset/>");
    write ("b.kelvane", "<KelvanePreset/>");
    write ("C.kelvane", "<KelvanePreset/>");
    write ("notes.txt", "x");
    write ("sub/d.kelvane", "<KelvanePreset/>");
    juce::StringArray listed;
    for (auto& f : p.userPresets())
        listed.add (f.getFileName());
    EXPECT_EQ (listed.joinIntoString (","), "a.kelvane,b.kelvane,C.kelvane,DARKDRONE.kelvane");
}

TEST_F (Presets, TypedNamesBecomeSafeFileNames)
{
    struct Case
    {
        juce::String typed;
        juce::String name;
    };
    // Typed names are trimmed and upper-cased. Slashes, tildes, leading dots and control
    // characters such as tab and newline are dropped, and a name left empty is invalid.
    const Case cases[] = {
        { "  dark/drone  ", "DARKDRONE" },
        { "///", "" },
        { "~abc", "ABC" },
        { "..", "" },
        { ". hidden", "HIDDEN" },
        { "~/../../x", "X" },
        { "a\tb\nc", "ABC" },
        { "Soft Pad", "SOFT PAD" },
        { "", "" },
        { "  ", "" },
        { juce::CharPointer_UTF8 ("\xc3\x89"
                                  "cho"),
          juce::CharPointer_UTF8 ("\xc3\x89"
                                  "CHO") },
    };
    for (auto& c : cases)
        EXPECT_EQ (PresetFiles::nameFromTyped (c.typed), c.name) << c.typed;

    // A long name is cut to at most 200 UTF-8 bytes yet still keeps more than 90 characters.
    const auto longName =
        PresetFiles::nameFromTyped (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 150));
    EXPECT_LE (longName.getNumBytesAsUTF8(), 200u);
    EXPECT_GT (longName.length(), 90);

    const auto steps = p.undoStack.size();
    // Names that come out empty are refused: no file is written, no undo step is added, and the
    // preset name stays INIT.
    for (auto* typed : { "///", "..", "" })
        EXPECT_FALSE (p.savePreset (typed)) << typed;
    EXPECT_EQ (p.undoStack.size(), steps);
    EXPECT_EQ (p.presetName(), "INIT");

    ASSERT_TRUE (p.savePreset ("~abc"));
    EXPECT_TRUE (presetFile ("ABC.kelvane").existsAsFile());
    // The preset folder lies under the temporary home, and the file is written neither to a fixed
    // config path under it nor at its top level.
    EXPECT_TRUE (KelvaneProcessor::userPresetFolder().isAChildOf (home.root));
    EXPECT_FALSE (home.root.getChildFile (".config/TOVA/Kelvane/ABC.kelvane").exists());
    EXPECT_FALSE (home.root.getChildFile ("ABC.kelvane").exists());
    // A 300-character name still saves after being cut; the listing then holds it and ABC.
    ASSERT_TRUE (p.savePreset (juce::String::repeatedString ("x", 300)));
    juce::StringArray listed;
    for (auto& f : p.userPresets())
        listed.add (f.getFileName());
    EXPECT_EQ (listed.size(), 2) << listed.joinIntoString (" | ");
}

TEST_F (Presets, FilesAreReadAsTheyAreWithDefaultsForWhatIsMissing)
{
    // Sets non-default values so the bare file below must reset them to defaults rather than leave
    // them.
    set ("freq", 500.0f);
    set ("on_2", 1.0f);
    std::array<float, 48> levels;
    levels.fill (0.5f);
    p.setVoicing (0, levels);

    // The root tag is matched regardless of case. Each parameter missing from the file takes its
    // default: freq 110, on 1, on_2 0, and comb 1's voicing is removed.
    ASSERT_TRUE (p.loadPresetFile (write ("bare.kelvane", "<kelvanepreset name=\"Soft Pad\" version=\"3\"/>")));
    EXPECT_NEAR (plain ("freq"), 110.0f, 0.01f);
    EXPECT_EQ (plain ("on"), 1.0f);
    EXPECT_EQ (plain ("on_2"), 0.0f);
    EXPECT_FALSE (p.uiState().hasProperty ("voicing"));
    EXPECT_EQ (p.presetName(), "SOFT PAD");

    // With no name attribute, the preset name comes from the file name, upper-cased to NO NAME.
    ASSERT_TRUE (p.loadPresetFile (write ("no name.kelvane",
                                          "<KelvanePreset version=\"3\" freq=\"220abc\" mix=\"junk\" "
                                          "feedback=\"nan\" damping=\"1e999\" drift=\"-inf\" "
                                          "voicing_2=\"1,2,3\"/>")));
    EXPECT_EQ (p.presetName(), "NO NAME");
    EXPECT_NEAR (plain ("freq"), 220.0f, 0.01f) << "leading number";
    EXPECT_EQ (plain ("mix"), 0.0f) << "no number reads 0";
    EXPECT_NEAR (plain ("feedback"), 0.85f, 1e-6f) << "not finite: default";
    EXPECT_NEAR (plain ("damping"), 0.3f, 1e-6f);
    EXPECT_NEAR (plain ("drift"), 0.1f, 1e-6f);
    EXPECT_EQ (p.uiState().getProperty ("voicing_2").toString(), "1,2,3") << "stored, plays flat";
    // Comb 2 keeps the unreadable voicing text, yet its first level plays as 1.
    EXPECT_FLOAT_EQ (p.combParamsWith (1, -1, -1).voicing[0], 1.0f);
}

TEST_F (Presets, OlderFilesMoveTheirDisperser)
{
    // Builds a preset with the given version attribute, comb 1 off and comb 2 on, with disperser
    // values under comb 1's IDs.
    const auto older = [] (const char* version) {
        return juce::String ("<KelvanePreset ") + version
            + " on=\"0\" on_2=\"1\" dispAmount=\"0.6\" dispFreq=\"3000\"/>";
    };
    // A missing version and version 2 both count as older: their values land on dispAmount_2 and
    // dispAmount reads 0. Version 3 keeps the values where they are written.
    for (auto [version, moved] : { std::pair { "", true }, { "version=\"2\"", true }, { "version=\"3\"", false } })
    {
        KelvaneProcessor q;
        const auto steps = q.undoStack.size();
        ASSERT_TRUE (q.loadPresetFile (write ("old.kelvane", older (version))));
        EXPECT_EQ (q.undoStack.size(), steps + 1) << "one step, migration included";
        const float amount2 = q.apvts.getRawParameterValue ("dispAmount_2")->load();
        EXPECT_NEAR (amount2, moved ? 0.6f : 0.0f, 1e-6f) << version;
        EXPECT_NEAR (q.apvts.getRawParameterValue ("dispAmount")->load(), moved ? 0.0f : 0.6f, 1e-6f) << version;
        // A single undo must also reverse the move.
        q.undo();
        EXPECT_EQ (q.apvts.getRawParameterValue ("dispAmount_2")->load(), 0.0f);
    }
}

TEST_F (Presets, BadAndHostileFilesChangeNothing)
{
    // A changed freq and the current step count let each failed load show that it touched nothing.
    set ("freq", 500.0f);
    const auto steps = p.undoStack.size();
    const auto folder = KelvaneProcessor::userPresetFolder();
    folder.createDirectory();

    // Each case pairs a label with a file: missing, empty, truncated, wrong root tag, a DOCTYPE
    // with an external or an inline entity, an oversized attribute, a folder and a named pipe.
    std::vector<std::pair<const char*, juce::File>> files;
    files.push_back ({ "missing", presetFile ("missing.kelvane") });
    files.push_back ({ "empty", write ("empty.kelvane", "") });
    files.push_back ({ "truncated", write ("trunc.kelvane", "<KelvanePreset name=\"X\" freq=\"9") });
    files.push_back ({ "comb unit", write ("unit.kelvane", "<KelvaneUnit freq=\"900\"/>") });
    files.push_back ({ "other root", write ("other.kelvane", "<Kelvane freq=\"900\"/>") });
    files.push_back ({ "external entity",
                       write ("dtd.kelvane",
                              "<?xml version=\"1.0\"?><!DOCTYPE KelvanePreset SYSTEM \"/dev/zero\">"
                              "<KelvanePreset freq=\"900\"/>") });
    files.push_back ({ "internal entity",
                       write ("ent.kelvane", "<!DOCTYPE x [<!ENTITY a \"900\">]><KelvanePreset freq=\"&a;\"/>") });
    files.push_back (
        { "huge",
          write ("huge.kelvane",
                 "<KelvanePreset freq=\"900\" pad=\"" + juce::String::repeatedString ("x", 300000) + "\"/>") });
    files.push_back ({ "a folder", folder.getChildFile ("dir.kelvane") });
    folder.getChildFile ("dir.kelvane").createDirectory();
    const auto fifo = folder.getChildFile ("pipe.kelvane");
    // mkfifo creates a named pipe with owner read and write permissions, and returns 0 when it
    // succeeds.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    files.push_back ({ "a pipe", fifo });

    for (auto& [what, file] : files)
    {
        // Every case must fail without changing freq, the undo stack or the preset name.
        EXPECT_FALSE (p.loadPresetFile (file)) << what;
        EXPECT_NEAR (plain ("freq"), 500.0f, 0.05f) << what;
        EXPECT_EQ (p.undoStack.size(), steps) << what;
        EXPECT_EQ (p.presetName(), "INIT") << what;
    }
    for (auto& [what, file] : files)
        if (juce::String (what) != "comb unit")
        {
            EXPECT_FALSE (p.loadCombUnit (1, file)) << what;
        }
    EXPECT_EQ (p.undoStack.size(), steps);
}

TEST_F (Presets, CombUnitMovesOneCombToAnother)
{
    juce::Random r (11);
    // Seed 11 randomises every comb 2 parameter, on_2 included.
    for (auto* param : p.getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*> (param); rp->getParameterID().endsWith ("_2"))
            rp->setValueNotifyingHost (r.nextFloat());
    // ui is a ValueTree copy that shares the processor's state, so later reads through it see what
    // loads and undo do.
    auto ui = p.uiState();
    ui.setProperty ("lfoShape_2", "0.0000,0.1000,0.0000;1.0000,0.9000,0.2000", nullptr);
    ui.setProperty ("modBip_mix_2", true, nullptr);
    ui.setProperty ("envBip_output_2", "yes", nullptr); // reads true: written back as "1"
    std::array<float, 48> levels;
    levels.fill (0.7f);
    p.setVoicing (1, levels);

    const auto undoBefore = p.undoStack.size();
    const auto name = p.presetName();
    // Saving a unit touches neither the undo stack nor the preset name, and the typed name becomes
    // MY UNIT.comb.
    ASSERT_TRUE (p.saveCombUnit (1, "my unit"));
    EXPECT_EQ (p.undoStack.size(), undoBefore) << "saving a unit is no step";
    EXPECT_EQ (p.presetName(), name);
    const auto file = KelvaneProcessor::combUnitFolder().getChildFile ("MY UNIT.comb");
    ASSERT_TRUE (file.existsAsFile());
    auto xml = juce::parseXML (file);
    // Unit attributes drop the comb suffix, UI flags get a ui_ prefix, bipolar flags are written
    // as 1, and the on switch is left out.
    EXPECT_EQ (xml->getStringAttribute ("ui_envBip_output"), "1");
    EXPECT_EQ (xml->getStringAttribute ("ui_modBip_mix"), "1");
    EXPECT_FALSE (xml->hasAttribute ("on"));
    EXPECT_EQ (p.combUnits().size(), 1);

    set ("on_3", 0.0f);
    // Loading into comb index 2 is one step. It copies every comb 2 value to its _3 twin, except
    // on, which is switched on.
    ASSERT_TRUE (p.loadCombUnit (2, file));
    EXPECT_EQ (p.undoStack.size(), undoBefore + 1);
    for (auto* param : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
        if (! id.endsWith ("_2") || id.startsWith ("on_"))
            continue;
        const auto target = id.dropLastCharacters (2) + "_3";
        EXPECT_NEAR (p.apvts.getParameter (target)->getValue(), param->getValue(), 1e-6f) << target;
    }
    EXPECT_EQ (plain ("on_3"), 1.0f);
    EXPECT_EQ (ui.getProperty ("lfoShape_3").toString(), ui.getProperty ("lfoShape_2").toString());
    // Bipolar flags are indexed in target order from freq 0 to output 8, so mix is 7 and output is
    // 8.
    EXPECT_TRUE (p.combRefs[2].lfoBipolar[7].load());
    EXPECT_TRUE (p.combRefs[2].envBipolar[8].load());
    // Comb 3's LFO table is rebuilt from the copied shape, and its first sample matches the first
    // point's 0.1.
    EXPECT_NEAR (p.lfoTables[2].table.latest()[0], 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ (p.combParamsWith (2, -1, -1).voicing[3], 0.7f);

    // One undo removes both the parameter changes and the copied UI property.
    p.undo();
    EXPECT_EQ (plain ("on_3"), 0.0f);
    EXPECT_FALSE (ui.hasProperty ("lfoShape_3"));
}

TEST_F (Presets, CombUnitFlagsAndBareUnits)
{
    // Writes u.comb with a minimal unit root, overwriting it for each case.
    const auto unit = [] (const juce::String& attributes)
    {
        auto f = KelvaneProcessor::combUnitFolder().getChildFile ("u.comb");
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<KelvaneUnit name=\"U\" version=\"1\" " + attributes + "/>");
        return f;
    };
    struct Case
    {
        const char* text;
        bool bipolar;
    };
    // Only TRUE, true and 1 read as set, while yes, 0 and empty read as unset, unlike the ui state
    // above where yes reads true.
    for (auto c :
         { Case { "TRUE", true }, { "true", true }, { "1", true }, { "0", false }, { "yes", false }, { "", false } })
    {
        ASSERT_TRUE (p.loadCombUnit (0, unit (juce::String ("ui_modBip_mix=\"") + c.text + "\"")));
        EXPECT_EQ (p.combRefs[0].lfoBipolar[7].load(), c.bipolar) << c.text;
    }

    set ("freq_2", 900.0f);
    p.uiState().setProperty ("voicing_2", "x", nullptr);
    p.uiState().setProperty ("modBip_freq_2", true, nullptr);
    // A unit with no values resets comb 2 to defaults, removes its voicing and bipolar flags,
    // switches it on and leaves the preset name alone.
    ASSERT_TRUE (p.loadCombUnit (1, unit ("")));
    EXPECT_NEAR (plain ("freq_2"), 110.0f, 0.01f);
    EXPECT_FALSE (p.uiState().hasProperty ("voicing_2"));
    EXPECT_FALSE (p.uiState().hasProperty ("modBip_freq_2"));
    EXPECT_EQ (plain ("on_2"), 1.0f);
    EXPECT_EQ (p.presetName(), "INIT");
}
