/*
 * Drives state_reader::run with argument vectors and captures its status and both streams in a
 * Result. The StateReaderSettings fixture writes a temporary XML properties file the way the host
 * does, with the state base64-encoded under filterState, or raw bytes for the bare-block form.
 * States come from a real KelvaneProcessor whose parameters are set by plain value. The tests
 * cover per-query answers and their order, dump, migration of an older state, the bare block,
 * status 1 for unknown names, status 2 with one stderr line for each unreadable case, argument
 * errors, and formatValue's round trip.
 */
#include "tools/e2e/StateReader.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using Args = std::vector<std::string>;

struct Result
{
    int status;
    std::string out, err;
};

// String streams keep stdout and stderr apart, so a test can check, e.g., that out stays empty on
// failure.
Result runReader (const Args& args)
{
    std::ostringstream out, err;
    const int status = state_reader::run (args, out, err);
    return { status, out.str(), err.str() };
}

void setPlain (KelvaneProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    // setValueNotifyingHost takes a normalised value, so the plain value goes through the
    // parameter's own range first.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A settings file as the standalone host writes it: its properties file, the state under
// "filterState" in the host's own base64 form of a memory block.
class StateReaderSettings : public ::testing::Test
{
protected:
    juce::TemporaryFile temp { ".settings" };
    juce::File file = temp.getFile();

    std::string path() const { return file.getFullPathName().toStdString(); }

    void write (const juce::StringPairArray& values)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (file, options);
        for (auto& key : values.getAllKeys())
            settings.setValue (key, values[key]);
        // An ASSERT inside a void helper ends only this helper, not the calling test.
        ASSERT_TRUE (settings.save());
    }

    void writeState (const juce::MemoryBlock& block, const juce::String& windowX = "585")
    {
        juce::StringPairArray values;
        values.set ("filterState", block.toBase64Encoding());
        // windowX defaults to "585" so the --setting query has a known key with a known answer.
        values.set ("windowX", windowX);
        write (values);
    }

    void writeState (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        // copyXmlToBinary yields the same binary form the reader decodes, so tests can build
        // states by hand.
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        writeState (block);
    }

    void expectUnreadable (const Args& args, const std::string& mentioning)
    {
        const auto r = runReader (args);
        EXPECT_EQ (r.status, 2);
        EXPECT_EQ (r.out, "");
        EXPECT_NE (r.err.find (mentioning), std::string::npos) << r.err;
        ASSERT_FALSE (r.err.empty());
        // Exactly one line: the only newline must be the last character.
        EXPECT_EQ (r.err.find ('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
};

TEST_F (StateReaderSettings, AnswersEachQueryOnOneLineInTheOrderGiven)
{
    KelvaneProcessor source;
    setPlain (source, "output", -6.0f);
    setPlain (source, "wildness", 2.0f);
    setPlain (source, "freq_2", 220.0f);
    source.setPresetName ("GLASS ORGAN");
    juce::MemoryBlock block;
    source.getStateInformation (block);
    writeState (block);

    // Six queries covering all four kinds; wildness is asked twice, as text and as a plain value,
    // to check order and repeated names.
    const auto r = runReader ({ path(), "--param", "output", "--text", "wildness", "--ui", "presetName", "--setting",
                                "windowX", "--param", "freq_2", "--param", "wildness" });
    EXPECT_EQ (r.status, 0) << r.err;
    EXPECT_EQ (r.err, "");
    const auto lines = juce::StringArray::fromLines (juce::String (r.out).trimEnd());
    ASSERT_EQ (lines.size(), 6) << r.out;
    EXPECT_EQ (lines[0], "-6");
    // The processor's text for wildness at plain value 2, printed unchanged.
    EXPECT_EQ (lines[1], "NUKE");
    EXPECT_EQ (lines[2], "GLASS ORGAN");
    EXPECT_EQ (lines[3], "585");
    // A skewed range gives back the plain value through its normalised form, as the
    // application itself holds it.
    EXPECT_NEAR (lines[4].getFloatValue(), 220.0f, 1.0e-3f);
    // The same wildness as a plain value: "2".
    EXPECT_EQ (lines[5], "2");
}

TEST_F (StateReaderSettings, DumpListsEveryParameterAndUiProperty)
{
    KelvaneProcessor source;
    setPlain (source, "output", -6.0f);
    source.setPresetName ("GLASS");
    juce::MemoryBlock block;
    source.getStateInformation (block);
    writeState (block);

    const auto r = runReader ({ path(), "--dump" });
    ASSERT_EQ (r.status, 0) << r.err;
    std::istringstream lines (r.out);
    int params = 0;
    // lock_mix=1 is expected though this test never sets it, so it must come from the state the
    // source processor writes.
    bool output = false, preset = false, mixLock = false;
    for (std::string line; std::getline (lines, line);)
    {
        params += line.rfind ("param.", 0) == 0;
        output |= line == "param.output=-6";
        preset |= line == "ui.presetName=GLASS";
        mixLock |= line == "ui.lock_mix=1";
    }
    // Every parameter is counted, so this holds only while all of them are ranged; dump skips the
    // others.
    EXPECT_EQ (params, (int) source.getParameters().size());
    EXPECT_TRUE (output);
    EXPECT_TRUE (preset);
    EXPECT_TRUE (mixLock);
}

TEST_F (StateReaderSettings, AnOlderStateReadsAsTheApplicationMigratesIt)
{
    KelvaneProcessor source;
    setPlain (source, "on", 0.0f);
    setPlain (source, "on_2", 1.0f);
    setPlain (source, "dispAmount", 0.5f);
    auto xml = source.apvts.copyState().createXml();
    // Removing the per-comb disp entries for comb indices 1 and 2 leaves a state in the older
    // layout the processor has to migrate.
    for (int k = 1; k < 3; ++k)
        for (auto* id : ParamIDs::dispParams)
            if (auto* e = xml->getChildByAttribute ("id", ParamIDs::comb (id, k)))
                xml->removeChildElement (e, true);
    writeState (*xml);

    const auto r = runReader ({ path(), "--param", "dispAmount_2", "--param", "dispAmount" });
    EXPECT_EQ (r.status, 0) << r.err;
    // After migration the reader reports dispAmount_2 as 0.5 and dispAmount as 0.
    EXPECT_EQ (r.out, "0.5\n0\n");
}

TEST_F (StateReaderSettings, AStateFileSavedFromTheOptionsMenuReadsLikeTheSettings)
{
    KelvaneProcessor source;
    setPlain (source, "clip", 2.0f);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    // Raw block bytes with no properties wrapper, the form a "Save current state..." file takes.
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));

    const auto r = runReader ({ path(), "--text", "clip", "--ui", "presetName" });
    EXPECT_EQ (r.status, 0) << r.err;
    // presetName is never set on source, so INIT is what its state holds.
    EXPECT_EQ (r.out, "MID\nINIT\n");

    const auto keys = runReader ({ path(), "--setting", "windowX" });
    // Only the setting query fails on a bare block, and with status 2, since there are no keys to
    // look up.
    EXPECT_EQ (keys.status, 2);
    EXPECT_NE (keys.err.find ("no settings keys"), std::string::npos) << keys.err;
}

TEST_F (StateReaderSettings, UnknownNamesAreStatusOneAndNamed)
{
    KelvaneProcessor source;
    juce::MemoryBlock block;
    source.getStateInformation (block);
    writeState (block);

    // One unknown name for each named query kind; each must give status 1 and name it.
    for (const auto& args : { Args { path(), "--param", "nope" }, Args { path(), "--text", "nope" },
                              Args { path(), "--ui", "nope" }, Args { path(), "--setting", "nope" } })
    {
        const auto r = runReader (args);
        EXPECT_EQ (r.status, 1) << args[1];
        EXPECT_NE (r.err.find ("nope"), std::string::npos) << r.err;
    }
}

TEST_F (StateReaderSettings, UnreadableFilesAndStatesAreStatusTwoWithOneLine)
{
    // The cases follow the reader's checks in order: missing file, non-properties text, no
    // filterState, bad encoding, bad block, wrong tag.
    expectUnreadable ({ path() + ".absent" }, "no such file");

    file.replaceWithText ("this is not a properties file");
    expectUnreadable ({ path(), "--dump" }, "not a settings file");

    juce::StringPairArray noState;
    noState.set ("windowX", "3");
    write (noState);
    expectUnreadable ({ path(), "--dump" }, "no saved state");

    // Standard base64 is not the host's form of a memory block.
    juce::StringPairArray rfc;
    // Standard base64 fails fromBase64Encoding, which expects the host's size-dot form.
    rfc.set ("filterState", "VkMyIQAAAAA=");
    write (rfc);
    expectUnreadable ({ path(), "--dump" }, "not an encoded memory block");

    juce::MemoryBlock garbage ("not a state block at all", 24);
    // These bytes decode as a memory block but are not the framework's binary XML form.
    writeState (garbage);
    expectUnreadable ({ path(), "--dump" }, "no readable state block");

    writeState (juce::XmlElement ("OtherPlugin"));
    // A well-formed state whose root is not Kelvane; the message must name the tag.
    expectUnreadable ({ path(), "--dump" }, "OtherPlugin");
}

TEST (StateReaderArguments, WrongArgumentsAreStatusTwo)
{
    // No file, only a flag, two files, a query flag with no name, and an unknown flag.
    for (const auto& args :
         { Args {}, Args { "--dump" }, Args { "a", "b" }, Args { "a", "--param" }, Args { "a", "--frobnicate" } })
    {
        const auto r = runReader (args);
        EXPECT_EQ (r.status, 2);
        EXPECT_FALSE (r.err.empty());
    }
    const auto help = runReader ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.out.find ("usage:"), std::string::npos);
}

TEST (StateReaderFormat, ShortestTextThatReadsBackAsTheSameFloat)
{
    EXPECT_EQ (state_reader::formatValue (0.5f), "0.5");
    EXPECT_EQ (state_reader::formatValue (220.0f), "220");
    EXPECT_EQ (state_reader::formatValue (-6.0f), "-6");
    EXPECT_EQ (state_reader::formatValue (-0.0f), "0");
    EXPECT_EQ (state_reader::formatValue (0.1f), "0.1");
    EXPECT_EQ (state_reader::formatValue (16000.0f), "16000");
    // One third needs many digits, so only the round trip is checked, not the exact text.
    EXPECT_EQ (std::strtof (state_reader::formatValue (1.0f / 3.0f).c_str(), nullptr), 1.0f / 3.0f);
}
} // namespace
