// What a host or a user may hand the plug-in that once crashed or hung it: texts that are not
// UTF-8, documents the framework's XML reader cannot survive, a generation count at the edge
// of an int, and play-head values at the edge of a double. Each must leave a processor that
// plays finite audio and has lost nothing.
#include "ProcessorFixture.h"

#include <chrono>
#include <limits>

namespace
{
// A state block around raw bytes of text, as the framework writes one.
juce::MemoryBlock blockOfBytes (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string uiStateWith (const std::string& attributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kelvane><PARAM id=\"freq\" value=\"321.0\"/><UI " + attributes
        + "/></Kelvane>";
}

class HostileInput : public ProcessorFixture
{
protected:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kelvane-hostile-" + juce::Uuid().toString());

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        folder.createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const std::string& bytes)
    {
        const auto f = folder.getChildFile (juce::Uuid().toString());
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }

    void restore (const juce::MemoryBlock& block) { p.setStateInformation (block.getData(), (int) block.getSize()); }

    // Some seconds of a ringing input with notes: every sample out must be finite.
    void expectFiniteAudio (int blocks = 40)
    {
        juce::Random random (7);
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            auto midi = b % 8 == 0 ? noteOn (48 + b % 24) : juce::MidiBuffer();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << b;
        }
    }
};

// Byte sequences that are not UTF-8: a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a truncated sequence and bytes never used.
const char* const notUtf8[] = { "\xac", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf0\x9f", "\xff", "\xfe" };
} // namespace

TEST_F (HostileInput, TextsThatAreNotUtf8AreRefusedAndChangeNothing)
{
    set ("freq", 500.0f);
    p.uiState().setProperty ("voicing_2", "0.5" + juce::String::repeatedString (",0.5", 47), nullptr);
    p.checkpoint ("edit");
    p.flushUndo();
    const auto before = stateOf (p);

    for (auto* bad : notUtf8)
    {
        const std::string voicing = std::string ("0.") + bad + "0";
        SCOPED_TRACE (testing::PrintToString (voicing));

        // A saved state: refused like any block that does not parse, the history still cleared.
        restore (blockOfBytes (uiStateWith ("voicing=\"" + voicing + "\"")));
        restore (blockOfBytes (uiStateWith ("lfoShape=\"0,0,0;1,1," + voicing + "\"")));
        EXPECT_EQ (stateOf (p), before);
        EXPECT_FALSE (p.canUndo());

        // Preset and comb-unit files: refused, nothing changes.
        EXPECT_FALSE (p.loadPresetFile (file ("<KelvanePreset freq=\"900\" voicing=\"" + voicing + "\"/>")));
        EXPECT_FALSE (p.loadCombUnit (0, file ("<KelvaneUnit freq=\"900\" ui_voicing=\"" + voicing + "\"/>")));
        EXPECT_FALSE (p.loadCombUnit (2, file ("<KelvaneUnit freq=\"900\" ui_lfoShape=\"" + voicing + "\"/>")));
        EXPECT_EQ (stateOf (p), before);
    }
    expectFiniteAudio (4);
}

