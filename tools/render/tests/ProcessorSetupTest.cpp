/*
 * Tests how the render tool sets up a processor. applySetting takes one textual ID=value pair in
 * plain units and writes it to the matching parameter. configureProcessor applies a whole Options
 * set in a fixed order: the saved state file first, then the preset, then the settings in the
 * order given, stopping at the first error. Each call returns an empty string on success or an
 * error message, and the tests read results back through the processor's parameter tree.
 * Parameterised tables cover accepted and refused values, and a listener checks that a setting
 * reaches the host as a parameter change.
 */
#include "tools/render/Render.h"

#include "RenderTestFiles.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Reads a parameter's current value in plain units, the raw value rather than the normalised 0 to
// 1 one, which is the form settings are given in.
float plain (KelvaneProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

struct SettingCase
{
    const char* id;
    const char* value;
    float expected;
};

// Lets googletest print a case as id=value in failure output.
void PrintTo (const SettingCase& c, std::ostream* os)
{
    *os << c.id << "=" << c.value;
}

class RenderSetting : public testing::TestWithParam<SettingCase>
{
};

// Plain units in, the same plain value out; out of range is clamped, choices go by index
// or name, whole-number parameters take the nearest step.
TEST_P (RenderSetting, ReachesTheParameterInPlainUnits)
{
    const auto& [id, value, expected] = GetParam();
    KelvaneProcessor processor;
    ASSERT_EQ (render::applySetting (processor, { id, value }), "");
    // The tolerance is relative with a small floor: 220 allows 0.022, and 0 allows 1e-6.
    EXPECT_NEAR (plain (processor, id), expected, std::abs (expected) * 1e-4f + 1e-6f) << id << "=" << value;
}

// Worked cases: freq 1e9 clamps to its top of 10000, and feedback 5 and -5 clamp to 0.99 and
// -0.99. density 3.7 rounds to the step 4, clip 9 clamps to the last index 3, and choice names
// match in either case, so soft gives 1.
INSTANTIATE_TEST_SUITE_P (Table, RenderSetting,
                          testing::Values (SettingCase { "freq", "220", 220.0f },
                                           SettingCase { "freq_2", "1000", 1000.0f },
                                           SettingCase { "freq", "20", 20.0f }, SettingCase { "freq", "1e9", 10000.0f },
                                           SettingCase { "feedback", "-0.5", -0.5f },
                                           SettingCase { "feedback_3", "5", 0.99f },
                                           SettingCase { "feedback", "-5", -0.99f },
                                           SettingCase { "density", "3.7", 4.0f }, SettingCase { "clip", "2", 2.0f },
                                           SettingCase { "clip", "HARD", 3.0f }, SettingCase { "clip", "soft", 1.0f },
                                           SettingCase { "clip", "9", 3.0f }, SettingCase { "bypass", "ON", 1.0f },
                                           SettingCase { "keytrack", "1", 1.0f }, SettingCase { "on_2", "1", 1.0f }));

TEST (RenderSetting, NotifiesTheHostLikeAnAutomationWrite)
{
    // Stands in for a host: it counts parameter-change callbacks and keeps the last value, which
    // JUCE passes normalised.
    struct HostSpy : juce::AudioProcessorListener
    {
        int changes = 0;
        float lastValue = -1.0f;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float v) override
        {
            ++changes;
            lastValue = v;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;

    KelvaneProcessor processor;
    processor.addListener (&host);
    ASSERT_EQ (render::applySetting (processor, { "clip", "HARD" }), "");
    // Detached right after the call, so only the change made by applySetting is counted.
    processor.removeListener (&host);
    // A single callback shows the setting reached the host as one write.
    EXPECT_EQ (host.changes, 1);
    EXPECT_FLOAT_EQ (host.lastValue, 1.0f); // HARD is the last of four choices
}

struct BadSetting
{
    const char* id;
    const char* value;
    const char* errorContains;
};

void PrintTo (const BadSetting& c, std::ostream* os)
{
    *os << c.id << "=" << c.value;
}

class RenderBadSetting : public testing::TestWithParam<BadSetting>
{
};

// The normalised value is taken before the call. IDs that name no parameter have nothing to
// compare, so the check afterwards is skipped for them.
TEST_P (RenderBadSetting, IsRefusedAndLeavesTheParameterAlone)
{
    const auto& [id, value, errorContains] = GetParam();
    KelvaneProcessor processor;
    const auto* param = processor.apvts.getParameter (id);
    const float before = param != nullptr ? param->getValue() : 0.0f;

    const auto error = render::applySetting (processor, { id, value });
    EXPECT_NE (error.find (errorContains), std::string::npos) << "error: " << error;
    if (param != nullptr)
    {
        EXPECT_EQ (param->getValue(), before);
    }
}

// IDs are matched exactly, so FREQ and the nonexistent freq_4 are unknown, and choice names still
// refuse LOUD. Values must parse fully as a finite number, so a trailing unit (220Hz), nan, inf
// and 1e999, which overflows to infinity, are all refused.
INSTANTIATE_TEST_SUITE_P (Table, RenderBadSetting,
                          testing::Values (BadSetting { "nope", "1", "unknown parameter 'nope'" },
                                           BadSetting { "freq_4", "1", "unknown parameter 'freq_4'" },
                                           BadSetting { "FREQ", "1", "unknown parameter 'FREQ'" },
                                           BadSetting { "freq", "loud", "must be a finite number" },
                                           BadSetting { "freq", "nan", "must be a finite number" },
                                           BadSetting { "freq", "inf", "must be a finite number" },
                                           BadSetting { "freq", "1e999", "must be a finite number" },
                                           BadSetting { "freq", "220Hz", "must be a finite number" },
                                           BadSetting { "clip", "LOUD", "one of OFF, SOFT, MID, HARD" },
                                           BadSetting { "clip", "nan", "one of OFF, SOFT, MID, HARD" }));

// Fixture for configureProcessor; its scratch folder holds the state and preset files each test
// writes.
class RenderConfigure : public testing::Test
{
protected:
    // A saved state with comb 1 at 300 Hz and feedback -0.4.
    std::string savedState()
    {
        KelvaneProcessor source;
        // EXPECT is used rather than ASSERT because googletest's ASSERT macros can only be used in
        // functions that return void.
        EXPECT_EQ (render::applySetting (source, { "freq", "300" }), "");
        EXPECT_EQ (render::applySetting (source, { "feedback", "-0.4" }), "");
        juce::MemoryBlock block;
        source.getStateInformation (block);
        EXPECT_TRUE (scratch.file ("state.bin").replaceWithData (block.getData(), block.getSize()));
        // Each call rewrites the same state.bin and returns its path.
        return scratch.path ("state.bin");
    }

    render::test::ScratchFolder scratch;
};

TEST_F (RenderConfigure, StateFirstThenSettingsInOrder)
{
    render::Options options;
    options.stateFile = savedState();
    // freq is set twice and is also held at 300 by the state, so the result shows which source is
    // applied last.
    options.settings = { { "freq", "100" }, { "freq", "220" }, { "mix", "0.25" } };

    KelvaneProcessor processor;
    ASSERT_EQ (render::configureProcessor (processor, options), "");
    EXPECT_NEAR (plain (processor, "freq"), 220.0f, 0.05f); // the last setting wins over the state
    EXPECT_NEAR (plain (processor, "feedback"), -0.4f, 1e-5f); // the state holds where nothing is set
    EXPECT_NEAR (plain (processor, "mix"), 0.25f, 1e-5f);
}

TEST_F (RenderConfigure, StopsAtTheFirstBadSetting)
{
    render::Options options;
    // The bad ID sits between two good ones.
    options.settings = { { "freq", "220" }, { "nope", "1" }, { "mix", "0.25" } };

    KelvaneProcessor processor;
    EXPECT_NE (render::configureProcessor (processor, options).find ("'nope'"), std::string::npos);
    // mix keeps its default of 0.5, which shows that nothing after the failing setting was
    // applied.
    EXPECT_NEAR (plain (processor, "mix"), 0.5f, 1e-5f);
}

TEST_F (RenderConfigure, RefusesStateFilesItCannotUse)
{
    juce::MemoryBlock otherTree;
    // A valid binary state block whose XML root is a different tag, so the refusal has to come
    // from the tag and not the format.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomethingElse"), otherTree);
    ASSERT_TRUE (scratch.file ("other.bin").replaceWithData (otherTree.getData(), otherTree.getSize()));
    ASSERT_TRUE (scratch.file ("text.bin").replaceWithText ("<Kelvane/>")); // XML, but not a state block
    // A zero-length file, which exists but holds no state.
    ASSERT_TRUE (scratch.file ("empty.bin").create());

    const std::pair<std::string, const char*> cases[] = {
        { scratch.path ("missing.bin"), "cannot read" },
        { scratch.path (""), "cannot read" }, // the folder itself
        { scratch.path ("other.bin"), "is not a saved Kelvane state" },
        { scratch.path ("text.bin"), "is not a saved Kelvane state" },
        { scratch.path ("empty.bin"), "is not a saved Kelvane state" },
    };
    for (const auto& [path, errorContains] : cases)
    {
        render::Options options;
        options.stateFile = path;
        KelvaneProcessor processor;
        const auto error = render::configureProcessor (processor, options);
        EXPECT_NE (error.find (errorContains), std::string::npos) << path << ": " << error;
    }
}
TEST_F (RenderConfigure, PresetLoadsAfterTheStateAndBeforeTheSettings)
{
    KelvaneProcessor saved;
    saved.writeParameter ("freq", 777.0f);
    saved.writeParameter ("mix", 0.9f);
    juce::XmlElement preset ("KelvanePreset");
    preset.setAttribute ("name", "file preset");
    preset.setAttribute ("version", "3");
    // The file preset sets only freq, and its 333 must replace the state's 300.
    preset.setAttribute ("freq", 333.0);
    ASSERT_TRUE (preset.writeTo (scratch.file ("mine.kelvane")));

    struct Case
    {
        std::string preset;
        float freq;
    };
    // Two factory presets, one given with surrounding spaces, and a path to a preset file, so a
    // file path is accepted as well as a name.
    const Case cases[] = { { "SILO 47", 55.0f },
                           { "  metal pipe ", 180.0f },
                           { scratch.path ("mine.kelvane"), 333.0f } };
    for (const auto& c : cases)
    {
        render::Options options;
        // Each case starts from the saved state (freq 300), so any other freq shows that the
        // preset was applied over it.
        options.stateFile = savedState();
        options.preset = c.preset;
        // mix is set after the preset, so its 0.25 must win over whatever the preset holds.
        options.settings = { { "mix", "0.25" } };
        KelvaneProcessor processor;
        ASSERT_EQ (render::configureProcessor (processor, options), "") << c.preset;
        EXPECT_NEAR (plain (processor, "freq"), c.freq, 0.05f) << c.preset;
        EXPECT_NEAR (plain (processor, "mix"), 0.25f, 1e-5f) << "settings come last";
    }

    // An unknown name, a missing file and a folder all give the same "no factory preset" error.
    for (const std::string& bad :
         { std::string ("NO SUCH PRESET"), scratch.path ("missing.kelvane"), scratch.path ("") })
    {
        render::Options options;
        options.preset = bad;
        KelvaneProcessor processor;
        EXPECT_NE (render::configureProcessor (processor, options).find ("no factory preset"), std::string::npos)
            << bad;
    }

    // parseArguments keeps a preset name that contains a space as one value.
    const auto parsed = render::parseArguments ({ "in.wav", "out.wav", "--preset", "SILO 47", "--set", "mix=1" });
    EXPECT_EQ (parsed.error, "");
    EXPECT_EQ (parsed.options.preset, "SILO 47");
}
} // namespace
