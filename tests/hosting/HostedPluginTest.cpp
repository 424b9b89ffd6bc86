// Loads the built plug-in binaries through the framework's VST3 and LV2 hosting classes and
// drives them as a host does: scan, instantiate, list and set parameters, play audio and MIDI,
// save the state, restore it into a second instance.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace
{
enum class Kind
{
    vst3,
    lv2
};

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::string kindName (Kind kind)
{
    return kind == Kind::vst3 ? "VST3" : "LV2";
}

juce::File vst3Bundle()
{
    return juce::File (KELVANE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

juce::File lv2Bundle()
{
    return juce::File (KELVANE_LV2_BUNDLE_DIR);
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat (Kind kind)
{
    if (kind == Kind::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

// What the scan reports as the plug-in's identity: a VST3 is known by its bundle path, an LV2
// plug-in by its URI.
juce::String expectedIdentifier (Kind kind)
{
    return kind == Kind::vst3 ? vst3Bundle().getFullPathName() : juce::String (KELVANE_LV2_URI);
}

// The folder a user points the host at: the one that holds the bundle.
juce::File searchFolder (Kind kind)
{
    return (kind == Kind::vst3 ? vst3Bundle() : lv2Bundle()).getParentDirectory();
}

// Lets the host's message loop run, as it does between a host's own calls.
void settle (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The plug-in's own parameters as the host lists them. The framework's VST3 client appends
// non-automatable "MIDI CC" parameters that stand for incoming controllers. Its LV2 host turns
// the bundle's lv2:enabled port into a "Bypass" of the host's own (the instance's bypass
// parameter), separate from the plug-in's "Bypass" port; either one bypasses.
std::vector<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance, Kind kind)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
    {
        if (! p->isAutomatable())
            continue;
        if (kind == Kind::lv2 && p == instance.getBypassParameter())
            continue;
        result.push_back (p);
    }
    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, Kind kind, const juce::String& name)
{
    for (auto* p : pluginParameters (instance, kind))
        if (p->getName (1024) == name)
            return p;
    return nullptr;
}

// The number of settings a parameter can take, or 0 for a continuous one. The framework's
// integer parameters do not call themselves discrete, so the LV2 bundle describes the
// plug-in's two integer parameters as plain ranges: they are told by name.
int stepsOf (juce::AudioProcessorParameter& p)
{
    if (p.isDiscrete())
        return p.getNumSteps();
    const auto name = p.getName (1024);
    if (name.endsWith (" Density"))
        return 16;
    if (name.endsWith (" Genome"))
        return 99999;
    return 0;
}

struct Playback
{
    bool finite = true;
    double outputSquares = 0.0;
    double changeSquares = 0.0; // output minus input
    juce::int64 samples = 0;

    double rms() const { return samples > 0 ? std::sqrt (outputSquares / (double) samples) : 0.0; }
    double changeRms() const { return samples > 0 ? std::sqrt (changeSquares / (double) samples) : 0.0; }
};

// Plays `blocks` blocks of noise through the instance; `midi` goes into the first block. Only
// the blocks from `measureFrom` on are measured, so smoothing and attack have passed.
Playback play (juce::AudioPluginInstance& instance, juce::Random& random, int blocks, int measureFrom = 0,
               const juce::MidiBuffer& midi = {})
{
    const int inputs = instance.getTotalNumInputChannels();
    const int channels = juce::jmax (inputs, instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::AudioBuffer<float> input (channels, blockSize);
    Playback result;

    for (int b = 0; b < blocks; ++b)
    {
        input.clear();
        for (int ch = 0; ch < inputs; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        buffer.makeCopyOf (input, true);

        juce::MidiBuffer events;
        if (b == 0)
            events = midi;
        instance.processBlock (buffer, events);

        for (int ch = 0; ch < instance.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float out = buffer.getSample (ch, i);
                if (! std::isfinite (out))
                {
                    result.finite = false;
                    continue;
                }
                if (b < measureFrom)
                    continue;
                const float change = out - input.getSample (ch, i);
                result.outputSquares += (double) out * out;
                result.changeSquares += (double) change * change;
                ++result.samples;
            }
    }
    return result;
}

juce::MidiBuffer noteOn (int note)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    return midi;
}

// Gives every parameter of the plug-in a value of its own: on a step for the stepped ones,
// clear of the ends for the rest. Bypass stays off, so the audio runs. Returns
// how many now differ from their defaults.
int setAssortedValues (juce::AudioPluginInstance& instance, Kind kind)
{
    const auto params = pluginParameters (instance, kind);
    int changed = 0;
    for (size_t i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        if (p->getName (1024) == "Bypass")
            continue;
        float v = 0.05f + 0.9f * (float) std::fmod (0.1 + 0.618034 * (double) i, 1.0);
        if (const int steps = stepsOf (*p); steps >= 2)
            v = std::round (v * (float) (steps - 1)) / (float) (steps - 1);
        p->setValueNotifyingHost (v);
        if (std::abs (v - p->getDefaultValue()) > 1e-3f)
            ++changed;
    }
    return changed;
}

// Compares every parameter the host lists, the host's own included.
void expectSameParameterValues (juce::AudioPluginInstance& expected, juce::AudioPluginInstance& actual,
                                const std::string& when)
{
    const auto& a = expected.getParameters();
    const auto& b = actual.getParameters();
    ASSERT_EQ (a.size(), b.size()) << when;
    int mismatches = 0;
    for (int i = 0; i < a.size(); ++i)
        if (std::abs (a[i]->getValue() - b[i]->getValue()) > 1e-5f && ++mismatches <= 20)
            ADD_FAILURE() << when << ": " << a[i]->getName (1024) << " expected " << a[i]->getValue() << ", got "
                          << b[i]->getValue();
    EXPECT_EQ (mismatches, 0) << when;
}

class HostedPlugin : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        const auto bundle = GetParam() == Kind::vst3 ? vst3Bundle() : lv2Bundle();
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        ASSERT_EQ (bundle.getFileName(), GetParam() == Kind::vst3 ? "Kelvane.vst3" : "Kelvane.lv2");

        format = makeFormat (GetParam());
        description = scan();
        ASSERT_NE (description, nullptr) << "the " << kindName (GetParam()) << " scan did not find "
                                         << expectedIdentifier (GetParam());
    }

    // Scans the folder that holds the bundle the way a host's plug-in scanner does.
    std::unique_ptr<juce::PluginDescription> scan()
    {
        juce::KnownPluginList list;
        juce::PluginDirectoryScanner scanner (
            list, *format, juce::FileSearchPath (searchFolder (GetParam()).getFullPathName()), true, juce::File());
        juce::String name;
        while (scanner.scanNextFile (true, name))
        {
        }
        // The LV2 search also lists whatever else is installed on the machine: only ours must scan.
        EXPECT_FALSE (scanner.getFailedFiles().contains (expectedIdentifier (GetParam())));

        for (const auto& type : list.getTypes())
            if (type.fileOrIdentifier == expectedIdentifier (GetParam()))
                return std::make_unique<juce::PluginDescription> (type);
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*description, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        settle();
        return instance;
    }

    static void prepare (juce::AudioPluginInstance& instance)
    {
        instance.enableAllBuses();
        instance.prepareToPlay (sampleRate, blockSize);
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;
};

TEST_P (HostedPlugin, ScanDescribesAnAudioEffectFromTova)
{
    EXPECT_EQ (description->name, "Kelvane");
    EXPECT_EQ (description->manufacturerName, "TOVA");
    EXPECT_EQ (description->pluginFormatName, format->getName());
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
    if (GetParam() == Kind::vst3)
        EXPECT_EQ (description->category, "Fx|Filter");
}

TEST_P (HostedPlugin, InstanceTakesMidiAndListsThePluginsParameters)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Kelvane");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    const auto params = pluginParameters (*instance, GetParam());
    ASSERT_EQ (params.size(), 162u);
    std::set<juce::String> names;
    for (auto* p : params)
        names.insert (p->getName (1024));
    EXPECT_EQ (names.size(), 162u) << "two parameters share a name";

    // A VST3 host lists the parameters in the plug-in's order; the framework's LV2 host sorts
    // them by URI, so there only the names are checked.
    const std::pair<int, const char*> spots[] = {
        { 0, "Output" },
        { 5, "Tail" },
        { 6, "C1 Disperser Amount" },
        { 20, "C3 Disperser Position" },
        { 21, "C1 On" },
        { 23, "C1 Freq" },
        { 67, "C1 Mutation Tilt" },
        { 68, "C2 On" },
        { 102, "C2 ENV > DRIFT" },
        { 161, "C3 Mutation Tilt" },
    };
    for (const auto& [index, name] : spots)
    {
        EXPECT_EQ (names.count (name), 1u) << name;
        if (GetParam() == Kind::vst3)
            EXPECT_EQ (params[(size_t) index]->getName (1024), name) << "index " << index;
    }

    // Defaults as the host sees them (linear ones, which both formats normalise alike).
    const std::pair<const char*, float> defaults[] = {
        { "Output", 2.0f / 3.0f }, { "Wildness", 0.5f }, { "C1 On", 1.0f }, { "C2 On", 0.0f }, { "C3 Mix", 0.5f },
    };
    for (const auto& [name, value] : defaults)
        if (auto* p = findParameter (*instance, GetParam(), name); p != nullptr)
        {
            EXPECT_NEAR (p->getDefaultValue(), value, 1e-4f) << name;
            EXPECT_NEAR (p->getValue(), value, 1e-4f) << name;
        }
        else
            ADD_FAILURE() << "no parameter " << name;

    // The host's bypass button must drive the plug-in's own bypass, not a hard bypass.
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    if (GetParam() == Kind::vst3)
        EXPECT_EQ (instance->getBypassParameter(), findParameter (*instance, GetParam(), "Bypass"));
}

TEST_P (HostedPlugin, ChoiceParametersShowTheirChoiceNames)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    const std::pair<const char*, std::vector<const char*>> choices[] = {
        { "Wildness", { "SAFE", "ARMED", "NUKE" } },
        { "Clip", { "OFF", "SOFT", "MID", "HARD" } },
        { "Tail", { "OFF", "LONG", "SHORT" } },
        { "C2 LFO Type", { "STRAIGHT", "DOTTED", "TRIPLET" } },
        { "C3 On", { "OFF", "ON" } },
    };
    for (const auto& [name, entries] : choices)
    {
        auto* p = findParameter (*instance, GetParam(), name);
        ASSERT_NE (p, nullptr) << name;
        ASSERT_EQ (p->getNumSteps(), (int) entries.size()) << name;
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ (p->getText ((float) i / (float) (entries.size() - 1), 1024), entries[i]) << name;
    }
}

TEST_P (HostedPlugin, PlaysNoiseAndChangesIt)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    juce::Random random (7);
    const auto played = play (*instance, random, 24, 8, noteOn (48));
    EXPECT_TRUE (played.finite);
    EXPECT_GT (played.rms(), 1e-3);
    EXPECT_GT (played.changeRms(), 1e-3) << "the output is the input: the comb is not heard";
    instance->releaseResources();
}

TEST_P (HostedPlugin, ParameterChangesFromTheHostReachTheAudio)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);
    auto* output = findParameter (*instance, GetParam(), "Output");
    ASSERT_NE (output, nullptr);

    juce::Random random (11);
    const auto before = play (*instance, random, 24, 12);
    output->setValueNotifyingHost (0.0f); // -24 dB
    const auto after = play (*instance, random, 24, 12);

    EXPECT_TRUE (before.finite && after.finite);
    EXPECT_GT (before.rms(), 1e-3);
    EXPECT_LT (after.rms(), before.rms() * 0.25) << "Output at -24 dB did not lower the level";
}