TEST_F (HostileInput, DocumentsThatHangOrOverreadTheFrameworksReaderAreHandledPromptly)
{
    set ("freq", 500.0f);
    const auto before = stateOf (p);

    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<Kelvane>";
    std::string manyAttributes = "<Kelvane";
    for (int i = 0; i < 5000; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"1\"";
    manyAttributes += "/>";

    static const char nulInside[] = "<Kelvane><UI presetName=\"a\0b\"/></Kelvane>";
    const std::string withNul (nulInside, sizeof nulInside - 1);

    const std::pair<const char*, std::string> refused[] = {
        { "unterminated attribute ending in 0xff", "<Kelvane b=\"\xff" },
        { "unterminated attribute", "<Kelvane b=\"" },
        { "nesting deeper than any document of the plug-in", deep },
        { "thousands of attributes", manyAttributes },
        { "document type", "<!DOCTYPE Kelvane [<!ENTITY a \"1\">]><Kelvane/>" },
        { "character reference to NUL", "<Kelvane><UI presetName=\"&#0;\"/></Kelvane>" },
        { "character reference past Unicode", "<Kelvane><UI presetName=\"&#x110000;\"/></Kelvane>" },
        { "a NUL byte inside", withNul },
    };
    for (const auto& [what, text] : refused)
    {
        SCOPED_TRACE (what);
        const auto start = std::chrono::steady_clock::now();
        restore (blockOfBytes (text));
        EXPECT_FALSE (p.loadPresetFile (file (text)));
        EXPECT_FALSE (p.loadCombUnit (1, file (text)));
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
        EXPECT_EQ (stateOf (p), before);
    }

    // A processing instruction and text inside an element made the framework's reader loop
    // for ever; they are well-formed XML, so such a state reads as an empty one (defaults).
    restore (blockOfBytes ("<Kelvane><?x?>b</Kelvane>"));
    EXPECT_NEAR (p.apvts.getRawParameterValue ("freq")->load(), 110.0f, 0.01f);
    EXPECT_TRUE (p.loadPresetFile (file ("<KelvanePreset freq=\"250\"><?x?>b</KelvanePreset>")));
    EXPECT_NEAR (p.apvts.getRawParameterValue ("freq")->load(), 250.0f, 0.05f);
    expectFiniteAudio (4);
}

TEST_F (HostileInput, GenerationCountStaysInItsRange)
{
    constexpr int max = KelvaneProcessor::maxGenerationCount;
    const std::pair<const char*, int> cases[] = {
        { "2147483647", max }, { "99999999999999999999", max },
        { "1e300", max },      { "99999999", max },
        { "-5", 0 },           { "-2147483648", 0 },
        { "abc", 0 },          { "123.9", 123 },
        { "41", 41 },
    };
    for (const auto& [stored, expected] : cases)
    {
        SCOPED_TRACE (stored);
        restore (blockOfBytes (uiStateWith ("genCount=\"" + std::string (stored) + "\"")));
        EXPECT_EQ (p.generationCount(), expected);
        EXPECT_EQ ((int) p.uiState().getProperty ("genCount"), expected) << "the restored tree holds the limited count";

        p.generate (0);
        const int after = std::min (expected + 1, max);
        EXPECT_EQ (p.generationCount(), after);
        EXPECT_EQ (p.presetName(), "GEN-" + juce::String (after).paddedLeft ('0', 4));
    }
    p.uiState().setProperty ("genCount", juce::int64 (1) << 40, nullptr);
    EXPECT_EQ (p.generationCount(), max);
    p.generate (0);
    EXPECT_EQ (p.presetName(), "GEN-99999999");
}

TEST_F (HostileInput, ExtremePlayHeadValuesKeepEveryLfoFinite)
{
    // Every comb on, synced at the shortest division (1/32 triplet), modulating hard.
    for (int k = 0; k < 3; ++k)
    {
        set (ParamIDs::comb ("on", k), 1.0f);
        set (ParamIDs::comb ("lfoSync", k), 1.0f);
        set (ParamIDs::comb ("lfoDiv", k), 0.0f);
        set (ParamIDs::comb ("lfoType", k), 2.0f);
        set (ParamIDs::comb ("mod_freq", k), 1.0f);
        set (ParamIDs::comb ("mod_feedback", k), -1.0f);
    }
    set ("mod_output", 0.5f);

    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double big = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    struct Case
    {
        double bpm, ppq;
        bool playing;
    };
    const Case cases[] = {
        { 120, 1e308, true },       { 1e308, 0, true },    { 120, -1e308, true },   { big, big, true },
        { big, -big, true },        { 1e308, 0, false },   { inf, nan, true },      { -inf, -inf, true },
        { nan, inf, false },        { tiny, -tiny, true }, { 1e-300, 1e308, true }, { -120, 3.5, true },
        { 120, 1e15 + 0.25, true },
    };
    TestPlayHead head;
    p.setPlayHead (&head);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bpm " << c.bpm << " ppq " << c.ppq << " playing " << c.playing);
        head.bpm = c.bpm;
        head.ppq = c.ppq;
        head.playing = c.playing;
        expectFiniteAudio (6);
        for (int k = 0; k < 3; ++k)
        {
            const float phase = p.lfoPhase[k].load();
            EXPECT_TRUE (phase >= 0.0f && phase <= 1.0f) << phase;
            EXPECT_TRUE (p.lfoTables[k].phase >= 0.0 && p.lfoTables[k].phase < 1.0) << p.lfoTables[k].phase;
            EXPECT_TRUE (std::isfinite (p.lfoValue[k].load()));
        }
    }
    p.setPlayHead (nullptr);
}