TEST_P (HostedPlugin, MidiNoteOnReachesThePlugin)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);

    // The envelope of comb 1 pulls the output level down by the whole range while a note is held.
    const std::pair<const char*, float> settings[] = { { "C1 ENV > OUTPUT", 0.0f },
                                                       { "C1 ENV Sustain", 1.0f },
                                                       { "C1 ENV Attack", 0.0f } };
    for (const auto& [name, value] : settings)
    {
        auto* p = findParameter (*instance, GetParam(), name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (value);
    }

    juce::Random random (3);
    const auto silentKeys = play (*instance, random, 24, 12);
    const auto noteHeld = play (*instance, random, 24, 12, noteOn (60));

    EXPECT_TRUE (silentKeys.finite && noteHeld.finite);
    EXPECT_GT (silentKeys.rms(), 1e-3);
    EXPECT_LT (noteHeld.rms(), silentKeys.rms() * 0.25) << "the note-on did not start the envelope";
}

TEST_P (HostedPlugin, HostBypassPassesTheInputUntouched)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    juce::Random random (5);
    const auto running = play (*instance, random, 8, 4);
    bypass->setValueNotifyingHost (1.0f);
    const auto bypassed = play (*instance, random, 24, 12);

    EXPECT_TRUE (running.finite && bypassed.finite);
    EXPECT_GT (running.changeRms(), 1e-3);
    EXPECT_EQ (bypassed.changeRms(), 0.0);
}

// The host saves the state of an edited instance and loads it into a second one the way it
// opens a project: create, restore, prepare, play.
TEST_P (HostedPlugin, StateRestoresEveryParameterIntoASecondInstance)
{
    auto first = instantiate();
    ASSERT_NE (first, nullptr);
    prepare (*first);
    ASSERT_EQ (pluginParameters (*first, GetParam()).size(), 162u);
    ASSERT_GT (setAssortedValues (*first, GetParam()), 120);

    // A host plays on after a change. The framework's LV2 host hands parameter changes to the
    // plug-in inside the next block, so before that block they are not in the plug-in's state.
    juce::Random random (1);
    EXPECT_TRUE (play (*first, random, 4).finite);
    settle();

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = instantiate();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    settle();
    // The framework's LV2 host learns the restored values from the plug-in's first block only.
    if (GetParam() == Kind::vst3)
        expectSameParameterValues (*first, *second, "right after the restore");

    prepare (*second);
    EXPECT_TRUE (play (*second, random, 4).finite);
    settle();
    expectSameParameterValues (*first, *second, "after playing on");
}

// Loading a saved state into an instance that is playing (a preset or an undo in the host)
// replaces every edited value.
TEST_P (HostedPlugin, StateRestoreResetsAPlayingInstance)
{
    auto pristine = instantiate();
    ASSERT_NE (pristine, nullptr);
    juce::MemoryBlock defaults;
    pristine->getStateInformation (defaults);

    auto edited = instantiate();
    ASSERT_NE (edited, nullptr);
    prepare (*edited);
    ASSERT_GT (setAssortedValues (*edited, GetParam()), 120);
    juce::Random random (2);
    EXPECT_TRUE (play (*edited, random, 4).finite);

    edited->setStateInformation (defaults.getData(), (int) defaults.getSize());
    EXPECT_TRUE (play (*edited, random, 4).finite);
    settle();
    expectSameParameterValues (*pristine, *edited, "after restoring the defaults");
}

TEST_P (HostedPlugin, PlaysMonoWhenTheHostAsksForIt)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    auto layout = instance->getBusesLayout();
    ASSERT_EQ (layout.inputBuses.size(), 1);
    ASSERT_EQ (layout.outputBuses.size(), 1);
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    const bool accepted = instance->setBusesLayout (layout);
    if (! accepted && GetParam() == Kind::lv2)
        GTEST_SKIP() << "An LV2 bundle fixes its audio ports: the framework's LV2 client declares the default "
                        "stereo layout only, and its LV2 host accepts no other, so an LV2 host cannot ask for mono.";
    ASSERT_TRUE (accepted);

    instance->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);
    juce::Random random (9);
    const auto played = play (*instance, random, 24, 8, noteOn (55));
    EXPECT_TRUE (played.finite);
    EXPECT_GT (played.rms(), 1e-3);
    EXPECT_GT (played.changeRms(), 1e-3);
    instance->releaseResources();
}

namespace
{
// What the host hears of one parameter: values, and gestures begun and ended.
struct HeardParameter : juce::AudioProcessorParameter::Listener
{
    int changes = 0, begun = 0, ended = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
};

// What the host hears of edits that are not parameter values (it marks its session modified).
struct HeardSessionEdits : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        count += details.nonParameterStateChanged ? 1 : 0;
    }
};

// Mouse input as a user gives it, through the X server (the plug-in's window is its own).
void xdotool (const juce::String& arguments)
{
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start ("xdotool " + arguments)) << "xdotool";
    // The plug-in's window runs on this thread's loop (the host drives it): keep it turning.
    for (int i = 0; i < 250 && tool.isRunning(); ++i)
        settle (20);
    ASSERT_EQ (tool.getExitCode(), 0u) << arguments;
}

// Plays on (the LV2 host hands the UI's port writes and the plug-in's messages over in blocks)
// until the host has heard what it waits for, or the time is up.
bool playUntil (juce::AudioPluginInstance& instance, const std::function<bool()>& heard, int milliseconds)
{
    juce::Random random (3);
    for (int waited = 0; waited < milliseconds && ! heard(); waited += 50)
    {
        play (instance, random, 1);
        settle (50);
    }
    return heard();
}

// A user's action, repeated (up to three times) while the host has heard nothing of it: a
// plug-in window that has only just appeared on a busy machine may miss the first one.
void actUntilHeard (juce::AudioPluginInstance& instance, const std::function<void()>& act,
                    const std::function<bool()>& heard)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        act();
        if (playUntil (instance, heard, 3000))
            return;
    }
}
} // namespace

// A user works the plug-in's own editor inside the host: the host hears every edit (the value,
// the gesture around it, the session edit) and the panel's BYPASS bypasses.
TEST_P (HostedPlugin, TheEditorsEditsReachTheHost)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    prepare (*instance);
    auto* freq = findParameter (*instance, GetParam(), "C1 Freq");
    auto* bypass = findParameter (*instance, GetParam(), "Bypass");
    ASSERT_TRUE (freq != nullptr && bypass != nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    settle (500);
    ASSERT_GE (editor->getWidth(), 1000) << "the panel opens at its own size";
    const auto origin = editor->getScreenPosition();
    const auto at = [&] (int x, int y) { return juce::String (origin.x + x) + " " + juce::String (origin.y + y); };

    HeardParameter heardFreq, heardBypass;
    HeardSessionEdits sessionEdits;
    freq->addListener (&heardFreq);
    bypass->addListener (&heardBypass);
    instance->addListener (&sessionEdits);

    // A drag up on the first knob of the row (C1 FREQ). The host plays its first block while the
    // knob is held: the ports it hands over then still hold the values from before the drag,
    // which must not undo the drag (nor, with it, the session edit).
    const float freqBefore = freq->getValue();
    juce::Random random (8);
    actUntilHeard (
        *instance,
        [&]
        {
            xdotool ("mousemove --sync " + at (134, 430) + " mousedown 1 sleep 0.1 mousemove --sync " + at (134, 400)
                     + " sleep 0.1 mousemove --sync " + at (134, 370));
            settle (200);
            play (*instance, random, 1);
            xdotool ("mouseup 1");
        },
        [&] { return heardFreq.ended >= 1 && freq->getValue() > freqBefore + 0.01f; });
    playUntil (
        *instance, [&] { return sessionEdits.count >= 1; }, 10000);
    EXPECT_GT (freq->getValue(), freqBefore + 0.01f) << "the host's control follows the knob";
    EXPECT_GE (heardFreq.begun, 1) << "the drag's start reaches the host (its automation's touch)";
    EXPECT_GE (heardFreq.ended, 1) << "and so does its end";
    EXPECT_GE (sessionEdits.count, 1) << "the host learns that its session changed";

    // The panel's BYPASS key.
    actUntilHeard (
        *instance, [&] { xdotool ("mousemove --sync " + at (89, 322) + " click 1"); },
        [&] { return bypass->getValue() == 1.0f; });
    EXPECT_EQ (bypass->getValue(), 1.0f) << "the host's control follows the key";
    const auto bypassed = play (*instance, random, 24, 12);
    EXPECT_EQ (bypassed.changeRms(), 0.0) << "the panel's BYPASS bypasses";
    EXPECT_EQ (bypass->getValue(), 1.0f) << "and stays lit while the host plays";

    instance->removeListener (&sessionEdits);
    freq->removeListener (&heardFreq);
    bypass->removeListener (&heardBypass);
    editor.reset();
    settle();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Kind::vst3, Kind::lv2),
                          [] (const ::testing::TestParamInfo<Kind>& info) { return kindName (info.param); });
} // namespace
